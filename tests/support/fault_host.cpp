/*
 * Wraps the system's host so that tests can refuse chosen calls and see what was locked or
 * flushed. The fail functions queue faults per operation, and refuse() counts a call and decides
 * whether one of them is due. Calls meant to stay out of those counts go straight to real_. The
 * overrides keep handles matched to names and paths, because a fault can be aimed at an entry and
 * a flush is logged by path. entry_ holds a name just while one look or close is forwarded, so it
 * must be set before the call and cleared after it.
 */
#include "tests/support/fault_host.h"

#include <algorithm>

#include "tests/support/scratch_dir.h"

namespace nudgit::test {

using host::Refusal;

FaultHost::FaultHost(std::string working_directory)
    : ForwardingHost(host::system_host()), cwd(std::move(working_directory)) {}

// Call numbers start at 0 and the count so far is the next number: after 2 calls, a skip of 1 aims
// at call 3, so call 2 still goes through.
void FaultHost::fail(Operation operation, Refusal refusal, int skip, std::size_t accepted) {
  faults_[operation].push_back(
      {refusal, accepted, calls(operation) + skip, std::nullopt, std::nullopt});
}

// The -1 matches no call number, so the fault sleeps until refuse() sees a call of `after` and
// gives it a real one.
void FaultHost::fail_after(Operation after, Operation operation, Refusal refusal) {
  faults_[operation].push_back({refusal, 0, -1, after, std::nullopt});
}

void FaultHost::fail_at_entry(Operation operation, std::string entry, Refusal refusal) {
  faults_[operation].push_back({refusal, 0, -1, std::nullopt, std::move(entry)});
}

int FaultHost::calls(Operation operation) const {
  const auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

// Tried once with two real files and then remembered, since the answer depends on the file system
// and not just on the platform.
bool system_host_swaps() {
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
    system.close(created.handle);
    system.close(folder.handle);
    // Looks under the name the host reports, which need not be the stem it was given.
    return std::filesystem::status(dir / created.name).permissions();
  }();
  return permissions;
}

void FaultHost::fail_call(int call, Refusal refusal, bool from_then_on) {
  // Relative to the calls already made: after 10 calls, a `call` of 1 fails the 11th.
  failing_call_ = all_calls_ + call;
  failing_from_then_on_ = from_then_on;
  counted_refusal_ = refusal;
}

std::optional<Refusal> FaultHost::refuse(Operation operation) {
  const int call = calls_[operation]++;
  ++all_calls_;
  accepted_ = 0;
  // Counting mode comes first and returns early, so a call it fails neither uses up a queued fault
  // nor wakes a waiting one. accepted_ stays 0, so a write failed this way passes no bytes on.
  if (failing_call_ > 0 &&
      (all_calls_ == failing_call_ || (failing_from_then_on_ && all_calls_ > failing_call_))) {
    if (!failed_operation) {
      failed_operation = operation;
      failed_call = call;
    }
    return counted_refusal_;
  }
  std::optional<Refusal> refused;
  for (Fault& fault : faults_[operation]) {
    // A numbered fault can match once, as the count only grows; one aimed at an entry could match
    // again, hence `spent`.
    const bool due = fault.entry ? !fault.spent && entry_ == fault.entry : fault.call == call;
    if (due) {
      fault.spent = true;
      accepted_ = fault.accepted;
      refused = fault.refusal;
      break;
    }
  }
  // The faults that waited for this call take the next of their own.
  for (auto& [aimed, faults] : faults_) {
    for (Fault& fault : faults) {
      // The count is the number of the aimed operation's next call. With `after` and the aim the
      // same operation, this call is already counted, so the following one is refused.
      if (fault.after == operation && fault.call == -1) fault.call = calls(aimed);
    }
  }
  return refused;
}

std::optional<std::string> FaultHost::working_directory() {
  if (refuse(Operation::working_directory)) return std::nullopt;
  return cwd;
}

host::Transfer FaultHost::write(host::Handle handle, std::span<const char> bytes) {
  const std::optional<Refusal> refusal = refuse(Operation::write);
  if (!refusal) return real_.write(handle, bytes);
  // Refused after the bytes the fault lets through.
  const host::Transfer done = real_.write(handle, bytes.first(std::min(accepted_, bytes.size())));
  // Reports the bytes that really reached the file along with the refusal, as a disk filling up
  // midway would.
  return {done.count, *refusal};
}

// Locks are counted, so that a test sees each one released.
host::Opened FaultHost::lock_file(host::Handle handle) {
  const host::Opened opened = ForwardingHost::lock_file(handle);
  if (opened.refusal == Refusal::none) ++locks_held;
  return opened;
}

host::Opened FaultHost::lock_folder(host::Handle folder) {
  const host::Opened opened = ForwardingHost::lock_folder(folder);
  if (opened.refusal == Refusal::none) ++locks_held;
  return opened;
}

void FaultHost::release_lock(host::Handle handle) {
  --locks_held;
  ForwardingHost::release_lock(handle);
}

host::Opened FaultHost::open_folder(const std::string& path) {
  const host::Opened opened = ForwardingHost::open_folder(path);
  if (opened.refusal == Refusal::none) folder_paths_[opened.handle] = path;
  return opened;
}

host::Opened FaultHost::open_read_at(host::Handle folder, const std::string& name) {
  const host::Opened opened = ForwardingHost::open_read_at(folder, name);
  if (opened.refusal == Refusal::none) file_names_[opened.handle] = name;
  return opened;
}

host::Created FaultHost::create_private(host::Handle folder, const std::string& stem) {
  const host::Created created = ForwardingHost::create_private(folder, stem);
  // Keeps the stem, not the name made, so that a fault aimed at "out.map" finds the work file when
  // it is closed.
  if (created.refusal == Refusal::none) file_names_[created.handle] = stem;
  return created;
}

Refusal FaultHost::close(host::Handle handle) {
  const auto named = file_names_.find(handle);
  if (named != file_names_.end()) {
    entry_ = named->second;
    // Forgotten before the close, because the system may give the same handle value to a later
    // file.
    file_names_.erase(named);
  }
  const Refusal closed = ForwardingHost::close(handle);
  entry_.reset();
  return closed;
}

Refusal FaultHost::sync_folder(host::Handle folder) {
  const Refusal synced = ForwardingHost::sync_folder(folder);
  if (synced == Refusal::none) {
    const auto path = folder_paths_.find(folder);
    synced_folders.push_back(path == folder_paths_.end() ? std::string() : path->second);
  }
  return synced;
}

void FaultHost::apply_volume(host::FileStatus& status) {
  for (const auto& [elsewhere, volume] : volumes) {
    // Compares identities rather than paths, so a file reached through a link or another spelling
    // gets the volume too.
    if (real_.identity(elsewhere) == status.identity) status.volume = volume;
  }
}

std::optional<host::FileStatus> FaultHost::status(host::Handle handle) {
  std::optional<host::FileStatus> found = ForwardingHost::status(handle);
  if (found) apply_volume(*found);
  return found;
}

host::Looked FaultHost::look_at(host::Handle folder, const std::string& name) {
  entry_ = name;
  host::Looked found = ForwardingHost::look_at(folder, name);
  entry_.reset();
  if (found.status) apply_volume(*found.status);
  return found;
}

bool FaultHost::may_change_folder(host::Handle folder) {
  if (!ForwardingHost::may_change_folder(folder)) return false;
  const std::optional<host::FileStatus> found = real_.status(folder);
  for (const std::string& fixed : fixed_directories) {
    if (found && real_.identity(fixed) == found->identity) return false;
  }
  return true;
}

}  // namespace nudgit::test
