// End-to-end cases that need Windows: drive letters, hidden and read-only
// attributes, sharing modes and a second drive.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/sample_maps.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wine.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using test::Files;
using test::map_with_items;
using test::map_with_items_fixed;
using test::opened;
using test::ScratchDir;

// What a run prints when it fails as it replaces the map.
std::string failed_at_replace(int number) {
  // The item count is fixed at 2, so this text fits only runs on `map_with_items`. Such a run has
  // read the map and made the fix; only the last step is refused.
  return opened() + test::count_line(2) + std::string(test::writing) + test::trap_lines(number);
}

// The help names what the .zip holds beside the program, and a path as
// Command Prompt spells it.
TEST(EndToEndWin32, TheHelpNamesTheFilesOfTheZip) {
  const ScratchDir dir;
  const test::ProcessResult help = test::run_nudgit(dir.path(), {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  for (const char* words : {"README.txt", "nudgit-manual.txt", ".\\--check"}) {
    EXPECT_NE(help.output.find(words), std::string::npos) << words;
  }
  EXPECT_EQ(help.output.find("man nudgit"), std::string::npos);
  // Started with a console it shares, or with none, it asks for no key.
  EXPECT_EQ(help.errors, "");
}

TEST(EndToEndWin32, FixesAMapNamedWithItsDrive) {
  // Under Wine on Z:, the drive of the host's root; on Windows where the
  // scratch folders lie.
  const ScratchDir scratch;
  // The process id keeps runs at the same time apart. The folder may lie outside the scratch
  // folder, in which case nothing else would remove it; hence the explicit `remove_all` below.
  const fs::path base = test::scratch_on_drive_z().value_or(scratch.path()) /
                        ("nudgit-drive-" + std::to_string(::GetCurrentProcessId()));
  // `create_directories` also makes `base`, which the plain `create_directory` for "maps" needs to
  // find.
  fs::create_directories(base / "work");
  fs::create_directory(base / "maps");
  test::write_file(base / "maps" / "e1m1.map", map_with_items);
  const std::string name = (base / "maps" / "e1m1.map").string();
  // Makes sure the case is the one meant: the name must begin with a drive letter and a colon.
  ASSERT_EQ(name[1], ':');
  SCOPED_TRACE(name);
  // Runs in "work" while the map lies in "maps", so the fix has to move from one folder to the
  // other.
  const test::ProcessResult result = test::run_process(NUDGIT_EXE, {name}, base / "work");
  // The listing is taken and the folder removed before the checks, so a failed check leaves
  // nothing on the drive. Had the work file stayed behind, it would be listed as work/out.map.
  const Files after = test::files_below(base);
  fs::remove_all(base);
  EXPECT_EQ(result.output, test::success_console(2));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(after, (Files{{"maps/e1m1.map", map_with_items_fixed}}));
}

TEST(EndToEndWin32, RefusesARelativeNameOnADriveWithoutACurrentDirectory) {
  // No drive Q: on the test machine: its current directory cannot be told.
  ASSERT_FALSE(fs::exists(L"Q:\\"));
  const Files before{{"e1m1.map", map_with_items}};
  // A map of that name does lie in the current folder. A program that dropped the drive letter it
  // could not resolve would fix that one, and the unchanged `before` would show it.
  test::expect_run(before, {"Q:e1m1.map"},
                   {68, std::string(test::banner) + test::trap_lines(68), before});
}

TEST(EndToEndWin32, TakesAnotherDrivesCurrentDirectoryOnlyWhenItIsItsRoot) {
  const std::optional<fs::path> drive = test::second_drive();
  if (!drive) GTEST_SKIP() << "no second drive Y: on another file system";
  const fs::path maps = *drive / ("nudgit-cwd-" + std::to_string(::GetCurrentProcessId()));
  // No backslash follows the colon, so the name is relative to the current directory of drive Y:.
  // With process id 12 the first row's name is Y:nudgit-cwd-12\e1m1.map, which leads to the map
  // only when that directory is the root.
  const std::string there = "Y:" + maps.filename().string();
  const struct {
    const char* note;
    // Windows keeps the current directory of a drive in a hidden variable named "=Y:". Without the
    // variable, the root stands in for it.
    std::vector<std::string> environment;
    std::string name;
    int number;
  } rows[] = {
      // Then the name is sound, but the map lies on another drive than the
      // work file: the swap is refused and the map stays.
      {"the drive's current directory is its root", {}, there + "\\e1m1.map", 74},
      // Which folder the user meant cannot be told: never guess.
      {"the drive has another current directory", {"=Y:=" + maps.string()}, "Y:e1m1.map", 68},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir here;
    // Made and removed again for every row, so each starts with an unfixed map.
    fs::create_directory(maps);
    test::write_file(maps / "e1m1.map", map_with_items);
    test::ProcessOptions options;
    options.environment = row.environment;
    const test::ProcessResult result = test::run_nudgit(here.path(), {row.name}, options);
    const Files left = test::files_below(maps);
    fs::remove_all(maps);
    EXPECT_EQ(result.exit_status, row.number);
    // Number 74 comes at the replacing, after the map was found and fixed; 68 comes before the map
    // is opened, so only the banner precedes it.
    EXPECT_EQ(result.output, row.number == 74 ? failed_at_replace(74)
                                              : std::string(test::banner) + test::trap_lines(68));
    EXPECT_EQ(left, (Files{{"e1m1.map", map_with_items}}));
  }
}

// All three rows fail at the last step, so they share the longer console text and differ only in
// the number.
TEST(EndToEndWin32, LeavesAHiddenOrReadOnlyMapAlone) {
  // The delete finds no hidden file (53) and may not remove a read-only
  // one (75): the map stays, out.map holds the fixed map.
  const struct {
    const char* note;
    DWORD attribute;
    int number;
  } rows[] = {
      {"hidden", FILE_ATTRIBUTE_HIDDEN, 53},
      {"system", FILE_ATTRIBUTE_SYSTEM, 53},
      {"read-only", FILE_ATTRIBUTE_READONLY, 75},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_file(dir / "e1m1.map", map_with_items);
    // Set after the map is written, since a read-only file could not be written by the test
    // itself.
    ASSERT_TRUE(::SetFileAttributesW((dir / "e1m1.map").c_str(), row.attribute));
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
    EXPECT_EQ(result.output, failed_at_replace(row.number));
    EXPECT_EQ(result.exit_status, row.number);
    EXPECT_EQ(test::read_file(dir / "e1m1.map"), map_with_items);
    // The attribute must survive as well: a run that cleared it to get its way, and then gave up,
    // would have changed the user's file.
    EXPECT_NE(::GetFileAttributesW((dir / "e1m1.map").c_str()) & row.attribute, 0u);
    EXPECT_EQ(test::read_file(dir / "out.map"), map_with_items_fixed);
    ::SetFileAttributesW((dir / "e1m1.map").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// Unlike a read-only map, a read-only work file stops the run before any work is done: the error
// follows the banner directly, and the old text in out.map stays.
TEST(EndToEndWin32, RefusesAReadOnlyWorkFile) {
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", map_with_items);
  test::write_file(dir / "out.map", "old\r\n");
  ASSERT_TRUE(::SetFileAttributesW((dir / "out.map").c_str(), FILE_ATTRIBUTE_READONLY));
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_EQ(result.output, std::string(test::banner) + test::trap_lines(75));
  EXPECT_EQ(result.exit_status, 75);
  EXPECT_EQ(test::read_file(dir / "out.map"), "old\r\n");
  EXPECT_EQ(test::read_file(dir / "e1m1.map"), map_with_items);
  ::SetFileAttributesW((dir / "out.map").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(EndToEndWin32, RefusesAFileAnotherProgramHoldsWithoutSharing) {
  const struct {
    const char* note;
    const char* held;
    DWORD share;  // what the other program lets others do
    std::string console;
  } rows[] = {
      {"the map, shared with nobody", "e1m1.map", 0,
       std::string(test::banner) + test::trap_lines(70)},
      // As a second run in the same folder holds it.
      {"the work file, shared for reading", "out.map", FILE_SHARE_READ,
       std::string(test::banner) + test::trap_lines(70)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_file(dir / "e1m1.map", map_with_items);
    test::write_file(dir / "out.map", "old\r\n");
    // The test plays the other program and keeps the file open during the run. With share mode 0
    // any second open for reading or writing fails; with FILE_SHARE_READ another program may read
    // out.map but not write it.
    const HANDLE held = ::CreateFileW((dir / row.held).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      row.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
    ::CloseHandle(held);
    EXPECT_EQ(result.output, row.console);
    EXPECT_EQ(result.exit_status, 70);
    // The test can read both files here because its own handle is closed by now. The old text
    // shows that out.map was not cut before the refusal.
    EXPECT_EQ(test::files_below(dir.path()),
              (Files{{"e1m1.map", map_with_items}, {"out.map", "old\r\n"}}));
  }
}

TEST(EndToEndWin32, KeepsTheMapOnAnotherDrive) {
  const std::optional<fs::path> drive = test::second_drive();
  if (!drive) GTEST_SKIP() << "no second drive Y: on another file system";
  const ScratchDir here;
  const fs::path maps = *drive / ("nudgit-test-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directory(maps);
  test::write_file(maps / "e1m1.map", map_with_items);
  // The work file is made in the current folder, on another file system than the map, and a rename
  // cannot carry a file across.
  const test::ProcessResult result = test::run_nudgit(here.path(), {(maps / "e1m1.map").string()});
  const std::string map_after = test::read_file(maps / "e1m1.map");
  const Files maps_after = test::files_below(maps);
  fs::remove_all(maps);
  EXPECT_EQ(result.output, failed_at_replace(74));
  EXPECT_EQ(result.exit_status, 74);
  EXPECT_EQ(maps_after, (Files{{"e1m1.map", map_with_items}}));
  // The fix is not lost: it waits as out.map where the run was started, for the user to copy.
  EXPECT_EQ(test::files_below(here.path()), (Files{{"out.map", map_with_items_fixed}}));
}

TEST(EndToEndWin32, FindsAMapByTheShortNameTheVolumeKeeps) {
  const ScratchDir dir;
  test::write_file(dir / "ad_sepulcher.map", map_with_items);
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((dir / "ad_sepulcher.map").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  ::FindClose(search);
  // "ad_sepulcher" has twelve characters, more than the eight a short name allows, so a volume
  // that keeps short names has one for it. An empty field therefore means that there is nothing to
  // test.
  const std::wstring short_name = found.cAlternateFileName;
  if (short_name.empty()) GTEST_SKIP() << "this volume keeps no short names";
  const test::ProcessResult result =
      test::run_process(NUDGIT_EXE, {fs::path(short_name).string()}, dir.path());
  EXPECT_EQ(result.output, test::success_console(2));
  EXPECT_EQ(result.exit_status, 0);
  // The map was found by its short name, yet the fix must carry the long one.
  EXPECT_EQ(test::files_below(dir.path()), (Files{{"ad_sepulcher.map", map_with_items_fixed}}));
}

TEST(EndToEndWin32, TellsPathsAsWindowsUsersTypeThem) {
  // A drive letter and "\" between folders, though the name was typed
  // with "/".
  const ScratchDir dir;
  fs::create_directory(dir / "maps");
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"maps/missing.map"});
  EXPECT_EQ(result.exit_status, 53);
  // `make_preferred` turns "/" into "\" on Windows. The message holds both forms: the name as
  // typed at its start, the full path at its end.
  const std::string path = (dir / "maps" / "missing.map").make_preferred().string();
  ASSERT_EQ(path[1], ':');
  EXPECT_EQ(result.errors,
            "nudgit: maps/missing.map: error 53 (File not found): " + path + " not found\n");
}

}  // namespace
}  // namespace nudgit
