#include "tests/support/memory_host.h"

#include <algorithm>
#include <cstring>

#include "host/memory_paths.h"

namespace nudgit::test {

using host::Refusal;

namespace {

using host::memory_paths::normal;
using host::memory_paths::parent_of;

constexpr std::uint64_t memory_device = 1;
constexpr std::uint32_t owner_write = 0200;

std::string name_of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

MemoryHost::MemoryHost(std::optional<std::string> working_directory)
    : cwd(std::move(working_directory)) {
  directories_["/"] = next_inode_++;
  if (cwd) add_directory(*cwd);
}

void MemoryHost::add_directory(std::string_view path) {
  const std::string p = normal(path);
  if (directories_.contains(p)) return;
  add_directory(parent_of(p));
  directories_[p] = next_inode_++;
}

void MemoryHost::add_file(std::string_view path, std::string bytes, std::uint32_t permissions) {
  const std::string p = normal(path);
  add_directory(parent_of(p));
  auto node = std::make_shared<Node>();
  node->bytes = std::move(bytes);
  node->inode = next_inode_++;
  node->permissions = permissions;
  node->modified = clock_++;
  files_[p] = std::move(node);
}

void MemoryHost::set_owner(std::string_view path, std::uint32_t owner, std::uint32_t group) {
  if (const auto found = files_.find(normal(path)); found != files_.end()) {
    found->second->owner = owner;
    found->second->group = group;
  }
}

std::optional<std::string> MemoryHost::file(std::string_view path) const {
  const auto found = files_.find(normal(path));
  if (found == files_.end()) return std::nullopt;
  return found->second->bytes;
}

std::optional<std::uint32_t> MemoryHost::permissions(std::string_view path) const {
  const auto found = files_.find(normal(path));
  if (found == files_.end()) return std::nullopt;
  return found->second->permissions;
}

std::map<std::string, std::string> MemoryHost::files() const {
  std::map<std::string, std::string> result;
  for (const auto& [path, node] : files_) result[path] = node->bytes;
  return result;
}

Refusal MemoryHost::missing(const std::string& path) const {
  return directories_.contains(parent_of(path)) ? Refusal::not_found : Refusal::path_not_found;
}

std::vector<host::DirectoryEntry> MemoryHost::list_directory(const std::string& path) {
  const std::string p = normal(path);
  std::vector<host::DirectoryEntry> entries;
  if (!directories_.contains(p)) return entries;
  for (const auto& [file, node] : files_) {
    if (parent_of(file) == p) entries.push_back({name_of(file), host::EntryKind::plain_file});
  }
  for (const auto& [directory, inode] : directories_) {
    if (directory != "/" && parent_of(directory) == p) {
      entries.push_back({name_of(directory), host::EntryKind::directory});
    }
  }
  return entries;
}

std::optional<host::FileIdentity> MemoryHost::identity(const std::string& path) {
  const std::string p = normal(path);
  if (const auto found = files_.find(p); found != files_.end()) {
    return host::FileIdentity{memory_device, found->second->inode};
  }
  if (const auto found = directories_.find(p); found != directories_.end()) {
    return host::FileIdentity{memory_device, found->second};
  }
  return std::nullopt;
}

std::optional<host::EntryKind> MemoryHost::entry_kind(const std::string& path) {
  const std::string p = normal(path);
  if (files_.contains(p)) return host::EntryKind::plain_file;
  if (directories_.contains(p)) return host::EntryKind::directory;
  return std::nullopt;
}

host::Opened MemoryHost::open(const std::string& path, bool writing) {
  const std::string p = normal(path);
  if (directories_.contains(p)) return {-1, Refusal::access_denied};
  const auto found = files_.find(p);
  if (found == files_.end()) return {-1, missing(p)};
  if (writing && (found->second->permissions & owner_write) == 0) {
    return {-1, Refusal::access_denied};
  }
  const host::Handle handle = next_handle_++;
  open_[handle] = OpenFile{found->second, writing, 0};
  return {handle, Refusal::none};
}

host::Opened MemoryHost::open_read(const std::string& path) {
  return open(path, false);
}

MemoryHost::OpenFile* MemoryHost::open_file(host::Handle handle) {
  return host::memory_files::find(open_, handle);
}

host::Transfer MemoryHost::read(host::Handle handle, std::span<char> buffer) {
  OpenFile* open = open_file(handle);
  if (open != nullptr && !open->writing) ++reads;
  return host::memory_files::read(open, buffer);
}

host::Transfer MemoryHost::write(host::Handle handle, std::span<const char> bytes) {
  OpenFile* open = open_file(handle);
  if (open != nullptr && open->writing) ++writes;
  return host::memory_files::write(open, bytes, clock_);
}

Refusal MemoryHost::rewind(host::Handle handle) {
  return host::memory_files::rewind(open_file(handle));
}

Refusal MemoryHost::sync(host::Handle handle) {
  return open_file(handle) ? Refusal::none : Refusal::other;
}

Refusal MemoryHost::close(host::Handle handle) {
  if (folders_.erase(handle) == 1) return Refusal::none;
  return open_.erase(handle) == 1 ? Refusal::none : Refusal::other;
}

Refusal MemoryHost::remove_path(const std::string& path) {
  const std::string p = normal(path);
  if (directories_.contains(p)) return Refusal::access_denied;
  const auto found = files_.find(p);
  if (found == files_.end()) return missing(p);
  if ((found->second->permissions & owner_write) == 0) return Refusal::access_denied;
  files_.erase(found);
  return Refusal::none;
}

Refusal MemoryHost::rename_path(const std::string& old_path, const std::string& new_path) {
  const std::string from = normal(old_path);
  const std::string to = normal(new_path);
  const auto found = files_.find(from);
  if (found == files_.end())
    return directories_.contains(from) ? Refusal::access_denied : missing(from);
  if (files_.contains(to) || directories_.contains(to)) return Refusal::exists;
  if (!directories_.contains(parent_of(to))) return Refusal::path_not_found;
  std::shared_ptr<Node> node = found->second;
  files_.erase(found);
  files_[to] = std::move(node);
  return Refusal::none;
}

Refusal MemoryHost::exchange_paths(const std::string& first_path, const std::string& second_path) {
  if (!swaps) return Refusal::unsupported;
  const auto first = files_.find(normal(first_path));
  const auto second = files_.find(normal(second_path));
  if (first == files_.end()) return missing(normal(first_path));
  if (second == files_.end()) return missing(normal(second_path));
  if ((second->second->permissions & owner_write) == 0) return Refusal::access_denied;
  std::swap(first->second, second->second);
  return Refusal::none;
}

host::Opened MemoryHost::take_lock(std::string what) {
  for (const auto& [handle, held] : locks_) {
    if (held == what) return {-1, Refusal::locked};
  }
  const host::Handle handle = next_handle_++;
  locks_[handle] = std::move(what);
  return {handle, Refusal::none};
}

host::Opened MemoryHost::lock_file(host::Handle handle) {
  const OpenFile* open = open_file(handle);
  if (open == nullptr) return {-1, Refusal::other};
  for (const std::string& path : foreign_locks) {
    const auto found = files_.find(normal(path));
    if (found != files_.end() && found->second == open->node) return {-1, Refusal::locked};
  }
  // Appended, not "#" + ...: g++ 12 warns falsely of overlapping copies.
  std::string key(1, '#');
  key += std::to_string(open->node->inode);
  return take_lock(key);
}

void MemoryHost::release_lock(host::Handle handle) {
  locks_.erase(handle);
}

std::string MemoryHost::path_in(host::Handle folder, const std::string& name) const {
  const auto found = folders_.find(folder);
  if (found == folders_.end() || name.empty() || name.find('/') != std::string::npos) return {};
  return normal(found->second + "/" + name);
}

host::FileStatus MemoryHost::status_of(const Node& node) const {
  host::FileStatus status;
  status.identity = {memory_device, node.inode};
  status.kind = host::EntryKind::plain_file;
  status.size = node.bytes.size();
  status.modified = node.modified;
  status.attributes = {node.permissions, node.owner, node.group};
  status.volume = memory_device;
  return status;
}

std::optional<host::FinalPath> MemoryHost::final_path(const std::string& path) {
  if (!entry_kind(path)) return std::nullopt;
  const std::string p = normal(path);
  return host::FinalPath{p, parent_of(p), name_of(p)};
}

Refusal MemoryHost::may_replace_at(host::Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  if (directories_.contains(p)) return Refusal::access_denied;
  const auto found = files_.find(p);
  if (found == files_.end()) return Refusal::not_found;
  return (found->second->permissions & 0222) == 0 ? Refusal::access_denied : Refusal::none;
}

host::Opened MemoryHost::open_folder(const std::string& path) {
  const std::string p = normal(path);
  if (!directories_.contains(p)) return {-1, Refusal::path_not_found};
  const host::Handle handle = next_handle_++;
  folders_[handle] = p;
  return {handle, Refusal::none};
}

std::optional<host::FileStatus> MemoryHost::status(host::Handle handle) {
  if (const OpenFile* open = open_file(handle)) return status_of(*open->node);
  if (const auto folder = folders_.find(handle); folder != folders_.end()) {
    host::FileStatus status;
    status.identity = {memory_device, directories_.at(folder->second)};
    status.kind = host::EntryKind::directory;
    status.attributes = {0755, 0, 0};
    status.volume = memory_device;
    return status;
  }
  return std::nullopt;
}

std::optional<host::FileStatus> MemoryHost::status_at(host::Handle folder,
                                                      const std::string& name) {
  const std::string p = path_in(folder, name);
  if (const auto found = files_.find(p); found != files_.end()) return status_of(*found->second);
  if (const auto found = directories_.find(p); !p.empty() && found != directories_.end()) {
    host::FileStatus status;
    status.identity = {memory_device, found->second};
    status.kind = host::EntryKind::directory;
    status.attributes = {0755, 0, 0};
    status.volume = memory_device;
    return status;
  }
  return std::nullopt;
}

host::Opened MemoryHost::open_read_at(host::Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  if (p.empty()) return {-1, Refusal::not_found};
  return open(p, false);
}

host::Created MemoryHost::create_private(host::Handle folder, const std::string& stem) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + stem + "." + std::to_string(attempt);
    const std::string p = path_in(folder, name);
    if (p.empty()) return {-1, {}, Refusal::path_not_found};
    if (files_.contains(p) || directories_.contains(p)) continue;
    add_file(p, {}, 0600);
    const host::Opened opened = open(p, true);
    return {opened.handle, std::move(name), opened.refusal};
  }
  return {-1, {}, Refusal::exists};
}

Refusal MemoryHost::give_attributes(host::Handle handle, const host::FileAttributes& attributes) {
  OpenFile* open = open_file(handle);
  if (open == nullptr) return Refusal::other;
  open->node->owner = attributes.owner;
  open->node->group = attributes.group;
  open->node->permissions = attributes.permissions & 07777;
  return Refusal::none;
}

Refusal MemoryHost::rename_at(host::Handle from_folder, const std::string& from_name,
                              host::Handle to_folder, const std::string& to_name,
                              host::Replace replace) {
  const std::string from = path_in(from_folder, from_name);
  const std::string to = path_in(to_folder, to_name);
  if (from.empty() || to.empty()) return Refusal::not_found;
  if (replace == host::Replace::existing && files_.contains(to) && files_.contains(from)) {
    files_[to] = files_[from];
    files_.erase(from);
    return Refusal::none;
  }
  return rename_path(from, to);
}

Refusal MemoryHost::exchange_at(host::Handle first_folder, const std::string& first_name,
                                host::Handle second_folder, const std::string& second_name) {
  const std::string first = path_in(first_folder, first_name);
  const std::string second = path_in(second_folder, second_name);
  if (first.empty() || second.empty()) return Refusal::not_found;
  return exchange_paths(first, second);
}

Refusal MemoryHost::remove_at(host::Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  if (p.empty()) return Refusal::not_found;
  return remove_path(p);
}

Refusal MemoryHost::sync_folder(host::Handle folder) {
  return folders_.contains(folder) ? Refusal::none : Refusal::other;
}

bool MemoryHost::may_change_folder(host::Handle folder) {
  return folders_.contains(folder);
}

host::Opened MemoryHost::lock_folder(host::Handle folder) {
  const auto found = folders_.find(folder);
  if (found == folders_.end()) return {-1, Refusal::other};
  if (foreign_locks.contains(found->second)) return {-1, Refusal::locked};
  return take_lock(found->second);
}

}  // namespace nudgit::test
