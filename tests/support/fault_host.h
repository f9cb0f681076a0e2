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
  // Aimed by what comes before rather than by a count, so that the aim
  // holds when a call is added elsewhere: the first call of `operation`
  // after the next call of `after` ("the look after the lock").
  void fail_after(Operation after, Operation operation, host::Refusal refusal);
  // The first call of `operation` on the entry `entry`: a look at it
  // (status_at), or the close of the file opened under it or made for it
  // (the work file is "out.map", whatever name it is made under).
  void fail_at_entry(Operation operation, std::string entry, host::Refusal refusal);

  // Counting mode: the `call`-th call (from 1) of any operation fails, with `refusal` where the
  // operation reports one; with `from_then_on`, so does every call after it, as when a disk goes
  // bad.
  void fail_call(int call, host::Refusal refusal, bool from_then_on = false);
  // The operation that the counting mode failed first, once it has, and
  // which of its calls that was (from 0).
  std::optional<Operation> failed_operation;
  int failed_call = -1;

  // How often an operation was called.
  int calls(Operation operation) const;
  // How many calls of any operation were made in all.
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

  // Standard output refuses every write with it, where a test gives one.
  std::optional<host::Refusal> console_refusal;
  host::Refusal write_console(std::string_view bytes) override {
    if (console_refusal) return *console_refusal;
    console += bytes;
    return host::Refusal::none;
  }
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
  host::Transfer write(host::Handle handle, std::span<const char> bytes) override;
  host::Opened lock_file(host::Handle handle) override;
  host::Opened lock_folder(host::Handle folder) override;
  void release_lock(host::Handle handle) override;
  host::Opened open_folder(const std::string& path) override;
  host::Opened open_read_at(host::Handle folder, const std::string& name) override;
  host::Created create_private(host::Handle folder, const std::string& stem) override;
  host::Refusal close(host::Handle handle) override;
  std::optional<host::FileStatus> status(host::Handle handle) override;
  host::Looked look_at(host::Handle folder, const std::string& name) override;
  host::Refusal sync_folder(host::Handle folder) override;
  bool may_change_folder(host::Handle folder) override;
  // The console is captured, so no stream is a file unless a test says so.
  std::vector<host::ConsoleStream> streams{{}, {}, {}};
  std::vector<host::ConsoleStream> console_streams() override { return streams; }
  // Folders flushed, in order, as the paths they were opened by, and locks
  // held now.
  std::vector<std::string> synced_folders;
  int locks_held = 0;

 protected:
  // Counts the call, and refuses it where a fault is due.
  std::optional<host::Refusal> refuse(Operation operation) override;

 private:
  struct Fault {
    host::Refusal refusal;
    std::size_t accepted = 0;
    // The call it refuses, counted from 0; -1 while it waits for `after`,
    // or where it is aimed at an entry.
    int call = -1;
    std::optional<Operation> after;
    std::optional<std::string> entry;
    bool spent = false;
  };

  // The volume a test gives the file, if it gives one.
  void apply_volume(host::FileStatus& status);

  std::map<host::Handle, std::string> folder_paths_;
  // The entries files were opened under, by handle, and the entry of the
  // call in progress.
  std::map<host::Handle, std::string> file_names_;
  std::optional<std::string> entry_;
  std::map<Operation, std::vector<Fault>> faults_;
  std::map<Operation, int> calls_;
  int all_calls_ = 0;
  int failing_call_ = 0;  // counting mode: 0 for off
  bool failing_from_then_on_ = false;
  host::Refusal counted_refusal_ = host::Refusal::other;
  std::size_t accepted_ = 0;  // by a write, of the fault last due
};

}  // namespace nudgit::test
