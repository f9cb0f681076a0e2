// Files held in memory and the handles open on them: what the web page's
// host and the test hosts share of a file system kept in memory (the
// folders around the files are each host's own).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "host/host.h"

namespace nudgit::host {

// One file: its bytes, its identity within the host, and its attributes.
struct MemoryFile {
  std::string bytes;
  std::uint64_t inode = 0;
  std::uint32_t permissions = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::int64_t modified = 0;  // the host's clock at its last change
};

// A handle open on a file: the file stays while a handle holds it, whatever
// becomes of its name.
struct MemoryOpenFile {
  std::shared_ptr<MemoryFile> node;
  bool writing = false;
  std::size_t position = 0;
};

namespace memory_files {

inline MemoryOpenFile* find(std::map<Handle, MemoryOpenFile>& open, Handle handle) {
  const auto found = open.find(handle);
  return found == open.end() ? nullptr : &found->second;
}

// From the position on, as a system read; a count of 0 at the end.
inline Transfer read(MemoryOpenFile* open, std::span<char> buffer) {
  if (open == nullptr || open->writing) return {0, Refusal::other};
  const std::string& bytes = open->node->bytes;
  const std::size_t count =
      std::min(buffer.size(), bytes.size() - std::min(open->position, bytes.size()));
  if (count > 0) std::memcpy(buffer.data(), bytes.data() + open->position, count);
  open->position += count;
  return {count, Refusal::none};
}

// At the position, over what is there and past it, as a system write; the
// file's time of change is the clock's next tick.
inline Transfer write(MemoryOpenFile* open, std::span<const char> bytes, std::int64_t& clock) {
  if (open == nullptr || !open->writing) return {0, Refusal::other};
  std::string& data = open->node->bytes;
  open->node->modified = clock++;
  if (open->position == data.size()) {
    // Appended: room reserved for the file stays in use.
    data.append(bytes.data(), bytes.size());
  } else {
    if (data.size() < open->position + bytes.size()) data.resize(open->position + bytes.size());
    if (!bytes.empty()) std::memcpy(data.data() + open->position, bytes.data(), bytes.size());
  }
  open->position += bytes.size();
  return {bytes.size(), Refusal::none};
}

inline Refusal rewind(MemoryOpenFile* open) {
  if (open == nullptr) return Refusal::other;
  open->position = 0;
  return Refusal::none;
}

}  // namespace memory_files

}  // namespace nudgit::host
