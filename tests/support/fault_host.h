// A test double of the host: the real file system, seen from a chosen
// folder, with a captured console and refusals injected on demand, for the
// faults that cannot be made for real (the tests run as root).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace nudgit::test {

enum class Operation {
  open_read,
  open_write,
  create_file,
  set_raw,
  read,
  write,
  truncate,
  sync,
  close,
  remove_file,
  rename_file,
  exchange_files,
};

class FaultHost : public host::Host {
 public:
  explicit FaultHost(std::string working_directory);

  // The next call of the operation, after `skip` calls that succeed, is
  // refused. A refused write first accepts `accepted` bytes.
  void fail(Operation operation, host::Refusal refusal, int skip = 0, std::size_t accepted = 0);

  // How often an operation was called.
  int calls(Operation operation) const;

  std::string console;  // everything written to standard output
  bool terminal = false;
  std::optional<std::string> cwd;
  // Files reported on another mounted file system, whatever path reaches
  // them: a path to each, and the volume to report.
  std::map<std::string, std::uint64_t> volumes;
  // Directories whose entries may not be changed, whatever path reaches
  // them.
  std::set<std::string> fixed_directories;

  void write_console(std::string_view bytes) override { console += bytes; }
  bool output_is_terminal() override { return terminal; }
  bool input_is_terminal() override { return terminal; }
  int keys_awaited = 0;
  void wait_for_key() override { ++keys_awaited; }
  std::optional<std::string> working_directory() override { return cwd; }
  std::vector<host::DirectoryEntry> list_directory(const std::string& path) override;
  std::optional<host::FileIdentity> identity(const std::string& path) override;
  std::optional<host::EntryKind> entry_kind(const std::string& path) override {
    return real_.entry_kind(path);
  }
  // The console is captured, so it is no file unless a test says so.
  std::vector<host::FileIdentity> console_files;
  std::vector<host::FileIdentity> console_identities() override { return console_files; }
  std::optional<std::uint64_t> volume(const std::string& path) override;
  std::optional<host::FileAttributes> attributes(const std::string& path) override {
    return real_.attributes(path);
  }
  void set_attributes(const std::string& path, const host::FileAttributes& attributes) override {
    real_.set_attributes(path, attributes);
  }
  bool may_change_directory(const std::string& path) override;
  host::Opened open_read(const std::string& path) override;
  host::Opened open_write(const std::string& path) override;
  host::Refusal create_file(const std::string& path) override;
  bool is_character_device(host::Handle handle) override;
  host::Refusal set_raw(host::Handle handle) override;
  host::FileIdentity handle_identity(host::Handle handle) override;
  host::Transfer read(host::Handle handle, std::span<char> buffer) override;
  host::Transfer write(host::Handle handle, std::span<const char> bytes) override;
  host::Refusal truncate(host::Handle handle) override;
  host::Refusal sync(host::Handle handle) override;
  host::Refusal close(host::Handle handle) override;
  host::Refusal remove_file(const std::string& path) override;
  host::Refusal rename_file(const std::string& old_path, const std::string& new_path) override;
  host::Refusal exchange_files(const std::string& first_path,
                               const std::string& second_path) override;
  // STUBS that pass to the system host, to be replaced by the real ones
  // when the folder lock lands.
  host::Opened lock_folder(const std::string& path) override { return real_.lock_folder(path); }
  host::Opened lock_file(host::Handle handle) override { return real_.lock_file(handle); }
  void release_folder_lock(host::Handle handle) override { real_.release_folder_lock(handle); }
  host::Refusal sync_folder(const std::string& path) override { return real_.sync_folder(path); }
  host::Refusal set_permissions(host::Handle handle, std::uint32_t permissions) override {
    return real_.set_permissions(handle, permissions);
  }

 private:
  struct Fault {
    host::Refusal refusal;
    int skip;
    std::size_t accepted;
  };
  // The fault due on this call of the operation, if any.
  const Fault* due(Operation operation);

  host::Host& real_;
  std::map<Operation, std::vector<Fault>> faults_;
  std::map<Operation, int> calls_;
};

}  // namespace nudgit::test
