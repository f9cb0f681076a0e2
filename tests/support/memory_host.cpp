/*
 * Layers test switches over the in-memory base host: an override checks its switch or counts the
 * call, then hands the real work to InMemoryHost. The helpers that take a path normalise it first,
 * since files_ is searched by normalised path. Locks are kept here, in locks_, which maps a handle
 * to a key for the folder or file it holds; a lock is refused when foreign_locks names the target
 * or another handle already has that key.
 */
#include "tests/support/memory_host.h"

#include <algorithm>

namespace nudgit::test {

using host::Refusal;

// The base is initialised before cwd, so it must take the argument unmoved; a move there would
// leave cwd built from a moved-from value.
MemoryHost::MemoryHost(std::optional<std::string> working_directory)
    : InMemoryHost(working_directory), cwd(std::move(working_directory)) {}

void MemoryHost::add_directory(std::string_view path) {
  add_folder(normal(path));
}

void MemoryHost::add_file(std::string_view path, std::string bytes, std::uint32_t permissions) {
  const std::string p = normal(path);
  add_folder(parent_of(p));
  put_file(p, permissions).bytes = std::move(bytes);
}

void MemoryHost::set_owner(std::string_view path, std::uint32_t owner, std::uint32_t group) {
  // A path with no file is passed over silently, so the file has to be added before its owner is
  // set.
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

host::Transfer MemoryHost::read(host::Handle handle, std::span<char> buffer) {
  const OpenFile* open = open_file(handle);
  // Counted before the base runs, so a read that returns nothing or is refused counts too; handles
  // open for writing do not.
  if (open != nullptr && !open->writing) ++reads;
  return InMemoryHost::read(handle, buffer);
}

host::Transfer MemoryHost::write(host::Handle handle, std::span<const char> bytes) {
  const OpenFile* open = open_file(handle);
  if (open != nullptr && open->writing) ++writes;
  if (open != nullptr && open->writing && file_size_limit) {
    // As the system's limit on a file's size: what fits below it, then no
    // more.
    const std::size_t room = *file_size_limit - std::min(*file_size_limit, open->position);
    // With a limit of 10 and a position of 8, room is 2: five bytes store two and report no_space.
    // At position 12 the min() makes room 0 instead of letting the unsigned subtraction wrap.
    if (bytes.size() > room) {
      const host::Transfer written = InMemoryHost::write(handle, bytes.first(room));
      return {written.count, Refusal::no_space};
    }
  }
  return InMemoryHost::write(handle, bytes);
}

Refusal MemoryHost::exchange_at(host::Handle first_folder, const std::string& first_name,
                                host::Handle second_folder, const std::string& second_name) {
  // Tested before the switch, so a side without a path answers not_found even where swaps is off.
  if (path_in(first_folder, first_name).empty() || path_in(second_folder, second_name).empty()) {
    return Refusal::not_found;
  }
  if (!swaps) return Refusal::unsupported;
  return InMemoryHost::exchange_at(first_folder, first_name, second_folder, second_name);
}

host::Opened MemoryHost::take_lock(std::string what) {
  // The map is keyed by handle, so the search goes through the values; a second lock on the same
  // thing is refused even within one host.
  for (const auto& [handle, held] : locks_) {
    if (held == what) return {-1, Refusal::locked};
  }
  const host::Handle handle = next_handle_++;
  locks_[handle] = std::move(what);
  return {handle, Refusal::none};
}

host::Opened MemoryHost::lock_folder(host::Handle folder) {
  const auto found = folders_.find(folder);
  if (found == folders_.end()) return {-1, Refusal::other};
  // Compared as it stands, without normal(), so an entry for a folder must be spelled as folders_
  // holds it.
  if (foreign_locks.contains(found->second)) return {-1, Refusal::locked};
  return take_lock(found->second);
}

host::Opened MemoryHost::lock_file(host::Handle handle) {
  const OpenFile* open = open_file(handle);
  if (open == nullptr) return {-1, Refusal::other};
  for (const std::string& path : foreign_locks) {
    // Looked up afresh at each call and compared by node, so a foreign lock belongs to whichever
    // file has that path now.
    const auto found = files_.find(normal(path));
    if (found != files_.end() && found->second == open->node) return {-1, Refusal::locked};
  }
  // Appended, not "#" + ...: g++ 12 warns falsely of overlapping copies.
  std::string key(1, '#');
  // Inode 7 gives "#7". Keying by inode ties the lock to the file rather than to its name, and the
  // "#" keeps it apart from folder paths.
  key += std::to_string(open->node->inode);
  return take_lock(key);
}

void MemoryHost::release_lock(host::Handle handle) {
  locks_.erase(handle);
}

}  // namespace nudgit::test
