// A test double of the host: the real file system, seen from a chosen
// folder, with a captured console and refusals injected on demand, for the
// faults that cannot be made for real (the tests run as root).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "tests/support/forwarding_host.h"

namespace nudgit::test {

enum class Operation {
  open_read,
  read,
  write,
  rewind,
  copy_extended,
  sync,
  close,
  lock_file,
  open_folder,
  open_read_at,
  create_private,
  may_replace_at,
  give_attributes,
  rename_at,
  exchange_at,
  remove_at,
  sync_folder,
  lock_folder,
  // Questions, which fail by having no answer: nothing found, no
  // directory entries, no current directory, a folder that may not be
  // changed.
  working_directory,
  list_directory,
  identity,
  entry_kind,
  final_path,
  status,
  status_at,
  may_change_folder,
};

// The operations that answer a question rather than report a refusal.
bool is_question(Operation operation);

// Whether the system's host swaps two files on the file system of the
// scratch folders. The portable build never does (as on the BSDs), and the
// tests that depend on the swap expect a delete and a rename instead.
bool system_host_swaps();

// The permission bits of a work file as the system's host makes it, before
// it is given the map's: 0600 where files have owners and bits, read and
// write for all where only a read-only attribute is kept (Windows). Where
// they equal a map's, a refusal to give the map's changes nothing.
std::filesystem::perms fresh_work_file_permissions();

class FaultHost : public ForwardingHost {
 public:
  explicit FaultHost(std::string working_directory);

  // The next call of the operation, after `skip` calls that succeed, is
  // refused. A refused write first accepts `accepted` bytes.
  void fail(Operation operation, host::Refusal refusal, int skip = 0, std::size_t accepted = 0);

  // Counting mode: the `call`-th call (from 1) of any operation in the list
  // above fails, with `refusal` where the operation reports one; with
  // `from_then_on`, so does every call after it, as when a disk goes bad.
  void fail_call(int call, host::Refusal refusal, bool from_then_on = false);
  // The operation that the counting mode failed first, once it has, and
  // which of its calls that was (from 0).
  std::optional<Operation> failed_operation;
  int failed_call = -1;

  // How often an operation was called.
  int calls(Operation operation) const;
  // How many calls of the operations above were made in all.
  int all_calls() const { return all_calls_; }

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
  std::string errors;  // standard error, each line ended with LF
  void write_error_line(std::string_view line) override {
    errors += line;
    errors += '\n';
  }
  bool output_is_terminal() override { return terminal; }
  bool input_is_terminal() override { return terminal; }
  int keys_awaited = 0;
  void wait_for_key() override { ++keys_awaited; }
  std::optional<std::string> working_directory() override;
  std::vector<host::DirectoryEntry> list_directory(const std::string& path) override;
  std::optional<host::FileIdentity> identity(const std::string& path) override;
  std::optional<host::EntryKind> entry_kind(const std::string& path) override;
  host::Opened open_read(const std::string& path) override;
  host::Transfer read(host::Handle handle, std::span<char> buffer) override;
  host::Transfer write(host::Handle handle, std::span<const char> bytes) override;
  host::Refusal rewind(host::Handle handle) override;
  host::Refusal copy_extended(host::Handle from, host::Handle to) override;
  host::Refusal sync(host::Handle handle) override;
  host::Refusal close(host::Handle handle) override;
  host::Opened lock_file(host::Handle handle) override;
  void release_lock(host::Handle handle) override;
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
  // The console is captured, so no stream is a file unless a test says so.
  std::vector<host::ConsoleStream> streams{{}, {}, {}};
  std::vector<host::ConsoleStream> console_streams() override { return streams; }
  // Folders flushed, in order, as the paths they were opened by, and locks
  // held now.
  std::vector<std::string> synced_folders;
  int locks_held = 0;

 private:
  struct Fault {
    host::Refusal refusal;
    int skip;
    std::size_t accepted;
  };
  // The fault due on this call of the operation, if any.
  const Fault* due(Operation operation);

  // The volume a test gives the file, if it gives one.
  void apply_volume(host::FileStatus& status);

  std::map<host::Handle, std::string> folder_paths_;
  std::map<Operation, std::vector<Fault>> faults_;
  std::map<Operation, int> calls_;
  int all_calls_ = 0;
  int failing_call_ = 0;  // counting mode: 0 for off
  bool failing_from_then_on_ = false;
  Fault counted_fault_{};
};

}  // namespace nudgit::test
