/*
 * Imitates a file system in memory, with normalised absolute paths as keys to file nodes and
 * folder inodes. Opening a file or folder hands out a number from one shared counter, and later
 * calls look it up in the table of open files or of open folders. The calls that take a folder
 * handle and a name join the two into a path first, then work on the same maps. Open files share
 * ownership of their node, so a handle keeps its contents after the name is renamed, replaced or
 * removed. A counter stands in for modification time, which makes runs repeatable.
 */
#include "host/in_memory_host.h"

#include <algorithm>
#include <cstring>

namespace nudgit::host {

namespace {

constexpr std::uint32_t owner_write = 0200;

// With no slash, rfind gives npos and adding 1 wraps to 0, so the whole string is returned. The
// root "/" gives an empty name.
std::string name_of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

// The root must be entered first, because add_folder climbs through parents until it meets a
// folder that exists.
InMemoryHost::InMemoryHost(const std::optional<std::string>& working_folder) {
  directories_["/"] = next_inode_++;
  if (working_folder) add_folder(normal(*working_folder));
}

// Makes one spelling per path, since the maps compare keys as plain text: "a//b/" becomes "/a/b"
// and an empty path becomes "/". The parts "." and ".." are kept as ordinary names.
std::string InMemoryHost::normal(std::string_view path) {
  std::string result;
  for (const char c : path) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result += c;
  }
  if (result.empty() || result.front() != '/') result.insert(result.begin(), '/');
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

// Expects a normalised path. "/a/b" gives "/a", while "/a" and "/" both give "/", so the root is
// its own parent.
std::string InMemoryHost::parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

void InMemoryHost::add_folder(const std::string& path) {
  if (directories_.contains(path)) return;
  add_folder(parent_of(path));
  directories_[path] = next_inode_++;
}

// The reference stays good after the move into the map, because only the pointer moves and the
// node stays put on the heap. An existing entry at this path is replaced by a node with a new
// inode, while handles already open keep the old one.
InMemoryHost::Node& InMemoryHost::put_file(const std::string& path, std::uint32_t permissions) {
  auto node = std::make_shared<Node>();
  node->inode = next_inode_++;
  node->permissions = permissions;
  node->modified = clock_++;
  Node& made = *node;
  files_[path] = std::move(node);
  return made;
}

// Folders stay, but all handles become unknown. The handle counter is not reset, so a stale number
// is not handed out again by a later open.
void InMemoryHost::forget_files() {
  files_.clear();
  open_.clear();
  folders_.clear();
}

Refusal InMemoryHost::missing(const std::string& path) const {
  return holds_files(parent_of(path)) ? Refusal::not_found : Refusal::path_not_found;
}

Listing InMemoryHost::list_folder(const std::string& path) {
  const std::string p = normal(path);
  Listing listing;
  std::vector<DirectoryEntry>& entries = listing.entries;
  if (!directories_.contains(p)) return {{}, Refusal::not_found};
  for (const auto& [file, node] : files_) {
    if (parent_of(file) == p) entries.push_back({name_of(file), EntryKind::plain_file});
  }
  for (const auto& [directory, inode] : directories_) {
    // The root is its own parent, so without this test it would list itself under an empty name.
    if (directory != "/" && parent_of(directory) == p) {
      entries.push_back({name_of(directory), EntryKind::directory});
    }
  }
  return listing;
}

std::optional<FileIdentity> InMemoryHost::identity(const std::string& path) {
  const std::string p = normal(path);
  if (const auto found = files_.find(p); found != files_.end()) {
    return FileIdentity{volume, found->second->inode};
  }
  if (const auto found = directories_.find(p); found != directories_.end()) {
    return FileIdentity{volume, found->second};
  }
  return std::nullopt;
}

std::optional<EntryKind> InMemoryHost::entry_kind(const std::string& path) {
  const std::string p = normal(path);
  if (files_.contains(p)) return EntryKind::plain_file;
  if (directories_.contains(p)) return EntryKind::directory;
  return std::nullopt;
}

Opened InMemoryHost::open(const std::string& path, bool writing) {
  const std::string p = normal(path);
  if (directories_.contains(p)) return {-1, Refusal::access_denied};
  const auto found = files_.find(p);
  if (found == files_.end()) return {-1, missing(p)};
  // Permission is checked only on opening; a handle opened for writing goes on working if the mode
  // later loses its write bit.
  if (writing && (found->second->permissions & owner_write) == 0) {
    return {-1, Refusal::access_denied};
  }
  const Handle handle = next_handle_++;
  // Writing starts at position 0 over the existing bytes. Opening does not empty the file; cut
  // does that.
  open_[handle] = OpenFile{found->second, writing, 0};
  return {handle, Refusal::none};
}

Opened InMemoryHost::open_read(const std::string& path) {
  return open(path, false);
}

// The pointer leads into the table entry itself, so callers advance the position through it. It
// must not be used after the handle is closed.
InMemoryHost::OpenFile* InMemoryHost::open_file(Handle handle) {
  const auto found = open_.find(handle);
  return found == open_.end() ? nullptr : &found->second;
}

Transfer InMemoryHost::read(Handle handle, std::span<char> buffer) {
  OpenFile* open = open_file(handle);
  if (open == nullptr || open->writing) return {0, Refusal::other};
  const std::string& bytes = open->node->bytes;
  // Another handle may have cut the file below this position. With position 10 and size 4, the
  // inner min gives 4 and the count is 0; a plain subtraction would wrap to a huge number.
  const std::size_t count =
      std::min(buffer.size(), bytes.size() - std::min(open->position, bytes.size()));
  if (count > 0) std::memcpy(buffer.data(), bytes.data() + open->position, count);
  open->position += count;
  return {count, Refusal::none};
}

Transfer InMemoryHost::write(Handle handle, std::span<const char> bytes) {
  OpenFile* open = open_file(handle);
  if (open == nullptr || !open->writing) return {0, Refusal::other};
  std::string& data = open->node->bytes;
  open->node->modified = clock_++;
  if (open->position == data.size()) {
    // Appended: room reserved for the file stays in use.
    data.append(bytes.data(), bytes.size());
  } else {
    // Covers overwriting and a position past the end. With size 4, position 10 and 3 bytes to
    // write, the file grows to 13 and bytes 4 to 9 become zero.
    if (data.size() < open->position + bytes.size()) data.resize(open->position + bytes.size());
    if (!bytes.empty()) std::memcpy(data.data() + open->position, bytes.data(), bytes.size());
  }
  open->position += bytes.size();
  return {bytes.size(), Refusal::none};
}

Refusal InMemoryHost::rewind(Handle handle) {
  OpenFile* open = open_file(handle);
  if (open == nullptr) return Refusal::other;
  open->position = 0;
  return Refusal::none;
}

// Can also lengthen the file, filling with zeros. The position moves to the new end, so the next
// write appends.
Refusal InMemoryHost::cut(Handle handle, std::uint64_t size) {
  OpenFile* open = open_file(handle);
  if (open == nullptr || !open->writing) return Refusal::other;
  open->node->bytes.resize(static_cast<std::size_t>(size));
  open->node->modified = clock_++;
  open->position = static_cast<std::size_t>(size);
  return Refusal::none;
}

Refusal InMemoryHost::sync(Handle handle) {
  return open_file(handle) ? Refusal::none : Refusal::other;
}

// Files and folders draw handles from the same counter, so a number is in at most one table and
// the order of the two lookups does not matter. Closing the last handle to a removed file frees
// its node.
Refusal InMemoryHost::close(Handle handle) {
  if (folders_.erase(handle) == 1) return Refusal::none;
  return open_.erase(handle) == 1 ? Refusal::none : Refusal::other;
}

// Returns an empty string for an unknown folder or an unusable name, which cannot be confused with
// a result because normal always yields at least "/". Refusing slashes keeps the lookup to direct
// children of the folder.
std::string InMemoryHost::path_in(Handle folder, const std::string& name) const {
  const auto found = folders_.find(folder);
  if (found == folders_.end() || name.empty() || name.find('/') != std::string::npos) return {};
  return normal(found->second + "/" + name);
}

FileStatus InMemoryHost::status_of(const Node& node) const {
  FileStatus status;
  status.identity = {volume, node.inode};
  status.kind = EntryKind::plain_file;
  status.size = node.bytes.size();
  status.modified = node.modified;
  status.attributes = {node.permissions, node.owner, node.group};
  status.volume = volume;
  return status;
}

// Folders store nothing but an inode, so their mode and owner are fixed, and size and time keep
// the defaults of FileStatus.
FileStatus InMemoryHost::folder_status(std::uint64_t inode) const {
  FileStatus status;
  status.identity = {volume, inode};
  status.kind = EntryKind::directory;
  status.attributes = {0755, 0, 0};
  status.volume = volume;
  return status;
}

std::optional<FinalPath> InMemoryHost::final_path(const std::string& path) {
  if (!entry_kind(path)) return std::nullopt;
  const std::string p = normal(path);
  return FinalPath{p, parent_of(p), name_of(p)};
}

Opened InMemoryHost::open_folder(const std::string& path) {
  const std::string p = normal(path);
  if (!directories_.contains(p)) return {-1, Refusal::path_not_found};
  const Handle handle = next_handle_++;
  folders_[handle] = p;
  return {handle, Refusal::none};
}

std::optional<FileStatus> InMemoryHost::status(Handle handle) {
  if (const OpenFile* open = open_file(handle)) return status_of(*open->node);
  if (const auto folder = folders_.find(handle); folder != folders_.end()) {
    // The lookup succeeds because open_folder required this entry and no method here erases
    // folders.
    return folder_status(directories_.at(folder->second));
  }
  return std::nullopt;
}

Looked InMemoryHost::look_at(Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  if (const auto found = files_.find(p); found != files_.end()) {
    return {status_of(*found->second), Refusal::none};
  }
  if (const auto found = directories_.find(p); !p.empty() && found != directories_.end()) {
    return {folder_status(found->second), Refusal::none};
  }
  return {std::nullopt, Refusal::not_found};
}

Opened InMemoryHost::open_read_at(Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  if (p.empty()) return {-1, Refusal::not_found};
  return open(p, false);
}

// Tries numbered names until one is free: for the stem "index", ".index.0" and then ".index.1" if
// the first is taken. An existing entry is never opened or overwritten, and a hundred taken names
// end in exists. The chosen name is returned so that the caller can rename or remove the file.
Created InMemoryHost::create_private(Handle folder, const std::string& stem) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + stem + "." + std::to_string(attempt);
    const std::string p = path_in(folder, name);
    if (p.empty() || !holds_files(parent_of(p))) return {-1, {}, Refusal::path_not_found};
    if (files_.contains(p) || directories_.contains(p)) continue;
    // The mode must include the owner's write bit, or the open for writing just below would be
    // refused.
    put_file(p, 0600);
    const Opened opened = open(p, true);
    return {opened.handle, std::move(name), opened.refusal};
  }
  return {-1, {}, Refusal::exists};
}

Refusal InMemoryHost::may_replace_at(Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  if (directories_.contains(p)) return Refusal::access_denied;
  const auto found = files_.find(p);
  if (found == files_.end()) return Refusal::not_found;
  // One write bit of the three is enough: 0444 is refused, 0644 passes.
  return (found->second->permissions & 0222) == 0 ? Refusal::access_denied : Refusal::none;
}

Refusal InMemoryHost::give_attributes(Handle handle, const FileAttributes& attributes) {
  OpenFile* open = open_file(handle);
  if (open == nullptr) return Refusal::other;
  open->node->owner = attributes.owner;
  open->node->group = attributes.group;
  // Keeps the permission and special bits and drops file type bits, so 0100644 is stored as 0644.
  open->node->permissions = attributes.permissions & 07777;
  return Refusal::none;
}

// All refusals come before the first change, so a failed rename leaves both names as they were.
// The node itself moves, keeping its inode, attributes and open handles.
Refusal InMemoryHost::rename_at(Handle from_folder, const std::string& from_name, Handle to_folder,
                                const std::string& to_name, Replace replace) {
  const std::string from = path_in(from_folder, from_name);
  const std::string to = path_in(to_folder, to_name);
  if (from.empty() || to.empty()) return Refusal::not_found;
  const auto found = files_.find(from);
  if (found == files_.end()) {
    return directories_.contains(from) ? Refusal::access_denied : missing(from);
  }
  if (replace == Replace::never && files_.contains(to)) return Refusal::exists;
  if (directories_.contains(to)) return Refusal::exists;
  if (!holds_files(parent_of(to))) return Refusal::path_not_found;
  std::shared_ptr<Node> node = std::move(found->second);
  // Erasing before inserting lets a file be renamed onto its own name; in the opposite order the
  // erase would remove the entry just stored.
  files_.erase(found);
  files_[to] = std::move(node);
  return Refusal::none;
}

Refusal InMemoryHost::exchange_at(Handle first_folder, const std::string& first_name,
                                  Handle second_folder, const std::string& second_name) {
  const std::string first_path = path_in(first_folder, first_name);
  const std::string second_path = path_in(second_folder, second_name);
  if (first_path.empty() || second_path.empty()) return Refusal::not_found;
  const auto first = files_.find(first_path);
  const auto second = files_.find(second_path);
  if (first == files_.end()) return missing(first_path);
  if (second == files_.end()) return missing(second_path);
  if ((second->second->permissions & owner_write) == 0) return Refusal::access_denied;
  // Swaps the nodes and not the bytes, so inode, owner, mode and time travel with the contents,
  // and open handles follow their node to its new name.
  std::swap(first->second, second->second);
  return Refusal::none;
}

Refusal InMemoryHost::remove_at(Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  if (p.empty()) return Refusal::not_found;
  if (directories_.contains(p)) return Refusal::access_denied;
  const auto found = files_.find(p);
  if (found == files_.end()) return missing(p);
  if ((found->second->permissions & owner_write) == 0) return Refusal::access_denied;
  // Drops only the name's share of the node; handles still open can go on reading or writing it.
  files_.erase(found);
  return Refusal::none;
}

Refusal InMemoryHost::sync_folder(Handle folder) {
  return folders_.contains(folder) ? Refusal::none : Refusal::other;
}

}  // namespace nudgit::host
