// The host on Windows, through the Win32 file API.
//
// Paths reach this file as UTF-8 with "/" or "\" between components
// ("C:/work/maps/e1m1.map"); they are widened and given "\" separators.
// The working directory is reported with its drive ("C:\work"), so that
// names carry the real drive letters.
//
// How Win32 errors land in our refusal kinds (runtime/channels.cpp and
// runtime/replace.cpp turn the kinds into error numbers):
//
//   ERROR_FILE_NOT_FOUND                      not_found, or path_not_found when
//                                             the directory that should hold
//                                             the file is missing
//   ERROR_PATH_NOT_FOUND, ERROR_INVALID_DRIVE,
//   ERROR_INVALID_NAME, ERROR_BAD_PATHNAME,
//   ERROR_DIRECTORY, ERROR_FILENAME_EXCED_RANGE,
//   ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME     path_not_found
//   ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD,
//   ERROR_CANT_ACCESS_FILE, ERROR_CANT_RESOLVE_FILENAME
//                                             access_denied (also a read-only
//                                             file, a directory in the place of
//                                             a file, a link we refused)
//   ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION,
//   ERROR_DRIVE_LOCKED, ERROR_BUSY, ERROR_PIPE_BUSY,
//   ERROR_USER_MAPPED_FILE                    locked
//   ERROR_WRITE_PROTECT                       write_protected
//   ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS,
//   ERROR_DIR_NOT_EMPTY                       exists
//   ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL,
//   ERROR_DISK_QUOTA_EXCEEDED                 no_space
//   ERROR_FILE_TOO_LARGE                      too_large
//   ERROR_TOO_MANY_OPEN_FILES, ERROR_NO_MORE_SEARCH_HANDLES
//                                             no_handle
//   ERROR_NOT_SAME_DEVICE                     cross_device
//   ERROR_NOT_READY, ERROR_NO_MEDIA_IN_DRIVE, ERROR_UNRECOGNIZED_MEDIA,
//   ERROR_NOT_DOS_DISK, ERROR_WRONG_DISK, ERROR_WRITE_FAULT,
//   ERROR_READ_FAULT, ERROR_CRC, ERROR_SEEK, ERROR_SECTOR_NOT_FOUND,
//   ERROR_GEN_FAILURE, ERROR_IO_DEVICE, ERROR_DEV_NOT_EXIST,
//   ERROR_UNEXP_NET_ERR, ERROR_NETNAME_DELETED device_failure
//   anything else (ERROR_CANNOT_MAKE, a full directory, among them)
//                                             other
//
// Windows keeps what the rules were made for: drives with a current
// directory each, hidden, system and read-only attributes, sharing modes,
// and a distinct refusal for a rename across drives.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/host.h"

// Older MinGW-w64 headers lack it.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace nudgit::host {

namespace {

Refusal refusal_of(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return Refusal::none;
    case ERROR_FILE_NOT_FOUND:
      return Refusal::not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return Refusal::path_not_found;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return Refusal::access_denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DRIVE_LOCKED:
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY:
    case ERROR_USER_MAPPED_FILE:
      return Refusal::locked;
    case ERROR_WRITE_PROTECT:
      return Refusal::write_protected;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return Refusal::exists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
      return Refusal::no_space;
    case ERROR_FILE_TOO_LARGE:
      return Refusal::too_large;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_MORE_SEARCH_HANDLES:
      return Refusal::no_handle;
    case ERROR_NOT_SAME_DEVICE:
      return Refusal::cross_device;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_NOT_DOS_DISK:
    case ERROR_WRONG_DISK:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETNAME_DELETED:
      return Refusal::device_failure;
    default:
      return Refusal::other;
  }
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
  return text;
}

// A path as the file API takes it.
std::wstring system_path(const std::string& path) {
  std::wstring wide = widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::wstring parent_of(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return L".";
  // The root of a drive keeps its separator: "C:" alone is the drive's
  // current directory.
  if (slash == 2 && path[1] == L':') return path.substr(0, 3);
  if (slash == 0) return L"\\";
  return path.substr(0, slash);
}

bool is_directory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The last error as a refusal; a missing file is told from a missing
// directory on the way to it, as the error numbers do.
Refusal last_refusal(const std::wstring& path) {
  const DWORD code = ::GetLastError();
  if (code == ERROR_FILE_NOT_FOUND && !is_directory(parent_of(path))) {
    return Refusal::path_not_found;
  }
  return refusal_of(code);
}

HANDLE to_system(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

Handle from_system(HANDLE handle) {
  return reinterpret_cast<Handle>(handle);
}

// Hidden and system files are not plain files: the delete does not find
// them, as the old system's search did not.
EntryKind kind_of(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::directory;
  if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE)) {
    return EntryKind::other;
  }
  return EntryKind::plain_file;
}

// A handle for looking at a file or directory, not for its data: it asks for
// no access that a sharing mode could deny, and follows links.
HANDLE open_for_query(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<BY_HANDLE_FILE_INFORMATION> information(const std::wstring& path) {
  const HANDLE handle = open_for_query(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = ::GetFileInformationByHandle(handle, &info);
  ::CloseHandle(handle);
  if (!ok) return std::nullopt;
  return info;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The file's index on its volume as FileIdInfo tells it: its low 64 bits are
// the index that GetFileInformationByHandle gives.
std::optional<std::uint64_t> file_index_of(HANDLE handle) {
  FILE_ID_INFO id{};
  if (!::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) return std::nullopt;
  std::uint64_t index = 0;
  std::memcpy(&index, id.FileId.Identifier, sizeof index);
  return index;
}

// The permission bits this host reports: read-only is a file without write
// bits; Windows keeps no others.
constexpr std::uint32_t readable_bits = 0444;
constexpr std::uint32_t writable_bits = 0222;

std::uint32_t permissions_of(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_READONLY) ? readable_bits : readable_bits | writable_bits;
}

DWORD with_permissions(DWORD attributes, std::uint32_t permissions) {
  attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  if ((permissions & writable_bits) == 0) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  }
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

bool is_read_only(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

// A path as GetFinalPathNameByHandleW gives it, without the "\\?\" prefix
// that only the wide API takes, and with "UNC\" turned back into "\\".
std::optional<std::wstring> final_path_of(HANDLE handle) {
  const DWORD size = ::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0) return std::nullopt;
  std::wstring buffer(size, L'\0');
  const DWORD length =
      ::GetFinalPathNameByHandleW(handle, buffer.data(), size, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= size) return std::nullopt;
  buffer.resize(length);
  if (buffer.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + buffer.substr(8);
  if (buffer.starts_with(L"\\\\?\\")) return buffer.substr(4);
  return buffer;
}

// A path with "/" between components, as the tool spells host paths.
std::string slashed(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::int64_t nanoseconds(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime) *
         100;
}

FileStatus status_of(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  FileStatus status;
  status.identity = identity_of(info);
  const DWORD type = ::GetFileType(handle);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = EntryKind::directory;
  } else if (type == FILE_TYPE_DISK && (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT |
                                                                 FILE_ATTRIBUTE_DEVICE)) == 0) {
    status.kind = EntryKind::plain_file;
  }
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.modified = nanoseconds(info.ftLastWriteTime);
  status.links = info.nNumberOfLinks;
  status.attributes = {permissions_of(info.dwFileAttributes), 0, 0};
  status.volume = info.dwVolumeSerialNumber;
  return status;
}

class Win32Host final : public Host {
 public:
  Win32Host() {
    // A drive without its medium must fail the operation, not ask the user
    // to retry in a dialog box.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  }

  Refusal write_console(std::string_view bytes) override {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return Refusal::none;
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
      if (!::WriteFile(out, bytes.data(), size, &written, nullptr)) {
        const Refusal refusal = refusal_of(::GetLastError());
        return refusal == Refusal::none ? Refusal::other : refusal;
      }
      if (written == 0) return Refusal::no_space;
      bytes.remove_prefix(written);
    }
    return Refusal::none;
  }

  void write_error_line(std::string_view line) override {
    const HANDLE out = ::GetStdHandle(STD_ERROR_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    std::string bytes(line);
    bytes += "\r\n";
    std::string_view rest = bytes;
    while (!rest.empty()) {
      DWORD written = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 20));
      if (!::WriteFile(out, rest.data(), size, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
  }

  std::string path_for_people(std::string path) override {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }

  Habits habits() override { return Habits::windows; }

  // A console that no other process shares was made for this one (started
  // from Explorer, or a map dropped onto the program): it closes with it.
  bool console_of_its_own() override {
    DWORD processes[2] = {};
    return ::GetConsoleProcessList(processes, 2) == 1;
  }

  bool output_is_terminal() override { return is_console(::GetStdHandle(STD_OUTPUT_HANDLE)); }
  bool input_is_terminal() override { return is_console(::GetStdHandle(STD_INPUT_HANDLE)); }

  void wait_for_key() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (!::GetConsoleMode(in, &saved)) return;
    // Ctrl-C keeps its effect; the key is neither echoed nor waits for Enter.
    ::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    ::FlushConsoleInputBuffer(in);
    while (true) {
      INPUT_RECORD record{};
      DWORD count = 0;
      if (!::ReadConsoleInputW(in, &record, 1, &count)) break;
      if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
    ::SetConsoleMode(in, saved);
  }

  std::optional<std::string> working_directory() override {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return std::nullopt;
    std::wstring buffer(size, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(size, buffer.data());
    if (length == 0 || length >= size) return std::nullopt;
    buffer.resize(length);
    // Only a directory on a drive has a place in the tool's names; a
    // network folder ("\\server\share") has no drive letter.
    if (length < 2 || buffer[1] != L':') return std::nullopt;
    return narrow(buffer);
  }

  Listing list_folder(const std::string& path) override {
    Listing listing;
    std::vector<DirectoryEntry>& entries = listing.entries;
    std::wstring directory = system_path(path);
    if (!directory.empty() && directory.back() != L'\\') directory += L'\\';
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((directory + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      // No entry matches "*" only in an empty root folder.
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_NOT_FOUND) return listing;
      return {{}, refusal_of(code)};
    }
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      EntryKind kind = kind_of(found.dwFileAttributes);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link counts as what it leads to, as a path through it would.
        const std::optional<BY_HANDLE_FILE_INFORMATION> info = information(directory + name);
        kind = info ? kind_of(info->dwFileAttributes) : EntryKind::other;
      }
      entries.push_back({narrow(name), kind, narrow(found.cAlternateFileName)});
    } while (::FindNextFileW(search, &found));
    if (const DWORD code = ::GetLastError(); code != ERROR_NO_MORE_FILES) {
      listing = {{}, code == ERROR_SUCCESS ? Refusal::other : refusal_of(code)};
    }
    ::FindClose(search);
    return listing;
  }

  std::optional<FileIdentity> identity(const std::string& path) override {
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = information(system_path(path));
    if (!info) return std::nullopt;
    return identity_of(*info);
  }

  std::optional<EntryKind> entry_kind(const std::string& path) override {
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = information(system_path(path));
    if (!info) return std::nullopt;
    return kind_of(info->dwFileAttributes);
  }

  Opened open_read(const std::string& path) override {
    const std::wstring wide = system_path(path);
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {-1, last_refusal(wide)};
    return {from_system(handle), Refusal::none};
  }

  Transfer read(Handle handle, std::span<char> buffer) override {
    DWORD count = 0;
    if (::ReadFile(to_system(handle), buffer.data(), static_cast<DWORD>(buffer.size()), &count,
                   nullptr)) {
      return {count, Refusal::none};
    }
    const DWORD code = ::GetLastError();
    // The writing end of a pipe has gone: that is its end.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {0, Refusal::none};
    return {0, refusal_of(code)};
  }

  Transfer write(Handle handle, std::span<const char> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD written = 0;
      if (!::WriteFile(to_system(handle), bytes.data() + done,
                       static_cast<DWORD>(bytes.size() - done), &written, nullptr)) {
        return {done + written, refusal_of(::GetLastError())};
      }
      if (written == 0) return {done, Refusal::no_space};
      done += written;
    }
    return {done, Refusal::none};
  }

  Refusal rewind(Handle handle) override {
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(to_system(handle), start, nullptr, FILE_BEGIN)
               ? Refusal::none
               : refusal_of(::GetLastError());
  }

  // The map's access list (its DACL, protected from the folder's or not)
  // goes to the work file, instead of the one it took from the folder.
  // Where the system keeps none to read, there is nothing to carry over.
  Refusal copy_extended(Handle from, Handle to) override {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = ::GetSecurityInfo(to_system(from), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &list, nullptr, &descriptor);
    if (read == ERROR_NOT_SUPPORTED || read == ERROR_CALL_NOT_IMPLEMENTED) return Refusal::none;
    if (read != ERROR_SUCCESS) return refusal_of(read);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION kind =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD written =
        ::SetSecurityInfo(to_system(to), SE_FILE_OBJECT, kind, nullptr, nullptr, list, nullptr);
    ::LocalFree(descriptor);
    if (written == ERROR_NOT_SUPPORTED || written == ERROR_CALL_NOT_IMPLEMENTED) {
      return Refusal::none;
    }
    return written == ERROR_SUCCESS ? Refusal::none : refusal_of(written);
  }

  Refusal cut(Handle handle, std::uint64_t size) override {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(to_system(handle), at, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(to_system(handle))) {
      return refusal_of(::GetLastError());
    }
    return Refusal::none;
  }

  Refusal sync(Handle handle) override {
    return ::FlushFileBuffers(to_system(handle)) ? Refusal::none : refusal_of(::GetLastError());
  }

  Refusal close(Handle handle) override {
    {
      const std::lock_guard<std::mutex> guard(folders_mutex_);
      folders_.erase(handle);
    }
    return ::CloseHandle(to_system(handle)) ? Refusal::none : refusal_of(::GetLastError());
  }

  Opened lock_file(Handle handle) override {
    HANDLE duplicate = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, to_system(handle), process, &duplicate, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
      return {-1, refusal_of(::GetLastError())};
    }
    // A byte range far past the end of any map, so that reading the map is
    // not blocked; the lock goes with the file, not with its name.
    OVERLAPPED at{};
    at.Offset = 0;
    at.OffsetHigh = 0x7fff0000;
    if (!::LockFileEx(duplicate, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at)) {
      const DWORD code = ::GetLastError();
      ::CloseHandle(duplicate);
      if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return {-1, Refusal::locked};
      return {-1, Refusal::unsupported};
    }
    return {from_system(duplicate), Refusal::none};
  }

  void release_lock(Handle handle) override {
    // A mutex is released by its owner; a file lock goes with its handle.
    ::ReleaseMutex(to_system(handle));
    ::CloseHandle(to_system(handle));
  }

  static Refusal exchange(const std::wstring& first, const std::wstring& second) {
    if (is_read_only(second)) return Refusal::access_denied;
    // ReplaceFileW puts the first file in the second's place in one step and
    // keeps the second's attributes and access list on it; the second goes
    // to a backup name beside the first, which then takes the first's name.
    const std::optional<std::wstring> backup = free_name_beside(first);
    if (!backup) return Refusal::other;
    if (!::ReplaceFileW(second.c_str(), first.c_str(), backup->c_str(),
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        // The second file already went to the backup name: it goes back.
        ::MoveFileExW(backup->c_str(), second.c_str(), 0);
      }
      if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 ||
          code == ERROR_UNABLE_TO_REMOVE_REPLACED) {
        return Refusal::access_denied;
      }
      return rename_refusal(first, second);
    }
    // Within one folder, where the first name has just been freed. Should it
    // fail, the replaced file stays under the backup name: the map is in
    // place either way.
    ::MoveFileExW(backup->c_str(), first.c_str(), 0);
    return Refusal::none;
  }

  std::optional<FinalPath> final_path(const std::string& path) override {
    const HANDLE handle = open_for_query(system_path(path));
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<std::wstring> found = final_path_of(handle);
    ::CloseHandle(handle);
    if (!found) return std::nullopt;
    // Spelled as the tool spells host paths, with "/" between components.
    FinalPath result{slashed(narrow(*found)), slashed(narrow(parent_of(*found))), {}};
    result.name = narrow(found->substr(found->find_last_of(L'\\') + 1));
    return result;
  }

  Opened open_folder(const std::string& path) override {
    const std::wstring wide = system_path(path);
    // Shared for reading and writing, not for deleting: while the run holds
    // it, the folder can be neither moved nor removed.
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const Refusal refusal = last_refusal(wide);
      return {-1, refusal == Refusal::not_found ? Refusal::path_not_found : refusal};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const std::optional<std::wstring> where = final_path_of(handle);
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || !where) {
      ::CloseHandle(handle);
      return {-1, Refusal::path_not_found};
    }
    const std::lock_guard<std::mutex> guard(folders_mutex_);
    folders_[from_system(handle)] = *where;
    return {from_system(handle), Refusal::none};
  }

  std::optional<FileStatus> status(Handle handle) override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(to_system(handle), &info)) return std::nullopt;
    return status_of(to_system(handle), info);
  }

  Looked look_at(Handle folder, const std::string& name) override {
    const std::optional<std::wstring> path = path_in(folder, name);
    if (!path) return {std::nullopt, Refusal::not_found};
    // A link as itself.
    const HANDLE handle = ::CreateFileW(
        path->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {std::nullopt, last_refusal(*path)};
    BY_HANDLE_FILE_INFORMATION info{};
    Looked found{std::nullopt, Refusal::none};
    if (::GetFileInformationByHandle(handle, &info)) {
      found.status = status_of(handle, info);
    } else {
      found.refusal = refusal_of(::GetLastError());
      if (found.refusal == Refusal::none) found.refusal = Refusal::other;
    }
    ::CloseHandle(handle);
    return found;
  }

  Opened open_read_at(Handle folder, const std::string& name) override {
    const std::optional<std::wstring> path = path_in(folder, name);
    if (!path) return {-1, Refusal::not_found};
    const HANDLE handle = ::CreateFileW(path->c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {-1, last_refusal(*path)};
    const std::optional<FileStatus> opened = status(from_system(handle));
    if (!opened || opened->kind != EntryKind::plain_file) {
      ::CloseHandle(handle);
      return {-1, Refusal::access_denied};
    }
    return {from_system(handle), Refusal::none};
  }

  Created create_private(Handle folder, const std::string& stem) override {
    const std::optional<std::wstring> place = path_in(folder, stem);
    if (!place) return {-1, {}, Refusal::path_not_found};
    // Shared with no one, but for its own rename; the access list is the
    // folder's, as for every file made in it.
    // Named as on the other systems, so that what a killed run leaves is
    // told by one name everywhere.
    const std::string base = "." + stem + "." + std::to_string(::GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
      const std::optional<std::wstring> path = path_in(folder, name);
      const HANDLE handle =
          ::CreateFileW(path->c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | WRITE_DAC,
                        FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE)
        return {from_system(handle), std::move(name), Refusal::none};
      const Refusal refusal = last_refusal(*path);
      if (refusal != Refusal::exists) return {-1, {}, refusal};
    }
    return {-1, {}, Refusal::exists};
  }

  Refusal may_replace_at(Handle folder, const std::string& name) override {
    const std::optional<std::wstring> path = path_in(folder, name);
    if (!path) return Refusal::not_found;
    const std::optional<FileStatus> named = status_at(folder, name);
    if (!named) return last_refusal(*path);
    if (named->kind != EntryKind::plain_file || named->links > 1 ||
        (named->attributes.permissions & writable_bits) == 0) {
      return Refusal::access_denied;
    }
    // Opened for writing, shared for reading only: another program that
    // holds it without sharing it for writing is met here, before anything
    // is made.
    const HANDLE handle = ::CreateFileW(path->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_refusal(*path);
    ::CloseHandle(handle);
    return Refusal::none;
  }

  Refusal give_attributes(Handle handle, const FileAttributes& attributes) override {
    // Owners and access lists are the folder's to give; only read-only is
    // carried over.
    FILE_BASIC_INFO basic{};
    const HANDLE system = to_system(handle);
    if (!::GetFileInformationByHandleEx(system, FileBasicInfo, &basic, sizeof basic)) {
      return refusal_of(::GetLastError());
    }
    basic.FileAttributes = with_permissions(basic.FileAttributes, attributes.permissions);
    if (!::SetFileInformationByHandle(system, FileBasicInfo, &basic, sizeof basic)) {
      return refusal_of(::GetLastError());
    }
    return Refusal::none;
  }

  Refusal rename_at(Handle from_folder, const std::string& from_name, Handle to_folder,
                    const std::string& to_name, Replace replace) override {
    const std::optional<std::wstring> from = path_in(from_folder, from_name);
    const std::optional<std::wstring> to = path_in(to_folder, to_name);
    if (!from || !to) return Refusal::not_found;
    // Without MOVEFILE_COPY_ALLOWED another drive is refused.
    const DWORD flags = replace == Replace::existing ? MOVEFILE_REPLACE_EXISTING : 0;
    if (::MoveFileExW(from->c_str(), to->c_str(), flags)) return Refusal::none;
    return rename_refusal(*from, *to);
  }

  Refusal exchange_at(Handle first_folder, const std::string& first_name, Handle second_folder,
                      const std::string& second_name) override {
    const std::optional<std::wstring> first = path_in(first_folder, first_name);
    const std::optional<std::wstring> second = path_in(second_folder, second_name);
    if (!first || !second) return Refusal::not_found;
    return exchange(*first, *second);
  }

  Refusal remove_at(Handle folder, const std::string& name) override {
    const std::optional<std::wstring> path = path_in(folder, name);
    if (!path) return Refusal::not_found;
    if (is_read_only(*path)) return Refusal::access_denied;
    return ::DeleteFileW(path->c_str()) ? Refusal::none : last_refusal(*path);
  }

  Refusal sync_folder(Handle) override {
    // Windows flushes directory entries with the file system's own log; a
    // folder cannot be flushed through the file API.
    return Refusal::none;
  }

  bool may_change_folder(Handle folder) override {
    const std::optional<FileStatus> found = status(folder);
    return found && found->kind == EntryKind::directory;
  }

  Opened lock_folder(Handle folder) override {
    // A folder cannot be locked without keeping other programs from
    // listing it; a mutex named after the folder's identity is seen by
    // every run on this machine instead.
    const std::optional<FileStatus> found = status(folder);
    if (!found) return {-1, Refusal::unsupported};
    return take_named_lock(L"nudgit-folder-" + std::to_wstring(found->identity.device) + L"-" +
                           std::to_wstring(found->identity.inode));
  }

  std::vector<ConsoleStream> console_streams() override {
    std::vector<ConsoleStream> streams;
    for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      const HANDLE handle = ::GetStdHandle(stream);
      ConsoleStream console;
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
          ::GetFileType(handle) == FILE_TYPE_DISK) {
        console.disk_file = true;
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(handle, &info)) {
          console.identity = identity_of(info);
        } else {
          // Wine fails this, and the final path, for a file a Unix shell
          // redirected to (`> log.txt`): it knows no name for it, and so no
          // volume. The file's own index it still tells, with volume 0.
          console.file_index = file_index_of(handle);
        }
        if (const std::optional<std::wstring> where = final_path_of(handle)) {
          console.final_path = slashed(narrow(*where));
        }
      }
      streams.push_back(console);
    }
    return streams;
  }

 private:
  // The path of a name in an open folder: the folder cannot move while it
  // is open, so its path stays the one it had when it was opened.
  std::optional<std::wstring> path_in(Handle folder, const std::string& name) {
    if (name.empty() || name.find_first_of("/\\") != std::string::npos) return std::nullopt;
    const std::lock_guard<std::mutex> guard(folders_mutex_);
    const auto found = folders_.find(folder);
    if (found == folders_.end()) return std::nullopt;
    return found->second + (found->second.ends_with(L'\\') ? L"" : L"\\") + widen(name);
  }

  static Opened take_named_lock(const std::wstring& name) {
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    if (mutex == nullptr) return {-1, Refusal::unsupported};
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    // An abandoned mutex was held by a run that ended without releasing it.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      return {from_system(mutex), Refusal::none};
    }
    ::CloseHandle(mutex);
    return {-1, waited == WAIT_TIMEOUT ? Refusal::locked : Refusal::unsupported};
  }

  // A name in the folder of `path` that no file has.
  static std::optional<std::wstring> free_name_beside(const std::wstring& path) {
    const std::wstring folder = parent_of(path);
    const std::wstring prefix = folder + (folder.ends_with(L'\\') ? L"" : L"\\") + L"nudgit-" +
                                std::to_wstring(::GetCurrentProcessId()) + L"-";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring candidate = prefix + std::to_wstring(attempt) + L".old";
      if (::GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES &&
          ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        return candidate;
      }
    }
    return std::nullopt;
  }

  // A missing old file and a missing directory of the new name are told
  // apart, as the error numbers do.
  static Refusal rename_refusal(const std::wstring& from, const std::wstring& to) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      if (!is_directory(parent_of(to)) || !is_directory(parent_of(from))) {
        return Refusal::path_not_found;
      }
      return Refusal::not_found;
    }
    return refusal_of(code);
  }

  std::mutex folders_mutex_;
  // The folders open, and their paths.
  std::map<Handle, std::wstring> folders_;
};

}  // namespace

Host& system_host() {
  static Win32Host host;
  return host;
}

}  // namespace nudgit::host
