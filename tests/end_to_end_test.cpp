// Runs the built tool in a fresh folder on small hand-written maps and checks
// everything it leaves behind: the console bytes, the exit status and every
// file in the folder.
#include "tests/support/end_to_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

using test::fixed_map;
using test::ScratchDir;
using Files = std::map<std::string, std::string>;
using Arguments = std::vector<std::string>;

// A hand-written room as an editor saves it: a worldspawn with two brushes
// and a player start. Nothing in it is an item, and it is longer than one
// 512-byte output block, so the work file is written out more than once.
constexpr std::string_view room =
    "// test room\r\n"
    "{\r\n"
    "\"classname\" \"worldspawn\"\r\n"
    "\"message\" \"Test room\"\r\n"
    "\"wad\" \"gfx/base.wad\"\r\n"
    "{\r\n"
    "( -256 -256 0 ) ( -256 256 0 ) ( 256 256 0 ) floor1 0 0 0 1 1\r\n"
    "( -256 -256 -16 ) ( 256 -256 -16 ) ( 256 256 -16 ) floor1 0 0 0 1 1\r\n"
    "( -256 -256 -16 ) ( -256 -256 0 ) ( 256 -256 0 ) floor1 0 0 0 1 1\r\n"
    "( 256 256 -16 ) ( 256 256 0 ) ( -256 256 0 ) floor1 0 0 0 1 1\r\n"
    "( -256 256 -16 ) ( -256 256 0 ) ( -256 -256 0 ) floor1 0 0 0 1 1\r\n"
    "( 256 -256 -16 ) ( 256 -256 0 ) ( 256 256 0 ) floor1 0 0 0 1 1\r\n"
    "}\r\n"
    "{\r\n"
    "( -256 -256 256 ) ( 256 -256 256 ) ( 256 256 256 ) sky1 0 0 0 1 1\r\n"
    "( -256 -256 240 ) ( -256 256 240 ) ( 256 256 240 ) sky1 0 0 0 1 1\r\n"
    "( -256 -256 240 ) ( 256 -256 240 ) ( 256 -256 256 ) sky1 0 0 0 1 1\r\n"
    "( 256 256 240 ) ( -256 256 240 ) ( -256 256 256 ) sky1 0 0 0 1 1\r\n"
    "( -256 256 240 ) ( -256 -256 240 ) ( -256 -256 256 ) sky1 0 0 0 1 1\r\n"
    "( 256 -256 240 ) ( 256 256 240 ) ( 256 256 256 ) sky1 0 0 0 1 1\r\n"
    "}\r\n"
    "}\r\n"
    "{\r\n"
    "\"classname\" \"info_player_start\"\r\n"
    "\"origin\" \"0 0 24\"\r\n"
    "\"angle\" \"90\"\r\n"
    "}\r\n";

// One item of each offset: -16 for shells, -8 for rockets.
constexpr std::string_view items =
    "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"256 -64 24\"\r\n}\r\n"
    "{\r\n\"classname\" \"item_rockets\"\r\n\"origin\" \"-128 32 16\"\r\n}\r\n";
constexpr std::string_view items_moved =
    "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"240 -80 24\"\r\n}\r\n"
    "{\r\n\"classname\" \"item_rockets\"\r\n\"origin\" \"-136 24 16\"\r\n}\r\n";

std::string cat(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(b);
}

const std::string map_with_items = cat(room, items);
const std::string map_with_items_fixed = fixed_map(cat(room, items_moved));

struct Outcome {
  int status;
  std::string console;
  Files files;  // every file in the folder afterwards
};

// Runs the tool with `arguments` in a fresh folder holding `before` and
// checks the console, the exit status and every file left.
void expect_run(const Files& before, const Arguments& arguments, const Outcome& expected,
                test::ProcessOptions options = {}) {
  const ScratchDir dir;
  test::write_files(dir.path(), before);
  const test::ProcessResult result = test::run_nudgit(dir.path(), arguments, options);
  EXPECT_EQ(result.output, expected.console);
  EXPECT_EQ(result.exit_status, expected.status);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(test::files_below(dir.path()), expected.files);
}

std::string banner() {
  return std::string(test::banner);
}
std::string opened() {
  return cat(test::banner, test::reading);
}

TEST(EndToEnd, UsageWithoutAMapName) {
  const struct {
    const char* note;
    Arguments arguments;
  } rows[] = {
      {"no argument", {}},
      {"spaces only", {"   "}},
      {"an empty argument", {""}},
  };
  const Files before{{"e1m1.map", map_with_items}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    expect_run(before, row.arguments, {0, cat(test::banner, test::usage), before});
  }
}

TEST(EndToEnd, FixesTheNamedMap) {
  const struct {
    const char* note;
    Files before;
    Arguments arguments;
    int count;
    Files after;
  } rows[] = {
      {"no items: marker, empty line, the map unchanged",
       {{"e1m1.map", std::string(room)}},
       {"e1m1.map"},
       0,
       {{"e1m1.map", fixed_map(room)}}},
      {"one item_shells and one item_rockets moved",
       {{"e1m1.map", map_with_items}},
       {"e1m1.map"},
       2,
       {{"e1m1.map", map_with_items_fixed}}},
      {"a lower-case file named in capitals keeps its name",
       {{"e1m1.map", map_with_items}},
       {"E1M1.MAP"},
       2,
       {{"e1m1.map", map_with_items_fixed}}},
      {"a mixed-case file keeps its name",
       {{"Start.Map", map_with_items}},
       {"start.map"},
       2,
       {{"Start.Map", map_with_items_fixed}}},
      {"leading spaces before the name are skipped",
       {{"e1m1.map", map_with_items}},
       {"  e1m1.map"},
       2,
       {{"e1m1.map", map_with_items_fixed}}},
      {"the arguments are one name, joined by a space",
       {{"my map.map", map_with_items}},
       {"my", "map.map"},
       2,
       {{"my map.map", map_with_items_fixed}}},
      // Were the work file made beside the map, it would replace the decoy
      // and then be renamed away.
      {"a map in a subfolder: the work file is made here and moved there",
       {{"maps/e1m1.map", map_with_items}, {"maps/out.map", "decoy\r\n"}},
       {"maps/e1m1.map"},
       2,
       {{"maps/e1m1.map", map_with_items_fixed}, {"maps/out.map", "decoy\r\n"}}},
      // Both folder names shape to LONGFOLD.ER-; the one typed in full is
      // the one meant.
      {"a long folder name finds that folder, not a sibling of the same short form",
       {{"longfolder-a/e1m1.map", std::string(room)}, {"longfolder-b/e1m1.map", map_with_items}},
       {"longfolder-b/e1m1.map"},
       2,
       {{"longfolder-a/e1m1.map", std::string(room)},
        {"longfolder-b/e1m1.map", map_with_items_fixed}}},
      {"a long map name finds that file, not a sibling of the same short form",
       {{"longmapname-a", std::string(room)}, {"longmapname-b", map_with_items}},
       {"longmapname-b"},
       2,
       {{"longmapname-a", std::string(room)}, {"longmapname-b", map_with_items_fixed}}},
      // Typed in short form, out.map names only itself, not every file that
      // shortens to it.
      {"a file whose short form is OUT.MAP is not the work file",
       {{"e1m1.map", map_with_items}, {"out.mapnotes", "my notes\r\n"}},
       {"e1m1.map"},
       2,
       {{"e1m1.map", map_with_items_fixed}, {"out.mapnotes", "my notes\r\n"}}},
      {"a stale, longer out.map is cut and replaced",
       {{"e1m1.map", std::string(items)}, {"out.map", std::string(2000, 'x')}},
       {"e1m1.map"},
       2,
       {{"e1m1.map", fixed_map(items_moved)}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    expect_run(row.before, row.arguments, {0, test::success_console(row.count), row.after});
  }
}

TEST(EndToEnd, OpenFailuresLeaveNoWorkFile) {
  const struct {
    const char* note;
    Files before;
    Arguments arguments;
    int number;
  } rows[] = {
      {"missing map", {}, {"e1m1.map"}, 53},
      {"missing map beside others", {{"maps/dm3.map", map_with_items}}, {"maps/e1m1.map"}, 53},
      {"missing folder", {{"dm3.map", map_with_items}}, {"nosuch/e1m1.map"}, 76},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    expect_run(row.before, row.arguments,
               {row.number, banner() + test::trap_lines(row.number), row.before});
  }
}

TEST(EndToEnd, RefusesOutMapAsTheMap) {
  const ScratchDir dir;
  const std::string names[] = {"out.map", "OUT.MAP", "./out.map", (dir / "out.map").string()};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    test::write_file(dir / "out.map", map_with_items);
    const test::ProcessResult result = test::run_nudgit(dir.path(), {name});
    EXPECT_EQ(result.output, banner() + test::trap_lines(55));
    EXPECT_EQ(result.exit_status, 55);
    EXPECT_EQ(test::files_below(dir.path()), (Files{{"out.map", map_with_items}}));
  }
}

TEST(EndToEnd, RefusesAWorkFileThatIsNoFile) {
  // Renamed onto the map's name, it would take the map's place.
  const struct {
    const char* note;
    void (*make)(const std::filesystem::path&);
  } rows[] = {
      {"a named pipe, which nobody reads", test::make_fifo},
      {"a folder",
       [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_file(dir / "e1m1.map", map_with_items);
    row.make(dir / "out.map");
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
    EXPECT_EQ(result.output, banner() + test::trap_lines(75));
    EXPECT_EQ(result.exit_status, 75);
    EXPECT_EQ(test::files_below(dir.path()), (Files{{"e1m1.map", map_with_items}}));
  }
}

TEST(EndToEnd, KeepsTheMapWhenItsFolderIsAnotherMount) {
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

TEST(EndToEnd, FixesTheMapWhenNobodyReadsTheConsole) {
  // As in `nudgit e1m1.map | head -n 1`: the console has gone, the work not.
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", map_with_items);
  test::ProcessOptions unread;
  unread.output_unread = true;
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"}, unread);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(test::files_below(dir.path()), (Files{{"e1m1.map", map_with_items_fixed}}));
}

TEST(EndToEnd, RefusesAMapFixedBefore) {
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", map_with_items);
  const test::ProcessResult first = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_EQ(first.output, test::success_console(2));
  EXPECT_EQ(first.exit_status, 0);

  const test::ProcessResult second = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_EQ(second.output, cat(opened(), test::refusal));
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.errors, "");
  // The work file stops at the map's first line, the marker itself.
  EXPECT_EQ(test::files_below(dir.path()),
            (Files{{"e1m1.map", map_with_items_fixed}, {"out.map", fixed_map(test::marker_line)}}));
}

TEST(EndToEnd, ReadOnlyMapIsNotDeleted) {
  // No write permission bits at all: the delete is refused even for root.
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", map_with_items);
  namespace fs = std::filesystem;
  fs::permissions(dir / "e1m1.map",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_EQ(result.output,
            opened() + test::count_line(2) + std::string(test::writing) + test::trap_lines(75));
  EXPECT_EQ(result.exit_status, 75);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(test::files_below(dir.path()),
            (Files{{"e1m1.map", map_with_items}, {"out.map", map_with_items_fixed}}));
}

TEST(EndToEnd, DiskFullLeavesTheMapAndAPrefix) {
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

TEST(EndToEnd, RelocationFailureKeepsTheLinesBefore) {
  const struct {
    const char* note;
    std::string before;  // the map up to the failing line
    std::string failing;
    int number;
  } rows[] = {
      {"an item origin with two parts", cat(room, "{\r\n\"classname\" \"item_cells\"\r\n"),
       "\"origin\" \"128 64\"\r\n", 5},
      {"an item coordinate of 40000", cat(room, "{\r\n\"classname\" \"item_health\"\r\n"),
       "\"origin\" \"40000 0 0\"\r\n", 6},
      {"a coordinate of 40000 in an entity that is no item",
       cat(room, "{\r\n\"classname\" \"light\"\r\n"), "\"origin\" \"0 0 40000\"\r\n", 6},
      {"a coordinate 1.5%", cat(room, "{\r\n\"classname\" \"item_spikes\"\r\n"),
       "\"origin\" \"1.5% 0 0\"\r\n", 13},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const std::string map =
        row.before + row.failing + "\"angle\" \"90\"\r\n}\r\n" + std::string(items);
    expect_run({{"e1m1.map", map}}, {"e1m1.map"},
               {row.number,
                opened() + test::trap_lines(row.number),
                {{"e1m1.map", map}, {"out.map", fixed_map(row.before)}}});
  }
}

}  // namespace
}  // namespace nudgit
