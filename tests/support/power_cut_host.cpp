/*
 * Runs each call on MemoryHost first and, when it took effect, appends an Event to events_;
 * survivors() then replays a prefix of that log over the settled maps without touching the live
 * files. Names and bytes are worked out separately and joined by inode at the end. settle() has to
 * come after the set-up and before the run, because files put in with add_file leave no event and
 * the replay would not know them.
 */
#include "tests/support/power_cut_host.h"

#include <algorithm>
#include <stdexcept>

namespace nudgit::test {

using host::Refusal;

void PowerCutHost::settle() {
  settled_names_.clear();
  settled_bytes_.clear();
  for (const auto& [path, node] : files_) {
    settled_names_[path] = node->inode;
    settled_bytes_[node->inode] = node->bytes;
  }
  // Numbering restarts here: the next recorded call is number 1, and earlier ones can no longer be
  // cut at.
  events_.clear();
}

std::string PowerCutHost::call(std::size_t n) const {
  return n == 0 || n > events_.size() ? "the start" : events_[n - 1].call;
}

std::uint64_t PowerCutHost::inode_at(const std::string& path) const {
  const auto found = files_.find(path);
  // 0 stands for no file at the path.
  return found == files_.end() ? 0 : found->second->inode;
}

std::uint64_t PowerCutHost::inode_of(host::Handle handle) {
  const OpenFile* open = open_file(handle);
  return open == nullptr ? 0 : open->node->inode;
}

void PowerCutHost::record_bytes(host::Handle handle, const char* call) {
  const OpenFile* open = open_file(handle);
  if (open == nullptr) return;
  // Stores the whole content after the call, not just the piece written, so that survivors() can
  // take any one event as a complete candidate for the file.
  events_.push_back({Kind::bytes, call, {}, {}, open->node->inode, 0, open->node->bytes});
}

void PowerCutHost::record_rename(const std::string& from, const std::string& to,
                                 std::uint64_t inode, const char* call) {
  events_.push_back({Kind::rename, std::string(call) + " " + to, from, to, inode, 0});
}

void PowerCutHost::record_exchange(const std::string& first, const std::string& second,
                                   std::uint64_t first_inode, std::uint64_t second_inode,
                                   const char* call) {
  events_.push_back(
      {Kind::exchange, std::string(call) + " " + second, first, second, first_inode, second_inode});
}

host::Created PowerCutHost::create_private(host::Handle folder, const std::string& stem) {
  host::Created created = MemoryHost::create_private(folder, stem);
  if (created.refusal == Refusal::none) {
    // The path can only be built after the call, as the host picks the final name from the stem.
    const std::string p = path_in(folder, created.name);
    events_.push_back({Kind::create, "create_private " + p, p, {}, inode_at(p), 0});
  }
  return created;
}

host::Transfer PowerCutHost::write(host::Handle handle, std::span<const char> bytes) {
  const host::Transfer written = MemoryHost::write(handle, bytes);
  // Goes by the count, not the refusal: a write stopped by the size limit may still have stored
  // some bytes, and those can reach the disk.
  if (written.count > 0) record_bytes(handle, "write");
  return written;
}

Refusal PowerCutHost::cut(host::Handle handle, std::uint64_t size) {
  const Refusal cut = MemoryHost::cut(handle, size);
  if (cut == Refusal::none) record_bytes(handle, "cut");
  return cut;
}

Refusal PowerCutHost::sync(host::Handle handle) {
  const Refusal synced = MemoryHost::sync(handle);
  if (synced == Refusal::none) {
    events_.push_back({Kind::flush_file, "sync", {}, {}, inode_of(handle), 0});
  }
  return synced;
}

Refusal PowerCutHost::rename_at(host::Handle from_folder, const std::string& from_name,
                                host::Handle to_folder, const std::string& to_name,
                                host::Replace replace) {
  const std::string from = path_in(from_folder, from_name);
  // Read before the rename; afterwards the old path no longer leads to the file, and the replay
  // could not match the event to it.
  const std::uint64_t inode = inode_at(from);
  const Refusal renamed =
      MemoryHost::rename_at(from_folder, from_name, to_folder, to_name, replace);
  if (renamed == Refusal::none)
    record_rename(from, path_in(to_folder, to_name), inode, "rename_at");
  return renamed;
}

Refusal PowerCutHost::exchange_at(host::Handle first_folder, const std::string& first_name,
                                  host::Handle second_folder, const std::string& second_name) {
  const std::string first = path_in(first_folder, first_name);
  const std::string second = path_in(second_folder, second_name);
  // Both are read before the swap, so the event says which file each path held beforehand, which
  // is what the replay checks.
  const std::uint64_t first_inode = inode_at(first), second_inode = inode_at(second);
  const Refusal swapped =
      MemoryHost::exchange_at(first_folder, first_name, second_folder, second_name);
  if (swapped == Refusal::none) {
    record_exchange(first, second, first_inode, second_inode, "exchange_at");
  }
  return swapped;
}

Refusal PowerCutHost::remove_at(host::Handle folder, const std::string& name) {
  const std::string p = path_in(folder, name);
  // Taken while the name still exists; after the removal the lookup would give 0.
  const std::uint64_t inode = inode_at(p);
  const Refusal removed = MemoryHost::remove_at(folder, name);
  if (removed == Refusal::none) events_.push_back({Kind::remove, "remove_at " + p, p, {}, inode});
  return removed;
}

Refusal PowerCutHost::sync_folder(host::Handle folder) {
  const Refusal synced = MemoryHost::sync_folder(folder);
  if (synced == Refusal::none) {
    const std::string path = folders_.at(folder);
    // survivors() compares this path with parent_of() of the changed paths, so both must be
    // spelled alike.
    events_.push_back({Kind::flush_folder, "sync_folder " + path, path, {}, 0});
  }
  return synced;
}

std::vector<PowerCutHost::Disk> PowerCutHost::survivors(std::size_t n) const {
  n = std::min(n, events_.size());
  const auto is_name_change = [](Kind kind) {
    return kind == Kind::create || kind == Kind::rename || kind == Kind::exchange ||
           kind == Kind::remove;
  };
  // Which folder changes a later folder flush made durable.
  std::vector<std::size_t> durable, loose;
  for (std::size_t i = 0; i < n; ++i) {
    const Event& change = events_[i];
    if (!is_name_change(change.kind)) continue;
    // A rename or swap between two folders touches both, and a later flush of either one makes the
    // whole change durable.
    std::set<std::string> touched{parent_of(change.first)};
    if (!change.second.empty()) touched.insert(parent_of(change.second));
    // Searches only after the change and before the cut. For create, rename, sync_folder in one
    // folder, n = 2 leaves both changes loose, while n = 3 makes both durable.
    const bool flushed =
        std::any_of(events_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    events_.begin() + static_cast<std::ptrdiff_t>(n), [&](const Event& later) {
                      return later.kind == Kind::flush_folder && touched.contains(later.first);
                    });
    (flushed ? durable : loose).push_back(i);
  }
  // Every subset of the loose changes is tried below, so 16 already mean 65,536 rounds; past that
  // it throws rather than return an incomplete answer.
  if (loose.size() > 16) throw std::length_error("too many folder changes left to chance");

  // What each file's bytes may be: as at its last flush, or after any
  // write since.
  std::map<std::uint64_t, std::set<std::string>> bytes_of;
  for (const auto& [inode, bytes] : settled_bytes_) bytes_of[inode] = {bytes};
  // Kept beside the candidates because a set is sorted by value and cannot tell which bytes came
  // last.
  std::map<std::uint64_t, std::string> latest(settled_bytes_.begin(), settled_bytes_.end());
  for (std::size_t i = 0; i < n; ++i) {
    const Event& event = events_[i];
    // A new file starts with empty bytes as its one candidate. Writes that bring it to "ab" and
    // then "abcd" give three: "", "ab" and "abcd"; a flush then leaves only "abcd".
    if (event.kind == Kind::create) {
      bytes_of[event.inode] = {std::string()};
      latest[event.inode].clear();
    } else if (event.kind == Kind::bytes) {
      bytes_of[event.inode].insert(event.bytes);
      latest[event.inode] = event.bytes;
    } else if (event.kind == Kind::flush_file) {
      bytes_of[event.inode] = {latest[event.inode]};
    }
  }

  std::set<Disk> states;
  // Each bit of kept stands for one loose change: 5 (binary 101) keeps loose[0] and loose[2] and
  // loses loose[1].
  for (std::uint32_t kept = 0; kept < (1u << loose.size()); ++kept) {
    // An ordered set of event indexes, so durable and kept changes are replayed together in the
    // order of the calls.
    std::set<std::size_t> applied(durable.begin(), durable.end());
    for (std::size_t bit = 0; bit < loose.size(); ++bit) {
      if (kept & (1u << bit)) applied.insert(loose[bit]);
    }
    std::map<std::string, std::uint64_t> names = settled_names_;
    const auto holds = [&](const std::string& path, std::uint64_t inode) {
      const auto found = names.find(path);
      return found != names.end() && found->second == inode;
    };
    for (const std::size_t i : applied) {
      const Event& change = events_[i];
      switch (change.kind) {
        case Kind::create:
          // The name can still be taken when the removal or rename that freed it was lost; the
          // older entry then stays.
          if (!names.contains(change.first)) names[change.first] = change.inode;
          break;
        case Kind::rename:
          // Skipped unless the path still holds the very file that was renamed, as when its
          // creation was lost. Assigning the new name drops whatever file had it.
          if (holds(change.first, change.inode)) {
            names.erase(change.first);
            names[change.second] = change.inode;
          }
          break;
        case Kind::exchange:
          // Both sides must hold their old files; this also guarantees that the lookups in the
          // swap find entries and add none.
          if (holds(change.first, change.inode) && holds(change.second, change.other)) {
            std::swap(names[change.first], names[change.second]);
          }
          break;
        case Kind::remove:
          if (holds(change.first, change.inode)) names.erase(change.first);
          break;
        default:
          break;
      }
    }
    // Every choice of bytes for every file still named.
    std::vector<Disk> disks{Disk{}};
    // Multiplies the choices file by file: two candidates for one and three for another give six
    // disks. The start is one empty disk, so no names at all still yield one state. Each inode
    // needs at least one candidate, from settle() or a create, or the product would become empty.
    for (const auto& [path, inode] : names) {
      std::vector<Disk> grown;
      for (const Disk& disk : disks) {
        for (const std::string& bytes : bytes_of[inode]) {
          Disk more = disk;
          more[path] = bytes;
          grown.push_back(std::move(more));
        }
      }
      disks = std::move(grown);
    }
    // Different subsets can lead to the same disk, for instance when a kept change had nothing
    // left to act on; the set keeps one of each.
    states.insert(disks.begin(), disks.end());
  }
  return {states.begin(), states.end()};
}

}  // namespace nudgit::test
