// The host on Linux and other POSIX systems.
//
// How system errors land in our refusal kinds (the table in
// runtime/channels.cpp turns the kinds into error numbers):
//
//   ENOENT                      not_found, or path_not_found when the directory
//                               that should hold the file is missing
//   ENOTDIR, ENAMETOOLONG       path_not_found
//   EACCES, EPERM, EISDIR, ELOOP access_denied (ELOOP: a link we refused to follow)
//   EBUSY, ETXTBSY, EAGAIN      locked
//   EROFS                       write_protected
//   EEXIST, ENOTEMPTY           exists
//   ENOSPC, EDQUOT              no_space
//   EFBIG                       too_large (a file size limit: ulimit -f)
//   EMFILE, ENFILE              no_handle
//   EXDEV                       cross_device
//   EIO, ENXIO, ENODEV          device_failure
//   EINVAL, ENOSYS, ENOTSUP     unsupported (only for exchange_at, where
//                               they mean the file system cannot swap)
//   anything else               other
//
// The locks (lock_folder, lock_file) are flock() locks, which go with the
// open file and vanish when the process ends, however it ends:
//   EWOULDBLOCK                 locked (another run holds it), foreign_lock
//                               (another program: the byte every run holds
//                               is free)
//   ENOLCK, EOPNOTSUPP,         unsupported: the file system keeps no such
//   ENOTSUP, EINVAL, EBADF      locks (EBADF: NFS takes flock as a write
//                               lock, refused on a read-only handle)
// A folder flush (sync_folder) that meets EINVAL is no refusal: the file
// system has nothing to flush for a folder. Other errors as above.
//
// The calls relative to a folder are the *at() calls on the folder's
// handle (openat, fstatat, renameat, unlinkat), and a call a signal
// interrupts (EINTR) is made again. The one-step swap, the rename that
// never replaces and the mount check use renameat2() and statx() on Linux,
// renameatx_np() on macOS. Elsewhere, and
// when built with NUDGIT_PORTABLE_POSIX, the portable path runs: no swap
// (runtime/ then checks, deletes and renames), a look before the rename, and
// the device number as the volume (a bind mount passes for the same one).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"

#if defined(__APPLE__)
#include <stdio.h>  // renamex_np
#endif

#if !defined(NUDGIT_PORTABLE_POSIX) && defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
#define NUDGIT_RENAMEAT2 1
#endif
#if !defined(NUDGIT_PORTABLE_POSIX) && defined(STATX_MNT_ID)
#define NUDGIT_STATX_MOUNT 1
#endif
#if !defined(NUDGIT_PORTABLE_POSIX) && defined(SYNC_FILE_RANGE_WRITE)
#define NUDGIT_EARLY_WRITEBACK 1
#endif
#if !defined(NUDGIT_PORTABLE_POSIX) && defined(__APPLE__) && defined(RENAME_SWAP) && \
    defined(RENAME_EXCL)
#define NUDGIT_RENAMEX_NP 1
#endif

namespace nudgit::host {

namespace {

Refusal refusal_of(int error_code) {
  switch (error_code) {
    case 0:
      return Refusal::none;
    case ENOENT:
      return Refusal::not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
      return Refusal::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
      return Refusal::access_denied;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return Refusal::locked;
    case EROFS:
      return Refusal::write_protected;
    case EEXIST:
    case ENOTEMPTY:
      return Refusal::exists;
    case ENOSPC:
    case EDQUOT:
      return Refusal::no_space;
    case EFBIG:
      return Refusal::too_large;
    case EMFILE:
    case ENFILE:
      return Refusal::no_handle;
    case EXDEV:
      return Refusal::cross_device;
    case EIO:
    case ENXIO:
    case ENODEV:
      return Refusal::device_failure;
    default:
      return Refusal::other;
  }
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The last system error as a refusal; a missing file is told from a missing
// directory on the way to it, as the error numbers do.
Refusal last_refusal(const std::string& path) {
  const int code = errno;
  if (code == ENOENT && !is_directory(parent_of(path))) return Refusal::path_not_found;
  return refusal_of(code);
}

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::plain_file;
  if (S_ISDIR(mode)) return EntryKind::directory;
  return EntryKind::other;
}

// A call that a signal interrupted is made again: a signal the run does not
// end on says nothing about the file.
template <typename Call>
auto retrying(Call call) {
  while (true) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStatus status_of(const struct stat& st) {
  FileStatus status;
  status.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  status.kind = kind_of(st.st_mode);
  status.size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
  status.modified = nanoseconds(st.st_mtimespec);
#else
  status.modified = nanoseconds(st.st_mtim);
#endif
  status.links = static_cast<std::uint32_t>(st.st_nlink);
#if defined(__APPLE__)
  status.changed = nanoseconds(st.st_ctimespec);
#else
  status.changed = nanoseconds(st.st_ctim);
#endif
  status.attributes = {static_cast<std::uint32_t>(st.st_mode & 07777),
                       static_cast<std::uint32_t>(st.st_uid),
                       static_cast<std::uint32_t>(st.st_gid)};
  status.volume = static_cast<std::uint64_t>(st.st_dev);
  return status;
}

// What a name in a folder is, a link as itself; an empty name is the folder
// or file the handle has open.
Looked stat_at(int folder, const char* name) {
  struct stat st {};
  const int looked =
      name[0] == '\0' ? retrying([&] { return ::fstat(folder, &st); })
                      : retrying([&] { return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW); });
  if (looked != 0) return {std::nullopt, refusal_of(errno)};
  FileStatus status = status_of(st);
#ifdef NUDGIT_STATX_MOUNT
  // Mount ids tell a bind mount from the file system it shows.
  struct statx sx {};
  const int statx_flags = name[0] == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
  if (retrying([&] { return ::statx(folder, name, statx_flags, STATX_MNT_ID, &sx); }) == 0 &&
      (sx.stx_mask & STATX_MNT_ID)) {
    status.volume = sx.stx_mnt_id;
  }
#endif
  return {status, Refusal::none};
}

#if defined(__linux__)
// The names of a file's extended attributes, its access list among them
// (system.posix_acl_access); none where the file system keeps none.
std::optional<std::vector<std::string>> attribute_names(int fd) {
  std::string list;
  for (;;) {
    const ssize_t size = retrying([&] { return ::flistxattr(fd, nullptr, 0); });
    if (size < 0) {
      if (errno == ENOTSUP) return std::vector<std::string>{};
      return std::nullopt;
    }
    list.resize(static_cast<std::size_t>(size));
    const ssize_t got = retrying([&] { return ::flistxattr(fd, list.data(), list.size()); });
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\0', at);
    names.push_back(list.substr(at, end - at));
    at = end == std::string::npos ? list.size() : end + 1;
  }
  return names;
}
#endif

// The settings standard input's terminal gets back while wait_for_key holds
// it without echo. A signal handler reads them, so they are static, and are
// written before they are published.
termios waiting_settings{};
std::atomic<bool> terminal_waiting{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");

// The signals that end the run by default and that a user sends on purpose.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// Gives the waiting terminal its settings back, then lets the signal end the
// process as it would have. Only async-signal-safe calls.
void restore_terminal_and_end(int signal_number) {
  const int saved_errno = errno;
  if (terminal_waiting.load(std::memory_order_acquire)) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &waiting_settings);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // Blocked until the handler returns, then delivered with its default effect.
  ::raise(signal_number);
  errno = saved_errno;
}

class PosixHost final : public Host {
 public:
  PosixHost() {
    // A file-size limit must show as a full disk, and a reader that has
    // gone away must not end the run: either would kill the process halfway
    // through replacing the map.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // A closed standard stream would be the next file opened: the map or
    // out.map would take the console's lines. The null device fills the gap;
    // the lowest free handle is the one being checked.
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      if (::fcntl(stream, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);
    }
  }

  std::optional<std::uint32_t> user() override { return ::geteuid(); }

  Refusal write_console(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return refusal_of(errno);
      if (n == 0) return Refusal::no_space;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Refusal::none;
  }

  void write_error_line(std::string_view line) override {
    std::string bytes(line);
    bytes += '\n';
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  bool output_is_terminal() override { return ::isatty(STDOUT_FILENO) == 1; }
  bool input_is_terminal() override { return ::isatty(STDIN_FILENO) == 1; }

  void wait_for_key() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
    // Published while it waits, so that a signal ending the process
    // meanwhile gives the settings back too.
    waiting_settings = saved;
    terminal_waiting.store(true, std::memory_order_release);
    install_ending_handlers();
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    char key = 0;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    remove_ending_handlers();
    terminal_waiting.store(false, std::memory_order_release);
  }

  std::optional<std::string> working_directory() override {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno == EINTR) continue;
      if (errno != ERANGE) return std::nullopt;
      buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
  }

  Listing list_folder(const std::string& path) override {
    Listing listing;
    std::vector<DirectoryEntry>& entries = listing.entries;
    DIR* dir = nullptr;
    do {
      dir = ::opendir(path.c_str());
    } while (dir == nullptr && errno == EINTR);
    if (dir == nullptr) return {{}, refusal_of(errno)};
    for (;;) {
      // Only errno tells the end of the entries from a failed read.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno == EINTR) continue;
        if (errno != 0) listing = {{}, refusal_of(errno)};
        break;
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      EntryKind kind = EntryKind::other;
      if (entry->d_type == DT_REG) {
        kind = EntryKind::plain_file;
      } else if (entry->d_type == DT_DIR) {
        kind = EntryKind::directory;
      } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) kind = kind_of(st.st_mode);
      }
      entries.push_back({name, kind});
    }
    ::closedir(dir);
    return listing;
  }

  std::optional<FileIdentity> identity(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
  }

  std::optional<EntryKind> entry_kind(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return kind_of(st.st_mode);
  }

  Opened open_read(const std::string& path) override {
    const int fd = open_retrying(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {-1, last_refusal(path)};
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return {-1, Refusal::access_denied};
    }
    return {fd, Refusal::none};
  }

  Transfer read(Handle handle, std::span<char> buffer) override {
    while (true) {
      const ssize_t n = ::read(handle, buffer.data(), buffer.size());
      if (n >= 0) return {static_cast<std::size_t>(n), Refusal::none};
      if (errno != EINTR) return {0, refusal_of(errno)};
    }
  }

  Transfer write(Handle handle, std::span<const char> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(handle, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {done, refusal_of(errno)};
      if (n == 0) return {done, Refusal::no_space};
      done += static_cast<std::size_t>(n);
    }
    start_writeback(handle, done);
    return {done, Refusal::none};
  }

  Refusal cut(Handle handle, std::uint64_t size) override {
    const off_t at = static_cast<off_t>(size);
    if (retrying([&] { return ::ftruncate(handle, at); }) != 0) return refusal_of(errno);
    if (::lseek(handle, at, SEEK_SET) < 0) return refusal_of(errno);
    if (const auto file = writeback_.find(handle); file != writeback_.end()) {
      file->second.written = std::min(file->second.written, at);
      file->second.started = std::min(file->second.started, at);
    }
    return Refusal::none;
  }

  Refusal sync(Handle handle) override {
    return flush(handle) == 0 ? Refusal::none : refusal_of(errno);
  }

  Opened lock_file(Handle handle) override {
    // A handle of its own: the lock stays while it is open, whatever
    // becomes of the handle that reads the file.
    const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return {-1, refusal_of(errno)};
    return take_lock(fd);
  }

  void release_lock(Handle handle) override {
    ::flock(handle, LOCK_UN);
    ::close(handle);
  }

  Refusal close(Handle handle) override {
    writeback_.erase(handle);
    // After EINTR the descriptor is gone on Linux; retrying could close
    // another one.
    if (::close(handle) != 0 && errno != EINTR) return refusal_of(errno);
    return Refusal::none;
  }

  std::optional<FinalPath> final_path(const std::string& path) override {
    char* const resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    FinalPath result{resolved, {}, {}};
    std::free(resolved);
    const std::size_t slash = result.path.find_last_of('/');
    result.folder = slash == 0 ? "/" : result.path.substr(0, slash);
    result.name = result.path.substr(slash + 1);
    return result;
  }

  Opened open_folder(const std::string& path) override {
    const int fd = open_retrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return {fd, Refusal::none};
    const int code = errno;
    if (code == ENOENT || code == ENOTDIR) return {-1, Refusal::path_not_found};
    return {-1, refusal_of(code)};
  }

  std::optional<FileStatus> status(Handle handle) override {
    return stat_at(static_cast<int>(handle), "").status;
  }

  Looked look_at(Handle folder, const std::string& name) override {
    if (name.empty()) return {std::nullopt, Refusal::not_found};
    return stat_at(static_cast<int>(folder), name.c_str());
  }

  Opened open_read_at(Handle folder, const std::string& name) override {
    // Looked at first, the links followed by the kernel as the open will
    // follow them, so that no device is opened (opening one may do
    // something) and no pipe waited for; the open file is looked at again,
    // should the name have changed in between. A link the kernel refuses to
    // follow (another user's, in a sticky folder) is refused here too.
    // A plain file that took the name in between (another run swapping its
    // fix in) is looked at and opened in its turn; a name that keeps
    // changing is taken for a file another program is busy with.
    constexpr int looks = 3;
    for (int look = 0; look < looks; ++look) {
      struct stat st {};
      if (retrying([&] { return ::fstatat(static_cast<int>(folder), name.c_str(), &st, 0); }) !=
          0) {
        return {-1, name_refusal()};
      }
      if (!S_ISREG(st.st_mode)) return {-1, Refusal::access_denied};
      const int fd = retrying([&] {
        return ::openat(static_cast<int>(folder), name.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      });
      if (fd < 0) return {-1, refusal_of(errno)};
      const std::optional<FileStatus> opened = status(fd);
      if (!opened || opened->kind != EntryKind::plain_file || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return {-1, Refusal::access_denied};
      }
      if (opened->identity == status_of(st).identity) return {fd, Refusal::none};
      ::close(fd);
    }
    return {-1, Refusal::locked};
  }

  Refusal rewind(Handle handle) override {
    return ::lseek(static_cast<int>(handle), 0, SEEK_SET) == 0 ? Refusal::none : refusal_of(errno);
  }

  Refusal copy_extended([[maybe_unused]] Handle from, [[maybe_unused]] Handle to) override {
#if defined(__linux__)
    const std::optional<std::vector<std::string>> wanted = attribute_names(static_cast<int>(from));
    const std::optional<std::vector<std::string>> present = attribute_names(static_cast<int>(to));
    if (!wanted || !present) return refusal_of(errno);
    for (const std::string& name : *present) {
      if (std::find(wanted->begin(), wanted->end(), name) != wanted->end()) continue;
      if (retrying([&] { return ::fremovexattr(static_cast<int>(to), name.c_str()); }) != 0 &&
          errno != ENODATA) {
        return refusal_of(errno);
      }
    }
    for (const std::string& name : *wanted) {
      std::string value;
      for (;;) {
        const ssize_t size =
            retrying([&] { return ::fgetxattr(static_cast<int>(from), name.c_str(), nullptr, 0); });
        if (size < 0) return refusal_of(errno);
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = retrying([&] {
          return ::fgetxattr(static_cast<int>(from), name.c_str(), value.data(), value.size());
        });
        if (got >= 0) {
          value.resize(static_cast<std::size_t>(got));
          break;
        }
        if (errno != ERANGE) return refusal_of(errno);
      }
      if (retrying([&] {
            return ::fsetxattr(static_cast<int>(to), name.c_str(), value.data(), value.size(), 0);
          }) != 0) {
        return refusal_of(errno);
      }
    }
#endif
    return Refusal::none;
  }

  Created create_private(Handle folder, const std::string& stem) override {
    // A name of this process; where it is taken (left by an earlier run of
    // the same number, or made to block this one), names no one can guess.
    const std::string base = "." + stem + "." + std::to_string(::getpid());
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = attempt == 0 ? base : base + "-" + std::to_string(random() % 1000000);
      // No access for group and others from the first moment, whatever
      // the umask.
      const int fd = retrying([&] {
        return ::openat(static_cast<int>(folder), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
      });
      if (fd >= 0) return {fd, std::move(name), Refusal::none};
      if (errno != EEXIST) return {-1, {}, refusal_of(errno)};
    }
    return {-1, {}, Refusal::exists};
  }

  Refusal may_replace_at(Handle folder, const std::string& name) override {
    const std::optional<FileStatus> named = status_at(folder, name);
    if (!named) return name_refusal();
    if (named->kind != EntryKind::plain_file || named->links > 1 || is_read_only(*named)) {
      return Refusal::access_denied;
    }
    return Refusal::none;
  }

  Refusal give_attributes(Handle handle, const FileAttributes& attributes) override {
    const int fd = static_cast<int>(handle);
    const std::optional<FileStatus> current = status(handle);
    if (!current) return refusal_of(errno);
    // The owner first: changing it may clear the set-id bits. A process
    // that may not give the file away still may give it to itself.
    if (current->attributes.owner != attributes.owner ||
        current->attributes.group != attributes.group) {
      if (retrying([&] {
            return ::fchown(fd, static_cast<uid_t>(attributes.owner),
                            static_cast<gid_t>(attributes.group));
          }) != 0) {
        return refusal_of(errno);
      }
    }
    if (retrying([&] {
          return ::fchmod(fd, static_cast<mode_t>(attributes.permissions & 07777));
        }) != 0) {
      return refusal_of(errno);
    }
    return Refusal::none;
  }

  Refusal rename_at(Handle from_folder, const std::string& from_name, Handle to_folder,
                    const std::string& to_name, Replace replace) override {
    const int from = static_cast<int>(from_folder);
    const int to = static_cast<int>(to_folder);
    if (replace == Replace::existing) {
      return retrying([&] { return ::renameat(from, from_name.c_str(), to, to_name.c_str()); }) == 0
                 ? Refusal::none
                 : refusal_of(errno);
    }
#if defined(NUDGIT_RENAMEAT2)
    if (retrying([&] {
          return ::renameat2(from, from_name.c_str(), to, to_name.c_str(), RENAME_NOREPLACE);
        }) == 0) {
      return Refusal::none;
    }
    if (errno != EINVAL && errno != ENOSYS) return refusal_of(errno);
#elif defined(NUDGIT_RENAMEX_NP)
    if (retrying([&] {
          return ::renameatx_np(from, from_name.c_str(), to, to_name.c_str(), RENAME_EXCL);
        }) == 0) {
      return Refusal::none;
    }
    if (errno != EINVAL && errno != ENOTSUP) return refusal_of(errno);
#endif
    // No atomic form here: look first, so that an existing file is not
    // replaced.
    if (status_at(to_folder, to_name)) return Refusal::exists;
    return retrying([&] { return ::renameat(from, from_name.c_str(), to, to_name.c_str()); }) == 0
               ? Refusal::none
               : refusal_of(errno);
  }

  Refusal exchange_at([[maybe_unused]] Handle first_folder,
                      [[maybe_unused]] const std::string& first_name, Handle second_folder,
                      const std::string& second_name) override {
    const std::optional<FileStatus> second = status_at(second_folder, second_name);
    if (!second) return name_refusal();
    if (is_read_only(*second)) return Refusal::access_denied;
#if defined(NUDGIT_RENAMEAT2)
    if (retrying([&] {
          return ::renameat2(static_cast<int>(first_folder), first_name.c_str(),
                             static_cast<int>(second_folder), second_name.c_str(), RENAME_EXCHANGE);
        }) == 0) {
      return Refusal::none;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return Refusal::unsupported;
    return refusal_of(errno);
#elif defined(NUDGIT_RENAMEX_NP)
    if (retrying([&] {
          return ::renameatx_np(static_cast<int>(first_folder), first_name.c_str(),
                                static_cast<int>(second_folder), second_name.c_str(), RENAME_SWAP);
        }) == 0) {
      return Refusal::none;
    }
    if (errno == EINVAL || errno == ENOTSUP) return Refusal::unsupported;
    return refusal_of(errno);
#else
    return Refusal::unsupported;
#endif
  }

  Refusal remove_at(Handle folder, const std::string& name) override {
    const std::optional<FileStatus> named = status_at(folder, name);
    if (!named) return name_refusal();
    if (is_read_only(*named)) return Refusal::access_denied;
    if (named->kind == EntryKind::directory) return Refusal::access_denied;
    return retrying([&] { return ::unlinkat(static_cast<int>(folder), name.c_str(), 0); }) == 0
               ? Refusal::none
               : refusal_of(errno);
  }

  Refusal sync_folder(Handle folder) override {
    if (flush(static_cast<int>(folder)) == 0 || errno == EINVAL) return Refusal::none;
    return refusal_of(errno);
  }

  bool may_change_folder(Handle folder) override {
    return retrying([&] {
             return ::faccessat(static_cast<int>(folder), ".", W_OK | X_OK, AT_EACCESS);
           }) == 0;
  }

  Opened lock_folder(Handle folder) override {
    // A handle of its own, so that releasing the lock leaves the folder
    // open. flock() locks go with the open file, which the two share.
    const int fd = ::fcntl(static_cast<int>(folder), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return {-1, refusal_of(errno)};
    return take_lock(fd);
  }

  std::vector<ConsoleStream> console_streams() override {
    std::vector<ConsoleStream> streams;
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      ConsoleStream console;
      if (const std::optional<FileStatus> looked = status(stream)) {
        console.disk_file = looked->kind == EntryKind::plain_file;
        if (console.disk_file) console.identity = looked->identity;
      }
      streams.push_back(console);
    }
    return streams;
  }

 private:
  // A name that a look at it found nothing under: missing, or a folder on
  // the way gone.
  static Refusal name_refusal() {
    const int code = errno;
    return code == 0 ? Refusal::not_found : refusal_of(code);
  }

  static bool is_read_only(const FileStatus& status) {
    return status.kind == EntryKind::plain_file && (status.attributes.permissions & 0222) == 0;
  }

  // The flush before the map is replaced waits for every byte still in
  // memory. Handing each MiB written to the disk at once lets it work while
  // the map is still read, so the flush has little left to wait for. A hint
  // only: a refusal changes nothing, and the flush still decides.
  void start_writeback([[maybe_unused]] Handle handle, [[maybe_unused]] std::size_t count) {
#ifdef NUDGIT_EARLY_WRITEBACK
    constexpr off_t step = off_t{1} << 20;
    Writeback& file = writeback_[handle];
    file.written += static_cast<off_t>(count);
    if (file.written - file.started < step) return;
    ::sync_file_range(handle, file.started, file.written - file.started, SYNC_FILE_RANGE_WRITE);
    file.started = file.written;
#endif
  }

  static int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
    while (true) {
      const int fd = ::open(path.c_str(), flags, mode);
      if (fd >= 0 || errno != EINTR) return fd;
    }
  }

  // On macOS fsync() leaves the data in the drive's cache; F_FULLFSYNC
  // reaches the medium where the file system supports it.
  static int flush(int fd) {
#if defined(__APPLE__) && defined(F_FULLFSYNC)
    if (retrying([&] { return ::fcntl(fd, F_FULLFSYNC); }) == 0) return 0;
#endif
    return retrying([&] { return ::fsync(fd); });
  }

  // Every run also holds a shared lock on one byte far beyond any map,
  // which other programs do not take: a refused flock() is another run's
  // where that byte is held, another program's otherwise. Where the system
  // has no such locks, or cannot tell, it is taken for another run's.
  static struct flock run_mark(short type) {
    struct flock mark {};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_start = off_t{1} << 40;
    mark.l_len = 1;
    return mark;
  }

  static void mark_as_run([[maybe_unused]] int fd) {
#if defined(F_OFD_SETLK)
    struct flock mark = run_mark(F_RDLCK);
    ::fcntl(fd, F_OFD_SETLK, &mark);
#endif
  }

  // A lock on the run's byte alone is a run's mark; another program's read
  // lock on the whole file covers that byte too, and is not.
  static bool marked_by_a_run([[maybe_unused]] int fd) {
#if defined(F_OFD_GETLK)
    struct flock mark = run_mark(F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &mark) != 0) return true;
    const struct flock run = run_mark(F_RDLCK);
    return mark.l_type != F_UNLCK && mark.l_start == run.l_start && mark.l_len == run.l_len;
#else
    return true;
#endif
  }

  static Opened take_lock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      const bool by_a_run = code != EWOULDBLOCK || marked_by_a_run(fd);
      ::close(fd);
      if (code == EWOULDBLOCK) return {-1, by_a_run ? Refusal::locked : Refusal::foreign_lock};
      if (code == ENOLCK || code == EOPNOTSUPP || code == ENOTSUP || code == EINVAL ||
          code == EBADF) {
        return {-1, Refusal::unsupported};
      }
      return {-1, refusal_of(code)};
    }
    mark_as_run(fd);
    return {fd, Refusal::none};
  }

  // A signal that is ignored, as in a run started in the background, stays
  // ignored.
  void install_ending_handlers() {
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_end;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
      ::sigaction(ending_signals[i], nullptr, &previous_actions_[i]);
      if (previous_actions_[i].sa_handler != SIG_IGN) {
        ::sigaction(ending_signals[i], &action, nullptr);
      }
    }
  }

  void remove_ending_handlers() {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
      ::sigaction(ending_signals[i], &previous_actions_[i], nullptr);
    }
  }

  // Per handle written to: how far it was written, and handed to the disk.
  struct Writeback {
    off_t written = 0;
    off_t started = 0;
  };
  std::map<Handle, Writeback> writeback_;

  struct sigaction previous_actions_[std::size(ending_signals)]{};
};

}  // namespace

Host& system_host() {
  static PosixHost host;
  return host;
}

}  // namespace nudgit::host
