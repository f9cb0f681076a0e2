#include "host/batching_host.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace nudgit::host {

namespace {

// A read of this size or more is already a large call.
constexpr std::size_t large_read = 64 * 1024;

}  // namespace

BatchingHost::BatchingHost(Host& system, std::size_t piece) : system_(system), piece_(piece) {}

Transfer BatchingHost::read(Handle handle, std::span<char> buffer) {
  Ahead& ahead = ahead_[handle];
  if (ahead.next == ahead.fill) {
    // A large call of the caller's own gains nothing from a copy.
    if (buffer.size() >= std::min(piece_, large_read)) return system_.read(handle, buffer);
    if (!ahead.bytes) ahead.bytes = std::make_unique<char[]>(piece_);
    // A refusal or the end is met here, where the block that met it would
    // be asked for; nothing is kept of either, so a later read asks again,
    // as a call of its own would.
    const Transfer read = system_.read(handle, std::span(ahead.bytes.get(), piece_));
    if (read.refusal != Refusal::none || read.count == 0) return read;
    ahead.next = 0;
    ahead.fill = read.count;
  }
  // A short piece ends where the system stopped: the block across that
  // point is short too, as the system would have made it.
  const std::size_t count = std::min(buffer.size(), ahead.fill - ahead.next);
  std::memcpy(buffer.data(), ahead.bytes.get() + ahead.next, count);
  ahead.next += count;
  return {count, Refusal::none};
}

Transfer BatchingHost::write(Handle handle, std::span<const char> bytes) {
  Behind& behind = behind_[handle];
  // A block of another size is a call of its own; so is a full piece.
  if (!behind.bytes.empty() &&
      (bytes.size() != behind.block || behind.bytes.size() + bytes.size() > piece_)) {
    write_kept(handle, behind);
  }
  if (behind.failed) {
    // An earlier block failed: this one would never have been written.
    const Transfer failed = *std::exchange(behind.failed, std::nullopt);
    return {0, failed.refusal};
  }
  if (behind.bytes.capacity() < piece_) behind.bytes.reserve(piece_);
  behind.block = bytes.size();
  behind.bytes.insert(behind.bytes.end(), bytes.begin(), bytes.end());
  return {bytes.size(), Refusal::none};
}

Transfer BatchingHost::settle(Handle handle) {
  const auto found = behind_.find(handle);
  if (found == behind_.end()) return system_.settle(handle);
  Behind& behind = found->second;
  write_kept(handle, behind);
  if (behind.failed) return *std::exchange(behind.failed, std::nullopt);
  return {};
}

void BatchingHost::write_kept(Handle handle, Behind& behind) {
  if (behind.bytes.empty()) return;
  const Transfer written = system_.write(handle, behind.bytes);
  if (written.count == behind.bytes.size()) {
    behind.written += written.count;
    behind.bytes.clear();
    return;
  }
  // Which block fails: the system decides, block by block, from the last
  // one it took whole. What it took of the next is taken back first, so
  // that the block's own call meets the file as it would have.
  const std::size_t whole = written.count / behind.block * behind.block;
  if (whole != written.count && system_.cut(handle, behind.written + whole) != Refusal::none) {
    // Cannot be taken back: the file keeps what the large call left.
    behind.written += written.count;
    behind.failed =
        Transfer{written.count - whole,
                 written.refusal == Refusal::none ? Refusal::no_space : written.refusal};
    behind.bytes.clear();
    return;
  }
  behind.written += whole;
  write_blocks(handle, behind, whole);
}

void BatchingHost::write_blocks(Handle handle, Behind& behind, std::size_t from) {
  const std::span<const char> all(behind.bytes);
  for (std::size_t at = from; at < all.size(); at += behind.block) {
    const std::span<const char> block = all.subspan(at, std::min(behind.block, all.size() - at));
    const Transfer written = system_.write(handle, block);
    behind.written += written.count;
    if (written.count != block.size()) {
      // A short count is a full disk, whatever the system says about it.
      behind.failed = Transfer{
          written.count, written.refusal == Refusal::none ? Refusal::no_space : written.refusal};
      break;
    }
  }
  behind.bytes.clear();
}

Refusal BatchingHost::sync(Handle handle) {
  if (const auto found = behind_.find(handle); found != behind_.end()) {
    write_kept(handle, found->second);
  }
  return system_.sync(handle);
}

Refusal BatchingHost::close(Handle handle) {
  // What the caller was told is written goes to the system, told or not.
  if (const auto found = behind_.find(handle); found != behind_.end()) {
    write_kept(handle, found->second);
    behind_.erase(found);
  }
  ahead_.erase(handle);
  return system_.close(handle);
}

Refusal BatchingHost::rewind(Handle handle) {
  ahead_.erase(handle);
  return system_.rewind(handle);
}

std::optional<FileStatus> BatchingHost::status(Handle handle) {
  // Its size counts what the caller was told is written.
  if (const auto found = behind_.find(handle); found != behind_.end()) {
    write_kept(handle, found->second);
  }
  return system_.status(handle);
}

Refusal BatchingHost::cut(Handle handle, std::uint64_t size) {
  if (const auto found = behind_.find(handle); found != behind_.end()) {
    write_kept(handle, found->second);
    found->second.written = size;
  }
  return system_.cut(handle, size);
}

}  // namespace nudgit::host
