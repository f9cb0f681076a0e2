// The Windows host on the real system: what Win32 says, in our kinds.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "host/host.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wine.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using host::EntryKind;
using host::Refusal;
using test::ScratchDir;

// The helpers and tests below all go through this accessor, so a handle opened by one call can be
// handed to the next.
host::Host& system() {
  return host::system_host();
}

// The host's own spelling of a path: UTF-8, "/" between components.
std::string host_path(const fs::path& path) {
  return path.generic_string();
}

// A swap of two files through their folders, opened for it.
Refusal exchange(const fs::path& first, const fs::path& second) {
  // When both files lie in one folder, as in the read-only test, that folder is opened twice and
  // the exchange gets two separate handles to it.
  const host::Opened first_folder = system().open_folder(host_path(first.parent_path()));
  const host::Opened second_folder = system().open_folder(host_path(second.parent_path()));
  // The folder handles say where, so only the last component of each path is passed as a name.
  const Refusal swapped = system().exchange_at(first_folder.handle, first.filename().string(),
                                               second_folder.handle, second.filename().string());
  // The result is kept until both handles are closed, whatever it was. A folder left open could
  // not be moved or removed afterwards.
  system().close(first_folder.handle);
  system().close(second_folder.handle);
  return swapped;
}

// A file renamed into another folder or the same, through the two folders,
// never over another file.
Refusal rename_entry(const fs::path& from, const fs::path& to) {
  const host::Opened from_folder = system().open_folder(host_path(from.parent_path()));
  const host::Opened to_folder = system().open_folder(host_path(to.parent_path()));
  // A folder that is not there is as the rename would find it.
  if (to_folder.refusal != Refusal::none) {
    // This early return skips the closing calls below, so the source folder is closed here. The
    // target folder was refused and leaves nothing to close.
    system().close(from_folder.handle);
    return to_folder.refusal;
  }
  // With Replace::never an existing target is reported as a refusal and keeps its content.
  const Refusal renamed =
      system().rename_at(from_folder.handle, from.filename().string(), to_folder.handle,
                         to.filename().string(), host::Replace::never);
  system().close(from_folder.handle);
  system().close(to_folder.handle);
  return renamed;
}

// May the entry be replaced by a new file, as the work file's place is
// asked before the work file is made.
Refusal may_replace(const fs::path& path) {
  const host::Opened folder = system().open_folder(host_path(path.parent_path()));
  const Refusal may = system().may_replace_at(folder.handle, path.filename().string());
  system().close(folder.handle);
  return may;
}

// The bits the host reports for the entry.
std::uint32_t permissions_at(const fs::path& path) {
  const host::Opened folder = system().open_folder(host_path(path.parent_path()));
  const std::optional<host::FileStatus> status =
      system().status_at(folder.handle, path.filename().string());
  system().close(folder.handle);
  // An entry without a status counts as having every bit set. A check that the write bits are
  // clear then fails instead of passing by accident: 0777 & 0222 is 0222, not 0.
  return status ? status->attributes.permissions : 0777;
}

// Works through the parent folder as the other helpers do, and closes it before the caller looks
// at the disk again.
Refusal remove_entry(const fs::path& path) {
  const host::Opened folder = system().open_folder(host_path(path.parent_path()));
  const Refusal removed = system().remove_at(folder.handle, path.filename().string());
  system().close(folder.handle);
  return removed;
}

// The folder lock, through a handle of the folder opened for it.
host::Opened lock_folder_at(const fs::path& path) {
  const host::Opened folder = system().open_folder(host_path(path));
  // A folder that cannot be opened is answered in the same form as a lock that is refused, so
  // callers check one refusal field for both.
  if (folder.refusal != Refusal::none) return folder;
  const host::Opened lock = system().lock_folder(folder.handle);
  // The lock does not depend on this folder handle, which is closed before the lock is returned.
  // The caller ends the lock with release_lock, not with close.
  system().close(folder.handle);
  return lock;
}

// Sets the whole attribute word, so FILE_ATTRIBUTE_NORMAL clears whatever an earlier call set.
// ASSERT_TRUE needs a function returning void, and its failure leaves only this helper: the
// calling test is marked failed but runs on.
void set_attribute(const fs::path& path, DWORD attribute) {
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), attribute));
}

TEST(HostWin32, ReportsTheWorkingDirectoryWithItsDrive) {
  const std::optional<std::string> cwd = system().working_directory();
  ASSERT_TRUE(cwd);
  // The shortest path with a drive is three characters, such as "C:/". Asserting the length first
  // also keeps the index below within the string.
  ASSERT_GE(cwd->size(), 3u);
  EXPECT_EQ((*cwd)[1], ':');
  // Compared as paths, not as strings, so "/" against a backslash between components makes no
  // difference.
  EXPECT_EQ(fs::path(*cwd), fs::current_path());
}

// A hidden or system file is still listed, but as EntryKind::other, while a read-only one stays a
// plain file. The listing and the single-entry query must agree on each row.
TEST(HostWin32, HidesHiddenAndSystemFilesFromTheDelete) {
  const ScratchDir dir;
  const struct {
    const char* name;
    DWORD attribute;
    EntryKind kind;
  } rows[] = {
      {"plain.map", FILE_ATTRIBUTE_NORMAL, EntryKind::plain_file},
      {"readonly.map", FILE_ATTRIBUTE_READONLY, EntryKind::plain_file},
      {"hidden.map", FILE_ATTRIBUTE_HIDDEN, EntryKind::other},
      {"system.map", FILE_ATTRIBUTE_SYSTEM, EntryKind::other},
  };
  // All the files get their attributes before the directory is listed, so one listing serves every
  // row.
  for (const auto& row : rows) {
    test::write_file(dir / row.name, "x");
    set_attribute(dir / row.name, row.attribute);
  }
  fs::create_directory(dir / "folder");
  const auto entries = system().list_directory(host_path(dir.path()));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& entry) { return entry.name == row.name; });
    // Fatal, because the next line dereferences the iterator.
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(found->kind, row.kind);
    EXPECT_EQ(system().entry_kind(host_path(dir / row.name)), row.kind);
    // Cleared again because Windows can refuse to delete a file that is still read-only.
    set_attribute(dir / row.name, FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(system().entry_kind(host_path(dir / "folder")), EntryKind::directory);
}

TEST(HostWin32, HonoursTheReadOnlyAttribute) {
  // Checked by the host itself: Wine, run as root, would let a write-only
  // open of such a file through.
  const ScratchDir dir;
  test::write_file(dir / "map.map", "old");
  test::write_file(dir / "new.map", "new");
  set_attribute(dir / "map.map", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(may_replace(dir / "map.map"), Refusal::access_denied);
  EXPECT_EQ(remove_entry(dir / "map.map"), Refusal::access_denied);
  // The read-only file is the second of the pair, the one to be replaced. The contents read at the
  // end show that a refused exchange leaves both files as they were.
  EXPECT_EQ(exchange(dir / "new.map", dir / "map.map"), Refusal::access_denied);
  // 0222 covers the write bits of owner, group and others. The read-only attribute has to show as
  // none of them set.
  EXPECT_EQ(permissions_at(dir / "map.map") & 0222, 0u);
  set_attribute(dir / "map.map", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(test::read_file(dir / "map.map"), "old");
  EXPECT_EQ(test::read_file(dir / "new.map"), "new");
}

TEST(HostWin32, WindowsItselfRefusesToWriteAReadOnlyFile) {
  if (test::under_wine()) {
    GTEST_SKIP() << "Wine run as root opens a read-only file for writing";
  }
  const ScratchDir dir;
  test::write_file(dir / "map.map", "old");
  set_attribute(dir / "map.map", FILE_ATTRIBUTE_READONLY);
  const HANDLE handle = ::CreateFileW((dir / "map.map").c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  // Taken straight after the open, since the calls that follow may overwrite the thread's last
  // error.
  const DWORD code = ::GetLastError();
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  // The attribute is cleared before the results are judged, so the file can be deleted whichever
  // way the open went.
  set_attribute(dir / "map.map", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(HostWin32, TellsASharingViolationAsLocked) {
  const ScratchDir dir;
  test::write_file(dir / "map.map", "old");
  const std::string map = host_path(dir / "map.map");
  // An editor that holds it for writing, sharing it for reading only.
  const HANDLE writing = ::CreateFileW((dir / "map.map").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writing, INVALID_HANDLE_VALUE);
  // The work file may not replace it; a viewer, or the run, may still read it.
  EXPECT_EQ(may_replace(dir / "map.map"), Refusal::locked);
  // Windows checks sharing both ways: the editor's handle must allow reading, and this open must
  // itself allow the editor's write access. A host that opened for reading without sharing writes
  // would be refused here.
  const host::Opened reading = system().open_read(map);
  EXPECT_EQ(reading.refusal, Refusal::none);
  if (reading.refusal == Refusal::none) system().close(reading.handle);
  ::CloseHandle(writing);
}

TEST(HostWin32, HoldsAnOpenFolderInPlaceAndWorksInIt) {
  // A folder the run holds cannot be moved or removed under it; the work
  // file is made in it, shared with no one, and takes out.map's place.
  const ScratchDir dir;
  fs::create_directory(dir / "A");
  test::write_file(dir / "A" / "out.map", "old");
  const host::Opened folder = system().open_folder(host_path(dir / "A"));
  ASSERT_EQ(folder.refusal, Refusal::none);
  // The same move succeeds at the end of the test, once the folder handle is closed, which shows
  // that the open handle is what stops it here.
  EXPECT_FALSE(::MoveFileExW((dir / "A").c_str(), (dir / "A2").c_str(), 0));
  EXPECT_TRUE(fs::exists(dir / "A" / "out.map"));

  // The host is given the name to be replaced and picks the work file's own name, which comes back
  // in created.name.
  const host::Created created = system().create_private(folder.handle, "out.map");
  ASSERT_EQ(created.refusal, Refusal::none);
  EXPECT_TRUE(fs::exists(dir / "A" / created.name));
  // This open shares everything, so its failure comes from the work file's handle, which shares
  // nothing.
  EXPECT_EQ(::CreateFileW((dir / "A" / created.name).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(system().may_replace_at(folder.handle, "out.map"), Refusal::none);
  // The rename happens while the work file is still open and empty. A handle stays with its file
  // and not with the name, so the write after it lands in what is now out.map.
  EXPECT_EQ(system().rename_at(folder.handle, created.name, folder.handle, "out.map",
                               host::Replace::existing),
            Refusal::none);
  EXPECT_EQ(system().write(created.handle, std::string_view("new")).count, 3u);
  // Must come before the read below, because this handle shares the file with nobody.
  system().close(created.handle);
  EXPECT_EQ(test::read_file(dir / "A" / "out.map"), "new");
  const std::optional<host::FileStatus> looked = system().status_at(folder.handle, "out.map");
  ASSERT_TRUE(looked.has_value());
  EXPECT_EQ(looked->kind, EntryKind::plain_file);
  EXPECT_EQ(looked->size, 3u);
  system().close(folder.handle);
  EXPECT_TRUE(::MoveFileExW((dir / "A").c_str(), (dir / "A2").c_str(), 0));
}

TEST(HostWin32, FollowsAPathToItsFinalFolderAndName) {
  const ScratchDir dir;
  fs::create_directory(dir / "maps");
  test::write_file(dir / "maps" / "e1m1.map", "map");
  const std::optional<host::FinalPath> found =
      system().final_path(host_path(dir / "maps" / "e1m1.map"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, "e1m1.map");
  // The scratch path may itself run through a link, so the expected folder is resolved too before
  // the two are compared.
  EXPECT_EQ(fs::path(found->folder), fs::canonical(dir / "maps"));
  // A file that does not exist gives an empty result, not a path made up from its text.
  EXPECT_FALSE(system().final_path(host_path(dir / "gone.map")).has_value());
}

TEST(HostWin32, RenamesWithoutReplacing) {
  const ScratchDir dir;
  test::write_file(dir / "a.map", "a");
  test::write_file(dir / "b.map", "b");
  fs::create_directory(dir / "sub");
  // The order of the rows matters: the first three are refused and leave a.map in place, and the
  // last one moves it away. The missing folder is refused when rename_entry opens the target
  // folder, before any rename is tried.
  const struct {
    const char* note;
    const char* from;
    const char* to;
    Refusal refusal;
  } rows[] = {
      {"onto an existing file", "a.map", "b.map", Refusal::exists},
      {"a missing file", "none.map", "c.map", Refusal::not_found},
      {"into a missing folder", "a.map", "nosuch/a.map", Refusal::path_not_found},
      {"into another folder of the drive", "a.map", "sub/a.map", Refusal::none},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(rename_entry(dir / row.from, dir / row.to), row.refusal);
  }
  EXPECT_EQ(test::read_file(dir / "b.map"), "b");
  EXPECT_EQ(test::read_file(dir / "sub" / "a.map"), "a");
}

TEST(HostWin32, ExchangesTwoFilesKeepingTheSecondsAttributes) {
  const ScratchDir dir;
  fs::create_directory(dir / "maps");
  test::write_file(dir / "out.map", "fixed");
  test::write_file(dir / "maps" / "e1m1.map", "old");
  set_attribute(dir / "maps" / "e1m1.map", FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(exchange(dir / "out.map", dir / "maps" / "e1m1.map"), Refusal::none);
  EXPECT_EQ(test::read_file(dir / "maps" / "e1m1.map"), "fixed");
  EXPECT_EQ(test::read_file(dir / "out.map"), "old");
  EXPECT_NE(::GetFileAttributesW((dir / "maps" / "e1m1.map").c_str()) & FILE_ATTRIBUTE_ARCHIVE, 0u);
  // Nothing else is left behind in either folder.
  std::size_t entries = 0;
  // Both folders lie under the scratch directory, so one recursive walk covers them. Only regular
  // files count, not the maps folder itself: a leftover work file would make the total 3.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    entries += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(entries, 2u);
}

TEST(HostWin32, ExchangesAMapWhoseLockIsHeld) {
  // A run holds the lock on the map it read until the map has been replaced.
  const ScratchDir dir;
  test::write_file(dir / "out.map", "fixed");
  test::write_file(dir / "e1m1.map", "old");
  const host::Opened map = system().open_read(host_path(dir / "e1m1.map"));
  ASSERT_EQ(map.refusal, Refusal::none);
  const host::Opened lock = system().lock_file(map.handle);
  ASSERT_EQ(lock.refusal, Refusal::none);
  // The lock outlives the handle it was taken through, so the exchange below meets the lock alone
  // and no open reader.
  system().close(map.handle);
  EXPECT_EQ(exchange(dir / "out.map", dir / "e1m1.map"), Refusal::none);
  // After the exchange out.map carries the old content. It must be removable while the lock is
  // still held, since the release comes only afterwards.
  EXPECT_EQ(remove_entry(dir / "out.map"), Refusal::none);
  system().release_lock(lock.handle);
  EXPECT_EQ(test::read_file(dir / "e1m1.map"), "fixed");
  EXPECT_FALSE(fs::exists(dir / "out.map"));
}

TEST(HostWin32, RefusesToMoveAFileToAnotherDrive) {
  const std::optional<fs::path> drive = test::second_drive();
  if (!drive) GTEST_SKIP() << "no second drive Y: on another file system";
  const ScratchDir here;
  // The process id keeps two test runs at the same time from sharing one folder on the second
  // drive.
  const fs::path there = *drive / ("nudgit-host-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directory(there);
  test::write_file(here / "out.map", "fixed");
  test::write_file(there / "e1m1.map", "old");
  // Results are gathered into locals first and judged after the folder on the other drive is
  // removed, because ScratchDir covers only the one here.
  const Refusal renamed = rename_entry(here / "out.map", there / "new.map");
  const Refusal exchanged = exchange(here / "out.map", there / "e1m1.map");
  const std::string left_there = test::read_file(there / "e1m1.map");
  const bool moved = fs::exists(there / "new.map");
  fs::remove_all(there);
  EXPECT_EQ(renamed, Refusal::cross_device);
  EXPECT_EQ(exchanged, Refusal::cross_device);
  EXPECT_FALSE(moved);
  EXPECT_EQ(left_there, "old");
  EXPECT_EQ(test::read_file(here / "out.map"), "fixed");
}

TEST(HostWin32, LetsOneRunAtATimeHoldTheFolder) {
  const ScratchDir dir;
  test::write_file(dir / "map.map", "old");
  const host::Opened first = lock_folder_at(dir.path());
  ASSERT_EQ(first.refusal, Refusal::none);
  // For another run, as for another thread: a mutex is its owner's again
  // and again. Through another spelling of the same folder too.
  Refusal second = Refusal::none;
  // The join makes it certain that the other thread has written its answer before it is read, and
  // that the captured reference stays valid.
  std::thread([&] { second = lock_folder_at(dir / "." / "").refusal; }).join();
  EXPECT_EQ(second, Refusal::locked);
  // Released on the thread that took it, as Windows lets only the owning thread release a mutex.
  system().release_lock(first.handle);
  const host::Opened again = lock_folder_at(dir.path());
  EXPECT_EQ(again.refusal, Refusal::none);
  system().release_lock(again.handle);

  const host::Opened map = system().open_read(host_path(dir / "map.map"));
  ASSERT_EQ(map.refusal, Refusal::none);
  // The second half turns from the folder's lock to the lock on a single file, taken through an
  // open handle of that file.
  const host::Opened locked = system().lock_file(map.handle);
  ASSERT_EQ(locked.refusal, Refusal::none);
  // Reading the map is not blocked by the lock, through another handle
  // either.
  const host::Opened other = system().open_read(host_path(dir / "map.map"));
  ASSERT_EQ(other.refusal, Refusal::none);
  char buffer[8];
  // The buffer has room for 8 bytes, so a count of 3 means the whole of "old" was read and nothing
  // more.
  EXPECT_EQ(system().read(other.handle, buffer).count, 3u);
  system().close(other.handle);
  system().close(map.handle);
  // Closing the map's handle does not end the lock, which has a handle of its own and is released
  // separately.
  system().release_lock(locked.handle);
}

}  // namespace
}  // namespace nudgit
