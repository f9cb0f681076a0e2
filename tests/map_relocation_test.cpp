/*
 * Hands key lines straight to handle_key_line, with no scanner or file in between, and checks the
 * text that comes back, the item kind and the count, or the failure raised. A row's lines share
 * one ScanState, because a classname line sets the kind that decides how far a later origin line
 * is moved. expect_entity runs the rows that succeed, for moved and untouched lines alike, while
 * the failing rows compare error number and cause. The last test gives the same line to
 * handle_key_line_where_it_stands and to handle_key_line on two states prepared alike, and wants
 * them to end the same.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "map/relocation.h"
#include "runtime/errors.h"
#include "tests/support/failure.h"

namespace nudgit {
namespace {

// The key lines of one entity, handed over in order as the scanner does. In
// the literals \" is a double quote and \t a tab; every space is one space.
struct EntityRow {
  const char* note;
  // Order matters: the kind a classname line sets acts on the origin lines after it, not on those
  // before.
  std::vector<Line> lines;
  std::vector<Line> expected;
  // The kind after the last line. Nothing in a row ends the entity, so it is not cleared: 1 is
  // item_cells, 2 item_rockets, 3 item_shells, 5 item_health, and 0 means that no line named an
  // item.
  ItemKind kind;
  // Counts accepted classname lines, not moved origins, so an item whose origin stays put still
  // adds 1. Small whole numbers are exact in a float, which lets expect_entity compare with
  // EXPECT_EQ.
  float count;
};

// Runs the lines in order through one fresh ScanState, comparing each right after its call, and
// checks kind and count once, after the last.
void expect_entity(const EntityRow& row) {
  SCOPED_TRACE(row.note);
  // ASSERT leaves this function on a mismatch, so the loop cannot index past the end of expected.
  // It leaves no more than this function: the caller goes on with the next row.
  ASSERT_EQ(row.lines.size(), row.expected.size());
  ScanState state;
  for (std::size_t i = 0; i < row.lines.size(); ++i) {
    SCOPED_TRACE(row.lines[i]);
    // The handler rewrites its argument in place, so it gets a copy of the const row.
    Line line = row.lines[i];
    handle_key_line(line, state);
    EXPECT_EQ(line, row.expected[i]);
  }
  EXPECT_EQ(state.item_kind, row.kind);
  EXPECT_EQ(state.fixed_count, row.count);
}

// An item's x and y each go down by its step while z stays: 256 -64 24 becomes 240 -80 24 with a
// step of 16 and 248 -72 24 with the 8 of rockets.
TEST(RelocationTest, MovesItemOrigins) {
  // The range rows sit on the last value that still fits: -32752 - 16 and -32760 - 8 both give
  // -32768. One lower raises overflow, which RaisesForBadLines checks. The fraction rows show that
  // rounding comes before the move: 100.5 becomes 100 and then 84, 101.5 becomes 102 and then 86.
  const std::vector<EntityRow> rows = {
      {"shells move by 16",
       {"\"classname\" \"item_shells\"", "\"origin\" \"256 -64 24\""},
       {"\"classname\" \"item_shells\"", "\"origin\" \"240 -80 24\""},
       3,
       1},
      {"rockets move by 8",
       {"\"classname\" \"item_rockets\"", "\"origin\" \"256 -64 24\""},
       {"\"classname\" \"item_rockets\"", "\"origin\" \"248 -72 24\""},
       2,
       1},
      {"cells, spikes and health move by 16",
       {"\"classname\" \"item_cells\"", "\"origin\" \"0 0 0\"", "\"classname\" \"item_spikes\"",
        "\"origin\" \"0 0 0\"", "\"classname\" \"item_health\"", "\"origin\" \"0 0 0\""},
       {"\"classname\" \"item_cells\"", "\"origin\" \"-16 -16 0\"", "\"classname\" \"item_spikes\"",
        "\"origin\" \"-16 -16 0\"", "\"classname\" \"item_health\"", "\"origin\" \"-16 -16 0\""},
       5,
       3},
      {"other key lines pass untouched in an item entity",
       {"\"classname\" \"item_cells\"", "\"spawnflags\" \"1\"", "\"origin\" \"32 32 8\"",
        "\"target\" \"t1\""},
       {"\"classname\" \"item_cells\"", "\"spawnflags\" \"1\"", "\"origin\" \"16 16 8\"",
        "\"target\" \"t1\""},
       1,
       1},
      {"top of the range moves down",
       {"\"classname\" \"item_cells\"", "\"origin\" \"32767 32767 32767\""},
       {"\"classname\" \"item_cells\"", "\"origin\" \"32751 32751 32767\""},
       1,
       1},
      {"bottom of the range: -32752 reaches -32768",
       {"\"classname\" \"item_cells\"", "\"origin\" \"-32752 -32752 -32768\""},
       {"\"classname\" \"item_cells\"", "\"origin\" \"-32768 -32768 -32768\""},
       1,
       1},
      {"bottom of the range for rockets: -32760",
       {"\"classname\" \"item_rockets\"", "\"origin\" \"-32760 -32760 0\""},
       {"\"classname\" \"item_rockets\"", "\"origin\" \"-32768 -32768 0\""},
       2,
       1},
      {"fractions round to even before moving: 100.5 gives 100",
       {"\"classname\" \"item_cells\"", "\"origin\" \"100.5 7 0\""},
       {"\"classname\" \"item_cells\"", "\"origin\" \"84 -9 0\""},
       1,
       1},
      {"fractions round to even before moving: 101.5 gives 102",
       {"\"classname\" \"item_cells\"", "\"origin\" \"101.5 7 0\""},
       {"\"classname\" \"item_cells\"", "\"origin\" \"86 -9 0\""},
       1,
       1},
      {"unquoted origin line comes back quoted",
       {"\"classname\" \"item_shells\"", "origin 256 -64 24"},
       {"\"classname\" \"item_shells\"", "\"origin\" \"240 -80 24\""},
       3,
       1},
      {"unquoted classname line counts",
       {"classname item_shells", "\"origin\" \"256 -64 24\""},
       {"classname item_shells", "\"origin\" \"240 -80 24\""},
       3,
       1},
      {"trailing spaces and stray quotes are dropped from the rebuilt line",
       {"\"classname\" \"item_shells\"", "\"origin\" \"256\" \"-64\" \"24\"   "},
       {"\"classname\" \"item_shells\"", "\"origin\" \"240 -80 24\""},
       3,
       1},
      {"two spaces before z, and blanks after it, still make three numbers",
       {"\"classname\" \"item_shells\"", "\"origin\" \"1 2  3\"", "\"origin\" \"1 2 3 \t\""},
       {"\"classname\" \"item_shells\"", "\"origin\" \"-15 -14 3\"", "\"origin\" \"-15 -14 3\""},
       3,
       1},
      {"an empty z reads as 0",
       {"\"classname\" \"item_shells\"", "\"origin\" \"1 2 \""},
       {"\"classname\" \"item_shells\"", "\"origin\" \"-15 -14 0\""},
       3,
       1},
      // Whether char is signed or not: a stray byte of another code page
      // is no digit, blank or sign.
      {"a byte above 127 ends the number it follows",
       {"\"classname\" \"item_shells\"", "\"origin\" \"1\xb2 2\xa0 \xff\""},
       {"\"classname\" \"item_shells\"", "\"origin\" \"-15 -14 0\""},
       3,
       1},
      {"signs, leading zeros and points come back in plain form",
       {"\"classname\" \"item_shells\"", "\"origin\" \"+0256 -064.0 24.\""},
       {"\"classname\" \"item_shells\"", "\"origin\" \"240 -80 24\""},
       3,
       1},
  };
  for (const auto& row : rows) expect_entity(row);
}

// Shows which lines the handler does not act on. Where an origin does move here, the row is about
// which classname decides: item_rockets after item_shells gives a step of 8, but light after
// item_cells leaves the step at 16.
TEST(RelocationTest, LeavesOtherLinesAlone) {
  // Kind and count tell which line was passed over. With 3 and 1 beside unchanged text, the
  // classname line was accepted and the origin line was not moved; with 0 and 0 no classname was
  // taken for an item. The literal with \xe9 is split before ells because a hex escape takes in
  // the hex digits after it, and e is one.
  const std::vector<EntityRow> rows = {
      {"origin before its classname: counted, not moved",
       {"\"origin\" \"256 -64 24\"", "\"classname\" \"item_shells\""},
       {"\"origin\" \"256 -64 24\"", "\"classname\" \"item_shells\""},
       3,
       1},
      {"two classname lines: counted twice, the later sets the kind",
       {"\"classname\" \"item_shells\"", "\"classname\" \"item_rockets\"",
        "\"origin\" \"256 -64 24\""},
       {"\"classname\" \"item_shells\"", "\"classname\" \"item_rockets\"",
        "\"origin\" \"248 -72 24\""},
       2,
       2},
      {"a later classname outside the table keeps the kind",
       {"\"classname\" \"item_cells\"", "\"classname\" \"light\"", "\"origin\" \"0 0 0\""},
       {"\"classname\" \"item_cells\"", "\"classname\" \"light\"", "\"origin\" \"-16 -16 0\""},
       1,
       1},
      {"classname not in the table",
       {"\"classname\" \"item_armor1\"", "\"origin\" \"256 -64 24\""},
       {"\"classname\" \"item_armor1\"", "\"origin\" \"256 -64 24\""},
       0,
       0},
      {"classname value in another letter case",
       {"\"classname\" \"Item_Shells\"", "\"origin\" \"256 -64 24\""},
       {"\"classname\" \"Item_Shells\"", "\"origin\" \"256 -64 24\""},
       0,
       0},
      {"classname key in another letter case",
       {"\"Classname\" \"item_shells\"", "\"origin\" \"256 -64 24\""},
       {"\"Classname\" \"item_shells\"", "\"origin\" \"256 -64 24\""},
       0,
       0},
      {"classname value with a byte above 127 after it, or in it",
       {"\"classname\" \"item_shells\xa0\"",
        "\"classname\" \"item_\xe9"
        "ells\""},
       {"\"classname\" \"item_shells\xa0\"",
        "\"classname\" \"item_\xe9"
        "ells\""},
       0,
       0},
      {"classname value with a trailing space",
       {"\"classname\" \"item_shells \""},
       {"\"classname\" \"item_shells \""},
       0,
       0},
      {"indented classname line is no key line",
       {"  \"classname\" \"item_shells\"", "\t\"classname\" \"item_shells\""},
       {"  \"classname\" \"item_shells\"", "\t\"classname\" \"item_shells\""},
       0,
       0},
      {"origin key in another letter case, or indented, or tab-separated",
       {"\"classname\" \"item_shells\"", "\"Origin\" \"256 -64 24\"", "  \"origin\" \"256 -64 24\"",
        "\t\"origin\" \"256 -64 24\"", "\"origin\"\t\"256 -64 24\""},
       {"\"classname\" \"item_shells\"", "\"Origin\" \"256 -64 24\"", "  \"origin\" \"256 -64 24\"",
        "\t\"origin\" \"256 -64 24\"", "\"origin\"\t\"256 -64 24\""},
       3,
       1},
      {"origin of a non-item entity stays as written",
       {"\"classname\" \"light\"", "\"origin\" \"  256.7 -64 24 \"", "origin 1 2 3"},
       {"\"classname\" \"light\"", "\"origin\" \"  256.7 -64 24 \"", "origin 1 2 3"},
       0,
       0},
      // Only items are held to three numbers: other origins are never rewritten.
      {"origins of other shapes in a non-item entity are read as before",
       {"\"classname\" \"light\"", "\"origin\" \"1 2 3 4\"", "\"origin\"  \"1 2 3\"",
        "\"origin\" \"1  2 3\"", "\"origin\" \"256 -64 24\" // moved?"},
       {"\"classname\" \"light\"", "\"origin\" \"1 2 3 4\"", "\"origin\"  \"1 2 3\"",
        "\"origin\" \"1  2 3\"", "\"origin\" \"256 -64 24\" // moved?"},
       0,
       0},
      {"plane lines and lines without spaces pass",
       {"( 128 0 0 ) ( 128 1 0 ) ( 128 0 1 ) GROUND1_6 0 0 0 1.000000 1.000000", "", "}",
        "\"wad\""},
       {"( 128 0 0 ) ( 128 1 0 ) ( 128 0 1 ) GROUND1_6 0 0 0 1.000000 1.000000", "", "}",
        "\"wad\""},
       0,
       0},
  };
  for (const auto& row : rows) expect_entity(row);
}

// Pins which failure wins as well as that one is raised. A value is worked through from left to
// right, so a bad x is reported ahead of a missing y, and the shape check for items comes after
// the conversions: 1 2 40000 4 raises overflow, not five.
TEST(RelocationTest, RaisesForBadLines) {
  struct Row {
    const char* note;
    // Handled outside raised_by, so a failure here ends the test instead of passing for the
    // expected one. Left empty, it gives a state in which no item has been named.
    std::vector<Line> before;  // handled first, must not fail
    Line line;
    ErrorNumber failure;
    Cause cause = Cause::unspecified;  // checked where given
  };
  // The rule of exactly three numbers binds items alone, so an item has to be named first. Without
  // it 1 2 3 4 is accepted, as LeavesOtherLinesAlone shows.
  const std::vector<Line> shells = {"\"classname\" \"item_shells\""};
  // One number stands for several faults in a line, which is why rows that raise it can also give
  // a cause.
  constexpr ErrorNumber five = error::illegal_function_call;
  constexpr Cause not_three = Cause::origin_not_three_numbers;
  // Two causes lie behind overflow at the low end: -32769 fails when it is converted, while -32753
  // converts and fails after the move, at -32769. The value -32752.6 takes the second way, as it
  // first rounds to -32753. For rockets the first value that fails to move is -32761.
  const std::vector<Row> rows = {
      {"classname line without a space", {}, "\"classname\"", five, Cause::key_without_value},
      {"origin line without a space", {}, "\"origin\"", five, Cause::key_without_value},
      {"origin value with two parts", {}, "\"origin\" \"1 2\"", five, Cause::origin_too_few_parts},
      {"origin value with one part", {}, "\"origin\" \"5\"", five, Cause::origin_too_few_parts},
      {"item origin with two parts",
       {"\"classname\" \"item_cells\""},
       "\"origin\" \"1 2\"",
       error::illegal_function_call},
      // Read as written, these would send the item across the map: z 34,
      // y 0 and z 23, x 0.
      {"item origin of four numbers", shells, "\"origin\" \"1 2 3 4\"", five, not_three},
      {"item origin with two spaces after x", shells, "\"origin\" \"1  2 3\"", five, not_three},
      {"item origin with two spaces after the key", shells, "\"origin\"  \"1 2 3\"", five,
       not_three},
      {"item origin with a space first", shells, "\"origin\" \" 1 2 3\"", five, not_three},
      {"item origin with a comment after it", shells, "\"origin\" \"256 -64 24\" // moved?", five,
       not_three},
      // A tab joins numbers as a space does: z 34, x 12.
      {"item origin with a tab inside z", shells, "\"origin\" \"1 2 3\t4\"", five, not_three},
      {"item origin with a tab inside x", shells, "\"origin\" \"1\t2 3 4\"", five, not_three},
      {"item origin with only a tab for y", shells, "\"origin\" \"1 \t 3\"", five, not_three},
      {"the conversions come first", shells, "\"origin\" \"1 2 40000 4\"", error::overflow,
       Cause::coordinate_out_of_range},
      {"non-item x out of range", {}, "\"origin\" \"40000 0 0\"", error::overflow},
      {"non-item z out of range",
       {"\"classname\" \"light\""},
       "\"origin\" \"0 0 40000\"",
       error::overflow},
      {"item x out of range",
       {"\"classname\" \"item_cells\""},
       "\"origin\" \"40000 0 0\"",
       error::overflow},
      {"item y out of range",
       {"\"classname\" \"item_cells\""},
       "\"origin\" \"0 40000 0\"",
       error::overflow},
      {"item z out of range",
       {"\"classname\" \"item_cells\""},
       "\"origin\" \"0 0 40000\"",
       error::overflow},
      {"item x below -32768",
       {"\"classname\" \"item_cells\""},
       "\"origin\" \"-32769 0 0\"",
       error::overflow,
       Cause::coordinate_out_of_range},
      {"bad type suffix",
       {"\"classname\" \"item_cells\""},
       "\"origin\" \"1.5% 0 0\"",
       error::type_mismatch,
       Cause::bad_type_suffix},
      {"bad type suffix on a non-item", {}, "\"origin\" \"0 0 1.5%\"", error::type_mismatch},
      // x is converted before the value is cut further, y before z is cut.
      {"bad x wins over a missing part", {}, "\"origin\" \"40000\"", error::overflow},
      {"bad y wins over a missing part", {}, "\"origin\" \"0 40000\"", error::overflow},
      {"bad x wins over a bad y", {}, "\"origin\" \"1.5% 40000 0\"", error::type_mismatch},
      {"bad y wins over a bad z", {}, "\"origin\" \"0 1.5% 40000\"", error::type_mismatch},
      // Moving must not wrap a coordinate to the far side of the map.
      {"moved x below the range",
       {"\"classname\" \"item_cells\""},
       "\"origin\" \"-32753 0 0\"",
       error::overflow,
       Cause::moved_out_of_range},
      {"moved y below the range",
       {"\"classname\" \"item_health\""},
       "\"origin\" \"0 -32753 0\"",
       error::overflow},
      {"moved rockets x below the range",
       {"\"classname\" \"item_rockets\""},
       "\"origin\" \"-32761 0 0\"",
       error::overflow},
      {"moved rockets y below the range",
       {"\"classname\" \"item_rockets\""},
       "\"origin\" \"0 -32761 0\"",
       error::overflow},
      {"rounding to -32753 then moving",
       {"\"classname\" \"item_cells\""},
       "\"origin\" \"-32752.6 0 0\"",
       error::overflow},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScanState state;
    for (Line line : row.before) handle_key_line(line, state);
    Line line = row.line;
    // raised_by hands back the Failure itself, so that cause can be checked next to number. A line
    // that raises nothing gives number 0, which matches no row.
    const Failure failure = test::raised_by([&] { handle_key_line(line, state); });
    EXPECT_EQ(failure.number, row.failure);
    if (row.cause != Cause::unspecified) {
      EXPECT_EQ(failure.cause, row.cause);
    }
  }
}

// Where a line stands in the input the handler does what it does to a line
// taken, or, having changed nothing, asks for it to be taken: for lines it
// rewrites and lines it refuses, in every state it may meet them in.
TEST(RelocationTest, HandlesALineWhereItStandsAsItHandlesItTaken) {
  const struct {
    const char* note;
    std::string_view line;
    // The answer expected for kind 0. For an item kind it can differ: a plain origin stands as it
    // is outside an item but must be rewritten inside one.
    bool where_it_stands;  // outside item entities
  } rows[] = {
      {"a plane line", "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) TEX 0 0 0 1 1", true},
      {"another key", "\"wad\" \"gfx/base.wad\"", true},
      {"an empty line", "", true},
      {"a lone quote", "\"", true},
      {"a classname that is no item", "\"classname\" \"light\"", true},
      {"an empty classname", "\"classname\" \"\"", true},
      {"an item classname sets the kind", "\"classname\" \"item_cells\"", false},
      {"an item classname, oddly quoted", "\"class\"name\" \"item_\"cells\"", false},
      {"an item classname indented is only noted", "  \"classname\" \"item_cells\"", true},
      {"a classname without a space raises", "\"classname\"", false},
      {"a classname of one quote", "\"classname\" \"", true},
      {"a plain origin", "\"origin\" \"1 -2 3\"", true},
      {"an origin at the ends of the range", "\"origin\" \"-32768 32767 0\"", true},
      {"an origin doubly quoted", "\"\"origin\" \"1 2 3\"", true},
      {"an origin with a tab is only noted", "\"origin\"\t\"1 2 3\"", true},
      {"an origin with two parts raises", "\"origin\" \"1 2\"", false},
      {"an origin out of range raises", "\"origin\" \"40000 0 0\"", false},
      {"an origin with a point", "\"origin\" \"1.5 2 3\"", false},
      {"an origin with two spaces", "\"origin\" \"1  2 3\"", false},
      {"an origin with a space last", "\"origin\" \"1 2 3 \"", false},
      {"an origin with a bad suffix raises", "\"origin\" \"0 0 1.5%\"", false},
      {"an origin with text after its value", "\"origin\" \"1 2 3\" x", false},
      {"an origin without a space raises", "\"origin\"", false},
      {"an origin key unquoted", "origin 1 2 3", true},
  };
  // What the handler leaves in the state that a warning or the count shows.
  const auto seen = [](const ScanState& state) {
    // Joined into one string, so one comparison covers the fields and a failure prints them side
    // by side. Warnings enter by number, not by their words.
    return std::to_string(state.item_kind) + " " + std::to_string(state.fixed_count) + " " +
           std::to_string(state.entity.item_line) + " " +
           std::to_string(state.entity.origin_before) + std::to_string(state.entity.origin_after) +
           " " + std::to_string(state.entity.unread_origin_line) + " " +
           std::to_string(state.entity.origin_line) + " " + std::to_string(state.warnings.size()) +
           " " + std::to_string(state.moved_count);
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    for (ItemKind kind = 0; kind <= 5; ++kind) {
      SCOPED_TRACE(kind);
      ItemList items;
      ScanState standing;
      standing.item_kind = kind;
      // A number other than 0, so that a line noted in the state can be told from none noted.
      standing.line_number = 7;
      standing.items = &items;
      const std::string before = seen(standing);
      const bool done = handle_key_line_where_it_stands(row.line, standing);
      if (kind == 0) {
        EXPECT_EQ(done, row.where_it_stands);
      }
      // False asks for the same line to be handled again by handle_key_line, so a count or note
      // already made here would be made twice.
      if (!done) {
        EXPECT_EQ(seen(standing), before);
        // Stops here because a refused line may be one that raises, which the code below counts as
        // an error.
        continue;
      }
      // A second list and state, prepared as the first, so neither call sees what the other has
      // left.
      ItemList taken_items;
      ScanState taken;
      taken.item_kind = kind;
      taken.line_number = 7;
      taken.items = &taken_items;
      Line line(row.line);
      EXPECT_EQ(test::failure_of([&] { handle_key_line(line, taken); }), 0);
      // A line accepted where it stands is passed on with its bytes as they are, so the full
      // handler must not want to change it.
      EXPECT_EQ(line, row.line);
      // The notes must match as well: an indented or tab-separated line keeps its bytes but still
      // leaves a trace for later warnings.
      EXPECT_EQ(seen(standing), seen(taken));
    }
  }
}

}  // namespace
}  // namespace nudgit
