// Runs the built tool in a fresh folder on small hand-written maps and checks
// everything it leaves behind: the console bytes, the exit status and every
// file in the folder.
#include "tests/support/end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/sample_maps.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

using test::fixed_map;
using test::ScratchDir;

using test::cat;
using test::expect_run;
using test::Files;
using test::map_with_items;
using test::map_with_items_fixed;
using test::opened;
using test::room;
using Arguments = test::Arguments;

// Makes an owned string of the constant, so that the tests can join it with + to what trap_lines()
// returns.
std::string banner() {
  return std::string(test::banner);
}

// Three ways of naming no map must end alike: exit status 0, the banner and then the usage text. A
// map lies in the folder during these runs, so the test would also notice a run that picked a file
// by itself.
TEST(EndToEnd, UsageWithoutAMapName) {
  const struct {
    const char* note;
    Arguments arguments;
  } rows[] = {
      {"no argument", {}},
      {"spaces only", {"   "}},
      {"an empty argument", {""}},
  };
  // Serves both as the folder's starting state and as its expected end state, so a changed map or
  // a new out.map fails the row.
  const Files before{{"e1m1.map", map_with_items}};
  for (const auto& row : rows) {
    // The note is added to the message of a failed check, which tells the rows of the loop apart.
    SCOPED_TRACE(row.note);
    // The braced result lists the exit status, the console bytes and the files left in the folder,
    // in that order; a fourth entry, used further down, is the text on standard error.
    expect_run(before, row.arguments, {0, cat(test::banner, test::usage), before});
  }
}

// The first run, with --help, is the reference, and the other spellings are compared with its
// output instead of with a second copy of the text. A change to the help therefore needs care only
// in the checks on that first run.
TEST(EndToEnd, HelpAndVersion) {
  const Files before{{"e1m1.map", map_with_items}};
  const ScratchDir dir;
  test::write_files(dir.path(), before);
  const test::ProcessResult help = test::run_nudgit(dir.path(), {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  // The usage text, less its contact line.
  EXPECT_TRUE(help.output.starts_with(
      cat(test::banner, test::usage.substr(0, test::usage.find("       ne questions")))))
      << help.output;
  // The usage text is compared only up to its contact line, so what the help adds after it is
  // checked by searching for pieces. This one is the example of a short name standing for a long
  // one.
  EXPECT_NE(help.output.find("ad_sep~1.map for ad_sepulcher.map"), std::string::npos);
  EXPECT_NE(help.output.find("README."), std::string::npos);
  // The help belongs on standard output; nothing of it may go to standard error.
  EXPECT_EQ(help.errors, "");
  for (const char* option : {"-h", "/?", "-help", "-?"}) {
    SCOPED_TRACE(option);
    const test::ProcessResult same = test::run_nudgit(dir.path(), {option});
    EXPECT_EQ(same.output, help.output);
    EXPECT_EQ(same.exit_status, 0);
  }
  const test::ProcessResult version = test::run_nudgit(dir.path(), {"--version"});
  // The whole output is compared, so the version comes without the banner, as one line ended by CR
  // LF.
  EXPECT_EQ(version.output, "nudgit 1.0\r\n");
  EXPECT_EQ(version.exit_status, 0);
  // All six runs (--help, its four other spellings and --version) share this folder, so one look
  // at the end covers them together.
  EXPECT_EQ(test::files_below(dir.path()), before);
}

// Where an option-like text stands decides what it means: alone it is an option, behind ./ or
// after a map's name it is part of a file name.
TEST(EndToEnd, OtherOptionLikeTextsAreFileNames) {
  // With ./ in front, the text no longer equals the option, and the file called --help is fixed
  // like another map.
  expect_run({{"--help", map_with_items}}, {"./--help"},
             {0, test::success_console(2), {{"--help", map_with_items_fixed}}});
  // An option after the map is refused, not cut off the name: the map
  // stays as it was.
  for (const Arguments& arguments : std::vector<Arguments>{
           {"e1m1.map", "--check"}, {"e1m1.map", "--undo"}, {"e1m1.map", "-help"}}) {
    SCOPED_TRACE(arguments.back());
    // Number 53 is also what a missing map gives in OpenFailuresLeaveNoWorkFile: the arguments are
    // joined to one name, such as "e1m1.map --check", and no such file exists.
    expect_run({{"e1m1.map", map_with_items}}, arguments,
               {53, banner() + test::trap_lines(53), {{"e1m1.map", map_with_items}}});
  }
}

// Each row describes a successful run by the folder before and after it. The row with 2000 bytes
// of x in out.map shows why the old work file must be cut: written over without that, its tail
// would follow the last line of the fixed map.
TEST(EndToEnd, FixesTheNamedMap) {
  const struct {
    const char* note;
    Files before;
    Arguments arguments;
    // The number of items the console reports as moved. It may be 0, as in the first row, where
    // the file is still rewritten with the marker.
    int count;
    // The whole folder, not just the map: an out.map left behind, a changed sibling or a name
    // whose capitals changed fails the row.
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
       {{"e1m1.map", std::string(test::items)}, {"out.map", std::string(2000, 'x')}},
       {"e1m1.map"},
       2,
       {{"e1m1.map", fixed_map(test::items_moved)}}},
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
    // Used twice, as the exit status and as the error number in the console text.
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
  // The last name is built from the scratch folder's path, so dir has to be declared before this
  // array.
  const std::string names[] = {"out.map", "OUT.MAP", "./out.map", (dir / "out.map").string()};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // Written anew for each name, so that a run that damaged the file does not spoil the check of
    // the next name.
    test::write_file(dir / "out.map", map_with_items);
    const test::ProcessResult result = test::run_nudgit(dir.path(), {name});
    EXPECT_EQ(result.output, banner() + test::trap_lines(55));
    EXPECT_EQ(result.exit_status, 55);
    EXPECT_EQ(test::files_below(dir.path()), (Files{{"out.map", map_with_items}}));
  }
}

TEST(EndToEnd, RefusesAFolderAsTheWorkFile) {
  // Renamed onto the map's name, it would take the map's place.
  const ScratchDir dir;
  // A map that would otherwise be fixed, so that the folder called out.map is the only thing in
  // the way.
  test::write_file(dir / "e1m1.map", map_with_items);
  std::filesystem::create_directory(dir / "out.map");
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_EQ(result.output, banner() + test::trap_lines(75));
  EXPECT_EQ(result.exit_status, 75);
  // What counts here is that e1m1.map is still a file with its old bytes. The expected list does
  // not mention the folder out.map.
  EXPECT_EQ(test::files_below(dir.path()), (Files{{"e1m1.map", map_with_items}}));
}

// The row cut short inside its brush shows that a closing brace at the end is not enough: the
// depth goes 1, 2 and back to 1, so the entity is still open. Braces count when each has its line
// to itself, blanks and tabs aside; "{ }" on one line does not.
TEST(EndToEnd, KeepsAnOutMapThatMayHoldAMap) {
  // out.map may hold a map's only copy: the fix left there when the rename
  // after the delete failed, an editor's save caught by the swap. A run in
  // that folder, on any map, keeps a whole map there and refuses before
  // anything is made (58); what a stopped run copied, ending inside an
  // entity, and text with no entity block, it replaces as before.
  const std::string copied = fixed_map(cat(room, "{\r\n\"classname\" \"item_cells\"\r\n"));
  const struct {
    const char* note;
    std::string out;
    // True expects a refusal with both files as they were. False expects a normal run, which uses
    // up the old out.map.
    bool kept;
  } rows[] = {
      {"a map", map_with_items, true},
      {"a fixed map, the marker first", map_with_items_fixed, true},
      {"a map saved with LF lines", "{\n\"classname\" \"worldspawn\"\n}\n", true},
      {"a map whose last line is a comment", cat(room, "// the end\r\n"), true},
      {"a map ending in a brace without a line end", "{\r\n\"a\" \"b\"\r\n}", true},
      {"braces with blanks and tabs around them", " {\t\r\n\"a\" \"b\"\r\n\t} \r\n", true},
      {"what a stopped run copied, inside an entity", copied, false},
      {"an entity cut short inside its brush", "{\r\n\"classname\" \"worldspawn\"\r\n{\r\n}\r\n",
       false},
      {"the refusal of a fixed map", fixed_map(test::marker_line), false},
      {"text with no entity block", std::string(2000, 'x'), false},
      {"braces on one line", "{ }\r\n", false},
      {"an empty file", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // The map to fix is the same in each row; only the content of out.map decides between the two
    // outcomes.
    const Files before{{"e1m1.map", map_with_items}, {"out.map", row.out}};
    if (row.kept) {
      expect_run(before, {"e1m1.map"}, {58, banner() + test::trap_lines(58), before});
    } else {
      // No out.map is expected afterwards, since the new work file has taken the map's name.
      expect_run(before, {"e1m1.map"},
                 {0, test::success_console(2), {{"e1m1.map", map_with_items_fixed}}});
    }
  }
  // One more refused run, this time for the advice on standard error. Only the end of the message
  // is compared, so its beginning may change without breaking this test.
  const ScratchDir dir;
  test::write_files(dir.path(), {{"e1m1.map", map_with_items}, {"out.map", map_with_items}});
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_TRUE(result.errors.ends_with(
      "out.map holds a whole map, which may be the only copy of one (a run that stopped, or "
      "another program, left it there), and nudgit does not replace it; nothing was made; your "
      "map is unchanged; if the map it belongs to is gone, rename out.map to that map's name, "
      "else move it away or delete it, and run nudgit again\n"))
      << result.errors;
}

// The result's output is not compared, as it has no reader; the exit status and the finished map
// show that the run went on to its end.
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

// Both runs use the same folder, and the second gets the map the first one made. The order
// matters: without a successful first run there is no marker to find.
TEST(EndToEnd, RefusesAMapFixedBefore) {
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", map_with_items);
  const test::ProcessResult first = test::run_nudgit(dir.path(), {"e1m1.map"});
  // Checked before the second run, so that a failure here is not mistaken for a fault in the
  // refusal.
  EXPECT_EQ(first.output, test::success_console(2));
  EXPECT_EQ(first.exit_status, 0);

  const test::ProcessResult second = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_EQ(second.output, cat(opened(), test::refusal));
  // Finding the marker is no error: the status is 0 although nothing was fixed, and the reason
  // goes to standard error.
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.errors,
            "nudgit: e1m1.map: already fixed (it holds the marker line); nothing changed\n");
  // The work file stops at the map's first line, the marker itself.
  EXPECT_EQ(test::files_below(dir.path()),
            (Files{{"e1m1.map", map_with_items_fixed}, {"out.map", fixed_map(test::marker_line)}}));
}

// Follows the printed advice step by step: a refused run, the map made writable, a second run
// stopped by the out.map left over, that file deleted, and a last run that succeeds. Each step
// relies on what the one before left in the folder.
TEST(EndToEnd, ReadOnlyMapIsNotDeletedAndItsFixIsKept) {
  // No write permission bits at all: the delete is refused even for root.
  // The refusal says what to do. The whole fixed map it leaves in out.map
  // is kept by the next run (it cannot tell it from a map's only copy)
  // until it is deleted; then nothing stands in the way.
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", map_with_items);
  namespace fs = std::filesystem;
  // Replaces the permission bits instead of adding to them, which leaves exactly 0444.
  fs::permissions(dir / "e1m1.map",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  // The count and the writing text come before the error, so the refusal falls at the very end,
  // when out.map is already complete.
  EXPECT_EQ(result.output,
            opened() + test::count_line(2) + std::string(test::writing) + test::trap_lines(75));
  EXPECT_EQ(result.exit_status, 75);
  // The map named by its path on the host; replaced in one step, or deleted
  // where the system cannot swap.
  EXPECT_TRUE(result.errors.starts_with("nudgit: e1m1.map: error 75 (Path/File access error): "));
  EXPECT_TRUE(result.errors.ends_with(
      "e1m1.map is read-only; your map is unchanged; the fixed map is in out.map; make the map "
      "writable, delete out.map, and run nudgit again\n"))
      << result.errors;
  EXPECT_EQ(test::files_below(dir.path()),
            (Files{{"e1m1.map", map_with_items}, {"out.map", map_with_items_fixed}}));

  // Adds the owner's write bit to 0444, giving 0644. The out.map of the first run is left in place
  // on purpose, for the next run to meet.
  fs::permissions(dir / "e1m1.map", fs::perms::owner_write, fs::perm_options::add);
  const test::ProcessResult kept = test::run_nudgit(dir.path(), {"e1m1.map"});
  // No longer 75 but 58: the map could be replaced now, but out.map holds a whole map and is not
  // overwritten.
  EXPECT_EQ(kept.exit_status, 58);
  EXPECT_TRUE(kept.errors.find("out.map holds a whole map") != std::string::npos) << kept.errors;
  EXPECT_EQ(test::files_below(dir.path()),
            (Files{{"e1m1.map", map_with_items}, {"out.map", map_with_items_fixed}}));
  fs::remove(dir / "out.map");
  const test::ProcessResult again = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_EQ(again.output, test::success_console(2));
  EXPECT_EQ(again.exit_status, 0) << again.errors;
  EXPECT_EQ(test::files_below(dir.path()), (Files{{"e1m1.map", map_with_items_fixed}}));
}

// When a line cannot be handled, the map stays as it was and out.map keeps the marker and the
// lines before that line. The range check also applies to entities that are no items, as the light
// at 40000 shows. The row with -32753 lies 15 above the lower limit, so it fails only because the
// move takes off more than that.
TEST(EndToEnd, RelocationFailureKeepsTheLinesBefore) {
  // The common start of the rows whose origin is not written as three numbers with single spaces:
  // an item left open, waiting for its origin line.
  const std::string shells = cat(room, "{\r\n\"classname\" \"item_shells\"\r\n");
  const std::string not_three =
      "error 5 (Illegal function call): the origin of an item must be three numbers separated "
      "by single spaces: ";
  const struct {
    const char* note;
    // Must end with a complete line, because its line ends are counted to find the number of the
    // failing line.
    std::string before;  // the map up to the failing line
    std::string failing;
    // Both the exit status and the error number on the console.
    int number;
    std::string diagnostic;  // after "nudgit: e1m1.map:LINE: "
  } rows[] = {
      {"an item origin with two parts", cat(room, "{\r\n\"classname\" \"item_cells\"\r\n"),
       "\"origin\" \"128 64\"\r\n", 5,
       "error 5 (Illegal function call): the origin holds fewer than three numbers separated by "
       "spaces: \"origin\" \"128 64\""},
      {"an item coordinate of 40000", cat(room, "{\r\n\"classname\" \"item_health\"\r\n"),
       "\"origin\" \"40000 0 0\"\r\n", 6,
       "error 6 (Overflow): a coordinate lies outside -32768 to 32767: \"origin\" \"40000 0 0\""},
      {"a coordinate of 40000 in an entity that is no item",
       cat(room, "{\r\n\"classname\" \"light\"\r\n"), "\"origin\" \"0 0 40000\"\r\n", 6,
       "error 6 (Overflow): a coordinate lies outside -32768 to 32767: \"origin\" \"0 0 40000\""},
      {"a coordinate 1.5%", cat(room, "{\r\n\"classname\" \"item_spikes\"\r\n"),
       "\"origin\" \"1.5% 0 0\"\r\n", 13,
       "error 13 (Type mismatch): a coordinate ends in a type mark (% or &) that does not suit "
       "its value: \"origin\" \"1.5% 0 0\""},
      {"an item moved below -32768", cat(room, "{\r\n\"classname\" \"item_cells\"\r\n"),
       "\"origin\" \"-32753 0 0\"\r\n", 6,
       "error 6 (Overflow): moved, a coordinate of this item would fall below -32768: "
       "\"origin\" \"-32753 0 0\""},
      {"a classname line without a space", cat(room, "{\r\n\"spawnflags\" \"1\"\r\n"),
       "\"classname\"\r\n", 5,
       "error 5 (Illegal function call): no space between key and value: \"classname\""},
      // Read as written, each of these would put the item somewhere else.
      {"an item origin with two spaces after its key", shells, "\"origin\"  \"128 -64 16\"\r\n", 5,
       not_three + "\"origin\"  \"128 -64 16\""},
      {"an item origin with two spaces after x", shells, "\"origin\" \"1  2 3\"\r\n", 5,
       not_three + "\"origin\" \"1  2 3\""},
      {"an item origin with a space first", shells, "\"origin\" \" 1 2 3\"\r\n", 5,
       not_three + "\"origin\" \" 1 2 3\""},
      {"an item origin of four numbers", shells, "\"origin\" \"1 2 3 4\"\r\n", 5,
       not_three + "\"origin\" \"1 2 3 4\""},
      {"an item origin with a comment after it", shells, "\"origin\" \"256 -64 24\" // moved?\r\n",
       5, not_three + "\"origin\" \"256 -64 24\" // moved?"},
      {"an item origin with a tab and a control byte", shells, "\"origin\" \"1 2 3\t 4\x01\"\r\n",
       5, not_three + "\"origin\" \"1 2 3\\t 4\\x01\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // More lines and further items follow the failing line, so the test would notice if the run
    // skipped the bad line and carried on.
    const std::string map =
        row.before + row.failing + "\"angle\" \"90\"\r\n}\r\n" + std::string(test::items);
    const auto failing_line = std::count(row.before.begin(), row.before.end(), '\n') + 1;
    // The console shows the error straight after the opening text, without a count line, since the
    // run stops while still reading items. The fourth entry ties the message on standard error to
    // the map's name and line.
    expect_run({{"e1m1.map", map}}, {"e1m1.map"},
               {row.number,
                opened() + test::trap_lines(row.number),
                {{"e1m1.map", map}, {"out.map", fixed_map(row.before)}},
                "nudgit: e1m1.map:" + std::to_string(failing_line) + ": " + row.diagnostic + "\n"});
  }
}

}  // namespace
}  // namespace nudgit
