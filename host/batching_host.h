// A host over another that moves file bytes in large calls: it reads ahead
// and writes behind, and hands the caller its blocks one call at a time, as
// if each had been asked of the system on its own.
//
// What the caller can see stays as the block-by-block calls would leave it:
// the counts each read gives, the bytes a file holds when a write fails,
// and which write fails. A large write the system refuses part-way is cut
// back to the last whole block it took and finished one block at a time,
// so that the block that fails is the one a call of its own would have
// failed on, and the file keeps every block before it and what the system
// took of that one. That failure is told by the next write or `settle` of
// the handle, in place of whatever that call was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace nudgit::host {

class BatchingHost final : public Host {
 public:
  // The bytes one large call moves, each way.
  static constexpr std::size_t default_piece = 256 * 1024;

  explicit BatchingHost(Host& system, std::size_t piece = default_piece);
  BatchingHost(const BatchingHost&) = delete;
  BatchingHost& operator=(const BatchingHost&) = delete;

  // Served from the bytes read ahead; the system is asked for a piece when
  // none are left (a call of 64 KiB or more goes to it as it is). A refusal
  // is told where the reads reach it: a system that fails a read part-way
  // gives the bytes before the bad place first, as block reads would get
  // them.
  Transfer read(Handle handle, std::span<char> buffer) override;
  // Kept until a piece is full (or a call of another size comes, which a
  // block of its own would be), then written in one call. Tells a failure
  // of an earlier block, if one was met since the last asked.
  Transfer write(Handle handle, std::span<const char> bytes) override;
  Transfer settle(Handle handle) override;
  // What the handle has kept goes to the system first; a failure met then
  // waits for the next write or settle.
  Refusal sync(Handle handle) override;
  Refusal close(Handle handle) override;
  Refusal rewind(Handle handle) override;
  std::optional<FileStatus> status(Handle handle) override;
  Refusal cut(Handle handle, std::uint64_t size) override;

  // The rest goes to the system's host as it stands.
  Refusal write_console(std::string_view bytes) override { return system_.write_console(bytes); }
  void write_error_line(std::string_view line) override { system_.write_error_line(line); }
  std::string path_for_people(std::string path) override {
    return system_.path_for_people(std::move(path));
  }
  bool output_is_terminal() override { return system_.output_is_terminal(); }
  bool input_is_terminal() override { return system_.input_is_terminal(); }
  void wait_for_key() override { system_.wait_for_key(); }
  std::optional<std::string> working_directory() override { return system_.working_directory(); }
  Listing list_folder(const std::string& path) override { return system_.list_folder(path); }
  std::optional<FileIdentity> identity(const std::string& path) override {
    return system_.identity(path);
  }
  std::optional<EntryKind> entry_kind(const std::string& path) override {
    return system_.entry_kind(path);
  }
  Opened open_read(const std::string& path) override { return system_.open_read(path); }
  Opened lock_folder(Handle folder) override { return system_.lock_folder(folder); }
  Opened lock_file(Handle handle) override { return system_.lock_file(handle); }
  void release_lock(Handle handle) override { system_.release_lock(handle); }
  std::optional<FinalPath> final_path(const std::string& path) override {
    return system_.final_path(path);
  }
  Opened open_folder(const std::string& path) override { return system_.open_folder(path); }
  Looked look_at(Handle folder, const std::string& name) override {
    return system_.look_at(folder, name);
  }
  Opened open_read_at(Handle folder, const std::string& name) override {
    return system_.open_read_at(folder, name);
  }
  Refusal copy_extended(Handle from, Handle to) override { return system_.copy_extended(from, to); }
  Created create_private(Handle folder, const std::string& stem) override {
    return system_.create_private(folder, stem);
  }
  Refusal may_replace_at(Handle folder, const std::string& name) override {
    return system_.may_replace_at(folder, name);
  }
  Refusal give_attributes(Handle handle, const FileAttributes& attributes) override {
    return system_.give_attributes(handle, attributes);
  }
  Refusal rename_at(Handle from_folder, const std::string& from_name, Handle to_folder,
                    const std::string& to_name, Replace replace) override {
    return system_.rename_at(from_folder, from_name, to_folder, to_name, replace);
  }
  Refusal exchange_at(Handle first_folder, const std::string& first_name, Handle second_folder,
                      const std::string& second_name) override {
    return system_.exchange_at(first_folder, first_name, second_folder, second_name);
  }
  Refusal remove_at(Handle folder, const std::string& name) override {
    return system_.remove_at(folder, name);
  }
  Refusal sync_folder(Handle folder) override { return system_.sync_folder(folder); }
  bool may_change_folder(Handle folder) override { return system_.may_change_folder(folder); }
  std::vector<ConsoleStream> console_streams() override { return system_.console_streams(); }
  Habits habits() override { return system_.habits(); }
  bool console_of_its_own() override { return system_.console_of_its_own(); }
  std::optional<std::uint32_t> user() override { return system_.user(); }

 private:
  // What is read ahead of one handle: bytes from `next` to `fill`.
  struct Ahead {
    std::unique_ptr<char[]> bytes;
    std::size_t next = 0;
    std::size_t fill = 0;
  };
  // What is kept of one handle's writes: calls of `block` bytes each, the
  // last possibly shorter only where the caller's own was.
  struct Behind {
    std::vector<char> bytes;
    std::size_t block = 0;
    std::uint64_t written = 0;  // bytes the system holds, from the first write
    std::optional<Transfer> failed;
  };

  // Writes what the handle keeps; a failure is kept to be told.
  void write_kept(Handle handle, Behind& behind);
  // The blocks from `from` on, one call each, after a large call failed.
  void write_blocks(Handle handle, Behind& behind, std::size_t from);

  Host& system_;
  std::size_t piece_;
  std::map<Handle, Ahead> ahead_;
  std::map<Handle, Behind> behind_;
};

}  // namespace nudgit::host
