// The modes besides the fix: --check, --undo, and the options around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "map/item_classes.h"
#include "tests/support/console_text.h"
#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using host::Refusal;
using test::banner;
using test::FaultHost;
using test::marker;
using test::Operation;
using test::ScratchDir;
using test::trap_lines;

TEST(Invocation, TakesOptionsAsExactWordsBeforeTheMap) {
  const struct {
    std::string_view typed;
    Mode mode;
    std::string_view name;
    std::vector<std::string> definitions;
  } rows[] = {
      {"e1m1.map", Mode::fix, "e1m1.map", {}},
      {"--check e1m1.map", Mode::check, "e1m1.map", {}},
      {"--check   maps/e1m1.map", Mode::check, "maps/e1m1.map", {}},  // spaces after it skipped
      {"--check", Mode::check, "", {}},                               // the usage text
      {"--undo e1m1.map", Mode::undo, "e1m1.map", {}},
      {"--undo my map.map ", Mode::undo, "my map.map ", {}},  // the rest is one name, as typed
      {"./--check", Mode::fix, "./--check", {}},
      {"--checke1m1.map", Mode::fix, "--checke1m1.map", {}},
      {"--CHECK e1m1.map", Mode::fix, "--CHECK e1m1.map", {}},
      {"-x.map", Mode::fix, "-x.map", {}},
      {"--help", Mode::help, "", {}},
      {"-h", Mode::help, "", {}},
      {"/?", Mode::help, "", {}},
      {"-help", Mode::help, "", {}},
      {"-?", Mode::help, "", {}},
      {"--help e1m1.map", Mode::help, "", {}},  // the help takes nothing
      {"--check --help", Mode::help, "", {}},
      {"--version", Mode::version, "", {}},
      {"-version", Mode::version, "", {}},
      {"--defs quake.fgd e1m1.map", Mode::fix, "e1m1.map", {"quake.fgd"}},
      {"--defs a.fgd --check --defs b.def e1m1.map", Mode::check, "e1m1.map", {"a.fgd", "b.def"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.typed));
    const Invocation invocation = invocation_of(row.typed);
    EXPECT_EQ(invocation.mode, row.mode);
    EXPECT_EQ(invocation.typed_name, row.name);
    EXPECT_EQ(invocation.definitions, row.definitions);
    EXPECT_EQ(invocation.misuse, "");
  }
}

TEST(Invocation, RefusesOptionsAfterTheMapAndOptionsMisused) {
  const struct {
    std::string_view typed;
    std::string_view misuse;
  } rows[] = {
      {"e1m1.map --check", "options come before the map: nudgit --check e1m1.map"},
      {"--undo e1m1.map --check", "options come before the map: nudgit --undo --check e1m1.map"},
      {"e1m1.map --defs q.fgd --check",
       "options come before the map: nudgit --defs q.fgd --check e1m1.map"},
      {"my map.map --undo", "options come before the map: nudgit --undo my map.map"},
      {"dm3(1).map --defs my.fgd;x --undo",
       "options come before the map: nudgit --defs 'my.fgd;x' --undo 'dm3(1).map'"},
      {"e1m1.map --help", "options come before the map: nudgit --help"},
      {"e1m1.map /?", "options come before the map: nudgit /?"},
      {"e1m1.map -version", "options come before the map: nudgit -version"},
      {"--check a.map --verbose b.map",
       "options come before the map: nudgit --check --verbose a.map b.map"},
      {"--check --undo e1m1.map", "--check and --undo go one at a time: nudgit --check e1m1.map"},
      {"--undo --check start.map", "--check and --undo go one at a time: nudgit --check start.map"},
      {"--undo --check my map.map",
       "--check and --undo go one at a time: nudgit --check 'my map.map'"},
      {"--defs",
       "--defs takes the name of a definition file: nudgit --defs quake.fgd --check e1m1.map"},
      {"--defs --check e1m1.map",
       "--defs takes the name of a definition file: nudgit --defs quake.fgd --check e1m1.map"},
      {"--verbose e1m1.map", "--verbose goes with --check: nudgit --check --verbose *.map"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.typed));
    EXPECT_EQ(invocation_of(row.typed).misuse, row.misuse);
  }
  // A word that only begins like an option is part of the name.
  EXPECT_EQ(invocation_of("e1m1.map -n").misuse, "");
  EXPECT_EQ(invocation_of("e1m1.map --checked").misuse, "");
}

// A room of one brush with three items: one moved, one whose origin comes
// before its classname, one whose classname line is not read.
const std::string room =
    "{\r\n\"classname\" \"worldspawn\"\r\n{\r\n"
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) base 0 0 0 1 1\r\n}\r\n}\r\n"
    "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"256 -64 24\"\r\n}\r\n"
    "{\r\n\"origin\" \"8 8 8\"\r\n\"classname\" \"item_cells\"\r\n}\r\n"
    "{\r\n\"classname\"\t\"item_rockets\"\r\n\"origin\" \"1.5 2 3\"\r\n}\r\n";

struct ModeRun : ::testing::Test {
  ScratchDir dir;
  FaultHost host{dir.path().string()};

  int run_on(std::string_view map, std::string_view command_line) {
    test::write_file(dir / "e1m1.map", map);
    return run(host, command_line);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Nothing written, made, renamed or removed: the folder holds the map as
  // it was.
  void expect_untouched(std::string_view map) {
    EXPECT_EQ(test::read_file(dir / "e1m1.map"), map);
    EXPECT_EQ(names(), std::vector<std::string>{"e1m1.map"});
    for (const Operation operation :
         {Operation::write, Operation::create_private, Operation::rename_at, Operation::exchange_at,
          Operation::remove_at}) {
      EXPECT_EQ(host.calls(operation), 0);
    }
  }
};

TEST_F(ModeRun, CheckListsTheItemsAndWritesNothing) {
  // No evidence either way.
  EXPECT_EQ(run_on(room, "--check e1m1.map"), 2);
  expect_untouched(room);
  std::istringstream report(host.console);
  std::vector<std::string> lines;
  for (std::string line; std::getline(report, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "e1m1.map: 3 items of the five classes; the fix would move 1\r");
  EXPECT_EQ(lines[1],
            "  line 8: item_shells, origin \"256 -64 24\" on line 9, read as 256 -64 24: moves "
            "to 240 -80 24\r");
  EXPECT_EQ(lines[2],
            "  line 13: item_cells, origin \"8 8 8\" on line 12, read as 8 8 8: not moved: its "
            "origin line comes before its classname line\r");
  EXPECT_EQ(lines[3],
            "  line 16: item_rockets, origin \"1.5 2 3\" on line 17, read as 2 2 3: not counted: "
            "the key and value of its classname line are separated by a tab\r");
  EXPECT_EQ(lines[4], "evidence:\r");
  EXPECT_TRUE(lines.back().starts_with("verdict: ")) << lines.back();
  EXPECT_EQ(host.errors, "");
}

TEST_F(ModeRun, CheckOfAFixedMapTellsWhatTheWayBackRestores) {
  const std::string fixed = std::string(marker) + "\r\n\r\n" +
                            "{\r\n\"classname\" \"item_rockets\"\r\n\"origin\" \"8 -8 0\"\r\n}\r\n";
  EXPECT_EQ(run_on(fixed, "--check e1m1.map"), 2);
  expect_untouched(fixed);
  EXPECT_TRUE(host.console.starts_with(
      "e1m1.map: already fixed (its first line is the marker line); nudgit --undo would move 1 "
      "item back and drop the marker line\r\n"
      "  line 4: item_rockets, origin \"8 -8 0\" on line 5, read as 8 -8 0: --undo moves it "
      "back to 16 0 0\r\n"))
      << host.console;
}

// A report that cannot reach standard output (a full disk, a closed pipe)
// is no verdict: the check fails with the write's number and says so on
// standard error. The fix's own console lines are not a report, and their
// loss changes nothing of the fix.
TEST_F(ModeRun, CheckWhoseReportCannotBeWrittenFails) {
  const struct {
    const char* note;
    std::string_view command_line;
    Refusal refusal;
    int number;
    std::string_view diagnostic;
  } rows[] = {
      {"one map, a full disk", "--check e1m1.map", Refusal::no_space, 61,
       "nudgit: e1m1.map: error 61 (Disk full): the report could not be written to standard "
       "output; nothing was changed\n"},
      {"one map, a device failure", "--check e1m1.map", Refusal::device_failure, 57,
       "nudgit: e1m1.map: error 57 (Device I/O error): the report could not be written to "
       "standard output; nothing was changed\n"},
      {"several maps", "--check e1m1.map e1m2.map", Refusal::no_space, 61,
       "nudgit: e1m1.map e1m2.map: error 61 (Disk full): the report could not be written to "
       "standard output; nothing was changed\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScratchDir scratch;
    FaultHost faulty(scratch.path().string());
    test::write_file(scratch / "e1m1.map", room);
    test::write_file(scratch / "e1m2.map", room);
    faulty.console_refusal = row.refusal;
    EXPECT_EQ(run(faulty, row.command_line), row.number);
    EXPECT_EQ(faulty.errors, row.diagnostic);
    EXPECT_EQ(test::read_file(scratch / "e1m1.map"), room);
  }
  host.console_refusal = Refusal::no_space;
  EXPECT_EQ(run_on(room, "e1m1.map"), 0);
  EXPECT_EQ(host.errors.find("standard output"), std::string::npos) << host.errors;
  EXPECT_TRUE(test::read_file(dir / "e1m1.map").starts_with(marker));
}

TEST_F(ModeRun, AnOptionWithoutAMapGivesTheUsageText) {
  for (const std::string_view typed : {"--check", "--undo   "}) {
    SCOPED_TRACE(std::string(typed));
    host.console.clear();
    EXPECT_EQ(run(host, typed), 0);
    EXPECT_EQ(host.console, std::string(banner) + std::string(test::usage));
    EXPECT_TRUE(names().empty());
  }
}

// The map's words are quoted to the console with their control bytes
// spelled out, in the check's report and in the fix's warning alike.
TEST_F(ModeRun, QuotesTheMapsWordsWithoutTheirControlBytes) {
  const std::string map =
      "// Game: Quake 2\x1b[31m\r\n{\r\n\"classname\" \"item_health\"\r\n"
      "\"origin\" \"32 32 0\"\r\n}\r\n";
  EXPECT_EQ(run_on(map, "--check e1m1.map"), 1);
  EXPECT_NE(host.console.find("(line 1: // Game: Quake 2\\x1B[31m)"), std::string::npos)
      << host.console;
  EXPECT_EQ(host.console.find('\x1b'), std::string::npos);
  // The check of several maps quotes them in each map's verdict line.
  host.console.clear();
  EXPECT_EQ(run_on(map, "--check e1m1.map e1m1.map"), 1);
  EXPECT_NE(host.console.find("e1m1.map: the map looks like it does not need the fix: "),
            std::string::npos)
      << host.console;
  EXPECT_EQ(host.console.find('\x1b'), std::string::npos) << host.console;
  EXPECT_EQ(run_on(map, "e1m1.map"), 0);
  EXPECT_NE(host.errors.find("warning: the map is not a Quake map (line 1: // Game: Quake "
                             "2\\x1B[31m)"),
            std::string::npos)
      << host.errors;
  EXPECT_EQ(host.errors.find('\x1b'), std::string::npos);
}

TEST_F(ModeRun, CheckFailsAsTheRunFails) {
  EXPECT_EQ(run(host, "--check missing.map"), 53);
  EXPECT_EQ(host.console, trap_lines(53));
  EXPECT_EQ(host.errors.rfind("nudgit: missing.map: error 53 (File not found): ", 0), 0u)
      << host.errors;
  EXPECT_TRUE(names().empty());
  // A bad origin stops it where it stops the fix.
  EXPECT_EQ(run_on("{\r\n\"origin\" \"1 2\"\r\n}\r\n", "--check e1m1.map"), 5);
}

TEST_F(ModeRun, UndoMovesBackWhatTheFixMoved) {
  const struct {
    const char* note;
    std::string map;
    std::string undone;
    std::string told;
  } rows[] = {
      {"CR LF lines; rockets by 8, the others by 16",
       std::string(marker) +
           "\r\n\r\n{\r\n\"classname\" \"item_rockets\"\r\n\"origin\" \"8 -8 0\"\r\n}\r\n"
           "{\r\n\"classname\" \"item_cells\"\r\n\"origin\" \"-16 0 5\"\r\n}\r\n",
       "{\r\n\"classname\" \"item_rockets\"\r\n\"origin\" \"16 0 0\"\r\n}\r\n"
       "{\r\n\"classname\" \"item_cells\"\r\n\"origin\" \"0 16 5\"\r\n}\r\n",
       "moved back 2 origins"},
      {"LF lines",
       std::string(marker) + "\n\n{\n\"classname\" \"item_health\"\n\"origin\" \"0 0 0\"\n}\n",
       "{\n\"classname\" \"item_health\"\n\"origin\" \"16 16 0\"\n}\n", "moved back 1 origin"},
      {"no empty line after the marker: only the marker goes",
       std::string(marker) + "\r\n// kept\r\n", "// kept\r\n", "moved back 0 origins"},
      {"an origin before its classname is left, as the fix left it",
       std::string(marker) +
           "\r\n\r\n{\r\n\"origin\" \"1 2 3\"\r\n\"classname\" \"item_spikes\"\r\n}\r\n",
       "{\r\n\"origin\" \"1 2 3\"\r\n\"classname\" \"item_spikes\"\r\n}\r\n",
       "moved back 0 origins"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScratchDir scratch;
    FaultHost faulty(scratch.path().string());
    test::write_file(scratch / "e1m1.map", row.map);
    EXPECT_EQ(run(faulty, "--undo e1m1.map"), 0);
    EXPECT_EQ(test::read_file(scratch / "e1m1.map"), row.undone);
    EXPECT_FALSE(fs::exists(scratch / "out.map"));
    EXPECT_EQ(faulty.console, std::string(banner) + std::string(test::reading) +
                                  std::string(test::writing) + std::string(test::all_done));
    EXPECT_NE(faulty.errors.find("nudgit: e1m1.map: " + row.told + "; the fix rounded"),
              std::string::npos)
        << faulty.errors;
    // The map went through the same flush and replace as a fix.
    EXPECT_EQ(faulty.calls(Operation::sync), 1);
  }
}

// A failed way back says what it leaves in its own words: the map with the
// fix undone, never the fixed map.
TEST_F(ModeRun, UndoTellsWhatAFailureLeavesInItsOwnWords) {
  const std::string fixed = std::string(marker) +
                            "\r\n\r\n{\r\n\"classname\" \"item_shells\"\r\n\"origin\" "
                            "\"240 -80 24\"\r\n}\r\n";
  const struct {
    const char* note;
    std::string map;
    void (*faults)(FaultHost&);
    int number;
    std::string words;  // {map}: the map's path
    std::string without_swap = {};
  } rows[] = {
      {"moved back past the largest coordinate",
       std::string(marker) +
           "\r\n\r\n{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"32760 0 0\"\r\n}\r\n",
       nullptr, 6,
       ":5: error 6 (Overflow): moved back, a coordinate of this item would rise above 32767: "
       "\"origin\" \"32760 0 0\""},
      {"the old map cannot be deleted after the swap", fixed,
       [](FaultHost& host) { host.fail(Operation::remove_at, Refusal::other); }, 53,
       ": error 53 (File not found): the fix was undone, but its last step failed; the fix on "
       "your map is undone; out.map holds the old map",
       ": error 53 (File not found): the map with the fix undone could not take the map's place; "
       "your map is unchanged; the map with the fix undone is in out.map: delete it before nudgit "
       "runs in this folder again"},
      {"another program changed the map; the look before the swap", fixed,
       [](FaultHost& host) {
         host.fail_after(Operation::sync_folder, Operation::status_at, Refusal::not_found);
       },
       70,
       ": error 70 (Permission denied): another program changed {map} while nudgit read it; your "
       "map is as that program left it; out.map holds the version read with the fix undone; delete "
       "out.map, and run nudgit again"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScratchDir scratch;
    FaultHost faulty(scratch.path().string());
    test::write_file(scratch / "e1m1.map", row.map);
    if (row.faults) row.faults(faulty);
    EXPECT_EQ(run(faulty, "--undo e1m1.map"), row.number);
    std::string words =
        !test::system_host_swaps() && !row.without_swap.empty() ? row.without_swap : row.words;
    if (const auto at = words.find("{map}"); at != std::string::npos) {
      words.replace(at, 5, (scratch / "e1m1.map").make_preferred().string());
    }
    EXPECT_EQ(faulty.errors, "nudgit: e1m1.map" + words + "\n");
  }
}

// What each name holds after a swap another program upset, named by the
// work file in the way back's words; which way it ends is the system's.
TEST_F(ModeRun, UndoNamesWhatIsWhereInItsOwnWords) {
  if (!test::system_host_swaps()) GTEST_SKIP() << "nothing is looked at after a swap here";
  test::write_file(dir / "e1m1.map", std::string(marker) +
                                         "\r\n\r\n{\r\n\"classname\" \"item_shells\"\r\n"
                                         "\"origin\" \"240 -80 24\"\r\n}\r\n");
  // The look finds the map's name empty, as another program's delete would
  // leave it.
  host.fail_after(Operation::exchange_at, Operation::status_at, Refusal::not_found);
  EXPECT_EQ(run(host, "--undo e1m1.map"), 70);
  EXPECT_NE(host.errors.find("while nudgit swapped the map; the map's name holds "),
            std::string::npos)
      << host.errors;
  EXPECT_NE(host.errors.find("the map with the fix undone"), std::string::npos) << host.errors;
  EXPECT_EQ(host.errors.find("fixed map"), std::string::npos) << host.errors;
}

TEST_F(ModeRun, UndoRefusesAMapWithoutTheMarkerLine) {
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "a" + b.
  // (Blanks around the marker still make it the marker; a line before it
  // does not.)
  std::string second("\r\n");
  second.append(marker).append("\r\n").append(room);
  for (const std::string& map : {room, second, std::string()}) {
    SCOPED_TRACE(map.substr(0, 40));
    host.errors.clear();
    host.console.clear();
    EXPECT_EQ(run_on(map, "--undo e1m1.map"), 1);
    EXPECT_EQ(host.console, banner);
    EXPECT_EQ(host.errors,
              "nudgit: e1m1.map: not fixed by nudgit (its first line is not the marker line); "
              "nothing changed\n");
    EXPECT_EQ(test::read_file(dir / "e1m1.map"), map);
    EXPECT_EQ(names(), std::vector<std::string>{"e1m1.map"});
  }
}

TEST_F(ModeRun, FixThenUndoGivesTheMapBack) {
  const std::string map =
      "// Game: Quake\r\n{\r\n\"classname\" \"item_rockets\"\r\n\"origin\" \"-32760 32767 "
      "0\"\r\n}\r\n"
      "{\r\n\"classname\" \"item_health\"\r\n  \"origin\" \"1 2 3\"\r\n}\r\n";
  EXPECT_EQ(run_on(map, "e1m1.map"), 0);
  EXPECT_NE(test::read_file(dir / "e1m1.map"), map);
  EXPECT_EQ(run(host, "--undo e1m1.map"), 0);
  EXPECT_EQ(test::read_file(dir / "e1m1.map"), map);
}

// The record a caller keeps of a run: what it did, the entity blocks, and
// the walls the moved items meet, their lines numbered as the items' are on
// the map the run read (as the check of that map numbers them).
TEST_F(ModeRun, TheRecordTellsWhatTheRunDid) {
  // A wall the fix moves the shells into: x 240 to 250, y -80 to -70.
  std::string wall = "{\r\n";
  const auto face = [&](std::string_view points) {
    wall.append(points).append(" WALL 0 0 0 1 1\r\n");
  };
  face("( 240 -70 80 ) ( 240 -80 80 ) ( 240 -80 24 )");
  face("( 250 -80 80 ) ( 250 -70 80 ) ( 250 -70 24 )");
  face("( 240 -80 80 ) ( 250 -80 80 ) ( 250 -80 24 )");
  face("( 250 -70 80 ) ( 240 -70 80 ) ( 240 -70 24 )");
  face("( 240 -80 80 ) ( 240 -70 80 ) ( 250 -70 80 )");
  face("( 250 -70 24 ) ( 240 -70 24 ) ( 240 -80 24 )");
  wall += "}\r\n";
  const auto with_shells_at = [&](std::string_view origin) {
    return "{\r\n\"classname\" \"worldspawn\"\r\n" + wall +
           "}\r\n{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"" + std::string(origin) +
           "\"\r\n}\r\n";
  };
  const std::string map = with_shells_at("256 -64 24");
  const std::string fixed_map = std::string(marker) + "\r\n\r\n" + with_shells_at("240 -80 24");
  const struct {
    const char* note;
    std::string map;
    std::string_view command_line;
    Outcome outcome;
    std::uint64_t entities;
    std::uint64_t wall_line;  // the moved item's origin line; 0 for none weighed
  } rows[] = {
      {"fixed: the dropped map's lines", map, "e1m1.map", Outcome::replaced, 2, 14},
      {"fix undone: the fixed map's lines", fixed_map, "--undo e1m1.map", Outcome::replaced, 2, 16},
      {"checked", map, "--check e1m1.map", Outcome::checked, 2, 14},
      {"checked, fixed", fixed_map, "--check e1m1.map", Outcome::checked, 2, 16},
      {"no entity block", "just words\r\n", "e1m1.map", Outcome::replaced, 0, 0},
      {"already fixed", fixed_map, "e1m1.map", Outcome::already_fixed, 0, 0},
      {"not fixed by nudgit", map, "--undo e1m1.map", Outcome::not_undone, 0, 0},
      {"the help", map, "--help", Outcome::not_run, 0, 0},
      {"no such map", map, "e2m2.map", Outcome::failed, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    test::write_file(dir / "e1m1.map", row.map);
    RunRecord record;
    record.outcome = Outcome::failed;  // left from an earlier run
    run(host, row.command_line, record);
    EXPECT_EQ(record.outcome, row.outcome);
    EXPECT_EQ(record.entities, row.entities);
    if (row.wall_line == 0) {
      EXPECT_EQ(record.evidence.into_walls, 0u);
      continue;
    }
    ASSERT_EQ(record.items.size(), 1u);
    EXPECT_EQ(record.items[0].origin_line, row.wall_line);
    ASSERT_EQ(record.evidence.items.size(), 1u);
    EXPECT_EQ(record.evidence.items[0].item.line, row.wall_line);
    EXPECT_TRUE(record.evidence.items[0].into_wall());
    EXPECT_EQ(record.evidence.into_walls, 1u);
  }
}

// Command lines refused before anything is written: an option after the
// map (which the name rules would otherwise cut off, fixing the map when a
// check was asked for), an option mistyped, two maps for the fix.
TEST_F(ModeRun, RefusesMisusedCommandLinesBeforeAnythingIsWritten) {
  const struct {
    std::string_view typed;
    int status;
    std::string_view words;  // what the diagnostic ends with
  } rows[] = {
      {"e1m1.map --check", 53, "options come before the map: nudgit --check e1m1.map"},
      {"e1m1.map --undo", 53, "options come before the map: nudgit --undo e1m1.map"},
      {"e1m1.map --defs q.fgd", 53, "options come before the map: nudgit --defs q.fgd e1m1.map"},
      {"e1m1.map --help", 53, "options come before the map: nudgit --help"},
      {"e1m1.map -?", 53, "options come before the map: nudgit -?"},
      {"--check e1m1.map --undo", 53,
       "options come before the map: nudgit --check --undo e1m1.map"},
      {"--verbose e1m1.map", 53, "--verbose goes with --check: nudgit --check --verbose *.map"},
      {"--chek e1m1.map", 53,
       "--chek is no option, and no file is named so; the options are "
       "--check, --undo, --defs FILE, --verbose, --help and --version"},
      {"-check e1m1.map", 53,
       "-check is no option, and no file is named so; the options are "
       "--check, --undo, --defs FILE, --verbose, --help and --version"},
      {"--check -check e1m1.map", 53,
       "-check is no option, and no file is named so; the options "
       "are --check, --undo, --defs FILE, --verbose, --help and "
       "--version"},
      {"-v", 53,
       "-v is no option, and no file is named so; the options are --check, --undo, "
       "--defs FILE, --verbose, --help and --version"},
      {"--usage", 53,
       "--usage is no option, and no file is named so; the options are --check, "
       "--undo, --defs FILE, --verbose, --help and --version"},
      {"-x.map", 53,
       "-x.map is no option, and no file is named so; the options are --check, "
       "--undo, --defs FILE, --verbose, --help and --version"},
      {"e1m1.map start.map", 64,
       "nudgit takes one map at a time, but for --check; fix each "
       "with for map in *.map; do nudgit \"$map\" || break; done, and check "
       "them all at once with nudgit --check *.map"},
      {"--undo e1m1.map b.map", 64,
       "nudgit takes one map at a time, but for --check; fix each "
       "with for map in *.map; do nudgit \"$map\" || break; done, and check "
       "them all at once with nudgit --check *.map"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.typed));
    host.errors.clear();
    EXPECT_EQ(run_on(room, row.typed), row.status);
    expect_untouched(room);
    EXPECT_TRUE(host.errors.ends_with(std::string(row.words) + "\n")) << host.errors;
  }
  host.errors.clear();
  EXPECT_EQ(run(host, "missing.map"), 53);
  EXPECT_EQ(host.errors.find("the options"), std::string::npos);
}

// A file named like an option is a map like any other.
TEST_F(ModeRun, ReachesAMapNamedLikeAnOption) {
  for (const std::string_view name : {"-v", "-x.map"}) {
    SCOPED_TRACE(std::string(name));
    test::write_file(dir / std::string(name), room);
    EXPECT_EQ(run(host, name), 0);
    EXPECT_TRUE(test::read_file(dir / std::string(name)).starts_with(marker));
  }
}

// The definitions the map was drawn with, in a progs_dump-like layout (the
// map in mapsrc/, its definitions in ../fgd_def/), come before the walls;
// where they disagree the verdict says so, and the fix warns of them with
// its output and outcome unchanged.
TEST_F(ModeRun, TheDefinitionsComeFirstAndTheFixWarnsOfThem) {
  // A wall the fix moves the shells into: x 240 to 250, y -80 to -70.
  std::string wall = "{\r\n";
  for (const char* points : {"( 240 -70 80 ) ( 240 -80 80 ) ( 240 -80 24 )",
                             "( 250 -80 80 ) ( 250 -70 80 ) ( 250 -70 24 )",
                             "( 240 -80 80 ) ( 250 -80 80 ) ( 250 -80 24 )",
                             "( 250 -70 80 ) ( 240 -70 80 ) ( 240 -70 24 )",
                             "( 240 -80 80 ) ( 240 -70 80 ) ( 250 -70 80 )",
                             "( 250 -70 24 ) ( 240 -70 24 ) ( 240 -80 24 )"}) {
    wall.append(points).append(" WALL 0 0 0 1 1\r\n");
  }
  wall += "}\r\n";
  const auto map_with = [&](std::string_view keys) {
    return "{\r\n\"classname\" \"worldspawn\"\r\n" + std::string(keys) + wall +
           "}\r\n{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"256 -64 24\"\r\n}\r\n";
  };
  fs::create_directories(dir / "mapsrc");
  fs::create_directories(dir / "fgd_def");
  test::write_file(dir / "fgd_def/corner.fgd",
                   "@BaseClass size(0 0 0, 32 32 56) = Ammo []\r\n"
                   "@PointClass base(Ammo) = item_shells []\r\n");
  test::write_file(dir / "fgd_def/kit.fgd", "@PointClass size(32 32 32) = item_shells []\r\n");
  const std::string corner_key = "\"_tb_def\" \"external:../fgd_def/corner.fgd\"\r\n";
  const struct {
    const char* note;
    std::string keys;
    std::string_view command_line;
    int status;
    const char* verdict;      // the verdict line, from its start
    const char* definitions;  // a "the definitions:" line of the report
  } rows[] = {
      {"drawn from the corner, and the walls agree", corner_key, "--check mapsrc/e1m1.map", 1,
       "verdict: the map looks like it does not need the fix: the definitions the map was drawn "
       "with give these items the game's own box, from their corner (../fgd_def/corner.fgd line 1 "
       "(through @BaseClass Ammo): item_shells drawn with size(0 0 0, 32 32 56), from their "
       "corner)\r",
       "  the definitions: ../fgd_def/corner.fgd line 1 (through @BaseClass Ammo): item_shells "
       "drawn with size(0 0 0, 32 32 56), from their corner\r"},
      {"drawn centred, named by --defs over the map's key, and the walls disagree", corner_key,
       "--defs fgd_def/kit.fgd --check mapsrc/e1m1.map", 0,
       "verdict: the fix looks right: the definitions the map was drawn with draw these items "
       "centred on their origin, where the game places them by their corner (fgd_def/kit.fgd "
       "line 1: item_shells drawn with size(32 32 32), -16 -16 -16 to 16 16 16, centred on "
       "their origin); the walls say otherwise: the fix moves 1 item into a wall (line 15) and "
       "none out of one\r",
       "  the definitions: fgd_def/kit.fgd line 1: item_shells drawn with size(32 32 32), -16 "
       "-16 -16 to 16 16 16, centred on their origin\r"},
      {"the older key, a file missing but known by its name",
       "\"_def\" \"external:../fgd_def/pd_300.fgd\"\r\n", "--check mapsrc/e1m1.map", 1,
       "verdict: the map looks like it does not need the fix: the definitions the map was drawn "
       "with give these items the game's own box, from their corner (pd_300.fgd (by its name): ",
       "  the definitions: external:../fgd_def/pd_300.fgd could not be read: no such file "
       "(looked at "},
      {"a mod that centres items in the game too",
       "\"no_item_offset\" \"1\"\r\n\"_tb_def\" \"external:../fgd_def/kit.fgd\"\r\n",
       "--check mapsrc/e1m1.map", 1,
       "verdict: the map looks like it does not need the fix: the map's mod centres these items "
       "in the editor and the game alike (line 3: \"no_item_offset\" \"1\"), and the fix is for "
       "maps whose game places them by their corner\r",
       "  the definitions: ../fgd_def/kit.fgd line 1: item_shells drawn with size(32 32 32), -16 "
       "-16 -16 to 16 16 16, centred on their origin\r"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    test::write_file(dir / "mapsrc/e1m1.map", map_with(row.keys));
    host.console.clear();
    EXPECT_EQ(run(host, row.command_line), row.status);
    std::istringstream report(host.console);
    std::vector<std::string> lines;
    for (std::string line; std::getline(report, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(row.verdict)) << lines.back();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(row.definitions);
    })) << host.console;
  }

  // The fix: standard output and the map it writes are those of a map
  // whose definitions cannot be read; standard error names the file and
  // line that say it is drawn from the corner.
  const auto fix = [&](std::string_view definitions_file) {
    test::write_file(dir / "mapsrc/e1m1.map", map_with("\"_tb_def\" \"external:../fgd_def/" +
                                                       std::string(definitions_file) + "\"\r\n"));
    host.console.clear();
    host.errors.clear();
    run(host, "mapsrc/e1m1.map");
    return std::pair{host.console, test::read_file(dir / "mapsrc/e1m1.map")};
  };
  const auto unread = fix("corner.xyz");
  const std::string unread_errors = host.errors;
  test::write_file(dir / "fgd_def/corner.xyz", test::read_file(dir / "fgd_def/corner.fgd"));
  EXPECT_EQ(fix("corner.xyz"), unread);
  EXPECT_EQ(unread_errors.find("definitions"), std::string::npos) << unread_errors;
  EXPECT_NE(host.errors.find("warning: the definitions the map was drawn with give these items "
                             "the game's own box, from their corner (../fgd_def/corner.xyz line 1"),
            std::string::npos)
      << host.errors;
  // A file --defs names and that cannot be read is named at once.
  host.errors.clear();
  test::write_file(dir / "mapsrc/e1m1.map", map_with(""));
  run(host, "--defs fgd_def/none.fgd mapsrc/e1m1.map");
  EXPECT_NE(host.errors.find("warning: fgd_def/none.fgd could not be read: no such file"),
            std::string::npos)
      << host.errors;
}

// The help names the files a package of the system holds, and spells a
// path as its users type one.
TEST(Help, FollowsTheHabitsOfTheSystem) {
  const struct {
    host::Habits habits;
    std::vector<std::string_view> named;
    std::vector<std::string_view> not_named;
  } rows[] = {
      {host::Habits::posix, {"man nudgit", "README.md", "./--check"}, {"README.txt", ".\\--check"}},
      {host::Habits::windows,
       {"nudgit-manual.txt", "README.txt", ".\\--check"},
       {"man nudgit", "README.md", "./--check"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.named.front());
    std::string help;
    for (const std::string& line : help_lines(row.habits)) help += line + "\n";
    for (const std::string_view words : row.named) {
      EXPECT_NE(help.find(words), std::string::npos) << words;
    }
    for (const std::string_view words : row.not_named) {
      EXPECT_EQ(help.find(words), std::string::npos) << words;
    }
  }
}

// The name in a command the tool suggests runs as it stands when pasted
// into the system's shell.
TEST(ShellWord, QuotesANameOnlyWhereTheShellWouldChangeIt) {
  const struct {
    std::string_view name;
    host::Habits habits;
    std::string_view word;
  } rows[] = {
      {"e1m1.map", host::Habits::posix, "e1m1.map"},
      {"maps/dm3-v2_final.map", host::Habits::posix, "maps/dm3-v2_final.map"},
      {"caf\xc3\xa9.map", host::Habits::posix, "caf\xc3\xa9.map"},  // UTF-8 letters pass
      {"my map.map", host::Habits::posix, "'my map.map'"},
      {"dm3(1).map", host::Habits::posix, "'dm3(1).map'"},
      {"$HOME.map", host::Habits::posix, "'$HOME.map'"},
      {"*.map", host::Habits::posix, "'*.map'"},  // one map, not every one
      {"~x.map", host::Habits::posix, "'~x.map'"},
      {"AD_SEP~1.MAP", host::Habits::posix, "AD_SEP~1.MAP"},  // an alias's ~ is left alone
      {"a=~x.map", host::Habits::posix, "'a=~x.map'"},        // bash expands it there
      {"d:~x.map", host::Habits::posix, "'d:~x.map'"},
      {"it's.map", host::Habits::posix, "'it'\\''s.map'"},
      {"maps\\e1m1.map", host::Habits::windows, "maps\\e1m1.map"},
      {"C:\\maps\\it's.map", host::Habits::windows, "C:\\maps\\it's.map"},
      {"my map.map", host::Habits::windows, "\"my map.map\""},
      {"a&b.map", host::Habits::windows, "\"a&b.map\""},
      {"dm3(1).map", host::Habits::windows, "\"dm3(1).map\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(shell_word(row.name, row.habits), row.word);
  }
}

// A console window of the program's own closes with it: the program waits
// for a key there, and says so, and nowhere else.
TEST(Program, WaitsForAKeyOnlyInAConsoleWindowOfItsOwn) {
  struct OwnConsole : FaultHost {
    using FaultHost::FaultHost;
    bool own = false;
    bool console_of_its_own() override { return own; }
  };
  ScratchDir dir;
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own);
    OwnConsole host{dir.path().string()};
    host.own = own;
    EXPECT_EQ(run_program(host, "missing.map"), 53);
    EXPECT_EQ(host.keys_awaited, own ? 1 : 0);
    EXPECT_EQ(host.errors.ends_with("nudgit: press a key to close this window\n"), own)
        << host.errors;
    EXPECT_TRUE(host.console.ends_with(test::trap_lines(53)));
  }
}

// The help names the options, and each item class with its offset as the
// table holds them.
TEST(Help, NamesTheOptionsAndTheItemClassesOfTheTable) {
  std::string help;
  for (const std::string& line : help_lines()) {
    EXPECT_LE(line.size(), 79u) << line;
    help += line + " ";
  }
  for (const std::string_view option : {"--check", "--undo", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  for (const ItemClass& item : item_classes) {
    SCOPED_TRACE(std::string(item.classname));
    const std::size_t at = help.find(item.classname);
    ASSERT_NE(at, std::string::npos);
    const std::string offset = std::to_string(item.offset);
    // Named once, with its own offset after it, or among those of the first one's.
    EXPECT_EQ(help.find(item.classname, at + 1), std::string::npos);
    const bool own = help.substr(at, item.classname.size() + 4 + offset.size()) ==
                     std::string(item.classname) + " by " + offset;
    const bool usual = item.offset == item_classes.front().offset &&
                       help.find("by " + offset + " on x and y", at) != std::string::npos;
    EXPECT_TRUE(own || usual) << help;
  }
}

// The list of the item classes kept outside the tool: the awk baseline
// names the same classes with the same offsets. (The web page keeps none:
// the module's report names each item's class.)
TEST(ItemClasses, TheListsOutsideTheToolAgreeWithTheTable) {
  const auto read = [](const char* path) {
    std::ifstream in(std::string(NUDGIT_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string awk = read("bench/nudge.awk");
  for (const ItemClass& item : item_classes) {
    const std::string row =
        "offset_of[\"" + std::string(item.classname) + "\"] = " + std::to_string(item.offset);
    EXPECT_NE(awk.find(row), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace nudgit
