#include <gtest/gtest.h>

#include "runtime/errors.h"

namespace nudgit {
namespace {

TEST(ErrorText, LooksNumbersUpInTheMessageTable) {
  const struct {
    ErrorNumber number;
    std::string_view text;
  } rows[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {53, "File not found"},
      {55, "File already open"},
      {58, "File already exists"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {74, "Rename across disks"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {2, "Syntax error"},  // first entry of the table
      {73, "Advanced feature unavailable"},
      {1, "Unprintable error"},      // no entry
      {8, "Unprintable error"},      // no entry, between two that have one
      {77, "Unprintable error"},     // just past the last error entry
      {255, "Unprintable error"},    // its own entry
      {300, "Unprintable error"},    // an internal fault without a text
      {65535, "Unprintable error"},  // too large for an identifier
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(error_text(row.number), row.text);
  }
}

TEST(MessageText, HoldsTheReportPiecesBesideTheErrors) {
  EXPECT_EQ(message_text(message::in), " in ");
  EXPECT_EQ(message_text(message::line), "line ");
  EXPECT_EQ(message_text(message::no_line_number_in), "No line number in ");
  EXPECT_EQ(message_text(message::module), "module ");
  EXPECT_EQ(message_text(message::at_address), " at address ");
  EXPECT_EQ(message_text(message::hit_any_key), "Hit any key to return to system");
  EXPECT_EQ(message_text(4096 + 53), "File not found");
  EXPECT_EQ(message_text(4096 + 1), "");  // no entry
  EXPECT_EQ(message_text(65535), "");     // the end of the table is no entry
}

TEST(RaiseFailure, CarriesItsNumber) {
  try {
    raise_failure(error::disk_full);
    FAIL() << "raise_failure returned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, 61);
  }
}

}  // namespace
}  // namespace nudgit
