// Runs the built tool on maps saved with LF line ends, as editors on Linux
// and macOS save them, and checks that they are fixed like CR LF maps and
// keep their line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "tests/support/end_to_end.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using Files = std::map<std::string, std::string>;

// The text with every CR LF turned into LF.
std::string to_lf(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

struct Outcome {
  int status = 0;
  std::string console;
  std::string errors;
  Files files;  // every file in the folder afterwards
};

// Runs the tool on `name` in a fresh folder holding `before`.
Outcome run_on(const Files& before, const std::string& name) {
  const ScratchDir dir;
  test::write_files(dir.path(), before);
  const test::ProcessResult result = test::run_nudgit(dir.path(), {name});
  return {result.exit_status, result.output, result.errors, test::files_below(dir.path())};
}

const std::string lf_marker_lines = "//entities fixed using Nudgit 1.0\n\n";

// A map as a current editor saves it in the Valve 220 format: a header
// comment, a comment before each entity and brush, texture axes in brackets.
constexpr std::string_view valve_map =
    "// Game: Quake\n"
    "// Format: Valve\n"
    "// entity 0\n"
    "{\n"
    "\"mapversion\" \"220\"\n"
    "\"classname\" \"worldspawn\"\n"
    "\"wad\" \"/quake/id1/gfx/base.wad\"\n"
    "// brush 0\n"
    "{\n"
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) ground1_6 [ 0 -1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
    "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) ground1_6 [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 ) ground1_6 [ -1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
    "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) ground1_6 [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
    "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 ) ground1_6 [ -1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
    "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) ground1_6 [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
    "}\n"
    "}\n"
    "// entity 1\n"
    "{\n"
    "\"classname\" \"item_health\"\n"
    "\"origin\" \"32 48 24\"\n"
    "}\n"
    "// entity 2\n"
    "{\n"
    "\"classname\" \"item_rockets\"\n"
    "\"spawnflags\" \"1\"\n"
    "\"origin\" \"-16 0 8\"\n"
    "}\n"
    "// entity 3\n"
    "{\n"
    "\"classname\" \"info_player_start\"\n"
    "\"origin\" \"0 0 24\"\n"
    "}\n";

std::string valve_map_fixed() {
  std::string fixed = lf_marker_lines + std::string(valve_map);
  const auto move = [&](std::string_view from, std::string_view to) {
    fixed.replace(fixed.find(from), from.size(), to);
  };
  move("\"32 48 24\"", "\"16 32 24\"");
  move("\"-16 0 8\"", "\"-24 -8 8\"");
  return fixed;
}

TEST(EndToEndLf, FixesAMapAsAnEditorSavesItToday) {
  const Outcome outcome = run_on({{"ad_tiny.map", std::string(valve_map)}}, "ad_tiny.map");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, test::success_console(2));
  // Its header is that of an editor whose Quake definitions place items by
  // their corner: the run says so after its output, and changes nothing
  // for it.
  EXPECT_EQ(outcome.errors,
            "nudgit: ad_tiny.map: warning: the map names an editor whose own Quake definitions "
            "place these items by their corner (line 1: // Game: Quake)\n"
            "nudgit: ad_tiny.map: see what the fix did with nudgit --check ad_tiny.map, and undo "
            "it with nudgit --undo ad_tiny.map\n");
  EXPECT_EQ(outcome.files, (Files{{"ad_tiny.map", valve_map_fixed()}}));
}

TEST(EndToEndLf, RefusesAnLfMapFixedBefore) {
  const Files fixed{{"tiny.map", valve_map_fixed()}};
  const Outcome outcome = run_on(fixed, "tiny.map");
  EXPECT_EQ(outcome.console,
            std::string(test::banner) + std::string(test::reading) + std::string(test::refusal));
  EXPECT_EQ(outcome.errors,
            "nudgit: tiny.map: already fixed (it holds the marker line); nothing changed\n");
  // The map stays as it is; out.map holds what was written before the refusal.
  EXPECT_EQ(outcome.files, (Files{{"tiny.map", valve_map_fixed()},
                                  {"out.map", lf_marker_lines + lf_marker_lines.substr(0, 34)}}));
}

TEST(EndToEndLf, KeepsCrLfMarkerLinesWhenTheFirstLineIsTooLong) {
  const std::string map = std::string(40000, 'x') + "\n{\n}\n";
  const Outcome outcome = run_on({{"long.map", map}}, "long.map");
  EXPECT_EQ(outcome.console,
            std::string(test::banner) + std::string(test::reading) + test::trap_lines(5));
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.errors,
            "nudgit: long.map:1: error 5 (Illegal function call): the line is 32,767 bytes or "
            "longer, the longest is 32,766; if the map ends its lines in LF alone, convert it "
            "to CR LF\n");
  EXPECT_EQ(outcome.files, (Files{{"long.map", map}, {"out.map", test::fixed_map("")}}));
}

TEST(EndToEndLf, FixesTheRealMapsAsTheirCrLfForms) {
  const fs::path folder = NUDGIT_REAL_MAPS;
  ASSERT_TRUE(fs::is_directory(folder)) << "no real maps in " << folder;
  for (const char* name : {"e1m1.map", "dm3.map", "start.map"}) {
    SCOPED_TRACE(name);
    const std::string map = test::read_file(folder / name);
    ASSERT_NE(map.find("\r\n"), std::string::npos);

    const Outcome cr_lf = run_on({{name, map}}, name);
    const Outcome lf = run_on({{name, to_lf(map)}}, name);
    ASSERT_EQ(cr_lf.files.size(), 1u);
    EXPECT_NE(cr_lf.files.at(name), test::fixed_map(map)) << "items were moved";
    EXPECT_EQ(lf.console, cr_lf.console);
    // The same lines, so the same warnings at the same line numbers.
    EXPECT_NE(cr_lf.errors, "");
    EXPECT_EQ(lf.errors, cr_lf.errors);
    EXPECT_EQ(lf.status, 0);
    // Compared by size first: a difference in a map this large is unreadable.
    ASSERT_EQ(lf.files.size(), 1u);
    const std::string expected = to_lf(cr_lf.files.at(name));
    EXPECT_EQ(lf.files.at(name).size(), expected.size());
    EXPECT_TRUE(lf.files.at(name) == expected);
  }
}

}  // namespace
}  // namespace nudgit
