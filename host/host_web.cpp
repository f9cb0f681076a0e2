// The host in a web page. Paths are the runtime's host paths: "/", the
// folder "/maps" and the files in it; nothing else exists.
#include "host/host_web.h"

#include <algorithm>
#include <cstring>

namespace nudgit::host {

namespace {

constexpr std::uint64_t page_volume = 1;
constexpr std::uint64_t root_inode = 1;
constexpr std::uint64_t folder_inode = 2;
constexpr std::uint32_t owner_write = 0200;

// One spelling per path: "/maps//E1M1.MAP/" is "/maps/E1M1.MAP".
std::string normal(std::string_view path) {
  std::string result;
  for (const char c : path) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result += c;
  }
  if (result.empty() || result.front() != '/') result.insert(result.begin(), '/');
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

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
  output.clear();
  errors.clear();
}

char* WebHost::place(const std::string& name, std::size_t size) {
  auto node = std::make_shared<Node>();
  node->bytes.resize(size);
  node->inode = next_inode_++;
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

std::optional<FileAttributes> WebHost::attributes(const std::string& path) {
  const std::string p = normal(path);
  if (is_root(p) || is_folder(p)) return FileAttributes{0755, 0, 0};
  const auto found = files_.find(p);
  if (found == files_.end()) return std::nullopt;
  return FileAttributes{found->second->permissions, 0, 0};
}

std::optional<std::uint64_t> WebHost::volume(const std::string& path) {
  if (!entry_kind(path)) return std::nullopt;
  return page_volume;
}

bool WebHost::may_change_directory(const std::string& path) {
  return is_folder(normal(path));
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

Opened WebHost::open_write(const std::string& path) {
  return open(path, true);
}

Refusal WebHost::create_file(const std::string& path) {
  const std::string p = normal(path);
  if (is_root(p) || is_folder(p) || files_.contains(p)) return Refusal::exists;
  if (!is_folder(parent_of(p))) return Refusal::path_not_found;
  // The work file grows to about the size of the map: room for it at once
  // spares the copies of a growing string, which on a 100 MB map would
  // hold three maps in memory at the peak.
  std::size_t largest = 0;
  for (const auto& [name, node] : files_) largest = std::max(largest, node->bytes.size());
  auto node = std::make_shared<Node>();
  node->bytes.reserve(largest + largest / 64 + 4096);
  node->inode = next_inode_++;
  files_[p] = std::move(node);
  return Refusal::none;
}

WebHost::OpenFile* WebHost::open_file(Handle handle) {
  const auto found = open_.find(handle);
  return found == open_.end() ? nullptr : &found->second;
}

FileIdentity WebHost::handle_identity(Handle handle) {
  const OpenFile* open = open_file(handle);
  return open ? FileIdentity{page_volume, open->node->inode} : FileIdentity{};
}

Transfer WebHost::read(Handle handle, std::span<char> buffer) {
  OpenFile* open = open_file(handle);
  if (open == nullptr || open->writing) return {0, Refusal::other};
  const std::string& bytes = open->node->bytes;
  const std::size_t count =
      std::min(buffer.size(), bytes.size() - std::min(open->position, bytes.size()));
  if (count > 0) std::memcpy(buffer.data(), bytes.data() + open->position, count);
  open->position += count;
  return {count, Refusal::none};
}

Transfer WebHost::write(Handle handle, std::span<const char> bytes) {
  OpenFile* open = open_file(handle);
  if (open == nullptr || !open->writing) return {0, Refusal::other};
  // At the position, over what is there and past it, as a system write.
  std::string& data = open->node->bytes;
  if (open->position == data.size()) {
    data.append(bytes.data(), bytes.size());
  } else {
    if (data.size() < open->position + bytes.size()) data.resize(open->position + bytes.size());
    std::memcpy(data.data() + open->position, bytes.data(), bytes.size());
  }
  open->position += bytes.size();
  return {bytes.size(), Refusal::none};
}

Refusal WebHost::truncate(Handle handle) {
  OpenFile* open = open_file(handle);
  if (open == nullptr || !open->writing) return Refusal::other;
  // The position stays where it is, as after a system truncate; the room
  // reserved for the work file stays too.
  open->node->bytes.clear();
  return Refusal::none;
}

Refusal WebHost::sync(Handle handle) {
  return open_file(handle) ? Refusal::none : Refusal::other;
}

Refusal WebHost::close(Handle handle) {
  return open_.erase(handle) == 1 ? Refusal::none : Refusal::other;
}

Refusal WebHost::sync_folder(const std::string& path) {
  const std::string p = normal(path);
  return is_root(p) || is_folder(p) ? Refusal::none : Refusal::path_not_found;
}

Refusal WebHost::set_permissions(Handle handle, std::uint32_t permissions) {
  OpenFile* open = open_file(handle);
  if (open == nullptr) return Refusal::other;
  open->node->permissions = permissions & 07777;
  return Refusal::none;
}

Refusal WebHost::remove_file(const std::string& path) {
  const std::string p = normal(path);
  if (is_root(p) || is_folder(p)) return Refusal::access_denied;
  const auto found = files_.find(p);
  if (found == files_.end()) return missing(p);
  if ((found->second->permissions & owner_write) == 0) return Refusal::access_denied;
  files_.erase(found);
  return Refusal::none;
}

Refusal WebHost::rename_file(const std::string& old_path, const std::string& new_path) {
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

Refusal WebHost::exchange_files(const std::string& first_path, const std::string& second_path) {
  const auto first = files_.find(normal(first_path));
  const auto second = files_.find(normal(second_path));
  if (first == files_.end()) return missing(normal(first_path));
  if (second == files_.end()) return missing(normal(second_path));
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
