// Small maps and the run check that the end-to-end tests share.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/scratch_dir.h"

namespace nudgit::test {

using Files = std::map<std::string, std::string>;
using Arguments = std::vector<std::string>;

// A hand-written room as an editor saves it: a worldspawn with two brushes
// and a player start. Nothing in it is an item, and it is longer than one
// 512-byte output block, so the work file is written out more than once.
inline constexpr std::string_view room =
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
inline constexpr std::string_view items =
    "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"256 -64 24\"\r\n}\r\n"
    "{\r\n\"classname\" \"item_rockets\"\r\n\"origin\" \"-128 32 16\"\r\n}\r\n";
inline constexpr std::string_view items_moved =
    "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"240 -80 24\"\r\n}\r\n"
    "{\r\n\"classname\" \"item_rockets\"\r\n\"origin\" \"-136 24 16\"\r\n}\r\n";

inline std::string cat(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(b);
}

inline const std::string map_with_items = cat(room, items);
inline const std::string map_with_items_fixed = fixed_map(cat(room, items_moved));

struct Outcome {
  int status;
  std::string console;
  Files files;  // every file in the folder afterwards
  // Standard error, where a test pins it; otherwise nothing on a success,
  // and a diagnostic on a failure.
  std::optional<std::string> errors = std::nullopt;
};

// Runs the tool with `arguments` in a fresh folder holding `before` and
// checks the console, the exit status and every file left.
inline void expect_run(const Files& before, const Arguments& arguments, const Outcome& expected,
                       ProcessOptions options = {}) {
  const ScratchDir dir;
  write_files(dir.path(), before);
  const ProcessResult result = run_nudgit(dir.path(), arguments, options);
  EXPECT_EQ(result.output, expected.console);
  EXPECT_EQ(result.exit_status, expected.status);
  if (expected.errors) {
    EXPECT_EQ(result.errors, *expected.errors);
  } else if (expected.status == 0) {
    std::string typed;
    for (const std::string& argument : arguments) typed += (typed.empty() ? "" : " ") + argument;
    typed.erase(0, typed.find_first_not_of(' '));
    EXPECT_EQ(result.errors,
              expected.console.ends_with(all_done) ? pointer_line(typed) : std::string());
  } else {
    EXPECT_TRUE(result.errors.starts_with("nudgit: ") &&
                result.errors.find(": error " + std::to_string(expected.status) + " (") !=
                    std::string::npos)
        << result.errors;
  }
  EXPECT_EQ(files_below(dir.path()), expected.files);
}

// The console up to the reading of the map.
inline std::string opened() {
  return cat(banner, reading);
}

}  // namespace nudgit::test
