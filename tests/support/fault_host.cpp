#include "tests/support/fault_host.h"

#include <algorithm>

namespace nudgit::test {

using host::Refusal;

FaultHost::FaultHost(std::string working_directory)
    : cwd(std::move(working_directory)), real_(host::system_host()) {}

void FaultHost::fail(Operation operation, Refusal refusal, int skip, std::size_t accepted) {
  faults_[operation].push_back({refusal, calls(operation) + skip, accepted});
}

int FaultHost::calls(Operation operation) const {
  const auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

const FaultHost::Fault* FaultHost::due(Operation operation) {
  const int call = calls_[operation]++;
  for (const Fault& fault : faults_[operation]) {
    if (fault.skip == call) return &fault;
  }
  return nullptr;
}

std::vector<host::DirectoryEntry> FaultHost::list_directory(const std::string& path) {
  return real_.list_directory(path);
}

std::optional<host::FileIdentity> FaultHost::identity(const std::string& path) {
  return real_.identity(path);
}

std::optional<std::uint64_t> FaultHost::volume(const std::string& path) {
  // By the file, not the path: a link to it lies there as well.
  const std::optional<host::FileIdentity> found = real_.identity(path);
  for (const auto& [elsewhere, volume] : volumes) {
    if (found && real_.identity(elsewhere) == found) return volume;
  }
  return real_.volume(path);
}

bool FaultHost::may_change_directory(const std::string& path) {
  const std::optional<host::FileIdentity> found = real_.identity(path);
  for (const std::string& fixed : fixed_directories) {
    if (fixed == path || (found && real_.identity(fixed) == found)) return false;
  }
  return real_.may_change_directory(path);
}

host::Opened FaultHost::open_read(const std::string& path) {
  if (const Fault* fault = due(Operation::open_read)) return {-1, fault->refusal};
  return real_.open_read(path);
}

host::Opened FaultHost::open_write(const std::string& path) {
  if (const Fault* fault = due(Operation::open_write)) return {-1, fault->refusal};
  return real_.open_write(path);
}

Refusal FaultHost::create_file(const std::string& path) {
  if (const Fault* fault = due(Operation::create_file)) return fault->refusal;
  return real_.create_file(path);
}

bool FaultHost::is_character_device(host::Handle handle) {
  return real_.is_character_device(handle);
}

Refusal FaultHost::set_raw(host::Handle handle) {
  if (const Fault* fault = due(Operation::set_raw)) return fault->refusal;
  return real_.set_raw(handle);
}

host::FileIdentity FaultHost::handle_identity(host::Handle handle) {
  return real_.handle_identity(handle);
}

host::Transfer FaultHost::read(host::Handle handle, std::span<char> buffer) {
  if (const Fault* fault = due(Operation::read)) return {0, fault->refusal};
  return real_.read(handle, buffer);
}

host::Transfer FaultHost::write(host::Handle handle, std::span<const char> bytes) {
  if (const Fault* fault = due(Operation::write)) {
    const std::size_t accepted = std::min(fault->accepted, bytes.size());
    const host::Transfer done = real_.write(handle, bytes.first(accepted));
    return {done.count, fault->refusal};
  }
  return real_.write(handle, bytes);
}

Refusal FaultHost::truncate(host::Handle handle) {
  if (const Fault* fault = due(Operation::truncate)) return fault->refusal;
  return real_.truncate(handle);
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

Refusal FaultHost::remove_file(const std::string& path) {
  if (const Fault* fault = due(Operation::remove_file)) return fault->refusal;
  return real_.remove_file(path);
}

Refusal FaultHost::rename_file(const std::string& old_path, const std::string& new_path) {
  if (const Fault* fault = due(Operation::rename_file)) return fault->refusal;
  return real_.rename_file(old_path, new_path);
}

Refusal FaultHost::exchange_files(const std::string& first_path, const std::string& second_path) {
  if (const Fault* fault = due(Operation::exchange_files)) return fault->refusal;
  return real_.exchange_files(first_path, second_path);
}

}  // namespace nudgit::test
