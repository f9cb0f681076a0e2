// The host on Linux and other POSIX systems.
//
// How system errors land in our refusal kinds (runtime/files.cpp turns the
// kinds into error numbers):
//
//   ENOENT                      not_found, or path_not_found when the directory
//                               that should hold the file is missing
//   ENOTDIR, ENAMETOOLONG       path_not_found
//   EACCES, EPERM, EISDIR, ELOOP access_denied (ELOOP: a link we refused to follow)
//   EBUSY, ETXTBSY, EAGAIN      locked
//   EROFS                       write_protected
//   EEXIST, ENOTEMPTY           exists
//   ENOSPC, EDQUOT, EFBIG       no_space
//   EMFILE, ENFILE              no_handle
//   EXDEV                       cross_device
//   EIO, ENXIO, ENODEV          device_failure
//   EINVAL, ENOSYS, ENOTSUP     unsupported (only for exchange_files, where
//                               they mean the file system cannot swap)
//   anything else               other
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>

#include "host/host.h"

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
    case EFBIG:
      return Refusal::no_space;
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

bool has_no_write_permission(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::plain_file;
  if (S_ISDIR(mode)) return EntryKind::directory;
  return EntryKind::other;
}

class PosixHost final : public Host {
 public:
  PosixHost() {
    // A file-size limit must show as a full disk, and a reader that has
    // gone away must not end the run: either would kill the process halfway
    // through replacing the map.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
  }

  void write_console(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  bool output_is_terminal() override { return ::isatty(STDOUT_FILENO) == 1; }
  bool input_is_terminal() override { return ::isatty(STDIN_FILENO) == 1; }

  void wait_for_key() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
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
  }

  std::optional<std::string> working_directory() override {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) return std::nullopt;
      buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
  }

  std::vector<DirectoryEntry> list_directory(const std::string& path) override {
    std::vector<DirectoryEntry> entries;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return entries;
    while (const dirent* entry = ::readdir(dir)) {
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
    return entries;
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

  std::vector<FileIdentity> console_identities() override {
    std::vector<FileIdentity> identities;
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      struct stat st {};
      if (::fstat(stream, &st) == 0 && S_ISREG(st.st_mode)) {
        identities.push_back(
            {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
      }
    }
    return identities;
  }

  std::optional<std::uint64_t> volume(const std::string& path) override {
#ifdef STATX_MNT_ID
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &sx) != 0) return std::nullopt;
    if (sx.stx_mask & STATX_MNT_ID) return sx.stx_mnt_id;
#endif
    // Without mount ids, the device: a bind mount then passes for the same.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
  }

  bool may_change_directory(const std::string& path) override {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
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

  Opened open_write(const std::string& path) override {
    // Not blocking keeps a pipe without a reader from stopping the run; a
    // pipe, like anything else but a file or a device, is then refused.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      return {-1, Refusal::access_denied};
    }
    const int fd = open_retrying(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {-1, last_refusal(path)};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)) ||
        has_no_write_permission(st) || ::fcntl(fd, F_SETFL, 0) != 0) {
      ::close(fd);
      return {-1, Refusal::access_denied};
    }
    return {fd, Refusal::none};
  }

  Refusal create_file(const std::string& path) override {
    const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return last_refusal(path);
    return ::close(fd) == 0 ? Refusal::none : refusal_of(errno);
  }

  bool is_character_device(Handle handle) override {
    struct stat st {};
    return ::fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
  }

  Refusal set_raw(Handle handle) override {
    // Only a terminal has a mode to switch; other devices pass bytes as
    // they are already.
    if (::isatty(handle) != 1) return Refusal::none;
    termios saved{};
    if (::tcgetattr(handle, &saved) != 0) return refusal_of(errno);
    termios raw = saved;
    ::cfmakeraw(&raw);
    if (::tcsetattr(handle, TCSANOW, &raw) != 0) return refusal_of(errno);
    terminal_modes_[handle] = saved;
    return Refusal::none;
  }

  FileIdentity handle_identity(Handle handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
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
    return {done, Refusal::none};
  }

  Refusal truncate(Handle handle) override {
    return ::ftruncate(handle, 0) == 0 ? Refusal::none : refusal_of(errno);
  }

  Refusal sync(Handle handle) override {
    return ::fsync(handle) == 0 ? Refusal::none : refusal_of(errno);
  }

  Refusal close(Handle handle) override {
    if (const auto saved = terminal_modes_.find(handle); saved != terminal_modes_.end()) {
      ::tcsetattr(handle, TCSANOW, &saved->second);
      terminal_modes_.erase(saved);
    }
    // After EINTR the descriptor is gone on Linux; retrying could close
    // another one.
    if (::close(handle) != 0 && errno != EINTR) return refusal_of(errno);
    return Refusal::none;
  }

  Refusal remove_file(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && has_no_write_permission(st)) {
      return Refusal::access_denied;
    }
    return ::unlink(path.c_str()) == 0 ? Refusal::none : last_refusal(path);
  }

  Refusal rename_file(const std::string& old_path, const std::string& new_path) override {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) ==
        0) {
      return Refusal::none;
    }
    if (errno != EINVAL && errno != ENOSYS) return rename_refusal(old_path, new_path);
#endif
    // No atomic form here: look first, so that an existing file is not
    // replaced.
    struct stat st {};
    if (::lstat(new_path.c_str(), &st) == 0) return Refusal::exists;
    if (::rename(old_path.c_str(), new_path.c_str()) == 0) return Refusal::none;
    return rename_refusal(old_path, new_path);
  }

  Refusal exchange_files(const std::string& first_path, const std::string& second_path) override {
    struct stat st {};
    if (::stat(second_path.c_str(), &st) == 0 && has_no_write_permission(st)) {
      return Refusal::access_denied;
    }
#ifdef RENAME_EXCHANGE
    if (::renameat2(AT_FDCWD, first_path.c_str(), AT_FDCWD, second_path.c_str(),
                    RENAME_EXCHANGE) == 0) {
      return Refusal::none;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return Refusal::unsupported;
    return rename_refusal(first_path, second_path);
#else
    return Refusal::unsupported;
#endif
  }

 private:
  static int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
    while (true) {
      const int fd = ::open(path.c_str(), flags, mode);
      if (fd >= 0 || errno != EINTR) return fd;
    }
  }

  // A missing old file and a missing directory of the new name are told
  // apart, as the error numbers do.
  static Refusal rename_refusal(const std::string& old_path, const std::string& new_path) {
    const int code = errno;
    if (code == ENOENT) {
      if (!is_directory(parent_of(new_path)) || !is_directory(parent_of(old_path))) {
        return Refusal::path_not_found;
      }
      return Refusal::not_found;
    }
    return refusal_of(code);
  }

  std::map<Handle, termios> terminal_modes_;
};

}  // namespace

Host& system_host() {
  static PosixHost host;
  return host;
}

}  // namespace nudgit::host
