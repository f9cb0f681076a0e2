// End-to-end cases that need POSIX: named pipes, mount namespaces and
// file-size limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

  const test::ProcessResult result =
      test::run_process(unshare,
                        {"--mount", "--propagation", "private", "sh", "-c",
                         "mount --bind ../maps ../mnt && exec \"$0\" ../mnt/e1m1.map", NUDGIT_EXE},
                        dir / "work");
  if (result.exit_status != 74 && !result.errors.empty()) {
    GTEST_SKIP() << "cannot mount here: " << result.errors;
  }
  EXPECT_EQ(result.output,
            opened() + test::count_line(2) + std::string(test::writing) + test::trap_lines(74));
  EXPECT_EQ(result.exit_status, 74);
  if (!test::system_host_swaps()) {
    // The portable host cannot tell two mounts of one file system apart (as
    // on the BSDs): the rename after the delete meets it, and the fixed map
    // is left in out.map.
    EXPECT_EQ(test::files_below(dir.path()), (Files{{"work/out.map", map_with_items_fixed}}));
    return;
  }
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
}

}  // namespace
}  // namespace nudgit
