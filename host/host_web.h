// The host in a web page: one folder in memory that holds the map a user
// dropped and the work file beside it, and a console that keeps what the run
// prints. Nothing is stored outside the page; no other program shares the
// folder, so there are no locks to take and nothing to flush.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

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
  std::vector<FileIdentity> console_identities() override { return {}; }
  std::optional<FileAttributes> attributes(const std::string& path) override;
  void set_attributes(const std::string&, const FileAttributes&) override {}
  std::optional<std::uint64_t> volume(const std::string& path) override;
  bool may_change_directory(const std::string& path) override;
  Opened open_read(const std::string& path) override;
  Opened open_write(const std::string& path) override;
  Refusal create_file(const std::string& path) override;
  bool is_character_device(Handle) override { return false; }
  Refusal set_raw(Handle) override { return Refusal::none; }
  FileIdentity handle_identity(Handle handle) override;
  Transfer read(Handle handle, std::span<char> buffer) override;
  Transfer write(Handle handle, std::span<const char> bytes) override;
  Refusal truncate(Handle handle) override;
  Refusal sync(Handle handle) override;
  Refusal close(Handle handle) override;
  Opened lock_folder(const std::string&) override { return {-1, Refusal::unsupported}; }
  Opened lock_file(Handle) override { return {-1, Refusal::unsupported}; }
  void release_lock(Handle) override {}
  Refusal sync_folder(const std::string& path) override;
  Refusal set_permissions(Handle handle, std::uint32_t permissions) override;
  Refusal remove_file(const std::string& path) override;
  Refusal rename_file(const std::string& old_path, const std::string& new_path) override;
  Refusal exchange_files(const std::string& first_path, const std::string& second_path) override;

 private:
  struct Node {
    std::string bytes;
    std::uint64_t inode = 0;
    std::uint32_t permissions = 0644;
  };
  struct OpenFile {
    std::shared_ptr<Node> node;
    bool writing = false;
    std::size_t position = 0;
  };

  OpenFile* open_file(Handle handle);
  Opened open(const std::string& path, bool writing);
  // Why a path that names no file names none.
  static Refusal missing(const std::string& path);

  std::map<std::string, std::shared_ptr<Node>> files_;  // by path
  std::map<Handle, OpenFile> open_;
  Handle next_handle_ = 3;
  std::uint64_t next_inode_ = 3;  // 1 and 2: the root and the folder
};

// The host the page's module runs on.
WebHost& web_host();

}  // namespace nudgit::host
