// What the tool needs from the operating system, in its own words.
//
// Every other folder reaches the system only through this interface. The host
// turns each system refusal into a Refusal; runtime/ turns that into an error
// number. host_posix.cpp implements it for Linux and other POSIX systems,
// host_win32.cpp for Windows, host_web.cpp in a web page, over the in-memory
// host; the tests substitute doubles to make refusals that cannot be made
// for real.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nudgit::host {

// Why the system refused an operation. Each kind names a condition that the
// error numbers distinguish; host_posix.cpp and host_win32.cpp document which
// system errors land in which kind.
enum class Refusal {
  none,             // the operation succeeded
  not_found,        // the file itself does not exist
  path_not_found,   // a directory on the way does not exist, or is not a directory
  access_denied,    // permission, a read-only file, a directory in place of a file,
                    // a symbolic link refused
  locked,           // another program holds a lock on the file, or it is busy
  foreign_lock,     // a lock taken by lock_file or lock_folder is held by another
                    // program, not by a run of this tool
  write_protected,  // the file system is mounted read-only
  exists,           // a rename found a file of the new name
  no_space,         // the disk or quota is full
  too_large,        // the file would grow past the largest size allowed it
                    // (a file size limit, or the file system's largest file)
  no_handle,        // the process or the system has no free file handle
  cross_device,     // a rename between two file systems
  device_failure,   // the device or medium failed (an I/O error)
  unsupported,      // the file system cannot do this operation
  other,            // anything else
};

// A file as the system identifies it, whatever name reached it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class EntryKind { plain_file, directory, other };

struct DirectoryEntry {
  std::string name;  // as stored on disk
  EntryKind kind = EntryKind::other;
  // The 8.3 name the file system itself keeps for a long name, where it
  // keeps one (Windows volumes); empty elsewhere.
  std::string short_name{};
};

// Who may do what with a file, to be kept by the file that replaces it.
struct FileAttributes {
  std::uint32_t permissions = 0;  // the mode's permission bits
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  friend bool operator==(const FileAttributes&, const FileAttributes&) = default;
};

// What a file is, as one look at it tells: enough to see that a name still
// leads to the file that was read, unchanged.
struct FileStatus {
  FileIdentity identity;
  EntryKind kind = EntryKind::other;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the system's epoch
  std::int64_t changed = 0;   // when its status (bits, owner, links) last changed; 0 unknown
  std::uint32_t links = 1;    // names the file has
  FileAttributes attributes;
  // The mounted file system it lies on; a rename works only within one, and
  // two mounts of one file system count as two.
  std::uint64_t volume = 0;
  friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

// A standard stream, as far as the system tells what it is.
struct ConsoleStream {
  bool disk_file = false;                   // a file on a disk, not a terminal or pipe
  std::optional<FileIdentity> identity{};   // of that file, where it can be learned
  std::optional<std::string> final_path{};  // its path with every link followed, where known
  // Its index on its volume, where only that can be learned: Wine tells
  // neither the volume nor the path of a file a Unix shell redirected to.
  std::optional<std::uint64_t> file_index{};
};

// A file's place once every link on the way is followed.
struct FinalPath {
  std::string path;    // the whole of it
  std::string folder;  // the folder that holds the file
  std::string name;    // its name there, one component
};

// Whether a rename may take the place of a file of the new name.
enum class Replace { never, existing };

using Handle = std::intptr_t;

// The system's users' ways, as far as the tool's texts follow them.
enum class Habits { posix, windows };

struct Opened {
  Handle handle = -1;
  Refusal refusal = Refusal::none;
};

// A directory's entries, or why it could not be read.
struct Listing {
  std::vector<DirectoryEntry> entries{};
  Refusal refusal = Refusal::none;
};

// What a name in a folder is, or, when there is nothing to show, why:
// not_found where the folder has no such entry, another refusal where the
// look itself failed and what the name holds is not known.
struct Looked {
  std::optional<FileStatus> status{};
  Refusal refusal = Refusal::none;
};

// A file made under a name the host chose.
struct Created {
  Handle handle = -1;
  std::string name{};
  Refusal refusal = Refusal::none;
};

// The outcome of a block transfer: how many bytes moved, and why it stopped
// short if it did.
struct Transfer {
  std::size_t count = 0;
  Refusal refusal = Refusal::none;
};

class Host {
 public:
  virtual ~Host() = default;

  // Console: standard output, written as given; the refusal where not all
  // of it could be written (a full disk, a closed pipe). A process given no
  // standard output handle at all (Windows) drops the bytes.
  virtual Refusal write_console(std::string_view bytes) = 0;
  // Standard error: one line for people, ended as the system ends text
  // lines (LF; CR LF on Windows). Failures are not reported, as above.
  virtual void write_error_line(std::string_view line) = 0;
  // A host path as the system's users type it, for the lines told to them:
  // as it is, but for a system that spells paths otherwise (Windows: "\"
  // between components).
  virtual std::string path_for_people(std::string path) { return path; }
  // True when standard output is a terminal, false when it is redirected.
  virtual bool output_is_terminal() = 0;
  // True when standard input is a terminal.
  virtual bool input_is_terminal() = 0;
  // Pauses briefly, discards keys typed ahead, then waits for one key press
  // on standard input without echoing it. The terminal keeps its signal
  // keys, and gets its settings back when the key comes, or when SIGINT,
  // SIGTERM, SIGQUIT or SIGHUP ends the process meanwhile.
  virtual void wait_for_key() = 0;

  // The current working directory as a host path ("/home/ann/maps"), or
  // nothing when the system cannot tell it.
  virtual std::optional<std::string> working_directory() = 0;
  // The entries of a directory (without "." and ".."), in no particular
  // order. Where it cannot be read whole, no entries and the refusal:
  // not_found or path_not_found where there is no such directory, another
  // where its open or its reading failed.
  virtual Listing list_folder(const std::string& path) = 0;
  // The same, where a directory that cannot be read has no entries.
  std::vector<DirectoryEntry> list_directory(const std::string& path) {
    return list_folder(path).entries;
  }
  // The identity of the file a path names (following links), or nothing
  // when it does not exist or cannot be examined.
  virtual std::optional<FileIdentity> identity(const std::string& path) = 0;
  // What a path names (following links), or nothing when it does not exist.
  virtual std::optional<EntryKind> entry_kind(const std::string& path) = 0;

  // Opens an existing file read-only. A directory is refused (access_denied).
  virtual Opened open_read(const std::string& path) = 0;
  // Reads up to buffer.size() bytes; a count of 0 with no refusal is the end.
  virtual Transfer read(Handle handle, std::span<char> buffer) = 0;
  // Writes all the bytes or says why it stopped (a count below the size).
  // A host that keeps them to write them later in larger calls
  // (BatchingHost) tells here a failure of an earlier write instead: no
  // bytes of these, and the refusal that one met.
  virtual Transfer write(Handle handle, std::span<const char> bytes) = 0;
  // Writes what the host has kept of the handle's writes, each as its own
  // call would have gone: the first that failed, with the count of its
  // bytes the system took and its refusal (no_space for a short count);
  // none of the ones after it is written. A host that keeps nothing has
  // nothing to tell.
  virtual Transfer settle(Handle) { return {}; }
  // Cuts a file open for writing to `size` bytes, and goes on writing at
  // its new end.
  virtual Refusal cut(Handle handle, std::uint64_t size) = 0;
  // Flushes what was written to stable storage.
  virtual Refusal sync(Handle handle) = 0;
  virtual Refusal close(Handle handle) = 0;

  // Takes, without waiting, the lock that every run takes on the folder
  // that holds its work file (open_folder), before it creates the work
  // file. It is held until release_lock, or the end of the process. locked
  // when another run holds it, foreign_lock where the system can tell that
  // another program holds it; unsupported where the file system keeps no
  // such locks. Advisory: other programs are not stopped.
  virtual Opened lock_folder(Handle folder) = 0;
  // Takes, without waiting, the lock that every run takes on the map it
  // reads, on the file this handle has open (not on its name, which a swap
  // moves). The returned handle holds it until release_lock, or the
  // end of the process, whenever the first handle is closed. locked and
  // foreign_lock as for lock_folder; unsupported as for lock_folder. Advisory.
  virtual Opened lock_file(Handle handle) = 0;
  // Releases a lock taken by lock_folder or lock_file.
  virtual void release_lock(Handle handle) = 0;

  // Operations relative to a folder opened once: whatever becomes of the
  // folder's name later (moved, replaced by another), they reach the files
  // of the folder that was opened. `name` is one component, never a path;
  // no symbolic link is followed in it.

  // Where a path leads with every link followed: the folder that holds the
  // file and its name there; nothing when it leads nowhere (a missing file,
  // a loop of links).
  virtual std::optional<FinalPath> final_path(const std::string& path) = 0;
  // Opens a folder for the operations below. On Windows the folder cannot be
  // moved or deleted while it is open. A file in its place is refused
  // (path_not_found).
  virtual Opened open_folder(const std::string& path) = 0;
  // What a handle has open, or nothing when the system cannot tell.
  virtual std::optional<FileStatus> status(Handle handle) = 0;
  // What a name in a folder is (a link as itself); without a status, the
  // refusal tells an empty name (not_found) from a look that failed.
  virtual Looked look_at(Handle folder, const std::string& name) = 0;
  // The same, where an empty name and a failed look are met alike.
  std::optional<FileStatus> status_at(Handle folder, const std::string& name) {
    return look_at(folder, name).status;
  }
  // Opens a plain file of a folder read-only, without waiting. A symbolic
  // link is followed by the system's own walk, with its rules (a link the
  // system refuses to follow is refused, access_denied); what it leads to
  // must be a plain file: a pipe, a device, a socket or a folder is
  // refused (access_denied) and nothing of it is read. A name that leads
  // to another file each time it is looked at is refused (locked).
  virtual Opened open_read_at(Handle folder, const std::string& name) = 0;
  // Puts a file open for reading back at its start.
  virtual Refusal rewind(Handle handle) = 0;
  // Gives the file open on `to` the access list and the extended
  // attributes of the file open on `from`, exactly: what `to` has and
  // `from` lacks (a folder's default list, inherited) is removed. none
  // where the system keeps neither; a refusal where one cannot be given.
  virtual Refusal copy_extended(Handle from, Handle to) = 0;
  // Creates a new file in a folder for writing, under a name of its own
  // beginning with `stem` that no entry has, with no access for anyone but
  // its owner. Nothing that was there is opened, cut or replaced.
  virtual Created create_private(Handle folder, const std::string& stem) = 0;
  // Whether a file of a folder may be replaced by a rename, looked at (and
  // on Windows opened for writing) without waiting: not_found when there is none; access_denied for
  // anything but a plain file of one name with write permission; locked where another program holds
  // it without sharing (Windows). Nothing is changed.
  virtual Refusal may_replace_at(Handle folder, const std::string& name) = 0;
  // Gives an open file this owner and group (where the process may give
  // files away), then these permission bits (the mode's 0777 bits; on
  // Windows, the read-only attribute), through the handle.
  virtual Refusal give_attributes(Handle handle, const FileAttributes& attributes) = 0;
  // Renames a file of one folder into another (or the same). With
  // Replace::never a file of the new name is never replaced (exists); with
  // Replace::existing it is, in one step, and its handles keep the old file.
  virtual Refusal rename_at(Handle from_folder, const std::string& from_name, Handle to_folder,
                            const std::string& to_name, Replace replace) = 0;
  // Swaps two files of two folders (or one), each taking the other's place
  // in one step. A second file with no write permission is refused
  // (access_denied), as remove_at refuses it; unsupported where the file
  // system cannot swap.
  virtual Refusal exchange_at(Handle first_folder, const std::string& first_name,
                              Handle second_folder, const std::string& second_name) = 0;
  // Deletes a file of a folder. A file with no write permission is refused
  // (access_denied), as the read-only attribute would be.
  virtual Refusal remove_at(Handle folder, const std::string& name) = 0;
  // Flushes the folder's entries (files created, renamed or deleted in it)
  // to stable storage.
  virtual Refusal sync_folder(Handle folder) = 0;
  // True when entries may be added to and removed from the folder.
  virtual bool may_change_folder(Handle folder) = 0;
  // Standard input, output and error, in that order: writing the work file
  // into one that is a file would mix the console into it.
  virtual std::vector<ConsoleStream> console_streams() = 0;

  // Whose ways the texts for people follow: file names of the documents,
  // the spelling of a path typed, the loop over several maps.
  virtual Habits habits() { return Habits::posix; }
  // The user the tool runs as, where files have owners by number (POSIX);
  // nothing where they do not.
  virtual std::optional<std::uint32_t> user() { return std::nullopt; }
  // True when the console window is the program's own, made for it alone
  // (started from Explorer, or a map dropped onto it): it closes as the
  // program ends, before anyone has read it.
  virtual bool console_of_its_own() { return false; }
};

// The host of the machine the tool runs on.
Host& system_host();

}  // namespace nudgit::host
