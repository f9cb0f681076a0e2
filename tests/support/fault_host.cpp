/*
 * Wraps the system's host so that a test can make chosen calls fail while the rest reach the real
 * file system. Tests arm faults with fail or fail_call; the overrides then ask due, which counts
 * the call and hands back the fault to report, if there is one. A fault usually answers in place
 * of the real call, but write and close still do real work first. Beside this the class keeps what
 * tests look at afterwards: locks held, folders flushed and the first operation failed by
 * counting.
 */
#include "tests/support/fault_host.h"

#include <algorithm>

#include "tests/support/scratch_dir.h"

namespace nudgit::test {

using host::Refusal;

FaultHost::FaultHost(std::string working_directory)
    : ForwardingHost(host::system_host()), cwd(std::move(working_directory)) {}

void FaultHost::fail(Operation operation, Refusal refusal, int skip, std::size_t accepted) {
  // The skip is stored as an absolute call index, counted from 0. After 2 calls, a skip of 1
  // stores 3, so the next call (index 2) succeeds and the one after it is refused. Since the count
  // only rises, a fault strikes once.
  faults_[operation].push_back({refusal, calls(operation) + skip, accepted});
}

int FaultHost::calls(Operation operation) const {
  const auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

bool system_host_swaps() {
  // Tried once per process on two scratch files and remembered, since the answer belongs to the
  // system and not to one test.
  static const bool swaps = [] {
    const ScratchDir dir;
    write_file(dir / "a", "a");
    write_file(dir / "b", "b");
    host::Host& system = host::system_host();
    const host::Opened folder = system.open_folder(dir.path().string());
    const bool swapped =
        system.exchange_at(folder.handle, "a", folder.handle, "b") == Refusal::none;
    system.close(folder.handle);
    return swapped;
  }();
  return swaps;
}

std::filesystem::perms fresh_work_file_permissions() {
  static const std::filesystem::perms permissions = [] {
    const ScratchDir dir;
    host::Host& system = host::system_host();
    const host::Opened folder = system.open_folder(dir.path().string());
    const host::Created created = system.create_private(folder.handle, "out.map");
    // The file is closed first, then looked up by the name the host returned, which need not be
    // the stem passed in.
    system.close(created.handle);
    system.close(folder.handle);
    return std::filesystem::status(dir / created.name).permissions();
  }();
  return permissions;
}

bool is_question(Operation operation) {
  // Rests on the order of the enumerators: the questions stand together at the end, from
  // working_directory on. A new operation has to be added on its proper side of that one.
  return operation >= Operation::working_directory;
}

void FaultHost::fail_call(int call, Refusal refusal, bool from_then_on) {
  // Made absolute, as in fail, but over all operations and counted from 1: after 5 calls, a call
  // of 1 gives 6, the very next one.
  failing_call_ = all_calls_ + call;
  failing_from_then_on_ = from_then_on;
  // With 0 bytes accepted, a write failed by counting puts nothing in the file.
  counted_fault_ = {refusal, 0, 0};
}

// Must be asked once per call of an operation, since asking is what counts it. The pointer leads
// into this object's own fault records, so it is to be used before another fault is armed.
const FaultHost::Fault* FaultHost::due(Operation operation) {
  // The index before this call, from 0, to match the stored skips; the total below is raised
  // first, to match a count from 1.
  const int call = calls_[operation]++;
  ++all_calls_;
  // Counting mode comes before the faults armed by fail. One of those whose index passes while
  // counting mode fails the call is not reported later.
  if (failing_call_ > 0 &&
      (all_calls_ == failing_call_ || (failing_from_then_on_ && all_calls_ > failing_call_))) {
    // Only the first failure is noted, so with failing_from_then_on_ the later ones do not hide
    // where the trouble began. Arming again does not clear it.
    if (!failed_operation) {
      failed_operation = operation;
      failed_call = call;
    }
    return &counted_fault_;
  }
  for (const Fault& fault : faults_[operation]) {
    if (fault.skip == call) return &fault;
  }
  return nullptr;
}

std::optional<std::string> FaultHost::working_directory() {
  // A question has no refusal to give, so the one stored with the fault goes unused here and in
  // the other questions.
  if (due(Operation::working_directory)) return std::nullopt;
  return cwd;
}

std::vector<host::DirectoryEntry> FaultHost::list_directory(const std::string& path) {
  if (due(Operation::list_directory)) return {};
  return real_.list_directory(path);
}

std::optional<host::FileIdentity> FaultHost::identity(const std::string& path) {
  if (due(Operation::identity)) return std::nullopt;
  return real_.identity(path);
}

std::optional<host::EntryKind> FaultHost::entry_kind(const std::string& path) {
  if (due(Operation::entry_kind)) return std::nullopt;
  return real_.entry_kind(path);
}

host::Opened FaultHost::open_read(const std::string& path) {
  if (const Fault* fault = due(Operation::open_read)) return {-1, fault->refusal};
  return real_.open_read(path);
}

host::Transfer FaultHost::read(host::Handle handle, std::span<char> buffer) {
  if (const Fault* fault = due(Operation::read)) return {0, fault->refusal};
  return real_.read(handle, buffer);
}

host::Transfer FaultHost::write(host::Handle handle, std::span<const char> bytes) {
  if (const Fault* fault = due(Operation::write)) {
    // Capped at the buffer, as first() may not go past its end: 10 accepted of a 4-byte write
    // means 4.
    const std::size_t accepted = std::min(fault->accepted, bytes.size());
    // The accepted bytes really go into the file, so a caller's handling of a half-written file is
    // tested against true contents. The count is the real one; only the refusal is forged.
    const host::Transfer done = real_.write(handle, bytes.first(accepted));
    return {done.count, fault->refusal};
  }
  return real_.write(handle, bytes);
}

Refusal FaultHost::rewind(host::Handle handle) {
  if (const Fault* fault = due(Operation::rewind)) return fault->refusal;
  return real_.rewind(handle);
}

Refusal FaultHost::copy_extended(host::Handle from, host::Handle to) {
  if (const Fault* fault = due(Operation::copy_extended)) return fault->refusal;
  return real_.copy_extended(from, to);
}

Refusal FaultHost::sync(host::Handle handle) {
  if (const Fault* fault = due(Operation::sync)) return fault->refusal;
  return real_.sync(handle);
}

Refusal FaultHost::close(host::Handle handle) {
  // The handle is released either way; only the answer is forged.
  const Refusal closed = real_.close(handle);
  if (const Fault* fault = due(Operation::close)) return fault->refusal;
  return closed;
}

}  // namespace nudgit::test

namespace nudgit::test {

host::Opened FaultHost::lock_file(host::Handle handle) {
  if (const Fault* fault = due(Operation::lock_file)) return {-1, fault->refusal};
  const host::Opened opened = real_.lock_file(handle);
  // Counts only locks really taken, here and in lock_folder; release_lock takes one off for either
  // kind. A test can thus expect 0 once all are released.
  if (opened.refusal == Refusal::none) ++locks_held;
  return opened;
}

void FaultHost::release_lock(host::Handle handle) {
  --locks_held;
  real_.release_lock(handle);
}

}  // namespace nudgit::test

namespace nudgit::test {

void FaultHost::apply_volume(host::FileStatus& status) {
  for (const auto& [elsewhere, volume] : volumes) {
    // Compared by identity and not by path, so a file reached through another name gets the same
    // volume. Asking real_ directly keeps these lookups out of the call counts and away from
    // injected faults.
    if (real_.identity(elsewhere) == status.identity) status.volume = volume;
  }
}

std::optional<host::FinalPath> FaultHost::final_path(const std::string& path) {
  if (due(Operation::final_path)) return std::nullopt;
  return real_.final_path(path);
}

host::Opened FaultHost::open_folder(const std::string& path) {
  if (const Fault* fault = due(Operation::open_folder)) return {-1, fault->refusal};
  const host::Opened opened = real_.open_folder(path);
  // Kept for sync_folder, which gets only a handle. Assignment replaces the older path when the
  // system hands out the same handle value again.
  if (opened.refusal == Refusal::none) folder_paths_[opened.handle] = path;
  return opened;
}

std::optional<host::FileStatus> FaultHost::status(host::Handle handle) {
  if (due(Operation::status)) return std::nullopt;
  std::optional<host::FileStatus> found = real_.status(handle);
  if (found) apply_volume(*found);
  return found;
}

std::optional<host::FileStatus> FaultHost::status_at(host::Handle folder, const std::string& name) {
  if (due(Operation::status_at)) return std::nullopt;
  std::optional<host::FileStatus> found = real_.status_at(folder, name);
  if (found) apply_volume(*found);
  return found;
}

host::Opened FaultHost::open_read_at(host::Handle folder, const std::string& name) {
  if (const Fault* fault = due(Operation::open_read_at)) return {-1, fault->refusal};
  return real_.open_read_at(folder, name);
}

host::Created FaultHost::create_private(host::Handle folder, const std::string& stem) {
  // No handle and an empty name: a refused creation leaves no file behind.
  if (const Fault* fault = due(Operation::create_private)) return {-1, {}, fault->refusal};
  return real_.create_private(folder, stem);
}

Refusal FaultHost::may_replace_at(host::Handle folder, const std::string& name) {
  if (const Fault* fault = due(Operation::may_replace_at)) return fault->refusal;
  return real_.may_replace_at(folder, name);
}

Refusal FaultHost::give_attributes(host::Handle handle, const host::FileAttributes& attributes) {
  if (const Fault* fault = due(Operation::give_attributes)) return fault->refusal;
  return real_.give_attributes(handle, attributes);
}

Refusal FaultHost::rename_at(host::Handle from_folder, const std::string& from_name,
                             host::Handle to_folder, const std::string& to_name,
                             host::Replace replace) {
  if (const Fault* fault = due(Operation::rename_at)) return fault->refusal;
  return real_.rename_at(from_folder, from_name, to_folder, to_name, replace);
}

Refusal FaultHost::exchange_at(host::Handle first_folder, const std::string& first_name,
                               host::Handle second_folder, const std::string& second_name) {
  if (const Fault* fault = due(Operation::exchange_at)) return fault->refusal;
  return real_.exchange_at(first_folder, first_name, second_folder, second_name);
}

Refusal FaultHost::remove_at(host::Handle folder, const std::string& name) {
  if (const Fault* fault = due(Operation::remove_at)) return fault->refusal;
  return real_.remove_at(folder, name);
}

Refusal FaultHost::sync_folder(host::Handle folder) {
  if (const Fault* fault = due(Operation::sync_folder)) return fault->refusal;
  const auto path = folder_paths_.find(folder);
  // Noted before the real flush, so a folder is listed even if the system refuses it, while an
  // injected refusal leaves no entry. A handle that did not come from open_folder is listed as an
  // empty path.
  synced_folders.push_back(path == folder_paths_.end() ? std::string() : path->second);
  return real_.sync_folder(folder);
}

bool FaultHost::may_change_folder(host::Handle folder) {
  if (due(Operation::may_change_folder)) return false;
  // Asked of real_, so that this inner lookup neither counts as a status call nor meets a fault
  // meant for one. Without a status no fixed directory can match, and the real host decides.
  const std::optional<host::FileStatus> found = real_.status(folder);
  for (const std::string& fixed : fixed_directories) {
    if (found && real_.identity(fixed) == found->identity) return false;
  }
  return real_.may_change_folder(folder);
}

host::Opened FaultHost::lock_folder(host::Handle folder) {
  if (const Fault* fault = due(Operation::lock_folder)) return {-1, fault->refusal};
  const host::Opened opened = real_.lock_folder(folder);
  if (opened.refusal == Refusal::none) ++locks_held;
  return opened;
}

}  // namespace nudgit::test
