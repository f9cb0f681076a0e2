#include "runtime/files.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "runtime/compat.h"

namespace nudgit {

namespace {

using host::Refusal;

constexpr int first_channel = 1;
constexpr int last_channel = 255;
constexpr char ctrl_z = 26;

// Room for the look-ahead at the first line ending: a first line of up to
// 32,766 bytes (NULs dropped) and the rest of the block that ends it.
constexpr std::size_t look_ahead_size = max_text_length + block_size;

// Names that stand for devices rather than files, when followed by a colon.
constexpr std::array<std::string_view, 9> device_names{"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                       "LPT1", "LPT2", "LPT3", "PIPE"};

bool is_device_name(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return false;
  return std::any_of(device_names.begin(), device_names.end(), [&](std::string_view device) {
    for (std::size_t i = 0; i < 4; ++i) {
      char c = name[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != device[i]) return false;
    }
    return true;
  });
}

// A line is a text like any other: 32,767 bytes or more is too long.
void append_to_line(Line& line, std::string_view bytes) {
  if (line.size() + bytes.size() >= max_text_length) raise_failure(error::illegal_function_call);
  line.append(bytes);
}

// Refusals and error numbers, operation by operation.
struct RefusalNumber {
  Refusal refusal;
  ErrorNumber number;
};

// The operation's own rows first, then what any operation can meet (a
// device or medium failure is 57; a read-only file system, like a
// write-protected medium, and a lock are 70), then the operation's default.
ErrorNumber error_for(Refusal refusal, std::initializer_list<RefusalNumber> rows,
                      ErrorNumber otherwise) {
  for (const RefusalNumber& row : rows) {
    if (row.refusal == refusal) return row.number;
  }
  switch (refusal) {
    case Refusal::device_failure:
      return error::device_io_error;
    case Refusal::write_protected:
    case Refusal::locked:
      return error::permission_denied;
    default:
      return otherwise;
  }
}

// Anything else (the file is missing, no free handle) is 53.
ErrorNumber open_input_error(Refusal refusal) {
  return error_for(refusal,
                   {{Refusal::path_not_found, error::path_not_found},
                    {Refusal::access_denied, error::path_file_access_error}},
                   error::file_not_found);
}

// Opening or creating the work file: for want of a handle or of room in the
// directory, or for no stated reason, 67.
ErrorNumber open_output_error(Refusal refusal) {
  return error_for(refusal,
                   {{Refusal::path_not_found, error::path_not_found},
                    {Refusal::access_denied, error::path_file_access_error},
                    {Refusal::not_found, error::file_not_found}},
                   error::too_many_files);
}

// Reading, writing out and closing: anything but a full disk is 75; on a
// character device every failure is 57.
ErrorNumber transfer_error(Refusal refusal, bool device) {
  if (device) return error::device_io_error;
  return error_for(refusal, {{Refusal::no_space, error::disk_full}}, error::path_file_access_error);
}

// Only a read-only file is 75; any other refusal of a delete is 53.
ErrorNumber delete_error(Refusal refusal) {
  return error_for(refusal, {{Refusal::access_denied, error::path_file_access_error}},
                   error::file_not_found);
}

// The host tells an existing file of the new name (58) from a rename that
// is not permitted (75), which the old system reported alike.
ErrorNumber rename_error(Refusal refusal) {
  return error_for(refusal,
                   {{Refusal::not_found, error::file_not_found},
                    {Refusal::path_not_found, error::path_not_found},
                    {Refusal::exists, error::file_already_exists},
                    {Refusal::access_denied, error::path_file_access_error},
                    {Refusal::cross_device, error::rename_across_disks}},
                   error::illegal_function_call);
}

// Swapping the map and the work file: the delete's refusals where the map
// may not go (75), the rename's where the two cannot meet (74, 76, 53).
ErrorNumber replace_error(Refusal refusal) {
  return error_for(refusal,
                   {{Refusal::not_found, error::file_not_found},
                    {Refusal::path_not_found, error::path_not_found},
                    {Refusal::access_denied, error::path_file_access_error},
                    {Refusal::cross_device, error::rename_across_disks}},
                   error::illegal_function_call);
}

// A lock that cannot be taken is a lock violation (70), unless the folder
// or file could not be reached at all.
ErrorNumber lock_error(Refusal refusal) {
  return error_for(refusal,
                   {{Refusal::not_found, error::file_not_found},
                    {Refusal::path_not_found, error::path_not_found},
                    {Refusal::access_denied, error::path_file_access_error},
                    {Refusal::no_handle, error::too_many_files}},
                   error::permission_denied);
}

// Who may read the map may read its fixed copy, and no one else; the owner
// must be able to write it.
constexpr std::uint32_t permission_bits = 0777;
constexpr std::uint32_t owner_write = 0200;

}  // namespace

FileTable::FileTable(host::Host& host) : host_(host), names_(host) {}

FileTable::~FileTable() {
  for (const auto& channel : channels_) {
    if (channel) host_.close(channel->handle);
  }
  release_holds();
}

bool FileTable::any_open() const {
  return std::any_of(channels_.begin(), channels_.end(),
                     [](const auto& channel) { return channel != nullptr; });
}

ResolvedName FileTable::check_open(std::string_view name, int channel) {
  if (name.empty()) raise_failure(error::bad_file_name_or_number);
  // The device names of the old system name no device here.
  if (is_device_name(name)) raise_failure(error::device_unavailable);
  const CanonicalName canonical = names_.canonical(name);
  if (canonical.wildcard) raise_failure(error::bad_file_name);
  if (channel < first_channel || channel > last_channel) {
    raise_failure(error::bad_file_name_or_number);
  }
  if (channel_at(channel) != nullptr) raise_failure(error::file_already_open);
  return locate(name);
}

ResolvedName FileTable::locate(std::string_view name) {
  ResolvedName resolved = names_.resolve(name, typed_spelling_);
  if (const auto known = reached_.find(resolved.canonical.text); known != reached_.end()) {
    resolved.host_path = known->second;
    resolved.directory =
        known->second.substr(0, std::max<std::size_t>(1, known->second.rfind('/')));
    const std::optional<host::EntryKind> kind = host_.entry_kind(resolved.host_path);
    resolved.found = kind.has_value();
    resolved.kind = kind.value_or(host::EntryKind::other);
  }
  return resolved;
}

void FileTable::register_channel(int number, Mode mode, host::Handle handle,
                                 const ResolvedName& name) {
  auto record = std::make_unique<Channel>();
  Channel& channel = *record;
  channel.mode = mode;
  channel.handle = handle;
  channel.canonical = name.canonical.text;
  channel.identity = host_.handle_identity(handle);
  if (host_.is_character_device(handle)) {
    channel.device = true;
    channel.buffer_size = 1;
    if (host_.set_raw(handle) != Refusal::none) {
      host_.close(handle);
      raise_failure(error::device_io_error);
    }
  }
  channel.cut_pending = mode == Mode::output && !channel.device;
  // Left as it comes: pages the look-ahead never needs are never touched.
  channel.buffer = compat::make_unique_for_overwrite<char[]>(
      mode == Mode::input && !channel.device ? look_ahead_size : channel.buffer_size);
  channels_[static_cast<std::size_t>(number)] = std::move(record);
  reached_[name.canonical.text] = name.host_path;
}

void FileTable::open_input(std::string_view name, int channel) {
  const ResolvedName resolved = check_open(name, channel);
  const host::Opened opened = host_.open_read(resolved.host_path);
  if (opened.refusal != Refusal::none) raise_failure(open_input_error(opened.refusal));
  register_channel(channel, Mode::input, opened.handle, resolved);
}

void FileTable::open_output(std::string_view name, int channel, int permissions_of) {
  const ResolvedName resolved = check_open(name, channel);
  // Before anything is created, opened or cut: writing a file that is being
  // read would destroy it, and one that is the console would mix the two.
  if (same_file_open(resolved)) raise_failure(error::file_already_open);
  // A private map must not be copied into a file everybody may read, not
  // even for a moment, nor after a run that failed.
  std::optional<std::uint32_t> permissions;
  const Channel* like = permissions_of != 0 ? &channel_for(permissions_of, Mode::input) : nullptr;
  // A device's permissions say nothing about who may read a map.
  if (like != nullptr && !like->device) {
    const auto known = reached_.find(like->canonical);
    const std::optional<host::FileAttributes> attributes =
        known == reached_.end() ? std::nullopt : host_.attributes(known->second);
    if (!attributes) raise_failure(error::file_not_found);
    permissions = (attributes->permissions & permission_bits) | owner_write;
  }

  host::Opened opened = host_.open_write(resolved.host_path);
  if (opened.refusal == Refusal::not_found) {
    const Refusal created = host_.create_file(resolved.host_path);
    if (created != Refusal::none && created != Refusal::exists) {
      raise_failure(open_output_error(created));
    }
    opened = host_.open_write(resolved.host_path);
  }
  if (opened.refusal != Refusal::none) raise_failure(open_output_error(opened.refusal));
  if (permissions && !host_.is_character_device(opened.handle)) {
    if (const Refusal set = host_.set_permissions(opened.handle, *permissions);
        set != Refusal::none) {
      host_.close(opened.handle);
      raise_failure(error_for(set, {}, error::path_file_access_error));
    }
  }
  register_channel(channel, Mode::output, opened.handle, resolved);
}

std::optional<host::Handle> FileTable::take_hold(host::Opened opened) {
  // A file system without locks cannot keep two runs apart; refusing every
  // run there would leave its users without the tool.
  if (opened.refusal == Refusal::unsupported) return std::nullopt;
  if (opened.refusal != Refusal::none) raise_failure(lock_error(opened.refusal));
  holds_.push_back(opened.handle);
  return opened.handle;
}

void FileTable::hold_input(int number) {
  input_hold_ = take_hold(host_.lock_file(channel_for(number, Mode::input).handle));
}

void FileTable::hold_folder_of(std::string_view name) {
  take_hold(host_.lock_folder(locate(name).directory));
}

void FileTable::release_input_hold() {
  if (!input_hold_) return;
  host_.release_lock(*input_hold_);
  std::erase(holds_, *input_hold_);
  input_hold_.reset();
}

void FileTable::release_holds() {
  for (const host::Handle handle : holds_) host_.release_lock(handle);
  holds_.clear();
  input_hold_.reset();
}

bool FileTable::same_file_open(const ResolvedName& name) {
  const std::optional<host::FileIdentity> identity = host_.identity(name.host_path);
  if (identity) {
    const std::vector<host::FileIdentity> console = host_.console_identities();
    if (std::find(console.begin(), console.end(), *identity) != console.end()) return true;
  }
  return std::any_of(channels_.begin(), channels_.end(), [&](const auto& channel) {
    if (!channel || channel->device) return false;
    return channel->canonical == name.canonical.text ||
           (identity && channel->identity == *identity);
  });
}

FileTable::Channel& FileTable::channel_for(int number, Mode mode) {
  Channel* const channel =
      number >= first_channel && number <= last_channel ? channel_at(number) : nullptr;
  if (channel == nullptr || channel->mode != mode) raise_failure(error::bad_file_name_or_number);
  return *channel;
}

bool FileTable::refill(Channel& channel) {
  // What the look-ahead met is met again here, in its place.
  if (channel.failed_ahead != Refusal::none) {
    const Refusal failed = std::exchange(channel.failed_ahead, Refusal::none);
    raise_failure(transfer_error(failed, channel.device));
  }
  if (channel.ended_ahead) {
    channel.more_data = false;
    return false;
  }
  const std::size_t count = read_block(channel, channel.buffer.get());
  if (count == 0) {
    channel.more_data = false;
    return false;
  }
  channel.fill = count;
  channel.position = 0;
  return true;
}

std::size_t FileTable::read_block(Channel& channel, char* into) {
  const host::Transfer read = host_.read(channel.handle, std::span(into, channel.buffer_size));
  if (read.refusal != Refusal::none) raise_failure(transfer_error(read.refusal, channel.device));
  return read.count;
}

int FileTable::next_byte(Channel& channel) {
  if (!channel.more_data) return end_of_input;
  if (channel.position == channel.fill && !refill(channel)) return end_of_input;
  const char byte = channel.buffer[channel.position];
  if (byte == ctrl_z && !channel.device) {
    // Editors of the old system ended text files with Ctrl-Z; nothing after
    // it belongs to the file.
    channel.more_data = false;
    return end_of_input;
  }
  ++channel.position;
  return static_cast<unsigned char>(byte);
}

bool FileTable::at_end(int number) {
  Channel& channel = channel_for(number, Mode::input);
  if (next_byte(channel) == end_of_input) return true;
  --channel.position;  // put the byte back
  return false;
}

LineEnd FileTable::detect_line_ends(int number) {
  Channel& channel = channel_for(number, Mode::input);
  if (channel.device || channel.line_read || channel.fill != 0 || !channel.more_data) {
    return LineEnd::cr_lf;
  }
  // The blocks are read as the reader would read them, only sooner. NULs
  // before the first CR or LF are dropped here already: they end nothing
  // and belong to no line, and so the first line always fits. One is kept
  // while nothing else is: a map of NULs alone still holds one empty line.
  std::size_t kept = 0;
  std::size_t nul_kept = 0;
  while (kept - nul_kept < max_text_length) {
    const host::Transfer read =
        host_.read(channel.handle, std::span(channel.buffer.get() + kept, channel.buffer_size));
    if (read.refusal != Refusal::none) {
      channel.failed_ahead = read.refusal;
      break;
    }
    if (read.count == 0) {
      channel.ended_ahead = true;
      break;
    }
    const char* const block = channel.buffer.get() + kept;
    for (std::size_t i = 0; i < read.count; ++i) {
      const char byte = block[i];
      if (byte == '\0') {
        if (kept == 0) {
          channel.buffer[kept++] = byte;
          nul_kept = 1;
        }
        continue;
      }
      if (byte == '\r' || byte == '\n' || byte == ctrl_z) {
        // The rest of the block stays as it was read.
        std::memmove(channel.buffer.get() + kept, block + i, read.count - i);
        channel.fill = kept + (read.count - i);
        channel.lf_lines = byte == '\n' && kept - nul_kept < max_text_length;
        return channel.lf_lines ? LineEnd::lf : LineEnd::cr_lf;
      }
      channel.buffer[kept++] = byte;
    }
  }
  // No ending, or one too late: the first line reads as it always did.
  channel.fill = kept;
  return LineEnd::cr_lf;
}

LineEnd FileTable::read_line(int number, Line& line) {
  Channel& channel = channel_for(number, Mode::input);
  channel.line_read = true;
  line.clear();
  int byte = next_byte(channel);
  if (byte == end_of_input) raise_failure(error::input_past_end);
  if (channel.lf_lines) return read_lf_line(channel, line, byte);

  // A CR directly after an LF belongs to the line; a NUL in between, though
  // dropped, separates them.
  bool after_line_feed = false;
  for (; byte != end_of_input; byte = next_byte(channel)) {
    if (byte == '\r' && !after_line_feed) {
      const int next = next_byte(channel);
      if (next != end_of_input && next != '\n') --channel.position;
      return LineEnd::cr_lf;
    }
    after_line_feed = byte == '\n';
    if (byte != 0) {
      const char plain = static_cast<char>(byte);
      append_to_line(line, std::string_view(&plain, 1));
    }
    if (take_plain_run(channel, line)) after_line_feed = false;
  }
  return LineEnd::cr_lf;
}

LineEnd FileTable::read_lf_line(Channel& channel, Line& line, int byte) {
  for (; byte != end_of_input; byte = next_byte(channel)) {
    if (byte == '\n') return LineEnd::lf;
    if (byte == '\r') {
      // Only an LF right after it, with no NUL between, makes it an ending.
      const int next = next_byte(channel);
      if (next == '\n') return LineEnd::cr_lf;
      if (next != end_of_input) --channel.position;
    }
    if (byte != 0) {
      const char plain = static_cast<char>(byte);
      append_to_line(line, std::string_view(&plain, 1));
    }
    take_plain_run(channel, line);
  }
  // A last line without an ending gets one.
  return LineEnd::lf;
}

bool FileTable::take_plain_run(Channel& channel, Line& line) {
  // Most bytes of a map are ones that no line rule is about: they are taken
  // straight from the buffer, a run at a time.
  const char* const begin = channel.buffer.get() + channel.position;
  const char* const stop = find_special(begin, channel.buffer.get() + channel.fill);
  if (stop == begin) return false;
  append_to_line(line, std::string_view(begin, static_cast<std::size_t>(stop - begin)));
  channel.position += static_cast<std::size_t>(stop - begin);
  return true;
}

ErrorNumber FileTable::write_out(Channel& channel) {
  if (channel.cut_pending) {
    channel.cut_pending = false;
    if (const Refusal cut = host_.truncate(channel.handle); cut != Refusal::none) {
      channel.position = 0;
      return transfer_error(cut, channel.device);
    }
  }
  const std::size_t waiting = channel.position;
  channel.position = 0;
  if (waiting == 0) return 0;
  const host::Transfer written =
      host_.write(channel.handle, std::span<const char>(channel.buffer.get(), waiting));
  if (written.count == waiting) return 0;
  // A short write is a full disk, whatever the system says about it.
  if (written.refusal == Refusal::none) return transfer_error(Refusal::no_space, channel.device);
  return transfer_error(written.refusal, channel.device);
}

void FileTable::write_out_or_raise(int number, Channel& channel) {
  const ErrorNumber failure = write_out(channel);
  if (failure == 0) return;
  if (failure == error::disk_full) {
    // The file keeps what the system accepted; the channel is done.
    host_.close(channel.handle);
    free_channel(number);
  }
  raise_failure(failure);
}

void FileTable::put(int number, Channel& channel, std::string_view bytes) {
  while (!bytes.empty()) {
    // A full buffer goes out only when the next byte arrives.
    if (channel.position == channel.buffer_size) write_out_or_raise(number, channel);
    const std::size_t n = std::min(bytes.size(), channel.buffer_size - channel.position);
    std::memcpy(channel.buffer.get() + channel.position, bytes.data(), n);
    channel.position += n;
    bytes.remove_prefix(n);
  }
}

void FileTable::write_line(int number, std::string_view line, LineEnd end) {
  Channel& channel = channel_for(number, Mode::output);
  put(number, channel, line);
  put_ending(number, channel, end);
}

std::optional<FileTable::BufferedLine> FileTable::buffered_line(int number) {
  return buffered(channel_for(number, Mode::input));
}

std::optional<FileTable::BufferedLine> FileTable::buffered(const Channel& channel) {
  BufferedLine line;
  if (channel.device || !channel.more_data ||
      !whole_line_at(channel, channel.buffer.get() + channel.position, line)) {
    return std::nullopt;
  }
  return line;
}

bool FileTable::carry_and_refill(Channel& channel) {
  if (channel.ended_ahead || channel.failed_ahead != Refusal::none) return false;
  char* const buffer = channel.buffer.get();
  const std::size_t carried = channel.fill - channel.position;
  if (carried >= max_text_length) return false;
  std::memmove(buffer, buffer + channel.position, carried);
  channel.position = 0;
  channel.fill = carried;
  const std::size_t count = read_block(channel, buffer + carried);
  if (count == 0) {
    // The bytes carried are the last line; the end is met after them.
    channel.ended_ahead = true;
    return false;
  }
  channel.fill += count;
  return true;
}

void FileTable::put_ending(int number, Channel& channel, LineEnd end) {
  put(number, channel, end == LineEnd::lf ? "\n" : "\r\n");
}

void FileTable::take_line(int input, const BufferedLine& line, Line& into) {
  Channel& from = channel_for(input, Mode::input);
  from.line_read = true;
  from.position += line.length;
  into.assign(line.text);
}

ErrorNumber FileTable::close_channel(Channel& channel) {
  ErrorNumber failure = 0;
  if (channel.mode == Mode::output) {
    failure = write_out(channel);
    // The map is deleted after this close: what replaces it must be on disk.
    if (failure == 0 && !channel.device) {
      if (const Refusal synced = host_.sync(channel.handle); synced != Refusal::none) {
        failure = transfer_error(synced, false);
      }
    }
  }
  const Refusal closed = host_.close(channel.handle);
  if (failure == 0 && closed != Refusal::none) failure = transfer_error(closed, channel.device);
  return failure;
}

void FileTable::close_all() {
  for (int number = first_channel; number <= last_channel; ++number) {
    Channel* const channel = channel_at(number);
    if (channel == nullptr) continue;
    const ErrorNumber failure = close_channel(*channel);
    free_channel(number);
    if (failure != 0) raise_failure(failure);
  }
}

void FileTable::delete_files(std::string_view name) {
  const ResolvedName resolved = locate(name);

  // Without a wildcard the name deletes the one file it resolves to, as an
  // open would find it, never an other-cased twin; with one, every plain
  // file whose short form matches.
  std::vector<std::string> matches;
  if (!resolved.canonical.wildcard) {
    if (resolved.found && resolved.kind == host::EntryKind::plain_file) {
      matches.push_back(resolved.host_path.substr(resolved.host_path.find_last_of('/') + 1));
    }
  } else {
    for (const host::DirectoryEntry& entry : host_.list_directory(resolved.directory)) {
      if (entry.kind != host::EntryKind::plain_file) continue;
      const std::optional<std::string> shaped = shape_component(entry.name);
      if (shaped && matches_pattern(*shaped, resolved.last_shaped)) matches.push_back(entry.name);
    }
    std::sort(matches.begin(), matches.end());
  }
  if (matches.empty()) raise_failure(error::file_not_found);

  const std::string canonical_directory = resolved.canonical.text.substr(
      0, resolved.canonical.text.size() - resolved.last_shaped.size());
  for (const std::string& entry : matches) {
    ResolvedName file = resolved;
    // A long name has no shaped form; the name given is its own.
    if (resolved.canonical.wildcard) {
      file.canonical.text = canonical_directory + *shape_component(entry);
    }
    file.host_path = resolved.directory + (resolved.directory.ends_with('/') ? "" : "/") + entry;
    if (same_file_open(file)) raise_failure(error::file_already_open);
    if (const Refusal removed = host_.remove_file(file.host_path); removed != Refusal::none) {
      raise_failure(delete_error(removed));
    }
    reached_[file.canonical.text] = file.host_path;
  }
}

void FileTable::rename_file(std::string_view old_name, std::string_view new_name) {
  // A deleted file's name keeps its spelling for the file that replaces it,
  // even where a twin that differs only in letter case still stands.
  const ResolvedName target = locate(new_name);
  if (target.canonical.wildcard) raise_failure(error::bad_file_name);
  if (same_file_open(target)) raise_failure(error::file_already_open);
  const ResolvedName source = locate(old_name);
  if (source.canonical.wildcard) raise_failure(error::bad_file_name);
  if (same_file_open(source)) raise_failure(error::file_already_open);

  if (const Refusal renamed = host_.rename_file(source.host_path, target.host_path);
      renamed != Refusal::none) {
    raise_failure(rename_error(renamed));
  }
  reached_[target.canonical.text] = target.host_path;
}

void FileTable::replace_file(std::string_view old_name, std::string_view new_name) {
  // What the delete would refuse, it refuses first.
  const ResolvedName target = locate(new_name);
  if (target.canonical.wildcard) raise_failure(error::bad_file_name);
  if (!target.found || target.kind != host::EntryKind::plain_file) {
    raise_failure(error::file_not_found);
  }
  if (same_file_open(target)) raise_failure(error::file_already_open);
  const ResolvedName source = locate(old_name);
  if (source.canonical.wildcard) raise_failure(error::bad_file_name);
  if (same_file_open(source)) raise_failure(error::file_already_open);
  if (!source.found) raise_failure(error::file_not_found);
  // Put in the map's place, a device or a pipe would take it.
  if (source.kind != host::EntryKind::plain_file) raise_failure(error::path_file_access_error);

  // The fixed map keeps who may read and change the map, and its owner,
  // before it takes the map's place: nothing is left to do afterwards, when
  // a failure or a kill would leave it readable by everyone.
  if (std::optional<host::FileAttributes> kept = host_.attributes(target.host_path)) {
    kept->permissions = (kept->permissions & permission_bits) | owner_write;
    host_.set_attributes(source.host_path, *kept);
  }

  const Refusal swapped = host_.exchange_files(source.host_path, target.host_path);
  if (swapped == Refusal::unsupported) {
    delete_and_rename(source, target);
    return;
  }
  if (swapped != Refusal::none) raise_failure(replace_error(swapped));
  // Should the power fail later, the swap is what the disk holds.
  sync_folders(target, source);
  // The old name now holds what the new name held.
  if (const Refusal removed = host_.remove_file(source.host_path); removed != Refusal::none) {
    raise_failure(delete_error(removed));
  }
  sync_folders(source, source);
}

void FileTable::delete_and_rename(const ResolvedName& source, const ResolvedName& target) {
  check_renamable(source, target);
  // Every name is resolved and every check made: between the delete and the
  // rename there is nothing that could stop the run with the map gone.
  if (const Refusal removed = host_.remove_file(target.host_path); removed != Refusal::none) {
    raise_failure(delete_error(removed));
  }
  // Where a deleted file keeps its name until its last handle is closed
  // (Windows), the map's hold would keep it in the rename's way. Released
  // only now, no other run can open the old map in between.
  release_input_hold();
  if (const Refusal renamed = host_.rename_file(source.host_path, target.host_path);
      renamed != Refusal::none) {
    raise_failure(rename_error(renamed));
  }
  reached_[target.canonical.text] = target.host_path;
  sync_folders(target, source);
}

void FileTable::sync_folders(const ResolvedName& first, const ResolvedName& second) {
  const auto sync = [&](const std::string& folder) {
    if (const Refusal synced = host_.sync_folder(folder); synced != Refusal::none) {
      raise_failure(transfer_error(synced, false));
    }
  };
  sync(first.directory);
  if (second.directory != first.directory) sync(second.directory);
}

void FileTable::require_renamable(std::string_view old_name, std::string_view new_name) {
  check_renamable(locate(old_name), locate(new_name));
}

void FileTable::check_renamable(const ResolvedName& source, const ResolvedName& target) {
  if (!source.found || !target.found) return;  // the delete or the rename says so
  // Renamed onto the map's name, a device or a pipe would take its place.
  if (source.kind != host::EntryKind::plain_file) raise_failure(error::path_file_access_error);
  // A rename moves directory entries: what counts is where they lie, which
  // for a link is not where its file lies.
  const std::optional<std::uint64_t> source_volume = host_.volume(source.directory);
  const std::optional<std::uint64_t> target_volume = host_.volume(target.directory);
  if (source_volume && target_volume && *source_volume != *target_volume) {
    raise_failure(error::rename_across_disks);
  }
  if (!host_.may_change_directory(source.directory) ||
      !host_.may_change_directory(target.directory)) {
    raise_failure(error::path_file_access_error);
  }
}

}  // namespace nudgit
