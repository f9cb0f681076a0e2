// A scratch folder as the current directory, and a channel table and the
// operations on whole files over it, seen through the host double.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "runtime/channels.h"
#include "runtime/replace.h"
#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"

namespace nudgit::test {

struct Workspace {
  ScratchDir dir;
  FaultHost host{dir.path().string()};
  ChannelTable files{host};
  Replacement replace{host, files};

  void put(std::string_view name, std::string_view bytes) const { write_file(dir / name, bytes); }
  std::string get(std::string_view name) const { return read_file(dir / name); }
  bool has(std::string_view name) const {
    return std::filesystem::exists(std::filesystem::symlink_status(dir / name));
  }
  // The entry names of the folder, as spelled on disk.
  std::set<std::string> names() const {
    std::set<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      result.insert(entry.path().filename().string());
    }
    return result;
  }
  void make_read_only(std::string_view name) const {
    using std::filesystem::perms;
    std::filesystem::permissions(dir / name,
                                 perms::owner_read | perms::group_read | perms::others_read);
  }
};

inline Line read_one(ChannelTable& files, int channel) {
  Line line;
  files.read_line(channel, line);
  return line;
}

}  // namespace nudgit::test
