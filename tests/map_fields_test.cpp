#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "map/fields.h"
#include "runtime/errors.h"
#include "tests/support/failure.h"

namespace nudgit {
namespace {

using namespace std::string_literals;
using test::failure_of;

// Texts are written with their bytes escaped where a reader could miss them:
// \" is a double quote, \t a tab; every space in a literal is one space byte.
struct ExtractionRow {
  std::string text;
  std::string first;
  std::optional<std::string> rest;  // nullopt: rest_after_space raises 5
  const char* note;
};

TEST(FieldsTest, ExtractsKeyAndValue) {
  const std::vector<ExtractionRow> rows = {
      {"\"classname\" \"item_cells\"", "classname", "item_cells", "plain key line"},
      {"\"origin\" \"-128 256 24\"", "origin", "-128 256 24", "origin line keeps inner spaces"},
      {"classname item_cells", "classname", "item_cells", "no quotes at all"},
      {"\"class\"name\" \"item_\"cells\"", "classname", "item_cells", "quotes inside words"},
      {"\"class name\" \"x\"", "class", "name x", "space inside the quoted key splits"},
      {"\"message\" \"a \"b\" c\"", "message", "a b c", "quotes inside the value"},
      {"  \"classname\" \"item_cells\"", "", " classname item_cells", "indented by two spaces"},
      {"\t\"classname\" \"item_cells\"", "\tclassname", "item_cells", "indented by a tab"},
      {"\"classname\"  \"item_cells\"", "classname", " item_cells", "two spaces between"},
      {"\"classname\"\t\"item_cells\"", "classname\titem_cells", std::nullopt,
       "a tab never separates"},
      {"\"classname\" \"item_cells\" ", "classname", "item_cells ", "trailing space stays"},
      {"\"classname\"", "classname", std::nullopt, "key alone"},
      {"\"classname\" ", "classname", "", "space is the last byte"},
      {"\"key\" \"\"", "key", "", "value of two double quotes"},
      {" ", "", "", "a single space"},
      {"\"\"", "", std::nullopt, "two double quotes, no space"},
      {"", "", std::nullopt, "the empty text"},
      {"( 128 0 0 ) ( 128 1 0 ) ( 128 0 1 ) GROUND1_6 0 0 0 1.000000 1.000000", "(",
       "128 0 0 ) ( 128 1 0 ) ( 128 0 1 ) GROUND1_6 0 0 0 1.000000 1.000000", "brush plane line"},
      {"( 0 0 0 ) \"tex\" 0", "(", "0 0 0 ) tex 0", "plane line loses its quotes too"},
      {"\"Classname\" \"Item_Cells\"", "Classname", "Item_Cells", "letter case is kept"},
      {"\"cl\xE9\xFF\" \"\x80z\"", "cl\xE9\xFF", "\x80z", "bytes from 128 up pass through"},
      {"\"a\0b\" \"c\0d\""s, "a\0b"s, "c\0d"s, "a NUL byte is an ordinary byte"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(first_word(row.text), row.first);
    if (row.rest) {
      EXPECT_EQ(rest_after_space(row.text), *row.rest);
    } else {
      EXPECT_EQ(failure_of([&] { rest_after_space(row.text); }), error::illegal_function_call);
    }
  }
}

TEST(FieldsTest, ResultsDoNotDependOnCallOrder) {
  // Each call stands alone: the rest taken first does not shift the word.
  const std::string text = "\"origin\" \"1 2 3\"";
  EXPECT_EQ(rest_after_space(text), "1 2 3");
  EXPECT_EQ(first_word(text), "origin");
  EXPECT_EQ(rest_after_space(text), "1 2 3");
  EXPECT_EQ(text, "\"origin\" \"1 2 3\"");
}

TEST(FieldsTest, LongTextsAreCopiedWhole) {
  // A line at the read limit with one space in the middle and quotes at both
  // ends: nothing is lost at a chunk boundary.
  const std::string left(16000, 'a');
  const std::string right(16761, 'b');
  const std::string text = "\"" + left + "\" \"" + right + "\"";
  ASSERT_EQ(text.size(), 32766u);
  EXPECT_EQ(first_word(text), left);
  EXPECT_EQ(rest_after_space(text), right);
}

// The three coordinate texts of an origin value, made in their order; the
// parts made before a failure are kept.
struct OriginSplit {
  std::vector<std::string> parts;
  ErrorNumber failure = 0;
};

OriginSplit split_origin(const std::string& value) {
  OriginSplit split;
  try {
    split.parts.push_back(first_word(value));
    split.parts.push_back(first_word(rest_after_space(value)));
    split.parts.push_back(rest_after_space(rest_after_space(value)));
  } catch (const Failure& failure) {
    split.failure = failure.number;
  }
  return split;
}

TEST(FieldsTest, SplitsOriginValueIntoThreeParts) {
  struct Row {
    std::string value;
    std::vector<std::string> parts;
    ErrorNumber failure;
    const char* note;
  };
  const std::vector<Row> rows = {
      {"-128 256 24", {"-128", "256", "24"}, 0, "three numbers"},
      {"1 2 3 4", {"1", "2", "3 4"}, 0, "the third part keeps the rest"},
      {"1  2 3", {"1", "", "2 3"}, 0, "two spaces after the first number"},
      {" 1 2 3", {"", "1", "2 3"}, 0, "value of a line with two spaces after the key"},
      {"1 2", {"1", "2"}, error::illegal_function_call, "two parts: the third fails"},
      {"5", {"5"}, error::illegal_function_call, "one part: the second fails"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const OriginSplit split = split_origin(row.value);
    EXPECT_EQ(split.parts, row.parts);
    EXPECT_EQ(split.failure, row.failure);
  }
}

}  // namespace
}  // namespace nudgit
