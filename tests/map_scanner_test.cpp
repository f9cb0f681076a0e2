/*
 * Runs maps through the scanner and checks the bytes left in out.map, how the scan ended, what it
 * counted, its warnings and its item list. The first tests plug in small rules of their own, to
 * show which lines reach a handler and what a failing handler leaves behind. The others go through
 * expect_same_outcome, which scans the same input twice with the real handler, taking lines from
 * the buffer and then one by one, and demands the same outcome, failures and host calls included.
 * Each scan has its own scratch directory and host, and closes its files before out.map is read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map/scanner.h"
#include "tests/support/failure.h"
#include "tests/support/fault_host.h"
#include "tests/support/run_files.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

using namespace std::string_literals;
using host::Refusal;
using test::FaultHost;
using test::Operation;
using test::ScratchDir;

// Marks every line that reaches it, so a test sees which lines the scanner
// took for key lines. "set" sets item kind 1; "kind?" reports the kind.
struct MarkingRule {
  // Both questions are answered no, so that a key line goes on to handle and gets its mark there.
  static bool leaves_alone(std::string_view) { return false; }
  static bool handle_where_it_stands(std::string_view, ScanState&) { return false; }
  static void handle(Line& line, ScanState& state) {
    // The comparisons come before the insert: with "K:" in front, neither text would match any
    // more. "kind?" is replaced first and marked afterwards, so with kind 1 it comes out as
    // "K:kind 1".
    if (line == "set") state.item_kind = 1;
    if (line == "kind?") line = "kind " + std::to_string(state.item_kind);
    line.insert(0, "K:");
  }
};

struct Scanned {
  std::string output;
  ScanEnd end;
};

// Channel 1 is the input and channel 2 is out.map. Unlike scan_taking, this does not call
// detect_line_ends, so a map with bare LF endings is taken as one long line, as the last row of
// the next test expects.
Scanned scan_bytes(std::string_view input) {
  ScratchDir dir;
  test::write_file(dir / "in.map", input);
  FaultHost host(dir.path().string());
  ChannelTable files(host);
  const auto run_files = test::open_for_run(host, files, "in.map");
  ScanState state;
  const ScanEnd end = scan<MarkingRule>(files, 1, 2, state);
  // Has to come before out.map is read below, so that the test sees the finished file.
  files.close_all();
  return {test::read_file(dir / "out.map"), end};
}

TEST(Scan, FollowsEntitiesAndBrushes) {
  // The rows pin down when a brace counts. At the top level spaces around "{" are ignored but a
  // tab is not; inside an entity " }" is an ordinary key line. Blocks do not nest beyond the
  // brush: in "{ { { } x } y" the third "{" changes nothing, the first "}" ends the brush, x is a
  // key line of the entity again, the second "}" ends the entity, and y is copied unmarked.
  const struct {
    const char* note;
    std::string_view input;
    std::string_view output;
  } rows[] = {
      {"empty input", "", ""},
      {"top-level lines are copied, not handled", "// comment\r\n\r\n", "// comment\r\n\r\n"},
      {"entity key lines are handled", "{\r\n\"a\" \"b\"\r\n}\r\n", "{\r\nK:\"a\" \"b\"\r\n}\r\n"},
      {"a brace between spaces opens an entity and keeps its spaces", "  {  \r\nx\r\n}\r\n",
       "  {  \r\nK:x\r\n}\r\n"},
      {"a tab before the brace does not open one", "\t{\r\nx\r\n", "\t{\r\nx\r\n"},
      {"an indented brace inside is a key line", "{\r\n }\r\nx\r\n}\r\ny\r\n",
       "{\r\nK: }\r\nK:x\r\n}\r\ny\r\n"},
      {"brush blocks: plane lines are handled", "{\r\n{\r\n( 1 2 3 )\r\n}\r\n}\r\nz\r\n",
       "{\r\n{\r\nK:( 1 2 3 )\r\n}\r\n}\r\nz\r\n"},
      {"a brace inside a brush is a flag, not a depth", "{\r\n{\r\n{\r\n}\r\nx\r\n}\r\ny\r\n",
       "{\r\n{\r\n{\r\n}\r\nK:x\r\n}\r\ny\r\n"},
      {"the end of a brush clears the item kind", "{\r\nset\r\nkind?\r\n{\r\n}\r\nkind?\r\n}\r\n",
       "{\r\nK:set\r\nK:kind 1\r\n{\r\n}\r\nK:kind 0\r\n}\r\n"},
      {"the end of an entity clears it too", "{\r\nset\r\n}\r\n{\r\nkind?\r\n}\r\n",
       "{\r\nK:set\r\n}\r\n{\r\nK:kind 0\r\n}\r\n"},
      {"an entity without key lines", "{\r\n}\r\nx\r\n", "{\r\n}\r\nx\r\n"},
      {"a map that ends inside an entity", "{\r\nx\r\n{\r\n", "{\r\nK:x\r\n{\r\n"},
      {"the marker inside an entity is a key line",
       "{\r\n//entities fixed using Nudgit 1.0\r\n}\r\n",
       "{\r\nK://entities fixed using Nudgit 1.0\r\n}\r\n"},
      {"the marker with words after it is not the marker",
       "//entities fixed using Nudgit 1.0 again\r\n",
       "//entities fixed using Nudgit 1.0 again\r\n"},
      {"lines ending in LF alone are one line", "{\n\"a\" \"b\"\n}\n", "{\n\"a\" \"b\"\n}\n\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const Scanned scanned = scan_bytes(row.input);
    EXPECT_EQ(scanned.output, row.output);
    // Running out of input is the normal end, even for the row whose map stops inside a brush with
    // both blocks still open.
    EXPECT_EQ(scanned.end, ScanEnd::input_exhausted);
  }
}

// The marker line itself is copied, but the three lines behind it are neither handled nor copied.
// It has this effect only as a whole line at the top level; two rows of the test above cover the
// marker inside an entity and the marker with more words.
TEST(Scan, StopsAtTheMarkerAfterWritingIt) {
  const Scanned scanned = scan_bytes("//entities fixed using Nudgit 1.0\r\n{\r\nx\r\n}\r\n");
  EXPECT_EQ(scanned.end, ScanEnd::already_fixed);
  EXPECT_EQ(scanned.output, "//entities fixed using Nudgit 1.0\r\n");
}

TEST(Scan, LeavesTheLineThatFailsUnwritten) {
  ScratchDir dir;
  test::write_file(dir / "in.map", "{\r\nok\r\nbad\r\nnever\r\n}\r\n");
  FaultHost host(dir.path().string());
  ChannelTable files(host);
  const auto run_files = test::open_for_run(host, files, "in.map");
  ScanState state;
  struct FailingRule {
    static bool leaves_alone(std::string_view) { return false; }
    static bool handle_where_it_stands(std::string_view, ScanState&) { return false; }
    static void handle(Line& line, ScanState&) {
      // Raised while the line is being handled, before it is written. That is why "bad" is missing
      // from the output while "{" and "ok", taken earlier, are there once the files are closed.
      if (line == "bad") raise_failure(error::illegal_function_call);
    }
  };
  EXPECT_THROW(scan<FailingRule>(files, 1, 2, state), Failure);
  files.close_all();
  EXPECT_EQ(test::read_file(dir / "out.map"), "{\r\nok\r\n");
}

// --- Lines passed on from the buffer, against lines read one by one ---

// Everything a scan leaves that the run or the user could see.
struct Outcome {
  std::string output;  // out.map after the close
  ErrorNumber failure = 0;
  // Stays empty when the scan raises a failure, since the assignment in scan_taking is then never
  // reached.
  std::optional<ScanEnd> end;
  float count = 0;
  // Calls made to the host. Comparing them shows that taking lines from the buffer changes neither
  // how often the input is read nor how often output is written.
  int reads = 0;
  int writes = 0;
  std::uint64_t lines = 0;  // the number of the line last taken
  // "LINE: words" for each warning, then "N more" when some were left out.
  std::vector<std::string> warnings;
  // The item list, where the scan kept one, and one line of text for each.
  ItemList item_list;
  // Made from item_list by item_text, so that two lists can be compared and printed as plain
  // strings. The records are kept as well for tests that need to adjust line numbers first.
  std::vector<std::string> items;
};

std::string coordinates_text(const std::optional<Coordinates>& at) {
  if (!at) return "-";
  return std::to_string((*at)[0]) + " " + std::to_string((*at)[1]) + " " + std::to_string((*at)[2]);
}

// "CLASSNAME_LINE KIND FATE ORIGIN_LINE [TEXT] (READ) -> (NEW) WHY".
std::string item_text(const ItemRecord& item) {
  // Indexed by the numeric value of item.fate, so the names must stay in the order of that
  // enumeration, and a new fate needs a name here or the index runs past the end.
  static constexpr const char* fates[] = {"moved", "not_moved", "not_counted"};
  std::string text = std::to_string(item.classname_line) + " " + std::to_string(item.kind) + " " +
                     fates[static_cast<int>(item.fate)] + " " + std::to_string(item.origin_line) +
                     " [" + item.origin_text + "] (" + coordinates_text(item.origin) + ") -> (" +
                     coordinates_text(item.new_origin) + ")";
  // The reason is printed as its number, and the rows of the ScanItems test expect 0 to 4.
  // Reordering the reasons therefore changes those expected texts.
  if (item.why) text += " why " + std::to_string(static_cast<int>(*item.why));
  return text;
}

// Scans `input` as a run does (line ends looked at first, the real handler)
// and closes the files, after the host has been given its faults.
Outcome scan_taking(std::string_view input, LineTaking taking,
                    const std::function<void(FaultHost&)>& faults = {}, bool keep_items = false) {
  ScratchDir dir;
  test::write_file(dir / "in.map", input);
  FaultHost host(dir.path().string());
  ChannelTable files(host);
  const auto run_files = test::open_for_run(host, files, "in.map");
  // Set after the files are open, so the opening goes through and the faults can strike only the
  // look at the line ends, the scan or the close.
  if (faults) faults(host);
  ScanState state;
  ItemList items;
  // The list belongs to this function and state merely points at it, so it must outlive the scan.
  if (keep_items) state.items = &items;
  Outcome outcome;
  // Covers detect_line_ends as well as the scan, because a read fault may already strike there. In
  // that case nothing has been scanned and outcome.end stays empty.
  outcome.failure = test::failure_of([&] {
    files.detect_line_ends(1);
    outcome.end = scan(files, 1, 2, state, taking);
  });
  // A write fault can strike the close too. failure_of catches it here so that the rest of the
  // outcome can still be gathered; its result is not stored, and outcome.failure speaks of the
  // scan alone.
  test::failure_of([&] { files.close_all(); });
  outcome.output = test::read_file(dir / "out.map");
  outcome.count = state.fixed_count;
  outcome.lines = state.line_number;
  for (const ItemWarning& warning : state.warnings) {
    outcome.warnings.push_back(std::to_string(warning.line) + ": " + warning_words(warning));
  }
  if (state.warnings_left_out != 0) {
    outcome.warnings.push_back(std::to_string(state.warnings_left_out) + " more");
  }
  // The texts are made before the list is moved into the outcome below; afterwards items can no
  // longer be relied on to hold the records.
  for (const ItemRecord& item : items) outcome.items.push_back(item_text(item));
  outcome.item_list = std::move(items);
  // Taken after the close, so that the writes made by the close are counted too.
  outcome.reads = host.calls(Operation::read);
  outcome.writes = host.calls(Operation::write);
  return outcome;
}

Outcome expect_same_outcome(std::string_view input,
                            const std::function<void(FaultHost&)>& faults = {},
                            bool keep_items = false) {
  // `faults` is called once for each of the two hosts, so it must set up the same faults both
  // times or the comparison means nothing.
  const Outcome buffered = scan_taking(input, LineTaking::buffered, faults, keep_items);
  const Outcome one_by_one = scan_taking(input, LineTaking::one_by_one, faults, keep_items);
  // Compared inside EXPECT_TRUE so that a mismatch reports the two sizes instead of printing whole
  // maps.
  EXPECT_TRUE(buffered.output == one_by_one.output)
      << "outputs of " << buffered.output.size() << " and " << one_by_one.output.size()
      << " bytes differ";
  EXPECT_EQ(buffered.failure, one_by_one.failure);
  EXPECT_EQ(buffered.end, one_by_one.end);
  EXPECT_EQ(buffered.count, one_by_one.count);
  EXPECT_EQ(buffered.reads, one_by_one.reads);
  EXPECT_EQ(buffered.writes, one_by_one.writes);
  // A write-out that fails comes after a run of lines passed in one copy,
  // later than line by line; its diagnostic shows no line.
  const bool written_out =
      buffered.failure != 0 && buffered.failure != error::illegal_function_call &&
      buffered.failure != error::overflow && buffered.failure != error::type_mismatch;
  // Line numbers are compared when the scan ran through or stopped with one of the three errors
  // that FailsWhereTheHandlerFails expects from the handler. After any other failure the two ways
  // may have got to different lines, though output, call counts and warnings must still agree.
  if (!written_out) {
    EXPECT_EQ(buffered.lines, one_by_one.lines);
  }
  EXPECT_EQ(buffered.warnings, one_by_one.warnings);
  EXPECT_EQ(buffered.items, one_by_one.items);
  // Callers check this one against fixed values. Agreement alone would not notice both ways being
  // wrong alike.
  return buffered;
}

// Maps with every line rule in them: a lone CR, an LF or a CR inside a line,
// CR NUL LF, a NUL, a tab and other bytes near the special ones, a line
// longer than a block, items to move, the marker, a last line without
// ending, Ctrl-Z.
const std::string long_line = "( " + std::string(1000, 'x') + " )";
// The bodies with a NUL in them are built with the s suffix, which keeps the full length of the
// literal; as a plain C string the body would end at its first NUL. long_line has 1004 bytes, so
// it crosses a block edge wherever it starts.
const struct {
  const char* note;
  std::string first_line_end;  // ends the filler line in front
  std::string body;
  ScanEnd end;  // so that each is seen to reach its last lines
  // Items counted by the scan. The first map names shells and rockets, hence 2; in the last one
  // the item stands before the Ctrl-Z, hence 1.
  float count;
} rule_maps[] = {
    {"a CR LF map", "\r\n",
     "{\r\n\"classname\" \"worldspawn\"\r\n\"wad\" \"gfx/base.wad\"\r\n{\r\n"
     "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) tex 0 0 0 1 1\r\n( 1 2 3 )\t( 4 5 6 ) tab\r\n"
     "( 1 ) \x9b\x1b\xe9\xff\x80\x19\x01 high and low bytes\r\n"
     "( 1 2 3 ) lone CR\r( 1 ) NUL \0 inside\r\n( 1 \n LF inside\r\n\n\r after LF CR\r\n"
     "( 9 )\r\0\n"s +
         long_line +
         "\r\n}\r\n}\r\n"
         "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"256 -64 24\"\r\n}\r\n"
         "{\r\n\"classname\" \"item_rockets\"\r\n\"origin\" \"-128 32.5 16\"\r\n"
         "{\r\n}\r\n\"origin\" \"1 2 3\"\r\n}\r\n"
         "  {  \r\n\"origin\" \"1 2 3\"\r\n}\r\n"
         "//entities fixed using Nudgit 1.0\r\n{\r\n}\r\n",
     ScanEnd::already_fixed, 2},
    {"an LF map", "\n",
     "{\n\"classname\" \"worldspawn\"\n{\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) tex 0 0 0 1 1\n"
     "( 1 ) \xff\x9b\x1b\x19 high and low bytes\n( 1 ) a CR LF line\r\n( 1 ) a lone \r inside\n( 1 ) CR NUL LF\r\0\n( 1 )\t\0tab NUL\n"s +
         long_line + "\n" + long_line +
         "\r\n}\n}\n"
         "{\n\"classname\" \"item_health\"\n\"origin\" \"10 20 30\"\r\n}\n"
         "{\n\"classname\" \"item_cells\"\r\n\"origin\" \"-1 -2 -3\"\n}\n"
         "a last line without ending",
     ScanEnd::input_exhausted, 2},
    {"a map ended by Ctrl-Z", "\r\n",
     "{\r\n\"classname\" \"item_spikes\"\r\n\"origin\" \"0 0 0\"\r\n}\r\n( 1 )\r\n"
     "\032( 2 )\r\n",
     ScanEnd::input_exhausted, 1},
};

// The filler line in front moves every byte of the map through every
// offset of a 512-byte block.
std::string at_offset(std::size_t offset, const std::string& end, const std::string& body) {
  // The body starts at byte 514 + offset + the length of `end`, past the first block. With CR LF,
  // offset 0 puts it at byte 516, 4 bytes into the second block, and offset 508 at byte 1024,
  // right at the start of the third. The filler begins with "//" at the top level, so it is copied
  // unhandled, but it does count as a line: numbers reported for the body are one higher than in
  // the body alone.
  return "//" + std::string(offset + 512, 'f') + end + body;
}

TEST(ScanBuffered, GivesWhatReadingLineByLineGives) {
  for (const auto& map : rule_maps) {
    for (std::size_t offset = 0; offset < block_size; ++offset) {
      SCOPED_TRACE(std::string(map.note) + " at offset " + std::to_string(offset));
      const Outcome outcome = expect_same_outcome(at_offset(offset, map.first_line_end, map.body));
      EXPECT_EQ(outcome.end, map.end);
      EXPECT_EQ(outcome.count, map.count);
      // Stops at the first offset that fails, as the following ones would mostly repeat the same
      // report.
      if (testing::Test::HasFailure()) return;
    }
  }
}

TEST(ScanBuffered, GivesWhatReadingLineByLineGivesOnRealMaps) {
  const std::filesystem::path folder = NUDGIT_REAL_MAPS;
  // An assertion rather than an expectation, so that the test ends here instead of going on to
  // read maps from a folder that does not exist.
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << "no real maps in " << folder;
  for (const char* name : {"e1m1.map", "dm3.map", "start.map"}) {
    SCOPED_TRACE(name);
    const std::string map = test::read_file(folder / name);
    std::string lf;
    // Drops each CR that stands right before an LF and keeps a lone CR, so "a\r\nb" becomes
    // "a\nb". At the last byte compare has just one character left, which cannot equal the pair,
    // so that byte is kept.
    for (std::size_t i = 0; i < map.size(); ++i) {
      if (map.compare(i, 2, "\r\n") != 0) lf += map[i];
    }
    // There are no fixed values for these maps; the two ways of taking lines are checked against
    // each other.
    expect_same_outcome(map);
    expect_same_outcome(lf);
  }
}

TEST(ScanBuffered, FailsWhereReadingLineByLineFails) {
  // Every read and every write-out of a map of a few blocks fails in turn.
  for (const auto& map : rule_maps) {
    // A handful of offsets instead of all 512, since every call number below takes six scans.
    for (const std::size_t offset : {0u, 1u, 255u, 510u, 511u}) {
      const std::string input = at_offset(offset, map.first_line_end, map.body);
      // Two more than the number of whole blocks: one for a partly filled last block and one for a
      // call beyond it. An input of 1300 bytes gives 2 + 2, so calls 0 to 3 are tried. Where a
      // scan makes fewer calls the fault does not strike, and the two ways must simply agree.
      const int blocks = static_cast<int>(input.size() / block_size) + 2;
      for (int call = 0; call < blocks; ++call) {
        SCOPED_TRACE(std::string(map.note) + " at offset " + std::to_string(offset) + ", call " +
                     std::to_string(call));
        expect_same_outcome(
            input, [&](FaultHost& host) { host.fail(Operation::read, Refusal::other, call); });
        // After a refused write the bytes already in out.map are compared too, so both ways must
        // have written the same part of the map before the failure.
        expect_same_outcome(input, [&](FaultHost& host) {
          host.fail(Operation::write, Refusal::device_failure, call);
        });
        expect_same_outcome(input, [&](FaultHost& host) {
          host.fail(Operation::write, Refusal::no_space, call, 100);
        });
        if (testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(ScanBuffered, FailsWhereTheHandlerFails) {
  // Key lines that look like ones passed on without the handler, but that
  // the handler refuses: the line and the failure must be the same.
  const struct {
    const char* note;
    std::string body;
    ErrorNumber failure;
  } rows[] = {
      {"an origin out of range outside an item",
       "{\r\n\"classname\" \"light\"\r\n\"origin\" \"40000 0 0\"\r\n}\r\n", error::overflow},
      {"an origin of two parts", "{\r\n\"origin\" \"1 2\"\r\n}\r\n", error::illegal_function_call},
      {"a bad suffix", "{\r\n\"origin\" \"0 0 1.5%\"\r\n}\r\n", error::type_mismatch},
      {"a classname without a space", "{\r\n\"classname\"\r\n}\r\n", error::illegal_function_call},
  };
  for (const auto& row : rows) {
    for (const std::size_t offset : {0u, 1u, 255u, 500u, 510u, 511u}) {
      SCOPED_TRACE(std::string(row.note) + " at offset " + std::to_string(offset));
      const Outcome outcome = expect_same_outcome(at_offset(offset, "\r\n", row.body));
      // Checks the kind of failure itself, since both ways could agree on the wrong one or on
      // none.
      EXPECT_EQ(outcome.failure, row.failure);
    }
  }
}

// Line numbers count the lines as they are read: a lone LF inside a CR LF
// line starts none, a lone CR ends one.
TEST(ScanLines, CountsTheLinesAsTheyAreRead) {
  // No filler goes in front here, so the numbers are those of the map as written. The LF map has
  // the same bytes that scan_bytes takes as a single line; here they make 3 lines, because
  // scan_taking looks at the line ends first.
  const struct {
    const char* note;
    std::string map;
    std::uint64_t lines;
  } rows[] = {
      {"an empty map", "", 0},
      {"CR LF lines", "{\r\n\"a\" \"b\"\r\n}\r\n", 3},
      {"a last line without an ending", "{\r\n}", 2},
      {"an LF inside a CR LF line", "{\r\n( 1 \n 2 )\r\n}\r\n", 3},
      {"a lone CR ends a line", "{\r( 1 )\r\n}\r\n", 3},
      {"an LF map", "{\n\"a\" \"b\"\n}\n", 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(expect_same_outcome(row.map).lines, row.lines);
  }
}

// Items the count line counts that keep their place, and classname and
// origin lines that editors read but this tool does not: each is named
// with the line to look at.
TEST(ScanWarnings, NamesEachItemNotMovedAndEachKeyLineNotRead) {
  const std::string brush = "{\r\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) tex 0 0 0 1 1\r\n}\r\n";
  const struct {
    const char* note;
    std::string map;
    std::vector<std::string> warnings;
  } rows[] = {
      {"a moved item", "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"1 2 3\"\r\n}\r\n", {}},
      {"origin first",
       "{\r\n\"origin\" \"1 2 3\"\r\n\"classname\" \"item_shells\"\r\n}\r\n",
       {"3: item_shells not moved: its origin line comes before its classname line"}},
      {"origin after a brush block",
       "{\r\n\"classname\" \"item_cells\"\r\n" + brush + "\"origin\" \"1 2 3\"\r\n}\r\n",
       {"2: item_cells not moved: its origin line follows a brush block"}},
      {"no origin",
       "// x\r\n{\r\n\"classname\" \"item_health\"\r\n}\r\n",
       {"3: item_health not moved: it has no origin line"}},
      {"no origin, the map ending inside the entity",
       "{\r\n\"classname\" \"item_health\"\r\n",
       {"2: item_health not moved: it has no origin line"}},
      {"an indented origin",
       "{\r\n\"classname\" \"item_spikes\"\r\n  \"origin\" \"1 2 3\"\r\n}\r\n",
       {"3: item_spikes not moved: its origin line is indented"}},
      {"an origin separated by a tab, as the 1990s editor saved them",
       "{\r\n\"classname\"\t\"item_rockets\"\r\n\"origin\"\t\"1 2 3\"\r\n}\r\n"
       "{\r\n\"classname\" \"item_rockets\"\r\n\"origin\"\t\"1 2 3\"\r\n}\r\n",
       {"2: item_rockets not counted: the key and value of its classname line are separated "
        "by a tab",
        "7: item_rockets not moved: the key and value of its origin line are separated by a "
        "tab"}},
      {"classname lines not read",
       "{\r\n\t\"classname\" \"item_cells\"\r\n\"classname\"  \"item_cells\"\r\n"
       "\"classname\"\"item_cells\"\r\n\"classname\" \"item_cells\" \r\n}\r\n",
       {"2: item_cells not counted: its classname line is indented",
        "3: item_cells not counted: the key and value of its classname line are separated by "
        "more than one space",
        "4: item_cells not counted: the key and value of its classname line are not separated "
        "by a space",
        "5: item_cells not counted: its classname line has blanks after its value"}},
      {"coordinates read leniently, as the game reads them, are told each",
       "{\r\n\"classname\" \"item_cells\"\r\n\"origin\" \"128 -64 abc\"\r\n}\r\n"
       "{\r\n\"classname\" \"item_cells\"\r\n\"origin\" \"16abc 0x10 1.5\"\r\n}\r\n"
       "{\r\n\"classname\" \"item_cells\"\r\n\"origin\" \"- 2 \"\r\n}\r\n",
       {"3: item_cells origin: \"abc\" holds no number; read as 0",
        "7: item_cells origin: \"16abc\" is not all a number; read as 16",
        "7: item_cells origin: \"0x10\" is not all a number; read as 0",
        "11: item_cells origin: \"-\" holds no number; read as 0",
        "11: item_cells origin: \"\" holds no number; read as 0"}},
      {"number forms read whole, and blanks at the ends, are not told",
       "{\r\n\"classname\" \"item_cells\"\r\n\"origin\" \"&H1F 1E2 12% \"\r\n}\r\n"
       "{\r\n\"classname\" \"light\"\r\n\"origin\" \"x y z\"\r\n}\r\n",
       {}},
      {"no warning for lines that name no item, or are no key line",
       "{\r\n  \"classname\" \"light\"\r\n\t\"origin\" \"1 2 3\"\r\n  \"wad\" \"x\"\r\n"
       "  \"classname\" \"item_cells\" x\r\n}\r\n",
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // These shift the block edges across the map. Offset 480 starts it 28 bytes before an edge, so
    // the edge falls in its first lines; offset 509 puts the edge between the CR and the LF of the
    // filler.
    for (const std::size_t offset : {0u, 7u, 480u, 509u}) {
      SCOPED_TRACE(offset);
      // The filler is one line in front.
      Outcome outcome = expect_same_outcome(at_offset(offset, "\r\n", row.map));
      for (std::string& warning : outcome.warnings) {
        // The line number ends at the first colon; the words may contain another, as in "origin:
        // ". This relies on each entry starting with a line number. An "N more" entry has no colon
        // and would make substr throw, so a row here must stay within the twenty warnings that are
        // listed.
        const auto colon = warning.find(':');
        warning = std::to_string(std::stoul(warning.substr(0, colon)) - 1) + warning.substr(colon);
      }
      EXPECT_EQ(outcome.warnings, row.warnings);
    }
  }
}

// Twenty warnings are listed; the rest are counted.
TEST(ScanWarnings, ListsTwentyAndCountsTheRest) {
  std::string map;
  for (int i = 0; i < 23; ++i) map += "{\r\n\"classname\" \"item_cells\"\r\n}\r\n";
  const Outcome outcome = expect_same_outcome(map);
  // Has to stop the test on a mismatch, because index 19 below would be out of range in a shorter
  // list.
  ASSERT_EQ(outcome.warnings.size(), 21u);
  EXPECT_EQ(outcome.warnings.front(), "2: item_cells not moved: it has no origin line");
  EXPECT_EQ(outcome.warnings[19], "59: item_cells not moved: it has no origin line");
  EXPECT_EQ(outcome.warnings.back(), "3 more");
}

// The item list: each item entity once, with the line that named it, its
// origin as written and as read, and where it went or why it stayed.
TEST(ScanItems, ListsEachItemEntityAsTheScanSawIt) {
  const std::string brush = "{\r\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) tex 0 0 0 1 1\r\n}\r\n";
  const struct {
    const char* note;
    std::string map;
    std::vector<std::string> items;
  } rows[] = {
      {"a moved item, and entities that are no items",
       "{\r\n\"classname\" \"worldspawn\"\r\n" + brush +
           "}\r\n{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"256 -64 24\"\r\n}\r\n"
           "{\r\n\"classname\" \"light\"\r\n\"origin\" \"1 2 3\"\r\n}\r\n",
       {"8 3 moved 9 [256 -64 24] (256 -64 24) -> (240 -80 24)"}},
      {"a fraction, read rounded; rockets by 8",
       "{\r\n\"classname\" \"item_rockets\"\r\n\"origin\" \"10.5 -3 0.5\"\r\n}\r\n",
       {"2 2 moved 3 [10.5 -3 0.5] (10 -3 0) -> (2 -11 0)"}},
      {"the origin first: the one the list shows is that one",
       "{\r\n\"origin\" \"1 2 3\"\r\n\"classname\" \"item_cells\"\r\n}\r\n",
       {"3 1 not_moved 2 [1 2 3] (1 2 3) -> (-) why 0"}},
      {"after a brush block",
       "{\r\n\"classname\" \"item_spikes\"\r\n" + brush + "\"origin\" \"7 8 9\"\r\n}\r\n",
       {"2 4 not_moved 6 [7 8 9] (7 8 9) -> (-) why 1"}},
      {"no origin, the map ending inside the entity",
       "{\r\n\"classname\" \"item_health\"\r\n",
       {"2 5 not_moved 0 [] (-) -> (-) why 2"}},
      {"an indented origin is not read",
       "{\r\n\"classname\" \"item_cells\"\r\n  \"origin\" \"1 2 3\"\r\n}\r\n",
       {"2 1 not_moved 3 [1 2 3] (-) -> (-) why 3"}},
      {"a classname separated by a tab is not counted; its origin is read",
       "{\r\n\"classname\"\t\"item_rockets\"\r\n\"origin\" \"1 2 3\"\r\n}\r\n",
       {"2 2 not_counted 3 [1 2 3] (1 2 3) -> (-) why 4"}},
      {"an unquoted origin line is read as quoted",
       "{\r\n\"classname\" \"item_cells\"\r\norigin 1 2 3\r\n}\r\n",
       {"2 1 moved 3 [1 2 3] (1 2 3) -> (-15 -14 3)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    for (const std::size_t offset : {0u, 480u}) {
      SCOPED_TRACE(offset);
      // The item list is asked for here; without the last argument the outcome would hold no
      // items.
      const Outcome outcome = expect_same_outcome(at_offset(offset, "\r\n", row.map), {}, true);
      // The filler is one line in front.
      std::vector<std::string> items;
      // Works on a copy of each record, whose line numbers are lowered by one for the filler
      // before the text is made again; the texts in outcome.items still have the shifted numbers.
      for (ItemRecord item : outcome.item_list) {
        --item.classname_line;
        // 0 stands for an entity without an origin line and must stay 0, as in the row where the
        // map ends inside the entity.
        if (item.origin_line != 0) --item.origin_line;
        items.push_back(item_text(item));
      }
      EXPECT_EQ(items, row.items);
    }
  }
}

}  // namespace
}  // namespace nudgit
