// What the tool needs from the operating system, in its own words.
//
// Every other folder reaches the system only through this interface. The host
// turns each system refusal into a Refusal; runtime/ turns that into an error
// number. host_posix.cpp implements it for Linux and other POSIX systems; the
// tests substitute doubles to make refusals that cannot be made for real.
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
// error numbers distinguish; host_posix.cpp documents which system errors land
// in which kind.
enum class Refusal {
  none,             // the operation succeeded
  not_found,        // the file itself does not exist
  path_not_found,   // a directory on the way does not exist, or is not a directory
  access_denied,    // permission, a read-only file, a directory in place of a file,
                    // a symbolic link refused
  locked,           // another program holds a lock on the file, or it is busy
  write_protected,  // the file system is mounted read-only
  exists,           // a rename found a file of the new name
  no_space,         // the disk or quota is full, or the file grew too large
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
};

using Handle = std::intptr_t;

struct Opened {
  Handle handle = -1;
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

  // Console: standard output, written as given. Failures to write to the
  // console are not reported; it has nowhere to report them.
  virtual void write_console(std::string_view bytes) = 0;
  // Standard error: one line for people, ended as the system ends text
  // lines (LF; CR LF on Windows). Failures are not reported, as above.
  virtual void write_error_line(std::string_view line) = 0;
  // True when standard output is a terminal, false when it is redirected.
  virtual bool output_is_terminal() = 0;
  // True when standard input is a terminal.
  virtual bool input_is_terminal() = 0;
  // Pauses briefly, discards keys typed ahead, then waits for one key press
  // on standard input without echoing it.
  virtual void wait_for_key() = 0;

  // The current working directory as a host path ("/home/ann/maps"), or
  // nothing when the system cannot tell it.
  virtual std::optional<std::string> working_directory() = 0;
  // The entries of a directory (without "." and ".."), in no particular
  // order; empty when it cannot be read.
  virtual std::vector<DirectoryEntry> list_directory(const std::string& path) = 0;
  // The identity of the file a path names (following links), or nothing
  // when it does not exist or cannot be examined.
  virtual std::optional<FileIdentity> identity(const std::string& path) = 0;
  // What a path names (following links), or nothing when it does not exist.
  virtual std::optional<EntryKind> entry_kind(const std::string& path) = 0;
  // The files that standard input, output and error are, where they are
  // files; writing the work file into one would mix the console into it.
  virtual std::vector<FileIdentity> console_identities() = 0;
  // The permissions, owner and group of a file (following links), or
  // nothing when it does not exist.
  virtual std::optional<FileAttributes> attributes(const std::string& path) = 0;
  // Gives a file these permissions, and this owner and group where the
  // system lets the process; a refusal is not reported.
  virtual void set_attributes(const std::string& path, const FileAttributes& attributes) = 0;
  // The mounted file system a path lies on (following links), or nothing
  // when it does not exist. A rename works only within one; two mounts of
  // one file system count as two.
  virtual std::optional<std::uint64_t> volume(const std::string& path) = 0;
  // True when entries may be added to and removed from the directory.
  virtual bool may_change_directory(const std::string& path) = 0;

  // Opens an existing file read-only. A directory is refused (access_denied).
  virtual Opened open_read(const std::string& path) = 0;
  // Opens an existing file write-only without changing it, and without
  // waiting. Only a plain file of one name or a character device is opened:
  // a symbolic or hard link, a pipe, a socket, a directory and a file with
  // no write permission are refused (access_denied), also for a privileged
  // user, so that nothing is written through a link and a read-only map is
  // honoured.
  virtual Opened open_write(const std::string& path) = 0;
  // Creates a new empty file and closes it again; an existing one is refused.
  virtual Refusal create_file(const std::string& path) = 0;
  // True when the handle is a character device (terminal, null device).
  virtual bool is_character_device(Handle handle) = 0;
  // Switches a character device to raw transfer. A terminal keeps its
  // signal keys, and gets its settings back at close, or when the process
  // is ended by SIGINT, SIGTERM, SIGQUIT or SIGHUP.
  virtual Refusal set_raw(Handle handle) = 0;
  virtual FileIdentity handle_identity(Handle handle) = 0;
  // Reads up to buffer.size() bytes; a count of 0 with no refusal is the end.
  virtual Transfer read(Handle handle, std::span<char> buffer) = 0;
  // Writes all the bytes or says why it stopped (a count below the size).
  virtual Transfer write(Handle handle, std::span<const char> bytes) = 0;
  // Cuts the file to zero length.
  virtual Refusal truncate(Handle handle) = 0;
  // Flushes what was written to stable storage.
  virtual Refusal sync(Handle handle) = 0;
  virtual Refusal close(Handle handle) = 0;

  // Takes, without waiting, the lock that every run takes on the folder
  // that holds its work file, before it opens or creates the work file. It
  // is held until release_lock, or the end of the process. locked
  // when another run holds it; unsupported where the file system keeps no
  // such locks. Advisory: other programs are not stopped.
  virtual Opened lock_folder(const std::string& path) = 0;
  // Takes, without waiting, the lock that every run takes on the map it
  // reads, on the file this handle has open (not on its name, which a swap
  // moves). The returned handle holds it until release_lock, or the
  // end of the process, whenever the first handle is closed. locked when
  // another run holds it; unsupported as for lock_folder. Advisory.
  virtual Opened lock_file(Handle handle) = 0;
  // Releases a lock taken by lock_folder or lock_file.
  virtual void release_lock(Handle handle) = 0;

  // Flushes a folder's entries (files created, renamed or deleted in it)
  // to stable storage.
  virtual Refusal sync_folder(const std::string& path) = 0;

  // Gives an open file these permission bits (the mode's 07777 bits).
  virtual Refusal set_permissions(Handle handle, std::uint32_t permissions) = 0;

  // Deletes a file. A file with no write permission is refused
  // (access_denied), as the read-only attribute would be.
  virtual Refusal remove_file(const std::string& path) = 0;
  // Renames a file, also into another directory; a file of the new name is
  // never replaced (exists).
  virtual Refusal rename_file(const std::string& old_path, const std::string& new_path) = 0;
  // Swaps two existing files, each taking the other's name, in one step:
  // either both have moved or neither. A second file with no write
  // permission is refused (access_denied), as remove_file refuses it;
  // unsupported where the file system cannot swap.
  virtual Refusal exchange_files(const std::string& first_path, const std::string& second_path) = 0;
};

// The host of the machine the tool runs on.
Host& system_host();

}  // namespace nudgit::host
