// An in-memory host that keeps, beside what a program sees, what the disk
// would hold after a power cut at any moment of a run.
//
// Bytes written but not flushed, and folder changes (create, rename, swap,
// delete) not yet flushed, may each be lost. A file's bytes survive as they
// were at its last flush or at any write since; a folder change survives
// once a flush of a folder it touches came after it, and otherwise may be
// lost or kept, whatever became of the others, so long as what it changed
// is still there to change (a rename of a file whose creation was lost is
// lost with it). This is weaker than what a journaling file system gives,
// which keeps the changes in their order.
//
// The state after a cut depends only on the calls before it, so one run
// gives them all: cut_points() says how many there are, survivors(n) what
// may be on the disk after a cut following the n-th call that changes or
// flushes something (questions change nothing; a cut after one is a cut
// after the change before it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/memory_host.h"

namespace nudgit::test {

class PowerCutHost : public MemoryHost {
 public:
  using MemoryHost::MemoryHost;

  // Everything added so far is on the disk, flushed: the state before the
  // run.
  void settle();

  // The calls that changed or flushed something, in order.
  std::size_t cut_points() const { return events_.size(); }
  // What the n-th of them was ("rename_at out.map"), from 1.
  std::string call(std::size_t n) const;

  // A state of the disk: each path and the bytes its file holds.
  using Disk = std::map<std::string, std::string>;
  // Every state the disk may be in after a cut that follows the first `n`
  // calls (0: before any).
  std::vector<Disk> survivors(std::size_t n) const;

  host::Created create_private(host::Handle folder, const std::string& stem) override;
  host::Transfer write(host::Handle handle, std::span<const char> bytes) override;
  host::Refusal cut(host::Handle handle, std::uint64_t size) override;
  host::Refusal sync(host::Handle handle) override;
  host::Refusal rename_at(host::Handle from_folder, const std::string& from_name,
                          host::Handle to_folder, const std::string& to_name,
                          host::Replace replace) override;
  host::Refusal exchange_at(host::Handle first_folder, const std::string& first_name,
                            host::Handle second_folder, const std::string& second_name) override;
  host::Refusal remove_at(host::Handle folder, const std::string& name) override;
  host::Refusal sync_folder(host::Handle folder) override;

 private:
  enum class Kind { create, rename, exchange, remove, bytes, flush_file, flush_folder };
  struct Event {
    Kind kind;
    std::string call;
    std::string first, second;           // paths; a folder for flush_folder
    std::uint64_t inode = 0, other = 0;  // the files they name
    std::string bytes{};                 // bytes: the file's bytes after the write
  };

  std::uint64_t inode_at(const std::string& path) const;
  std::uint64_t inode_of(host::Handle handle);
  void record_bytes(host::Handle handle, const char* call);
  void record_rename(const std::string& from, const std::string& to, std::uint64_t inode,
                     const char* call);
  void record_exchange(const std::string& first, const std::string& second,
                       std::uint64_t first_inode, std::uint64_t second_inode, const char* call);

  std::map<std::string, std::uint64_t> settled_names_;
  std::map<std::uint64_t, std::string> settled_bytes_;
  std::vector<Event> events_;
};

}  // namespace nudgit::test
