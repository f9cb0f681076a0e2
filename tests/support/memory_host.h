// A host whose files live in memory: a tree of folders and files, a working
// directory and a captured console, and no system call anywhere, so that a
// whole run or a scan can be driven over any bytes, as fast as the tool's own
// work allows. For the tests, the fuzz targets and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/memory_files.h"

namespace nudgit::test {

class MemoryHost : public host::Host {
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

  std::string console;  // everything written to standard output
  bool terminal = false;
  std::optional<std::string> cwd;
  // Block transfers made, for checking that the tool moves whole blocks.
  std::size_t reads = 0;
  std::size_t writes = 0;
  // Folders and files (by path) whose lock another run holds.
  std::set<std::string> foreign_locks;

  void write_console(std::string_view bytes) override { console += bytes; }
  std::string errors;  // standard error, each line ended with LF
  void write_error_line(std::string_view line) override {
    errors += line;
    errors += '\n';
  }
  bool output_is_terminal() override { return terminal; }
  bool input_is_terminal() override { return terminal; }
  void wait_for_key() override {}
  std::optional<std::string> working_directory() override { return cwd; }
  std::vector<host::DirectoryEntry> list_directory(const std::string& path) override;
  std::optional<host::FileIdentity> identity(const std::string& path) override;
  std::optional<host::EntryKind> entry_kind(const std::string& path) override;
  host::Opened open_read(const std::string& path) override;
  host::Transfer read(host::Handle handle, std::span<char> buffer) override;
  host::Transfer write(host::Handle handle, std::span<const char> bytes) override;
  host::Refusal rewind(host::Handle handle) override;
  // Files here have no access lists nor attributes beyond their bits.
  host::Refusal copy_extended(host::Handle, host::Handle) override { return host::Refusal::none; }
  host::Refusal sync(host::Handle handle) override;
  host::Refusal close(host::Handle handle) override;

  // Locks are held per folder and per file; one that foreign_locks names is
  // held by another run.
  host::Opened lock_file(host::Handle handle) override;
  void release_lock(host::Handle handle) override;

  // Folders are opened by path and never move here: the handle holds the
  // path it was opened with. There are no links; each file has one name.
  std::optional<host::FinalPath> final_path(const std::string& path) override;
  host::Opened open_folder(const std::string& path) override;
  std::optional<host::FileStatus> status(host::Handle handle) override;
  std::optional<host::FileStatus> status_at(host::Handle folder, const std::string& name) override;
  host::Opened open_read_at(host::Handle folder, const std::string& name) override;
  host::Created create_private(host::Handle folder, const std::string& stem) override;
  host::Refusal may_replace_at(host::Handle folder, const std::string& name) override;
  host::Refusal give_attributes(host::Handle handle,
                                const host::FileAttributes& attributes) override;
  host::Refusal rename_at(host::Handle from_folder, const std::string& from_name,
                          host::Handle to_folder, const std::string& to_name,
                          host::Replace replace) override;
  host::Refusal exchange_at(host::Handle first_folder, const std::string& first_name,
                            host::Handle second_folder, const std::string& second_name) override;
  host::Refusal remove_at(host::Handle folder, const std::string& name) override;
  host::Refusal sync_folder(host::Handle folder) override;
  bool may_change_folder(host::Handle folder) override;
  host::Opened lock_folder(host::Handle folder) override;
  std::vector<host::ConsoleStream> console_streams() override { return {{}, {}, {}}; }

  // The owner and group a file has, as the files of another user would.
  void set_owner(std::string_view path, std::uint32_t owner, std::uint32_t group);
  // Whether the host swaps files; where it cannot, the tool deletes and
  // renames.
  bool swaps = true;

 protected:
  using Node = host::MemoryFile;
  using OpenFile = host::MemoryOpenFile;

  // Why a path that names nothing names nothing.
  host::Refusal missing(const std::string& path) const;
  OpenFile* open_file(host::Handle handle);
  // Deletes a file of a path; a read-only one is refused.
  host::Refusal remove_path(const std::string& path);
  // Renames a file of a path, never over another.
  host::Refusal rename_path(const std::string& old_path, const std::string& new_path);
  host::Opened open(const std::string& path, bool writing);
  // Swaps the files of two paths.
  host::Refusal exchange_paths(const std::string& first_path, const std::string& second_path);
  // A lock on `what`, unless a handle of this host holds it already.
  host::Opened take_lock(std::string what);
  // The path of a name in an open folder; empty for a handle that is none.
  std::string path_in(host::Handle folder, const std::string& name) const;
  host::FileStatus status_of(const Node& node) const;

  std::map<host::Handle, std::string> folders_;  // open folders, by handle
  std::int64_t clock_ = 1;                       // the time of the next change

  std::map<std::string, std::shared_ptr<Node>> files_;
  std::map<std::string, std::uint64_t> directories_;  // path and inode
  std::map<host::Handle, OpenFile> open_;
  // What each lock handle holds: a folder's path, or "#" and a file's inode.
  std::map<host::Handle, std::string> locks_;
  host::Handle next_handle_ = 3;
  std::uint64_t next_inode_ = 1;
};

}  // namespace nudgit::test
