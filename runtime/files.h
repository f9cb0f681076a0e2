// The file table: channels that read and write text lines, and the file
// operations of a run.
//
// Lines end in CR LF on output. On input a CR ends a line (an LF after it is
// consumed with it), except directly after an LF of the same line; an LF
// alone belongs to the line, NUL bytes are dropped, and on a disk file byte
// 26 ends the input. Disk files move in blocks of 512 bytes, devices byte
// by byte.
//
// A channel can instead read LF lines, as editors on Linux and macOS save
// maps: each LF ends a line, a CR right before it belongs to the ending, any
// other CR is a byte of the line; each line is then written back with the
// ending it was read with.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "runtime/errors.h"
#include "runtime/line.h"
#include "runtime/names.h"

namespace nudgit {

inline constexpr std::size_t block_size = 512;

class FileTable {
 public:
  explicit FileTable(host::Host& host);
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;
  // Releases the handles still open without writing anything out; a run
  // always ends with close_all.
  ~FileTable();

  // Opens an existing file for sequential reading on a channel (1..255).
  // Raises 52 (empty name, bad channel), 55 (channel in use), 64 (bad name,
  // wildcard), 68 (no such drive or a device name), 70, 75, 76, 53 (missing)
  // and 57 (a device refused raw transfer).
  void open_input(std::string_view name, int channel);

  // Opens a file for sequential writing, creating it when missing; its old
  // content stays until the first block is written, which cuts it first.
  // With `permissions_of`, an input channel, a disk file gets that file's
  // permission bits and the owner's write bit before this returns.
  // Raises as open_input, and 55 when the file is open on any channel (by
  // canonical name or as the same host file) before touching it; 67 and 75
  // when it cannot be created; 75 for a symbolic link, and when the
  // permissions cannot be given (53 when the input's cannot be learned).
  void open_output(std::string_view name, int channel, int permissions_of = 0);

  // Takes the lock that every run takes on the map it reads, on the file
  // open on this input channel, so that no other run reads and replaces it
  // until this one releases it. Raises 70 when another run holds it, 67
  // without a free handle, 52 when the channel is not open for reading.
  // Where the file system keeps no locks, the run goes on without it.
  void hold_input(int channel);

  // Takes the lock that every run takes on the folder of its work file,
  // before it opens or creates the work file. Raises 70 when another run
  // holds it, 76 and 75 when the folder cannot be opened, and 64 and 68 as
  // for names. Where the file system keeps no locks, the run goes on.
  void hold_folder_of(std::string_view name);

  // Releases what hold_input and hold_folder_of took.
  void release_holds();

  // True when no byte of input remains on the channel. May read the next
  // block: raises 70 or 75 (57 on a device) when that read fails, 52 when the
  // channel is not open for reading.
  bool at_end(int channel);

  // Looks at the input's first line ending before any line is read: when
  // it is a lone LF (the first CR or LF, NULs aside, before a Ctrl-Z and
  // after fewer than 32,767 other bytes), the channel reads LF lines from
  // then on and the result is lf; otherwise, on a device, or once a line
  // has been read, it reads as before and the result is cr_lf. Reads what
  // blocks the search needs, each once; a failed read is raised when the
  // reader reaches it, as if it happened then. Raises 52 when the channel
  // is not open for reading.
  LineEnd detect_line_ends(int channel);

  // Reads the next line into `line` and gives the ending to write it back
  // with: always cr_lf, except on a channel reading LF lines, where a line
  // ends as it was read and a last one without an ending gains lf. Raises
  // 62 when the input has ended, 5 when the line reaches 32,767 bytes, and
  // what at_end raises.
  LineEnd read_line(int channel, Line& line);

  // The next line, when it lies whole in the input buffer and no byte in it
  // is one that a line rule is about (NUL, Ctrl-Z, an LF or CR that does not
  // end it): its text, valid until the channel is used again, and its
  // ending. Nothing otherwise, with nothing read: read_line then gives it.
  // Raises 52 when the channel is not open for reading.
  struct BufferedLine {
    std::string_view text;
    LineEnd end = LineEnd::cr_lf;
    std::size_t length = 0;  // bytes it takes in the input, ending included
  };
  std::optional<BufferedLine> buffered_line(int channel);

  // Takes the line buffered_line just gave from the input into `into`, as
  // read_line would.
  void take_line(int input, const BufferedLine& line, Line& into);

  // Passes lines from the input to the output for as long as `passes` says
  // yes to the text of the next one, with the same bytes, reads and
  // write-outs as read_line and write_line would give them: lines that lie
  // whole in the input buffer, where the next block is read behind one that
  // runs across the end of a block. Stops, leaving the line unread, at one
  // it refuses or one that a line rule is about (see buffered_line).
  // Consecutive lines written as they stand in the input go in one copy.
  // Raises what reading and write_line raise, and 52 when a channel is not
  // open for its direction.
  template <typename Passes>
  void pass_lines(int input, int output, Passes&& passes);

  // Writes the line and its ending. Raises 61 when the disk is full (the
  // channel is then closed), 70 or 75 (57 on a device) when a write fails,
  // 52 when the channel is not open for writing.
  void write_line(int channel, std::string_view line, LineEnd end = LineEnd::cr_lf);

  // Closes every channel in turn, writing out output buffers and flushing
  // output files to stable storage. A channel that fails is freed before its
  // number (61, 70, 75 or 57) is raised; the later ones stay open.
  void close_all();

  bool any_open() const;

  // The map's name as typed, before it was upper-cased: where entries differ
  // only in letter case, the name it was upper-cased into finds the one
  // spelled like this first.
  void set_typed_spelling(std::string_view typed) { typed_spelling_ = typed; }

  // True when a disk file of this canonical name, or this very host file,
  // is open on any channel, or is the console's standard input, output or
  // error.
  bool same_file_open(const ResolvedName& name);

  // Deletes the plain file the name matches, or every match of a wildcard.
  // Raises 53 (none, or a missing directory), 55 (the file is open),
  // 75 (read-only), 64 and 68 as for names.
  void delete_files(std::string_view name);

  // Renames a file, also into another directory. A file renamed onto the
  // name of one this table deleted takes that file's spelling on disk, so a
  // replaced map keeps its name. Raises 55 (either is open), 53, 76,
  // 58 (the new name exists), 75 (not permitted), 74 (another file system),
  // 64, 68, else 5.
  void rename_file(std::string_view old_name, std::string_view new_name);

  // Gives the file of the new name the old file's place, as delete_files
  // (new) and rename_file(old, new) in turn would, but so that a refusal
  // leaves both where they were: the two are swapped in one step, then the
  // old name, which now holds the replaced file, is deleted. Where the host
  // cannot swap, it checks require_renamable, deletes and renames, with
  // nothing else in between. The old file is given the new one's
  // permissions and owner before either moves, and the folders are flushed
  // to stable storage after each step (a failure there raises as a failed
  // flush of a file: 61, 70, 75 or 57). Raises
  // 53 (a file is missing), 55 (either is open), 75 (the new one is
  // read-only, the old one no plain file, or not permitted), 74 (another
  // file system), 64, 68, and what deleting and renaming raise.
  void replace_file(std::string_view old_name, std::string_view new_name);

  // Raises before a delete what would stop the rename after it, when both
  // files exist: 74 when their directories lie on different mounted file
  // systems, 75 when the old one is not a plain file or either directory
  // may not be changed.
  void require_renamable(std::string_view old_name, std::string_view new_name);

 private:
  enum class Mode { input, output };

  struct Channel {
    Mode mode = Mode::input;
    host::Handle handle = -1;
    bool device = false;
    bool more_data = true;
    bool cut_pending = false;
    bool lf_lines = false;                             // input: each LF ends a line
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

  static constexpr int end_of_input = -1;

  // The channel table, by number; a free channel holds nothing.
  Channel* channel_at(int number) const {
    return channels_[static_cast<std::size_t>(number)].get();
  }
  void free_channel(int number) { channels_[static_cast<std::size_t>(number)].reset(); }

  ResolvedName check_open(std::string_view name, int channel);
  // resolve_name, but a name this table has reached before leads to the
  // same host path: a file made since (out.map) may share its short form.
  ResolvedName locate(std::string_view name);
  void register_channel(int number, Mode mode, host::Handle handle, const ResolvedName& name);
  Channel& channel_for(int number, Mode mode);
  int next_byte(Channel& channel);
  // Fills the buffer from the system when all of it has been handed out.
  // False at the end of the input.
  bool refill(Channel& channel);
  // Reads the next block of the channel's file into `into`; gives the count,
  // 0 at the end. Raises what a failed read raises.
  std::size_t read_block(Channel& channel, char* into);
  // Appends the bytes up to the next one a line rule is about, if any.
  static bool take_plain_run(Channel& channel, Line& line);
  LineEnd read_lf_line(Channel& channel, Line& line, int byte);
  static std::optional<BufferedLine> buffered(const Channel& channel);
  // The first byte a line rule is about (NUL, LF, CR, Ctrl-Z) from `begin`
  // on, or `end`.
  static const char* find_special(const char* begin, const char* end);
  static bool is_special_byte(char byte);
  // Finds the line that begins at `begin` when it lies whole in the buffer
  // with an ending that needs no line rule; false otherwise.
  static bool whole_line_at(const Channel& channel, const char* begin, BufferedLine& line);
  // The rest of the buffer, from the position on, is the start of a line
  // that goes on in the next block (plain bytes, or a CR last that needs the
  // byte after it): reads that block behind it, as reading the line would;
  // true when bytes came. Raises what a read raises.
  bool carry_and_refill(Channel& channel);
  static std::size_t ending_size(LineEnd end) { return end == LineEnd::lf ? 1 : 2; }
  void put(int number, Channel& channel, std::string_view bytes);
  void put_ending(int number, Channel& channel, LineEnd end);
  ErrorNumber write_out(Channel& channel);
  void write_out_or_raise(int number, Channel& channel);
  ErrorNumber close_channel(Channel& channel);
  // Keeps a lock taken, and gives its handle; nothing where the file system
  // keeps no locks.
  std::optional<host::Handle> take_hold(host::Opened opened);
  void release_input_hold();
  void check_renamable(const ResolvedName& source, const ResolvedName& target);
  void delete_and_rename(const ResolvedName& source, const ResolvedName& target);
  void sync_folders(const ResolvedName& first, const ResolvedName& second);

  host::Host& host_;
  Names names_;
  std::string typed_spelling_;
  std::array<std::unique_ptr<Channel>, 256> channels_;
  // The host path each canonical name reached when it was opened, deleted
  // or renamed to, so that a name means one file for the whole run.
  std::map<std::string, std::string> reached_;
  // The locks this run holds, released at its end.
  std::vector<host::Handle> holds_;
  std::optional<host::Handle> input_hold_;  // the map's, among them
};

inline bool FileTable::is_special_byte(char byte) {
  return byte == '\0' || byte == '\n' || byte == '\r' || byte == '\032';
}

// Most bytes of a map are none of these, so eight are looked at in one step:
// a word with no byte below 27 holds none of them.
inline const char* FileTable::find_special(const char* begin, const char* end) {
  using Word = std::uint64_t;
  constexpr Word ones = ~Word{0} / 255;
  constexpr Word highs = ones * 0x80;
  constexpr Word below = ones * 27;  // Ctrl-Z and one
  constexpr auto size = static_cast<std::ptrdiff_t>(sizeof(Word));
  // A high bit for each byte below 27, whatever borrows reach it, and for
  // some others (from 155 up, or right after one below 27), which the bytes
  // themselves then rule out: few in a map.
  const auto low_bytes = [](const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return (word - below) & highs;
  };
  // The first special byte of the word at `at` with these high bits; a tab,
  // another control byte and the others are passed over.
  const auto first_in = [](const char* at, Word low) -> const char* {
    if constexpr (std::endian::native == std::endian::little) {
      for (; low != 0; low &= low - 1) {
        const char* const byte = at + std::countr_zero(low) / 8;
        if (is_special_byte(*byte)) return byte;
      }
    } else {
      if (low == 0) return nullptr;
      for (std::ptrdiff_t i = 0; i < size; ++i) {
        if (is_special_byte(at[i])) return at + i;
      }
    }
    return nullptr;
  };
  // Two words a step.
  for (auto pairs = (end - begin) / (2 * size); pairs != 0; --pairs, begin += 2 * size) {
    const Word first = low_bytes(begin);
    const Word second = low_bytes(begin + size);
    if ((first | second) == 0) continue;
    // Nearly always the first byte below 27 is the one sought.
    if constexpr (std::endian::native == std::endian::little) {
      const char* const byte = first != 0 ? begin + std::countr_zero(first) / 8
                                          : begin + size + std::countr_zero(second) / 8;
      if (is_special_byte(*byte)) return byte;
    }
    if (const char* const found = first_in(begin, first)) return found;
    if (const char* const found = first_in(begin + size, second)) return found;
  }
  for (; end - begin >= size; begin += size) {
    if (const char* const found = first_in(begin, low_bytes(begin))) return found;
  }
  while (begin != end && !is_special_byte(*begin)) ++begin;
  return begin;
}

inline bool FileTable::whole_line_at(const Channel& channel, const char* begin,
                                     BufferedLine& line) {
  const char* const end = channel.buffer.get() + channel.fill;
  const char* const stop = find_special(begin, end);
  if (stop == end) return false;
  const auto text_length = static_cast<std::size_t>(stop - begin);
  if (text_length >= max_text_length) return false;
  line = {std::string_view(begin, text_length), LineEnd::cr_lf, text_length + 1};
  if (*stop == '\n' && channel.lf_lines) {
    line.end = LineEnd::lf;
    return true;
  }
  // A CR needs the byte after it, here, to tell how the line ends.
  if (*stop != '\r' || end - stop < 2) return false;
  if (stop[1] == '\n') {
    line.length = text_length + 2;
    return true;
  }
  return !channel.lf_lines;  // in an LF map a lone CR is inside the line
}

template <typename Passes>
void FileTable::pass_lines(int input, int output, Passes&& passes) {
  Channel& from = channel_for(input, Mode::input);
  Channel& to = channel_for(output, Mode::output);
  if (from.device || !from.more_data) return;
  const bool lf_lines = from.lf_lines;
  for (;;) {
    const char* const buffer = from.buffer.get();
    const char* const end = buffer + from.fill;
    // The lines passed so far that still wait to be written: they stand in
    // the input exactly as they are to be written, from `waiting` to `at`.
    const char* const waiting = buffer + from.position;
    const char* at = waiting;
    const char* stop = at;
    bool refused = false;
    // Most lines end in the ending they are written with: one search finds
    // it, and nothing is copied until the run of them ends.
    for (;;) {
      stop = find_special(at, end);
      if (stop == end) break;
      std::ptrdiff_t ending = 1;
      if (*stop == '\r') {
        if (end - stop < 2 || stop[1] != '\n') break;
        ending = 2;
      } else if (*stop != '\n' || !lf_lines) {
        break;
      }
      if (static_cast<std::size_t>(stop - at) >= max_text_length) break;
      if (!passes(std::string_view(at, static_cast<std::size_t>(stop - at)))) {
        refused = true;
        break;
      }
      at = stop + ending;
    }
    if (at != waiting) from.line_read = true;
    from.position = static_cast<std::size_t>(at - buffer);
    put(output, to, std::string_view(waiting, static_cast<std::size_t>(at - waiting)));
    if (refused) return;
    const auto text_length = static_cast<std::size_t>(stop - at);
    if (stop == end || (*stop == '\r' && end - stop < 2)) {
      // A line across the end of the block, as far as it goes: the next
      // block is read behind it, as reading it would.
      if (text_length >= max_text_length || !carry_and_refill(from)) return;
      continue;
    }
    // A line that ends in a lone CR gains its LF; in an LF map that CR is
    // inside the line, which read_line then takes.
    if (*stop != '\r' || stop[1] == '\n' || lf_lines || text_length >= max_text_length) return;
    const std::string_view text(at, text_length);
    if (!passes(text)) return;
    from.line_read = true;
    from.position += text_length + 1;
    put(output, to, text);
    put_ending(output, to, LineEnd::cr_lf);
  }
}

}  // namespace nudgit
