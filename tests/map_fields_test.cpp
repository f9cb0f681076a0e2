#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map/fields.h"
#include "map/relocation.h"
#include "runtime/errors.h"
#include "tests/support/failure.h"

namespace nudgit {
namespace {

using namespace std::string_literals;
using test::failure_of;

// The key the handler sees in a text, told by what it does with a line of
// that key and a value it acts on: an item's origin line is moved, a
// classname line naming an item counted. The key of a text is what stands
// before its first space.
std::string_view key_seen(std::string_view text) {
  const std::string key(text.substr(0, text.find(' ')));
  ScanState item;
  Line classname = "\"classname\" \"item_cells\"";
  handle_key_line(classname, item);
  Line origin = key + " 32 32 8";
  handle_key_line(origin, item);
  if (item.moved_count != 0) return "origin";
  ScanState state;
  classname = key + " item_cells";
  handle_key_line(classname, state);
  return state.fixed_count != 0 ? "classname" : "other";
}

// Texts are written with their bytes escaped where a reader could miss them:
// \" is a double quote, \t a tab; every space in a literal is one space byte.
struct ExtractionRow {
  std::string text;
  std::string_view key;
  std::optional<std::string> rest;  // nullopt: rest_after_space raises 5
  const char* note;
};

TEST(FieldsTest, ExtractsKeyAndValue) {
  const std::vector<ExtractionRow> rows = {
      {"\"classname\" \"item_cells\"", "classname", "item_cells", "plain key line"},
      {"\"origin\" \"-128 256 24\"", "origin", "-128 256 24", "origin line keeps inner spaces"},
      {"classname item_cells", "classname", "item_cells", "no quotes at all"},
      {"\"class\"name\" \"item_\"cells\"", "classname", "item_cells", "quotes inside words"},
      {"\"\"origin\"\" \"1 2 3\"", "origin", "1 2 3", "quotes doubled around the key"},
      {"\"class name\" \"x\"", "other", "name x", "space inside the quoted key splits"},
      {"\"message\" \"a \"b\" c\"", "other", "a b c", "quotes inside the value"},
      {"  \"classname\" \"item_cells\"", "other", " classname item_cells",
       "indented by two spaces"},
      {"\t\"classname\" \"item_cells\"", "other", "item_cells", "indented by a tab"},
      {"\"classname\"  \"item_cells\"", "classname", " item_cells", "two spaces between"},
      {"\"classname\"\t\"item_cells\"", "other", std::nullopt, "a tab never separates"},
      {"\"classname\" \"item_cells\" ", "classname", "item_cells ", "trailing space stays"},
      {"\"classname\"", "classname", std::nullopt, "key alone"},
      {"\"classname\" ", "classname", "", "space is the last byte"},
      {"\"classnames\" \"item_cells\"", "other", "item_cells", "key one byte longer"},
      {"\"classnam\" \"item_cells\"", "other", "item_cells", "key one byte shorter"},
      {"\"key\" \"\"", "other", "", "value of two double quotes"},
      {" ", "other", "", "a single space"},
      {"\"\"", "other", std::nullopt, "two double quotes, no space"},
      {"", "other", std::nullopt, "the empty text"},
      {"( 128 0 0 ) ( 128 1 0 ) ( 128 0 1 ) GROUND1_6 0 0 0 1.000000 1.000000", "other",
       "128 0 0 ) ( 128 1 0 ) ( 128 0 1 ) GROUND1_6 0 0 0 1.000000 1.000000", "brush plane line"},
      {"( 0 0 0 ) \"tex\" 0", "other", "0 0 0 ) tex 0", "plane line loses its quotes too"},
      {"\"Classname\" \"Item_Cells\"", "other", "Item_Cells", "letter case is kept"},
      {"\"cl\xE9\xFF\" \"\x80z\"", "other", "\x80z", "bytes from 128 up pass through"},
      {"\"a\0b\" \"c\0d\""s, "other", "c\0d"s, "a NUL byte is an ordinary byte"},
      {"\"class\0name\" \"x\""s, "other", "x", "a NUL byte in the key stays in it"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(key_seen(row.text), row.key);
    if (row.rest) {
      EXPECT_EQ(rest_after_space(row.text), *row.rest);
    } else {
      EXPECT_EQ(failure_of([&] { rest_after_space(row.text); }), error::illegal_function_call);
    }
  }
}

TEST(FieldsTest, ResultsDoNotDependOnCallOrder) {
  // Each call stands alone: the rest taken first does not shift the view.
  const std::string text = "\"origin\" \"1 2 3\"";
  EXPECT_EQ(rest_after_space(text), "1 2 3");
  EXPECT_EQ(words_after_space(text), "\"1 2 3\"");
  EXPECT_EQ(rest_after_space(text), "1 2 3");
  EXPECT_EQ(text, "\"origin\" \"1 2 3\"");
}

TEST(FieldsTest, LongTextsAreReadWhole) {
  // Lines at the read limit with one space in the middle and quotes at both
  // ends: nothing is lost at a chunk boundary, and a key behind thousands of
  // quotes is still found.
  const struct {
    std::string left;
    std::string_view key;
  } rows[] = {
      {std::string(16000, 'a'), "other"},
      {std::string(15991, '"') + "classname", "classname"},
  };
  const std::string right(16761, 'b');
  for (const auto& row : rows) {
    const std::string text = "\"" + row.left + "\" \"" + right + "\"";
    ASSERT_EQ(text.size(), 32766u);
    EXPECT_EQ(key_seen(text), row.key);
    EXPECT_EQ(rest_after_space(text), right);
  }
}

TEST(FieldsTest, ReadsOriginValueInThreeParts) {
  // Read in an entity that is no item, where any shape of value is read:
  // what each part was read as shows where the value was cut.
  struct Row {
    Line line;
    std::optional<Coordinates> read;  // nullopt: raises 5, too few parts
    const char* note;
  };
  const std::vector<Row> rows = {
      {"\"origin\" \"-128 256 24\"", Coordinates{-128, 256, 24}, "three numbers"},
      {"\"origin\" \"1 2 3 4\"", Coordinates{1, 2, 34}, "the third part keeps the rest"},
      {"\"origin\" \"1  2 3\"", Coordinates{1, 0, 23}, "two spaces after the first number"},
      {"\"origin\"  \"1 2 3\"", Coordinates{0, 1, 23}, "two spaces after the key"},
      {"\"origin\" \"1 2\"", std::nullopt, "two parts: the third fails"},
      {"\"origin\" \"5\"", std::nullopt, "one part: the second fails"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ItemList items;
    ScanState state;
    state.items = &items;
    Line line = row.line;
    const Failure failure = test::raised_by([&] { handle_key_line(line, state); });
    if (row.read) {
      EXPECT_EQ(failure.number, 0);
      EXPECT_EQ(state.entity.origin, row.read);
    } else {
      EXPECT_EQ(failure.number, error::illegal_function_call);
      EXPECT_EQ(failure.cause, Cause::origin_too_few_parts);
    }
  }
}

}  // namespace
}  // namespace nudgit
