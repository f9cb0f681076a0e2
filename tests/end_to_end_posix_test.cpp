// End-to-end cases that need POSIX: named pipes, mount namespaces,
// file-size limits and names with control bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/fault_host.h"
#include "tests/support/sample_maps.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

using test::cat;
using test::expect_run;
using test::Files;
using test::fixed_map;
using test::items;
using test::items_moved;
using test::map_with_items;
using test::map_with_items_fixed;
using test::opened;
using test::ScratchDir;

std::string banner() {
  return std::string(test::banner);
}

TEST(EndToEndPosix, RefusesANamedPipeAsTheWorkFile) {
  // Renamed onto the map's name, it would take the map's place; opened, it
  // would wait for a reader that never comes.
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", map_with_items);
  test::make_fifo(dir / "out.map");
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_EQ(result.output, banner() + test::trap_lines(75));
  EXPECT_EQ(result.exit_status, 75);
  EXPECT_EQ(test::files_below(dir.path()), (Files{{"e1m1.map", map_with_items}}));
}

TEST(EndToEndPosix, CheckOfSeveralMapsSpellsOutTheControlBytesOfANameFound) {
  // Windows names hold no control byte; here a wildcard can find one.
  const ScratchDir dir;
  test::write_file(dir / "a\x1b[2Jb.map", "no map\r\n");
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"--check", "*.map"});
  EXPECT_EQ(result.output,
            "a\\x1B[2Jb.map: not a map: it holds no entity block\r\n"
            "1 map: 0 the fix looks right, 1 against the fix or no map, 0 no evidence either way, "
            "0 not checked\r\n");
  EXPECT_EQ(result.exit_status, 1);
}

TEST(EndToEndPosix, KeepsTheMapWhenItsFolderIsAnotherMount) {
  // A bind mount is one file system mounted twice; a rename between the two
  // is refused, so the map must still be there afterwards. Mounting needs
  // root and a mount namespace of the test's own.
  const std::filesystem::path unshare = "/usr/bin/unshare";
  if (!std::filesystem::exists(unshare)) GTEST_SKIP() << "no " << unshare;
  const ScratchDir dir;
  for (const char* folder : {"work", "maps", "mnt"})
    std::filesystem::create_directory(dir / folder);
  test::write_file(dir / "maps" / "e1m1.map", map_with_items);

  std::vector<std::string> arguments = {
      "--mount", "--propagation",
      "private", "sh",
      "-c",      "mount --bind ../maps ../mnt && exec \"$@\" ../mnt/e1m1.map",
      "sh"};
  for (const std::string& word : test::tool_command()) arguments.push_back(word);
  const test::ProcessResult result = test::run_process(unshare, arguments, dir / "work");
  if (result.exit_status != 74 && !result.errors.empty()) {
    GTEST_SKIP() << "cannot mount here: " << result.errors;
  }
  EXPECT_EQ(result.output,
            opened() + test::count_line(2) + std::string(test::writing) + test::trap_lines(74));
  EXPECT_EQ(result.exit_status, 74);
  // The portable host cannot tell two mounts of one file system apart (as
  // on the BSDs): the rename it proves before the delete meets it.
  EXPECT_EQ(test::files_below(dir.path()),
            (Files{{"maps/e1m1.map", map_with_items}, {"work/out.map", map_with_items_fixed}}));
}

TEST(EndToEndPosix, DiskFullLeavesTheMapAndAPrefix) {
  // A map of a few KB whose items come first, so the moved origins lie in
  // the part of the work file that fits.
  std::string map = cat(items, "{\r\n\"classname\" \"worldspawn\"\r\n{\r\n");
  std::string moved = cat(items_moved, "{\r\n\"classname\" \"worldspawn\"\r\n{\r\n");
  for (int i = 0; i < 80; ++i) {
    const std::string plane = "( " + std::to_string(i) + " 0 0 ) ( 0 " + std::to_string(i) +
                              " 0 ) ( 0 0 " + std::to_string(i) + " ) base 0 0 0 1 1\r\n";
    map += plane;
    moved += plane;
  }
  map += "}\r\n}\r\n";
  moved += "}\r\n}\r\n";
  const std::string expected = fixed_map(moved);
  ASSERT_GT(map.size(), 4000u);

  const struct {
    const char* note;
    unsigned long limit;
  } rows[] = {
      {"the limit falls between two blocks: a write stores nothing", 2048},
      {"the limit falls inside a block: a write stores part of it", 2000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    expect_run({{"e1m1.map", map}}, {"e1m1.map"},
               {61,
                opened() + test::trap_lines(61),
                {{"e1m1.map", map}, {"out.map", expected.substr(0, row.limit)}}},
               {.file_size_limit = row.limit});
  }
  // The tool writes out.map in large calls and finds, block by block, where
  // one that the limit stops would have stopped: at and around each block's
  // end, the same prefix.
  for (unsigned long block = 512; block < expected.size(); block += 512) {
    for (const unsigned long limit : {block - 1, block, block + 1}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      expect_run({{"e1m1.map", map}}, {"e1m1.map"},
                 {61,
                  opened() + test::trap_lines(61),
                  {{"e1m1.map", map}, {"out.map", expected.substr(0, limit)}}},
                 {.file_size_limit = limit});
    }
  }
}

TEST(EndToEndPosix, TakesAMapOfMoreThan2GiB) {
  // A 32-bit build opens and measures such a map only with 64-bit file
  // offsets. The files are sparse, and the bytes after the first line's
  // refusal or the Ctrl-Z are never read, so each run stays short.
  namespace fs = std::filesystem;
  constexpr std::uintmax_t size = (std::uintmax_t{1} << 31) + 512;
  const struct {
    const char* note;
    std::string start;  // the map's first bytes; a hole of NULs follows
    std::string console;
    std::string map_after;  // the map after the run; empty: as it was
  } rows[] = {
      {"ended by a Ctrl-Z", cat(map_with_items, "\x1a"), test::success_console(2),
       map_with_items_fixed},
      {"fixed before", map_with_items_fixed, cat(opened(), test::refusal), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_file(dir / "e1m1.map", row.start);
    fs::resize_file(dir / "e1m1.map", size);
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
    EXPECT_EQ(result.output, row.console) << result.errors;
    EXPECT_EQ(result.exit_status, 0);
    // Read whole only when small: a 32-bit test cannot hold 2 GiB.
    const std::uintmax_t left = fs::file_size(dir / "e1m1.map");
    if (row.map_after.empty()) {
      EXPECT_EQ(left, size);
    } else if (left != row.map_after.size()) {
      ADD_FAILURE() << "the map is " << left << " bytes long";
    } else {
      EXPECT_EQ(test::read_file(dir / "e1m1.map"), row.map_after);
    }
  }
}

TEST(EndToEndPosix, TakesAMapDatedAfter2038) {
  // A 32-bit build measures such a map only with a 64-bit time_t.
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", map_with_items);
  const struct timespec times[2] = {{2'208'988'800, 0}, {2'208'988'800, 0}};  // 2040-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "e1m1.map").c_str(), times, 0), 0);
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_EQ(result.output, test::success_console(2)) << result.errors;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(test::read_file(dir / "e1m1.map"), map_with_items_fixed);
}

}  // namespace
}  // namespace nudgit

namespace nudgit {
namespace {

// Refusals a mapper meets on a shared machine say what to do, each for its
// own cause: a current folder that takes no out.map, a map whose group its
// owner is not in, a folder named for the map. The maps stay as they were.
TEST(EndToEndPosix, RefusalsSayWhatToDo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  const struct {
    const char* note;
    const char* folder;  // where it runs: "here" is root's, "maps" the other user's
    std::string typed;
    std::string what_to_do;
  } rows[] = {
      {"the current folder takes no out.map", "here", "../maps/e1m1.map",
       "out.map may not be created; run nudgit from a folder where you may make files, such as "
       "the map's own"},
      {"the map's group is not one of its owner's", "maps", "grouped.map",
       "you own the map, but are not in its group; your map is unchanged; the fixed map is in "
       "out.map: delete it, give the map a group you are in (chgrp), or run nudgit as root"},
      {"a folder", "here", "../maps/",
       "is a folder, not a map; name a map in it (nudgit ../maps/e1m1.map), or check every map "
       "in it with nudgit --check ../maps/*.map"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    std::filesystem::create_directory(dir / "maps");
    std::filesystem::create_directory(dir / "here");
    test::write_file(dir / "maps" / "e1m1.map", map_with_items);
    test::write_file(dir / "maps" / "grouped.map", map_with_items);
    const auto other = static_cast<uid_t>(test::other_user);
    ASSERT_EQ(::chown((dir / "maps").c_str(), other, other), 0);
    ASSERT_EQ(::chown((dir / "maps" / "e1m1.map").c_str(), other, other), 0);
    ASSERT_EQ(::chown((dir / "maps" / "grouped.map").c_str(), other, 0), 0);
    test::ProcessOptions options;
    options.user = test::other_user;
    const test::ProcessResult result = test::run_nudgit(dir / row.folder, {row.typed}, options);
    EXPECT_EQ(result.exit_status, 75);
    EXPECT_NE(result.errors.find(row.what_to_do), std::string::npos) << result.errors;
    EXPECT_EQ(test::read_file(dir / "maps" / "e1m1.map"), map_with_items);
    EXPECT_EQ(test::read_file(dir / "maps" / "grouped.map"), map_with_items);
  }
}

}  // namespace
}  // namespace nudgit
