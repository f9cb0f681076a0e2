// A scratch folder as the current directory, and a channel table and the
// operations on whole files over it, seen through the host double.
#pragma once

#include <deque>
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
  Locks locks{host, files};

  // The map, opened for reading on the channel as a run opens it.
  Place& open_map(std::string_view name, int channel) {
    Place& map = places.emplace_back(files.place(name));
    files.open_map(map, channel);
    last_map = &map;
    return map;
  }
  // A work file of the name, made as a run makes it beside the map opened
  // last; where that is not open (any more), in.map (empty where missing)
  // is opened on channel 255 to give it its access.
  WorkFile& open_work(std::string_view name, int channel) {
    if (!map_open()) {
      if (!has("in.map")) put("in.map", "");
      open_map("in.map", 255);
    }
    WorkFile& work = works.emplace_back(host, files, locks, files.place(name));
    work.make(channel, *last_map);
    return work;
  }

  // The replace of a run, for a work file left in the folder by hand: the
  // map opened as a run opens it (on channel 254), the work file's place
  // adopted as the work file written, every channel closed, then the
  // commit. Raises what opening the map raises, and 53 where no work file
  // is there.
  void replace_by_names(std::string_view work_name, std::string_view map_name) {
    Place& map = open_map(map_name, 254);
    WorkFile& work = works.emplace_back(host, files, locks, files.place(work_name));
    work.adopt();
    files.close_all();
    work.commit(map);
  }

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

  bool map_open() {
    if (last_map == nullptr) return false;
    try {
      files.handle_of(*last_map);
      return true;
    } catch (const Failure&) {
      return false;
    }
  }

  std::deque<Place> places;    // what open_map made, kept for the run
  std::deque<WorkFile> works;  // what open_work made, kept while its channel is open
  Place* last_map = nullptr;
};

inline Line read_one(ChannelTable& files, int channel) {
  Line line;
  files.read_line(channel, line);
  return line;
}

}  // namespace nudgit::test
