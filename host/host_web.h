// The host in a web page: one folder in memory that holds the map a user
// dropped and the work file beside it, and a console that keeps what the run
// prints. Nothing is stored outside the page; no other program shares the
// folder, so there are no locks to take and nothing to flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/memory_files.h"

namespace nudgit::host {

class WebHost final : public Host {
 public:
  // The folder the page works in, the run's current directory.
  static constexpr std::string_view folder = "/maps";

  // Empties the folder and the console, for the next map.
  void clear();
  // Puts an empty file of `size` bytes under `name` in the folder and
  // returns where its bytes are to be written; a file of that name goes.
  char* place(const std::string& name, std::size_t size);
  // The bytes of the file of that name in the folder, or nothing.
  const std::string* file(const std::string& name) const;

  std::string output;  // what the run wrote to standard output
  std::string errors;  // and to standard error

  void write_console(std::string_view bytes) override { output += bytes; }
  // Ended in LF, as text lines are in a browser.
  void write_error_line(std::string_view line) override {
    errors += line;
    errors += '\n';
  }
  bool output_is_terminal() override { return false; }
  bool input_is_terminal() override { return false; }
  void wait_for_key() override {}
  std::optional<std::string> working_directory() override { return std::string(folder); }
  std::vector<DirectoryEntry> list_directory(const std::string& path) override;
  std::optional<FileIdentity> identity(const std::string& path) override;
  std::optional<EntryKind> entry_kind(const std::string& path) override;
  Opened open_read(const std::string& path) override;
  Transfer read(Handle handle, std::span<char> buffer) override;
  Transfer write(Handle handle, std::span<const char> bytes) override;
  Refusal rewind(Handle handle) override;
  // Files here have no access lists nor attributes beyond their bits.
  Refusal copy_extended(Handle, Handle) override { return Refusal::none; }
  Refusal sync(Handle handle) override;
  Refusal close(Handle handle) override;
  Opened lock_folder(Handle) override { return {-1, Refusal::unsupported}; }
  Opened lock_file(Handle) override { return {-1, Refusal::unsupported}; }
  void release_lock(Handle) override {}
  Refusal sync_folder(Handle folder) override;
  // Only the root and the folder exist; a folder handle holds its path.
  std::optional<FinalPath> final_path(const std::string& path) override;
  Opened open_folder(const std::string& path) override;
  std::optional<FileStatus> status(Handle handle) override;
  std::optional<FileStatus> status_at(Handle folder, const std::string& name) override;
  Opened open_read_at(Handle folder, const std::string& name) override;
  Created create_private(Handle folder, const std::string& stem) override;
  Refusal may_replace_at(Handle folder, const std::string& name) override;
  Refusal give_attributes(Handle handle, const FileAttributes& attributes) override;
  Refusal rename_at(Handle from_folder, const std::string& from_name, Handle to_folder,
                    const std::string& to_name, Replace replace) override;
  Refusal exchange_at(Handle first_folder, const std::string& first_name, Handle second_folder,
                      const std::string& second_name) override;
  Refusal remove_at(Handle folder, const std::string& name) override;
  bool may_change_folder(Handle folder) override { return folders_.contains(folder); }
  std::vector<ConsoleStream> console_streams() override { return {{}, {}, {}}; }

 private:
  using Node = MemoryFile;
  using OpenFile = MemoryOpenFile;

  OpenFile* open_file(Handle handle);
  // Deletes a file of a path; a read-only one is refused.
  Refusal remove_path(const std::string& path);
  // Renames a file of a path, never over another.
  Refusal rename_path(const std::string& old_path, const std::string& new_path);
  // The path of a name in an open folder; empty for a handle that is none.
  std::string path_in(Handle folder, const std::string& name) const;
  FileStatus status_of(const Node& node) const;
  // A new empty file with room for about a map's bytes.
  std::shared_ptr<Node> new_node();
  Opened open(const std::string& path, bool writing);
  // Why a path that names no file names none.
  static Refusal missing(const std::string& path);

  std::map<std::string, std::shared_ptr<Node>> files_;  // by path
  std::map<Handle, OpenFile> open_;
  std::map<Handle, std::string> folders_;  // open folders, by handle
  std::int64_t clock_ = 1;                 // the time of the next change
  Handle next_handle_ = 3;
  std::uint64_t next_inode_ = 3;  // 1 and 2: the root and the folder
};

// The host the page's module runs on.
WebHost& web_host();

}  // namespace nudgit::host
