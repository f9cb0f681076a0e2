// The host in a web page. Paths are the runtime's host paths: "/", the
// folder "/maps" and the files in it; nothing else exists.
#include "host/host_web.h"

#include <algorithm>
#include <cstring>

#include "host/memory_paths.h"

namespace nudgit::host {

namespace {

using memory_paths::normal;
using memory_paths::parent_of;

constexpr std::uint64_t page_volume = 1;
constexpr std::uint64_t root_inode = 1;
constexpr std::uint64_t folder_inode = 2;
constexpr std::uint32_t owner_write = 0200;

bool is_root(const std::string& path) {
  return path == "/";
}

bool is_folder(const std::string& path) {
  return path == WebHost::folder;
}

}  // namespace

void WebHost::clear() {
  files_.clear();
  open_.clear();
  folders_.clear();
  output.clear();
  errors.clear();
}

char* WebHost::place(const std::string& name, std::size_t size) {
  auto node = std::make_shared<Node>();
  node->permissions = 0644;
  node->bytes.resize(size);
  node->inode = next_inode_++;
  node->modified = clock_++;
  char* bytes = node->bytes.data();
  files_[normal(std::string(folder) + "/" + name)] = std::move(node);
  return bytes;
}

const std::string* WebHost::file(const std::string& name) const {
  const auto found = files_.find(normal(std::string(folder) + "/" + name));
  return found == files_.end() ? nullptr : &found->second->bytes;
}

Refusal WebHost::missing(const std::string& path) {
  return is_folder(parent_of(path)) ? Refusal::not_found : Refusal::path_not_found;
}

std::vector<DirectoryEntry> WebHost::list_directory(const std::string& path) {
  const std::string p = normal(path);
  std::vector<DirectoryEntry> entries;
  if (is_root(p)) entries.push_back({std::string(folder.substr(1)), EntryKind::directory});
  if (is_folder(p)) {
    for (const auto& [file, node] : files_) {
      entries.push_back({file.substr(folder.size() + 1), EntryKind::plain_file});
    }
  }
  return entries;
}

std::optional<FileIdentity> WebHost::identity(const std::string& path) {
  const std::string p = normal(path);
  if (is_root(p)) return FileIdentity{page_volume, root_inode};
  if (is_folder(p)) return FileIdentity{page_volume, folder_inode};
  const auto found = files_.find(p);
  if (found == files_.end()) return std::nullopt;
  return FileIdentity{page_volume, found->second->inode};
}

std::optional<EntryKind> WebHost::entry_kind(const std::string& path) {
  const std::string p = normal(path);
  if (is_root(p) || is_folder(p)) return EntryKind::directory;
  if (files_.contains(p)) return EntryKind::plain_file;
  return std::nullopt;
}

Opened WebHost::open(const std::string& path, bool writing) {
  const std::string p = normal(path);
  if (is_root(p) || is_folder(p)) return {-1, Refusal::access_denied};
  const auto found = files_.find(p);
  if (found == files_.end()) return {-1, missing(p)};
  if (writing && (found->second->permissions & owner_write) == 0) {
    return {-1, Refusal::access_denied};
  }
  const Handle handle = next_handle_++;
  open_[handle] = OpenFile{found->second, writing, 0};
  return {handle, Refusal::none};
}

Opened WebHost::open_read(const std::string& path) {
  return open(path, false);
}

WebHost::OpenFile* WebHost::open_file(Handle handle) {
  return memory_files::find(open_, handle);
}

Transfer WebHost::read(Handle handle, std::span<char> buffer) {
  return memory_files::read(open_file(handle), buffer);
}

Transfer WebHost::write(Handle handle, std::span<const char> bytes) {
  return memory_files::write(open_file(handle), bytes, clock_);
}

Refusal WebHost::rewind(Handle handle) {
  return memory_files::rewind(open_file(handle));
}

Refusal WebHost::sync(Handle handle) {
  return open_file(handle) ? Refusal::none : Refusal::other;
}

Refusal WebHost::close(Handle handle) {
  if (folders_.erase(handle) == 1) return Refusal::none;
  return open_.erase(handle) == 1 ? Refusal::none : Refusal::other;
}

Refusal WebHost::remove_at(Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  if (p.empty()) return Refusal::not_found;
  return remove_path(p);
}

Refusal WebHost::sync_folder(Handle folder) {
  return folders_.contains(folder) ? Refusal::none : Refusal::other;
}

Refusal WebHost::remove_path(const std::string& path) {
  const std::string p = normal(path);
  if (is_root(p) || is_folder(p)) return Refusal::access_denied;
  const auto found = files_.find(p);
  if (found == files_.end()) return missing(p);
  if ((found->second->permissions & owner_write) == 0) return Refusal::access_denied;
  files_.erase(found);
  return Refusal::none;
}

Refusal WebHost::rename_path(const std::string& old_path, const std::string& new_path) {
  const std::string from = normal(old_path);
  const std::string to = normal(new_path);
  const auto found = files_.find(from);
  if (found == files_.end()) return missing(from);
  if (is_root(to) || is_folder(to) || files_.contains(to)) return Refusal::exists;
  if (!is_folder(parent_of(to))) return Refusal::path_not_found;
  std::shared_ptr<Node> node = std::move(found->second);
  files_.erase(found);
  files_[to] = std::move(node);
  return Refusal::none;
}

std::shared_ptr<WebHost::Node> WebHost::new_node() {
  // The work file grows to about the size of the map: room for it at once
  // spares the copies of a growing string, which on a 100 MB map would
  // hold three maps in memory at the peak.
  std::size_t largest = 0;
  for (const auto& [name, node] : files_) largest = std::max(largest, node->bytes.size());
  auto node = std::make_shared<Node>();
  node->permissions = 0644;
  node->bytes.reserve(largest + largest / 64 + 4096);
  node->inode = next_inode_++;
  node->modified = clock_++;
  return node;
}

std::string WebHost::path_in(Handle folder, const std::string& name) const {
  const auto found = folders_.find(folder);
  if (found == folders_.end() || name.empty() || name.find('/') != std::string::npos) return {};
  return normal(found->second + "/" + name);
}

FileStatus WebHost::status_of(const Node& node) const {
  FileStatus status;
  status.identity = {page_volume, node.inode};
  status.kind = EntryKind::plain_file;
  status.size = node.bytes.size();
  status.modified = node.modified;
  status.attributes = {node.permissions, 0, 0};
  status.volume = page_volume;
  return status;
}

std::optional<FinalPath> WebHost::final_path(const std::string& path) {
  if (!entry_kind(path)) return std::nullopt;
  const std::string p = normal(path);
  return FinalPath{p, parent_of(p), p.substr(p.rfind('/') + 1)};
}

Opened WebHost::open_folder(const std::string& path) {
  const std::string p = normal(path);
  if (!is_root(p) && !is_folder(p)) return {-1, Refusal::path_not_found};
  const Handle handle = next_handle_++;
  folders_[handle] = p;
  return {handle, Refusal::none};
}

std::optional<FileStatus> WebHost::status(Handle handle) {
  if (const OpenFile* open = open_file(handle)) return status_of(*open->node);
  if (const auto folder = folders_.find(handle); folder != folders_.end()) {
    FileStatus status;
    status.identity = *identity(folder->second);
    status.kind = EntryKind::directory;
    status.attributes = {0755, 0, 0};
    status.volume = page_volume;
    return status;
  }
  return std::nullopt;
}

std::optional<FileStatus> WebHost::status_at(Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  if (const auto found = files_.find(p); found != files_.end()) return status_of(*found->second);
  if (p.empty() || !is_folder(p)) return std::nullopt;
  FileStatus status;
  status.identity = {page_volume, folder_inode};
  status.kind = EntryKind::directory;
  status.attributes = {0755, 0, 0};
  status.volume = page_volume;
  return status;
}

Opened WebHost::open_read_at(Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  if (p.empty()) return {-1, Refusal::not_found};
  return open(p, false);
}

Created WebHost::create_private(Handle folder, const std::string& stem) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + stem + "." + std::to_string(attempt);
    const std::string p = path_in(folder, name);
    if (p.empty() || !is_folder(parent_of(p))) return {-1, {}, Refusal::path_not_found};
    if (files_.contains(p)) continue;
    auto node = new_node();
    node->permissions = 0600;
    files_[p] = std::move(node);
    const Opened opened = open(p, true);
    return {opened.handle, std::move(name), opened.refusal};
  }
  return {-1, {}, Refusal::exists};
}

Refusal WebHost::may_replace_at(Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  const auto found = files_.find(p);
  if (found == files_.end()) return is_folder(p) ? Refusal::access_denied : Refusal::not_found;
  return (found->second->permissions & 0222) == 0 ? Refusal::access_denied : Refusal::none;
}

Refusal WebHost::give_attributes(Handle handle, const FileAttributes& attributes) {
  OpenFile* open = open_file(handle);
  if (open == nullptr) return Refusal::other;
  open->node->permissions = attributes.permissions & 07777;
  return Refusal::none;
}

Refusal WebHost::rename_at(Handle from_folder, const std::string& from_name, Handle to_folder,
                           const std::string& to_name, Replace replace) {
  const std::string from = path_in(from_folder, from_name);
  const std::string to = path_in(to_folder, to_name);
  if (from.empty() || to.empty()) return Refusal::not_found;
  if (replace == Replace::existing && files_.contains(from) && files_.contains(to)) {
    files_[to] = std::move(files_[from]);
    files_.erase(from);
    return Refusal::none;
  }
  return rename_path(from, to);
}

Refusal WebHost::exchange_at(Handle first_folder, const std::string& first_name,
                             Handle second_folder, const std::string& second_name) {
  const auto first = files_.find(path_in(first_folder, first_name));
  const auto second = files_.find(path_in(second_folder, second_name));
  if (first == files_.end() || second == files_.end()) return Refusal::not_found;
  if ((second->second->permissions & owner_write) == 0) return Refusal::access_denied;
  std::swap(first->second, second->second);
  return Refusal::none;
}

WebHost& web_host() {
  static WebHost host;
  return host;
}

Host& system_host() {
  return web_host();
}

}  // namespace nudgit::host
