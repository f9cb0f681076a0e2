// The in-memory host (host/in_memory_host.h) with the switches the tests, the
// fuzz targets and the benchmarks turn: files and folders put anywhere, the
// owner of a file, a terminal or none, no working directory, locks held by
// another run, no swap, and a count of the block transfers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/in_memory_host.h"

namespace nudgit::test {

class MemoryHost : public host::InMemoryHost {
 public:
  // Starts with the root folder and the working directory (made with the
  // folders on its way); nothing for a host that cannot tell its directory.
  explicit MemoryHost(std::optional<std::string> working_directory = "/maps");

  // Puts a file at an absolute path (folders on the way are made), replacing
  // one that is there. Permission bits as in a mode: 0444 is read-only.
  void add_file(std::string_view path, std::string bytes, std::uint32_t permissions = 0644);
  void add_directory(std::string_view path);
  // The bytes of the file at a path, or nothing when there is none.
  std::optional<std::string> file(std::string_view path) const;
  std::optional<std::uint32_t> permissions(std::string_view path) const;
  // Every file, by path.
  std::map<std::string, std::string> files() const;
  // The owner and group a file has, as the files of another user would.
  void set_owner(std::string_view path, std::uint32_t owner, std::uint32_t group);

  bool terminal = false;
  std::optional<std::string> cwd;
  // Block transfers made, for checking that the tool moves whole blocks.
  std::size_t reads = 0;
  std::size_t writes = 0;
  // Folders and files (by path) whose lock another run holds.
  std::set<std::string> foreign_locks;
  // The most bytes a file may hold, as a limit of the system on a file's
  // size: a write past it stores what fits and is refused (no_space).
  std::optional<std::size_t> file_size_limit;
  // Whether the host swaps files; where it cannot, the tool deletes and
  // renames.
  bool swaps = true;

  bool output_is_terminal() override { return terminal; }
  bool input_is_terminal() override { return terminal; }
  std::optional<std::string> working_directory() override { return cwd; }
  host::Transfer read(host::Handle handle, std::span<char> buffer) override;
  host::Transfer write(host::Handle handle, std::span<const char> bytes) override;
  host::Refusal exchange_at(host::Handle first_folder, const std::string& first_name,
                            host::Handle second_folder, const std::string& second_name) override;

  // Locks are held per folder and per file; one that foreign_locks names is
  // held by another run.
  host::Opened lock_folder(host::Handle folder) override;
  host::Opened lock_file(host::Handle handle) override;
  void release_lock(host::Handle handle) override;

 private:
  // A lock on `what`, unless a handle of this host holds it already.
  host::Opened take_lock(std::string what);

  // What each lock handle holds: a folder's path, or "#" and a file's inode.
  std::map<host::Handle, std::string> locks_;
};

}  // namespace nudgit::test
