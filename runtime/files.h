// The file table: channels that read and write text lines, and the file
// operations of a run.
//
// Lines end in CR LF on output. On input a CR ends a line (an LF after it is
// consumed with it), except directly after an LF of the same line; an LF
// alone belongs to the line, NUL bytes are dropped, and on a disk file byte
// 26 ends the input. Disk files move in blocks of 512 bytes, devices byte
// by byte.
#pragma once

#include <array>
#include <cstddef>
#include <map>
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

  // Reads the next line into `line`. Raises 62 when the input has ended,
  // 5 when the line reaches 32,767 bytes, and what at_end raises.
  void read_line(int channel, Line& line);

  // Writes the line and CR LF. Raises 61 when the disk is full (the
  // channel is then closed), 70 or 75 (57 on a device) when a write fails,
  // 52 when the channel is not open for writing.
  void write_line(int channel, std::string_view line);

  // Closes every channel in turn, writing out output buffers and flushing
  // output files to stable storage. A channel that fails is freed before its
  // number (61, 70, 75 or 57) is raised; the later ones stay open.
  void close_all();

  bool any_open() const { return !channels_.empty(); }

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
    std::size_t buffer_size = block_size;
    std::size_t fill = 0;      // input: valid bytes in the buffer
    std::size_t position = 0;  // input: next byte; output: bytes waiting
    std::string canonical;
    host::FileIdentity identity;
    std::array<char, block_size> buffer{};
  };

  static constexpr int end_of_input = -1;

  ResolvedName check_open(std::string_view name, int channel);
  // resolve_name, but a name this table has reached before leads to the
  // same host path: a file made since (out.map) may share its short form.
  ResolvedName locate(std::string_view name);
  void register_channel(int number, Mode mode, host::Handle handle, const ResolvedName& name);
  Channel& channel_for(int number, Mode mode);
  int next_byte(Channel& channel);
  // Appends the bytes up to the next one a line rule is about, if any.
  static bool take_plain_run(Channel& channel, Line& line);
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
  std::map<int, Channel> channels_;
  // The host path each canonical name reached when it was opened, deleted
  // or renamed to, so that a name means one file for the whole run.
  std::map<std::string, std::string> reached_;
  // The locks this run holds, released at its end.
  std::vector<host::Handle> holds_;
  std::optional<host::Handle> input_hold_;  // the map's, among them
};

}  // namespace nudgit
