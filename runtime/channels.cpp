#include "runtime/channels.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/compat.h"

namespace nudgit {

namespace {

using host::Refusal;

constexpr int first_channel = 1;
constexpr int last_channel = 255;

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

}  // namespace

namespace {

// Whether standard input, output or error is the file of this identity. A
// stream known by its index alone (Wine, for a Unix shell's redirect) is
// taken for it where the index is the same.
bool console_is(host::Host& host, const host::FileIdentity& identity) {
  const std::vector<host::ConsoleStream> streams = host.console_streams();
  return std::any_of(streams.begin(), streams.end(), [&](const host::ConsoleStream& stream) {
    return stream.identity == identity || stream.file_index == identity.inode;
  });
}

}  // namespace

struct ChannelTable::Channel {
  Mode mode = Mode::input;
  host::Handle handle = -1;
  bool more_data = true;
  FirstWriteOut* first_write_out = nullptr;          // output: told once, at the first write-out
  FirstWriteOut* told_written = nullptr;             // output: told of every byte written
  LineRules rules;                                   // input: the line model, Ctrl-Z
  bool line_read = false;                            // input: the first line has been asked for
  bool ended_ahead = false;                          // input: the look-ahead met the physical end
  host::Refusal failed_ahead = host::Refusal::none;  // a read of the look-ahead
  std::size_t buffer_size = block_size;              // bytes moved per system call
  std::size_t fill = 0;                              // input: valid bytes in the buffer
  std::size_t position = 0;                          // input: next byte; output: bytes waiting
  std::string canonical;
  host::FileIdentity identity;
  // Blocks go through its start; the look-ahead at the first line ending
  // keeps up to a line's worth of them.
  std::unique_ptr<char[]> buffer;
};

ChannelTable::ChannelTable(host::Host& host) : host_(host), names_(host) {}

ChannelTable::~ChannelTable() {
  for (const auto& channel : channels_) {
    if (channel) host_.close(channel->handle);
  }
  for (const auto& [directory, handle] : folders_) host_.close(handle);
}

ChannelTable::Channel* ChannelTable::channel_at(int number) const {
  return channels_[static_cast<std::size_t>(number)].get();
}

void ChannelTable::free_channel(int number) {
  channels_[static_cast<std::size_t>(number)].reset();
}

bool ChannelTable::any_open() const {
  return std::any_of(channels_.begin(), channels_.end(),
                     [](const auto& channel) { return channel != nullptr; });
}

void ChannelTable::check_name(std::string_view name) {
  if (name.empty()) raise_failure(error::bad_file_name_or_number);
  // The device names of the old system name no device here.
  if (is_device_name(name)) raise_failure(error::device_unavailable, Cause::device_name, name);
}

void ChannelTable::check_free(int channel) {
  if (channel < first_channel || channel > last_channel) {
    raise_failure(error::bad_file_name_or_number);
  }
  if (channel_at(channel) != nullptr) raise_failure(error::file_already_open);
}

void ChannelTable::register_channel(int number, Mode mode, host::Handle handle,
                                    const host::FileIdentity& identity, const ResolvedName& name) {
  auto record = std::make_unique<Channel>();
  Channel& channel = *record;
  channel.mode = mode;
  channel.handle = handle;
  channel.canonical = name.canonical.text;
  channel.identity = identity;
  // Left as it comes: pages the look-ahead never needs are never touched.
  channel.buffer = compat::make_unique_for_overwrite<char[]>(
      mode == Mode::input ? look_ahead_size : channel.buffer_size);
  channels_[static_cast<std::size_t>(number)] = std::move(record);
  reached_[name.canonical.text] = name.host_path;
}

void ChannelTable::refuse_if_open(const ResolvedName& resolved) {
  if (!same_file_open(resolved)) return;
  const std::optional<host::FileIdentity> identity = host_.identity(resolved.host_path);
  const bool is_console = identity && console_is(host_, *identity);
  raise_failure(error::file_already_open,
                is_console ? Cause::work_file_is_console : Cause::work_file_is_map);
}

host::Handle ChannelTable::folder(const std::string& directory) {
  if (const auto known = folders_.find(directory); known != folders_.end()) return known->second;
  const host::Opened opened = host_.open_folder(directory);
  if (opened.refusal == Refusal::path_not_found) {
    raise_failure(error::path_not_found, Cause::folder_not_found, directory);
  }
  if (opened.refusal != Refusal::none) {
    raise_refused(refusal_number(FileStep::open, opened.refusal), opened.refusal, directory,
                  "opened");
  }
  folders_[directory] = opened.handle;
  return opened.handle;
}

std::string ChannelTable::folder_path(host::Handle folder) const {
  for (const auto& [directory, handle] : folders_) {
    if (handle == folder) return directory;
  }
  return {};
}

namespace {

// The name's last component, after its last separator.
std::string_view last_component(std::string_view name) {
  const std::size_t separator = name.find_last_of("/\\");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

}  // namespace

Place ChannelTable::place(std::string_view name, std::string_view typed) {
  check_name(name);
  // Refused names are told as the command line gave them, upper-cased.
  names_.canonical(name);
  Place place;
  place.typed = typed.empty() ? std::string(name) : std::string(typed);
  // The run's names are resolved together, before it makes anything: the
  // map's and out.map's folder, where they are one, is listed once.
  names_.keep_listings();
  place.name = names_.resolve(name, typed);
  if (place.name.canonical.wildcard) {
    raise_failure(error::bad_file_name, Cause::name_wildcard, name);
  }
  if (const auto known = reached_.find(place.name.canonical.text); known != reached_.end()) {
    place.name.host_path = known->second;
    place.name.directory =
        known->second.substr(0, std::max<std::size_t>(1, known->second.rfind('/')));
  }
  // "e1m1.map/" and "e1m1.map/." name a folder, whatever the canonical form
  // makes of them.
  const std::string_view last = last_component(name);
  place.names_folder = last.empty() || last == ".";
  place.entry = std::string(last_component(place.name.host_path));
  place.path = place.name.host_path;
  return place;
}

void ChannelTable::open_folder(Place& place) {
  if (place.folder == -1 && !place.names_folder) place.folder = folder(place.name.directory);
}

void ChannelTable::open_map(Place& map, int channel) {
  check_free(channel);
  open_folder(map);
  // The name of a folder, typed without the map in it.
  const auto refuse_folder = [&](const std::string& path) {
    std::string typed = map.typed;
    while (!typed.empty() && (typed.back() == '/' || typed.back() == '\\')) typed.pop_back();
    raise_failure(error::path_file_access_error, Cause::map_is_folder, path, typed);
  };
  if (map.names_folder) {
    if (host_.entry_kind(map.name.host_path) == host::EntryKind::directory) {
      refuse_folder(map.name.host_path);
    }
    // A folder's name: missing, or not a folder, the open says so.
    const host::Opened opened = host_.open_read(map.name.host_path);
    if (opened.refusal != Refusal::none) {
      raise_refused(refusal_number(FileStep::open, opened.refusal), opened.refusal,
                    map.name.host_path, "read");
    }
    host_.close(opened.handle);
    raise_failure(error::file_not_found, Cause::names_folder);
  }
  // A pipe would wait for a writer and a device never end: only a plain
  // file is opened, looked at before and after, and never waited for. The
  // system's own walk follows a link, with the rules it keeps for every
  // program.
  const host::Opened opened = host_.open_read_at(map.folder, map.entry);
  if (opened.refusal == Refusal::access_denied) {
    // Where the links lead, as the system follows them.
    const std::optional<host::EntryKind> kind = host_.entry_kind(map.path);
    if (kind == host::EntryKind::directory) refuse_folder(map.path);
    if (kind && *kind != host::EntryKind::plain_file) {
      raise_failure(error::path_file_access_error, Cause::not_plain_file, map.path);
    }
  }
  if (opened.refusal != Refusal::none) {
    raise_refused(refusal_number(FileStep::open, opened.refusal), opened.refusal, map.path, "read");
  }
  // Who may read and own it, and how it stood, for its fixed copy and the
  // checks before and after the swap: a map whose attributes cannot be
  // learned is refused before anything is made.
  const std::optional<host::FileStatus> status = host_.status(opened.handle);
  const auto give_up = [&](ErrorNumber number, Cause cause) {
    host_.close(opened.handle);
    raise_failure(number, cause, map.path);
  };
  if (!status) give_up(error::file_not_found, Cause::map_unknown);
  // Reached through links, the file is replaced where they lead: in its own
  // folder, under its own name there, which must show the file opened.
  const std::optional<host::FileStatus> named = host_.status_at(map.folder, map.entry);
  if (!named) give_up(error::file_not_found, Cause::file_not_found);
  if (named->identity != status->identity) {
    // A link is followed where its owner could have made the file's name
    // herself: the link is the user's own, or the file's owner made it, or
    // the user owns the folder that holds it (and so chose what it holds).
    // Another user's link onto the user's file, where the system's rule for
    // sticky folders does not reach, would let her choose what is fixed.
    if (const std::optional<std::uint32_t> user = host_.user()) {
      const std::uint32_t link_owner = named->attributes.owner;
      const std::optional<host::FileStatus> holder = host_.status(map.folder);
      if (link_owner != *user && link_owner != status->attributes.owner &&
          !(holder && holder->attributes.owner == *user)) {
        give_up(error::path_file_access_error, Cause::link_of_another_user);
      }
    }
    const std::optional<host::FinalPath> final = host_.final_path(map.path);
    if (!final) give_up(error::file_not_found, Cause::file_not_found);
    const host::Handle final_folder = folder(final->folder);
    const std::optional<host::FileStatus> there = host_.status_at(final_folder, final->name);
    if (!there || there->identity != status->identity) {
      // The folder the links lead to no longer shows the file opened.
      host_.close(opened.handle);
      raise_failure(error::permission_denied, Cause::folder_changed, final->folder);
    }
    map.folder = final_folder;
    map.entry = final->name;
    map.path = final->path;
  }
  map.opened = *status;
  register_channel(channel, Mode::input, opened.handle, status->identity, map.name);
}

ChannelTable::PastText ChannelTable::look_past_text(int number) {
  Channel& channel = channel_for(number, Mode::input);
  constexpr std::size_t piece = 64 * 1024;
  const auto buffer = compat::make_unique_for_overwrite<char[]>(piece);
  PastText past;
  bool ended = false;  // the first Ctrl-Z was met
  bool first = true;
  std::uint64_t trailing = 0;  // NULs since the text's last other byte
  while (!past.data_after_end) {
    const host::Transfer read = host_.read(channel.handle, std::span(buffer.get(), piece));
    if (read.refusal != Refusal::none) {
      raise_refused(transfer_error(read.refusal), read.refusal, path_of(channel), "read");
    }
    if (read.count == 0) break;
    const char* at = buffer.get();
    const char* const end = at + read.count;
    if (std::exchange(first, false) && read.count >= 2) {
      const std::string_view start(at, 2);
      past.utf16_mark = start == "\xff\xfe" || start == "\xfe\xff";
    }
    if (!ended) {
      // Each piece is searched at the speed of a copy: a Ctrl-Z comes at
      // most once, and a NUL seldom in a text map.
      const auto find = [](const char* from, const char* to, char byte) {
        const void* const found = std::memchr(from, byte, static_cast<std::size_t>(to - from));
        return found == nullptr ? to : static_cast<const char*>(found);
      };
      // NULs followed by nothing but blanks and line ends pad the end.
      const auto blank = [](const char* from, const char* to) {
        return std::all_of(from, to,
                           [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
      };
      const char* const stop = find(at, end, ctrl_z);
      const char* after = at;  // the byte after the last NUL found
      for (const char* nul = find(at, stop, '\0'); nul != stop; nul = find(nul + 1, stop, '\0')) {
        ++past.nuls;
        if (trailing != 0 && !blank(after, nul)) trailing = 0;
        ++trailing;
        after = nul + 1;
      }
      if (trailing != 0 && !blank(after, stop)) trailing = 0;
      past.nuls_amid = past.nuls - trailing;
      ended = stop != end;
      at = stop;
    }
    // Padding an editor or a copy left after the end (blanks, line ends,
    // more Ctrl-Z bytes, a hole of NULs) is no data.
    past.data_after_end = std::any_of(at, end, [](char c) {
      return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ctrl_z && c != '\0';
    });
  }
  rewind(number);
  return past;
}

void ChannelTable::rewind(int number) {
  Channel& channel = channel_for(number, Mode::input);
  if (const Refusal rewound = host_.rewind(channel.handle); rewound != Refusal::none) {
    raise_refused(transfer_error(rewound), rewound, path_of(channel), "read");
  }
  channel.more_data = true;
  channel.rules = LineRules{};
  channel.line_read = false;
  channel.ended_ahead = false;
  channel.failed_ahead = Refusal::none;
  channel.fill = 0;
  channel.position = 0;
}

ChannelTable::ConsoleOnMap ChannelTable::console_on(const Place& map) {
  const std::optional<host::FinalPath> place = host_.final_path(map.name.host_path);
  if (!place) return {};
  const std::optional<host::FileIdentity> identity = host_.identity(place->path);
  const std::vector<host::ConsoleStream> streams = host_.console_streams();
  const auto is_map = [&](std::size_t stream) {
    if (stream >= streams.size() || !streams[stream].disk_file) return false;
    const host::ConsoleStream& console = streams[stream];
    // A stream known by its identity is the map only where the map shows
    // the same one: a map that cannot be looked at for a moment (another
    // run has just deleted it to rename its fix in) is left to the open.
    if (console.identity) return identity && *console.identity == *identity;
    // A file of another index is another file, whatever its volume.
    if (console.file_index && identity && *console.file_index != identity->inode) return false;
    if (console.final_path) return *console.final_path == place->path;
    // A file that cannot be told from the map may be the map.
    return true;
  };
  return {is_map(1), is_map(2)};
}

void ChannelTable::open_output(int channel, host::Handle handle, const host::FileIdentity& identity,
                               const ResolvedName& name, FirstWriteOut& first) {
  register_channel(channel, Mode::output, handle, identity, name);
  Channel& output = channel_for(channel, Mode::output);
  output.first_write_out = &first;
  output.told_written = &first;
}

host::Handle ChannelTable::handle_of(const Place& map) {
  for (const auto& channel : channels_) {
    if (channel && channel->mode == Mode::input && map.opened &&
        channel->identity == map.opened->identity) {
      return channel->handle;
    }
  }
  raise_failure(error::bad_file_name_or_number);
}

bool ChannelTable::same_file_open(const ResolvedName& name) {
  const std::optional<host::FileIdentity> identity = host_.identity(name.host_path);
  if (identity) {
    if (console_is(host_, *identity)) return true;
  }
  return std::any_of(channels_.begin(), channels_.end(), [&](const auto& channel) {
    if (!channel) return false;
    return channel->canonical == name.canonical.text ||
           (identity && channel->identity == *identity);
  });
}

ChannelTable::Channel& ChannelTable::channel_for(int number, Mode mode) {
  Channel* const channel =
      number >= first_channel && number <= last_channel ? channel_at(number) : nullptr;
  if (channel == nullptr || channel->mode != mode) raise_failure(error::bad_file_name_or_number);
  return *channel;
}

bool ChannelTable::refill(Channel& channel) {
  // What the look-ahead met is met again here, in its place.
  if (channel.failed_ahead != Refusal::none) {
    const Refusal failed = std::exchange(channel.failed_ahead, Refusal::none);
    raise_refused(transfer_error(failed), failed, path_of(channel), "read");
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

std::size_t ChannelTable::read_block(Channel& channel, char* into) {
  const host::Transfer read = host_.read(channel.handle, std::span(into, channel.buffer_size));
  if (read.refusal != Refusal::none) {
    raise_refused(transfer_error(read.refusal), read.refusal, path_of(channel), "read");
  }
  return read.count;
}

bool ChannelTable::input_remains(Channel& channel) {
  if (!channel.more_data) return false;
  if (channel.position == channel.fill && !refill(channel)) return false;
  if (channel.buffer[channel.position] == ctrl_z) {
    // Nothing after it belongs to the file, and nothing after it is read.
    channel.more_data = false;
    return false;
  }
  return true;
}

bool ChannelTable::at_end(int number) {
  return !input_remains(channel_for(number, Mode::input));
}

LineEnd ChannelTable::detect_line_ends(int number) {
  Channel& channel = channel_for(number, Mode::input);
  if (channel.line_read || channel.fill != 0 || !channel.more_data) {
    return LineEnd::cr_lf;
  }
  // The blocks are read as the reader would read them, only sooner.
  FirstEndingSearch search;
  while (search.goes_on()) {
    char* const into = channel.buffer.get() + search.kept();
    const host::Transfer read = host_.read(channel.handle, std::span(into, channel.buffer_size));
    if (read.refusal != Refusal::none) {
      channel.failed_ahead = read.refusal;
      break;
    }
    if (read.count == 0) {
      channel.ended_ahead = true;
      break;
    }
    if (search.take(channel.buffer.get(), read.count)) {
      channel.fill = search.kept();
      channel.rules.model = search.model();
      return search.model();
    }
  }
  // No ending, or one too late: the first line reads as it always did.
  channel.fill = search.kept();
  return LineEnd::cr_lf;
}

LineEnd ChannelTable::read_line(int number, Line& line) {
  Channel& channel = channel_for(number, Mode::input);
  channel.line_read = true;
  line.clear();
  if (!input_remains(channel)) raise_failure(error::input_past_end);
  LineReader reader(channel.rules);
  for (;;) {
    const std::string_view rest(channel.buffer.get() + channel.position,
                                channel.fill - channel.position);
    channel.position += reader.take(rest, line);
    if (reader.ended()) return reader.end();
    if (reader.met_end_of_input()) {
      channel.more_data = false;
      return reader.finish(line);
    }
    if (!refill(channel)) return reader.finish(line);
  }
}

std::string ChannelTable::path_of(const Channel& channel) const {
  const auto known = reached_.find(channel.canonical);
  return known == reached_.end() ? channel.canonical : known->second;
}

ChannelTable::Refused ChannelTable::write_out(Channel& channel) {
  const auto refused = [&](Refusal refusal) {
    return Refused{transfer_error(refusal), refusal, "written"};
  };
  if (FirstWriteOut* const first = std::exchange(channel.first_write_out, nullptr)) {
    if (const Refusal refusal = first->at_first_write_out(); refusal != Refusal::none) {
      channel.position = 0;
      // A file another program put under the name is kept (58).
      return Refused{
          refusal == Refusal::exists ? error::file_already_exists : transfer_error(refusal),
          refusal, "replaced"};
    }
  }
  const std::size_t waiting = channel.position;
  channel.position = 0;
  if (waiting == 0) return {};
  const host::Transfer written =
      host_.write(channel.handle, std::span<const char>(channel.buffer.get(), waiting));
  if (channel.told_written != nullptr) {
    channel.told_written->written(
        std::span<const char>(channel.buffer.get(), std::min(written.count, waiting)));
  }
  if (written.count == waiting) return {};
  // A short write is a full disk, whatever the system says about it.
  return refused(written.refusal == Refusal::none ? Refusal::no_space : written.refusal);
}

ChannelTable::Refused ChannelTable::settled(Channel& channel) {
  const host::Transfer written = host_.settle(channel.handle);
  if (written.refusal == Refusal::none) return {};
  return Refused{transfer_error(written.refusal), written.refusal, "written"};
}

void ChannelTable::settle_output() {
  for (int number = first_channel; number <= last_channel; ++number) {
    Channel* const channel = channel_at(number);
    if (channel == nullptr || channel->mode != Mode::output) continue;
    const Refused refused = settled(*channel);
    // The run stopped at the write-out that failed: the bytes put since
    // were never put, and none waits to be written out at the close.
    if (refused.number != 0) channel->position = 0;
    raise_if_refused(number, *channel, refused);
  }
}

void ChannelTable::write_out_or_raise(int number, Channel& channel) {
  raise_if_refused(number, channel, write_out(channel));
}

void ChannelTable::raise_if_refused(int number, Channel& channel, const Refused& refused) {
  if (refused.number == 0) return;
  const std::string path = path_of(channel);
  if (refused.number == error::disk_full) {
    // The file keeps what the system accepted; the channel is done.
    host_.close(channel.handle);
    free_channel(number);
  }
  raise_refused(refused.number, refused.refusal, path, refused.access);
}

void ChannelTable::put(int number, Channel& channel, std::string_view bytes) {
  while (!bytes.empty()) {
    // A full buffer goes out only when the next byte arrives.
    if (channel.position == channel.buffer_size) write_out_or_raise(number, channel);
    const std::size_t n = std::min(bytes.size(), channel.buffer_size - channel.position);
    std::memcpy(channel.buffer.get() + channel.position, bytes.data(), n);
    channel.position += n;
    bytes.remove_prefix(n);
  }
}

void ChannelTable::put_ending(int number, Channel& channel, LineEnd end) {
  put(number, channel, end == LineEnd::lf ? "\n" : "\r\n");
}

void ChannelTable::write_line(int number, std::string_view line, LineEnd end) {
  Channel& channel = channel_for(number, Mode::output);
  put(number, channel, line);
  put_ending(number, channel, end);
}

std::optional<ChannelTable::BufferedLine> ChannelTable::buffered_line(int number) {
  const Channel& channel = channel_for(number, Mode::input);
  if (!channel.more_data) return std::nullopt;
  const char* const begin = channel.buffer.get() + channel.position;
  const LineAhead line = line_ahead(begin, channel.buffer.get() + channel.fill, channel.rules);
  if (line.kind != LineAhead::whole) return std::nullopt;
  return BufferedLine{std::string_view(begin, line.text_length), line.end, line.length};
}

void ChannelTable::take_line(int input, const BufferedLine& line, Line& into) {
  Channel& from = channel_for(input, Mode::input);
  from.line_read = true;
  from.position += line.length;
  into.assign(line.text);
}

void ChannelTable::pass_lines(int input, int output, LinePredicate passes) {
  Channel& from = channel_for(input, Mode::input);
  Channel* const to = output == no_output ? nullptr : &channel_for(output, Mode::output);
  if (!from.more_data) return;
  for (;;) {
    const char* const buffer = from.buffer.get();
    const char* const end = buffer + from.fill;
    // The lines passed so far that still wait to be written: they stand in
    // the input exactly as they are to be written, from `waiting` to `at`.
    const char* const waiting = buffer + from.position;
    // Most lines end in the ending they are written with: one search finds
    // it, and nothing is copied until the run of them ends.
    const PassedLines passed = passes.pass_whole_lines_from(waiting, end, from.rules);
    const char* const at = passed.end;
    const LineAhead& line = passed.next;
    if (at != waiting) from.line_read = true;
    from.position = static_cast<std::size_t>(at - buffer);
    if (to != nullptr) {
      put(output, *to, std::string_view(waiting, static_cast<std::size_t>(at - waiting)));
    }
    if (passed.refused) return;
    if (line.kind == LineAhead::runs_on) {
      // A line across the end of the block, as far as it goes: the next
      // block is read behind it, as reading it would.
      if (!carry_and_refill(from)) return;
      continue;
    }
    if (line.kind != LineAhead::whole) return;
    // A line that ends in a lone CR gains its LF.
    const std::string_view text(at, line.text_length);
    if (!passes(text)) return;
    from.line_read = true;
    from.position += line.length;
    if (to != nullptr) {
      put(output, *to, text);
      put_ending(output, *to, line.end);
    }
  }
}

void ChannelTable::read_in_pieces_of(int number, std::size_t size) {
  Channel& channel = channel_for(number, Mode::input);
  if (channel.fill != 0 || channel.line_read) return;
  channel.buffer = compat::make_unique_for_overwrite<char[]>(max_text_length + size);
  channel.buffer_size = size;
}

bool ChannelTable::carry_and_refill(Channel& channel) {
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

ChannelTable::Refused ChannelTable::close_channel(Channel& channel) {
  Refused refused;
  if (channel.mode == Mode::output) {
    refused = write_out(channel);
    if (refused.number == 0) refused = settled(channel);
    // The map is deleted after this close: what replaces it must be on disk.
    if (refused.number == 0) {
      if (const Refusal synced = host_.sync(channel.handle); synced != Refusal::none) {
        refused = {transfer_error(synced), synced, "flushed to the disk"};
      }
    }
  }
  const Refusal closed = host_.close(channel.handle);
  if (refused.number == 0 && closed != Refusal::none) {
    refused = {transfer_error(closed), closed, "closed"};
  }
  return refused;
}

void ChannelTable::close_all() {
  for (int number = first_channel; number <= last_channel; ++number) {
    Channel* const channel = channel_at(number);
    if (channel == nullptr) continue;
    const Refused refused = close_channel(*channel);
    const std::string path = refused.number != 0 ? path_of(*channel) : std::string();
    free_channel(number);
    if (refused.number != 0) raise_refused(refused.number, refused.refusal, path, refused.access);
  }
}

namespace {

bool is_absolute_host_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') return true;
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
         path[1] == ':' && path[2] == '/';
}

// The path with "." and ".." taken apart in the text, so that a host that
// does not take them apart itself (a Windows long path) reaches the same
// file; ".." at the root stays there.
std::string clean_host_path(std::string_view path) {
  std::string root;
  if (path.size() >= 3 && path[1] == ':' && path[2] == '/') {
    root = std::string(path.substr(0, 3));
    path.remove_prefix(3);
  } else if (!path.empty() && path.front() == '/') {
    root = "/";
    path.remove_prefix(1);
  }
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t end = std::min(path.find('/'), path.size());
    const std::string_view part = path.substr(0, end);
    path.remove_prefix(std::min(end + 1, path.size()));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string cleaned = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) cleaned += '/';
    cleaned += parts[i];
  }
  return cleaned;
}

}  // namespace

ChannelTable::SmallFile ChannelTable::read_small_file(std::string_view path, std::string_view base,
                                                      std::size_t limit) {
  SmallFile file;
  if (path.empty()) return file;  // names nothing, not the base folder
  std::string typed(path);
  std::replace(typed.begin(), typed.end(), '\\', '/');
  if (!is_absolute_host_path(typed)) {
    std::string from(base);
    if (from.empty()) from = host_.working_directory().value_or(std::string());
    std::replace(from.begin(), from.end(), '\\', '/');
    typed = from + "/" + typed;
  }
  file.path = clean_host_path(typed);
  const std::size_t slash = file.path.rfind('/');
  const std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
  std::string directory = slash == std::string::npos ? std::string() : file.path.substr(0, slash);
  if (slash != std::string::npos && (slash == 0 || file.path[slash - 1] == ':')) directory += '/';
  if (name.empty() || directory.empty()) return file;  // a root names no file

  const host::Opened folder = host_.open_folder(directory);
  if (folder.refusal != Refusal::none) {
    const bool missing =
        folder.refusal == Refusal::path_not_found || folder.refusal == Refusal::not_found;
    file.outcome = missing ? SmallRead::missing : SmallRead::refused;
    file.refusal = folder.refusal;
    return file;
  }
  const host::Opened opened = host_.open_read_at(folder.handle, name);
  host_.close(folder.handle);
  if (opened.refusal != Refusal::none) {
    const bool missing =
        opened.refusal == Refusal::not_found || opened.refusal == Refusal::path_not_found;
    file.outcome = missing ? SmallRead::missing : SmallRead::refused;
    file.refusal = opened.refusal;
    return file;
  }
  // One byte past the limit tells a file that fills it from a larger one.
  std::vector<char> piece(64 * 1024);
  file.outcome = SmallRead::read;
  for (;;) {
    const host::Transfer got = host_.read(opened.handle, piece);
    if (got.refusal != Refusal::none) {
      file.outcome = SmallRead::refused;
      file.refusal = got.refusal;
      break;
    }
    if (got.count == 0) break;
    if (file.bytes.size() + got.count > limit) {
      file.outcome = SmallRead::too_large;
      break;
    }
    file.bytes.append(piece.data(), got.count);
  }
  host_.close(opened.handle);
  if (file.outcome != SmallRead::read) file.bytes.clear();
  return file;
}

}  // namespace nudgit
