// The channel table: channels 1 to 255 that read and write text lines, by
// the line rules of runtime/lines.h.
//
// Lines end in CR LF on output, or as they were read on a channel that reads
// an LF map. Files move in blocks of 512 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/host.h"
#include "runtime/errors.h"
#include "runtime/lines.h"
#include "runtime/names.h"
#include "runtime/refusals.h"

namespace nudgit {

inline constexpr std::size_t block_size = 512;

// A test on the text of a line, lent for one call. The loop over the lines
// of a block is made for each test, so that the test is inlined in it: one
// indirect call per block, not one per line.
class LinePredicate {
 public:
  // Not explicit: a lambda is passed as it stands, and lives as long as
  // the call it is passed to.
  template <typename Test>
  requires(!std::is_same_v<std::remove_cvref_t<Test>, LinePredicate>) LinePredicate(Test&& test)
      : test_(const_cast<void*>(static_cast<const void*>(&test))),
        one_([](void* test, std::string_view text) {
          return static_cast<bool>((*static_cast<std::remove_reference_t<Test>*>(test))(text));
        }),
        run_([](void* test, const char* begin, const char* end, const LineRules& rules) {
          return pass_whole_lines(begin, end, rules,
                                  *static_cast<std::remove_reference_t<Test>*>(test));
        }) {}

  bool operator()(std::string_view text) const { return one_(test_, text); }
  // pass_whole_lines with this test.
  PassedLines pass_whole_lines_from(const char* begin, const char* end,
                                    const LineRules& rules) const {
    return run_(test_, begin, end, rules);
  }

 private:
  void* test_;
  bool (*one_)(void*, std::string_view);
  PassedLines (*run_)(void*, const char*, const char*, const LineRules&);
};

// The output channel of pass_lines that writes nothing: lines are only read.
inline constexpr int no_output = 0;

// Told by an output channel at its first write-out, before its first bytes
// go: the work file (runtime/replace.h) takes its name there. Gives none,
// or the host's refusal, which the write-out raises as its own ("replaced").
// Then told of every byte the host took, as it took them.
class FirstWriteOut {
 public:
  virtual host::Refusal at_first_write_out() = 0;
  virtual void written(std::span<const char> bytes) = 0;

 protected:
  ~FirstWriteOut() = default;
};

// A name of the run, resolved once at its start: the folder that holds its
// entry, opened for the run, the entry as the disk spells it, the name as
// typed for messages, and, once the run has opened or made the file, what
// it was then. Every later step goes through the folder handle and the
// entry; nothing looks the name up again.
struct Place {
  std::string typed;          // as typed, for messages
  ResolvedName name;          // its canonical form and host path
  host::Handle folder = -1;   // opened for the run (ChannelTable::open_folder); -1 until then
  bool names_folder = false;  // the name ends in a separator or "."; it opens no folder
  std::string entry;          // its name in the folder, as the disk spells it
  std::string path;           // the folder's host path and the entry, for a diagnostic
  std::optional<host::FileStatus> opened;  // the file as the run opened or made it
};

class ChannelTable {
 public:
  explicit ChannelTable(host::Host& host);
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;
  // Releases the handles still open without writing anything out; a run
  // always ends with close_all.
  ~ChannelTable();

  // Resolves a name of the run once: its canonical form, where it leads
  // (its folder listed once, to find the entry as the disk spells it; the
  // names of a run, made one after the other before it makes its work
  // file, share one listing of a folder) and
  // the folder that holds it, which open_folder opens. `typed` is the name
  // as typed before it was upper-cased: where entries differ only in letter
  // case, the one spelled like it is found first. Raises 52 (an empty
  // name), 68 (a device name, no such drive) and 64 (a bad name, a
  // wildcard). A name that ends in a separator or "." names a folder;
  // open_map refuses it.
  Place place(std::string_view name, std::string_view typed = {});
  // Opens the place's folder for the run, once (see folder); nothing for a
  // name of a folder. Raises what folder raises.
  void open_folder(Place& place);

  // Opens the map for reading on a channel, through its place: the
  // system's own walk follows a link from the folder, as it would for any
  // program (a link it refuses to follow is refused), and the file reached
  // must be a plain file, opened without waiting. The place then names the
  // file where the links lead, in its own folder, and what it was, so that
  // it is read, locked and replaced there whatever later becomes of the
  // names on the way. Creates nothing: a run that only reads the map
  // stops here. Raises 52 and 55 for the channel, 53 for a name that names
  // a folder or a missing file, 75 for anything but a plain file (a pipe,
  // a device, a socket, a folder) or a link refused, 76 and 70 as for an
  // open, 70 when the links no longer lead to the file opened, 53 when
  // what the file is cannot be learned.
  void open_map(Place& map, int channel);

  // What the map open on the channel holds past its text, read once with
  // large reads from its start to its physical end before a line is read,
  // then put back at its start: whether data follows its first Ctrl-Z
  // (anything but blanks, tabs, line ends, NULs and more Ctrl-Z bytes), which a
  // run by the line rules would lose, how many NUL bytes its text
  // holds, which they drop, how many of those stand amid it (a text byte
  // other than a blank or a line end after them), and whether it begins
  // with a UTF-16 byte-order mark.
  // Raises what a read and a rewind raise (75, 70, 57), 52 when the
  // channel is not open for reading.
  struct PastText {
    bool data_after_end = false;
    std::uint64_t nuls = 0;
    std::uint64_t nuls_amid = 0;
    bool utf16_mark = false;
    // A text map holds no NUL: a few amid its text are stray bytes, which
    // the line rules drop; more are no 8-bit text (UTF-16, a program),
    // which dropping them would ruin for good.
    static constexpr std::uint64_t stray_nuls = 16;
    bool no_8_bit_text() const { return utf16_mark || nuls_amid > stray_nuls; }
  };
  PastText look_past_text(int channel);

  // Puts the map open on the channel back at its start, for a second read
  // through the same handle, as it was read the first time. Raises 52 when
  // the channel is not open for reading, 75 when the system refuses.
  void rewind(int channel);

  // Before a file to be written is made: raises 52 when the channel number
  // is out of range, 55 when the channel is taken, and 55 when a file of
  // the name is open on a channel or is the console.
  void check_free(int channel);
  void refuse_if_open(const ResolvedName& resolved);
  // Names resolved from here on list their folders afresh: a file is about
  // to be made in one.
  void forget_listings() { names_.forget_listings(); }
  // Takes a file made for writing (the work file) on a free channel, under
  // this name; `first` is told at its first write-out and outlives the
  // channel.
  void open_output(int channel, host::Handle handle, const host::FileIdentity& identity,
                   const ResolvedName& name, FirstWriteOut& first);

  // The folder of this host directory, opened at the first ask and kept for
  // the run: a later ask for the same directory gives the same handle,
  // wherever the folder has been moved since. Raises 76 when it is missing,
  // 75 and 70 when it cannot be opened, 67 without a free handle.
  host::Handle folder(const std::string& directory);
  // The directory a folder handle was opened for, for a diagnostic.
  std::string folder_path(host::Handle folder) const;

  // Which of standard output and error is the map of this name, or a disk
  // file that cannot be told apart from it: writing to it would write into
  // the map.
  struct ConsoleOnMap {
    bool output = false;
    bool errors = false;
  };
  ConsoleOnMap console_on(const Place& map);

  // True when no byte of input remains on the channel. May read the next
  // block: raises 57, 70 or 75 when that read fails, 52 when the
  // channel is not open for reading.
  bool at_end(int channel);

  // Looks at the input's first line ending before any line is read: when
  // it is a lone LF (the first CR or LF, NULs aside, before a Ctrl-Z and
  // after fewer than 32,767 other bytes), the channel reads LF lines from
  // then on and the result is lf; otherwise, or once a line has been read,
  // it reads as before and the result is cr_lf. Reads what blocks the
  // search needs, each once; a failed read is raised when the reader
  // reaches it, as if it happened then. Raises 52 when the channel is not
  // open for reading.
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
  // With output no_output the lines are passed over, written nowhere.
  // Raises what reading and write_line raise, and 52 when a channel is not
  // open for its direction.
  void pass_lines(int input, int output, LinePredicate passes);

  // From now on reads the input `size` bytes at a time instead of a block
  // of 512, for a look at the map that the run's file rules do not govern
  // (the check reads it twice and writes nothing). Only before anything is
  // read, after the open or a rewind. Raises 52
  // when the channel is not open for reading.
  void read_in_pieces_of(int channel, std::size_t size);

  // Writes the line and its ending. Raises 61 when the disk is full (the
  // channel is then closed), 57, 70 or 75 when a write fails,
  // 52 when the channel is not open for writing.
  void write_line(int channel, std::string_view line, LineEnd end = LineEnd::cr_lf);

  // Makes sure every write-out so far has reached the system: a host may
  // keep blocks to write them in larger calls, and tell a failure only
  // later. Called before the run reports anything else, so that a
  // write-out that failed is raised as if it had failed in its place:
  // raises what write_line raises.
  void settle_output();

  // Closes every channel in turn, writing out output buffers and flushing
  // output files to stable storage. A channel that fails is freed before its
  // number (61, 70, 75 or 57) is raised; the later ones stay open.
  void close_all();

  bool any_open() const;

  // True when a disk file of this canonical name, or this very host file,
  // is open on any channel, or is the console's standard input, output or
  // error.
  bool same_file_open(const ResolvedName& name);

  // The handle that reads the place's file, opened by open_map. Raises 52
  // when no channel reads it.
  host::Handle handle_of(const Place& map);

  // A small file the map only mentions (the definitions its editor drew
  // it with), read whole and read-only, outside the channels: what becomes
  // of it is evidence for people, not a failure of the run, so nothing
  // here raises. `path` is a host path with "/" or "\" between
  // components, absolute ("/q/x.fgd", "C:/q/x.fgd") or relative to
  // `base`, a host directory (the current directory when empty); "." and
  // ".." are taken apart in the text, before the system sees it; an empty
  // path names nothing (missing), not `base`. Only a plain file is opened
  // (as open_read_at opens one): never a device, a pipe or a folder.
  // Nothing is made, written or locked.
  enum class SmallRead : std::uint8_t {
    read,       // `bytes` holds the whole file
    missing,    // no such file, or no such folder on the way
    refused,    // not a plain file, or the system refused it (`refusal`)
    too_large,  // more than `limit` bytes; `bytes` holds none of it
  };
  struct SmallFile {
    SmallRead outcome = SmallRead::missing;
    std::string path;  // the host path tried, for people
    std::string bytes;
    host::Refusal refusal = host::Refusal::none;
  };
  SmallFile read_small_file(std::string_view path, std::string_view base, std::size_t limit);

 private:
  enum class Mode { input, output };
  struct Channel;  // the record of an open channel

  // The name's checks before it is resolved: 52, 68, 64.
  void check_name(std::string_view name);
  // Takes the file opened for the channel: its identity is the one the
  // caller's look at the handle gave.
  void register_channel(int number, Mode mode, host::Handle handle,
                        const host::FileIdentity& identity, const ResolvedName& name);
  Channel* channel_at(int number) const;
  void free_channel(int number);
  Channel& channel_for(int number, Mode mode);
  // True when a byte of input remains; may read the next block.
  bool input_remains(Channel& channel);
  // Fills the buffer from the system when all of it has been handed out.
  // False at the end of the input.
  bool refill(Channel& channel);
  // Reads the next block of the channel's file into `into`; gives the count,
  // 0 at the end. Raises what a failed read raises.
  std::size_t read_block(Channel& channel, char* into);
  // The rest of the buffer, from the position on, is the start of a line
  // that goes on in the next block (plain bytes, or a CR last that needs the
  // byte after it): reads that block behind it, as reading the line would;
  // true when bytes came. Raises what a read raises.
  bool carry_and_refill(Channel& channel);
  void put(int number, Channel& channel, std::string_view bytes);
  void put_ending(int number, Channel& channel, LineEnd end);
  // The host path of the channel's file, for a diagnostic.
  std::string path_of(const Channel& channel) const;
  // What a write-out or a close met: its number (0 for none), the refusal
  // and the access refused, for raise_refused.
  struct Refused {
    ErrorNumber number = 0;
    host::Refusal refusal = host::Refusal::none;
    std::string_view access;
  };
  Refused write_out(Channel& channel);
  void write_out_or_raise(int number, Channel& channel);
  // What the host still kept of the channel's write-outs, handed to the
  // system: the refusal of the one that failed, as its write-out's.
  Refused settled(Channel& channel);
  // Raises a write-out's refusal; a full disk closes the channel first.
  void raise_if_refused(int number, Channel& channel, const Refused& refused);
  Refused close_channel(Channel& channel);

  host::Host& host_;
  Names names_;
  // The channel table, by number; a free channel holds nothing.
  std::array<std::unique_ptr<Channel>, 256> channels_;
  // The host path each canonical name reached when it was opened, deleted
  // or renamed to, so that a name means one file for the whole run.
  std::map<std::string, std::string> reached_;
  // The folders opened for the run, by the directory asked for.
  std::map<std::string, host::Handle> folders_;
};

}  // namespace nudgit
