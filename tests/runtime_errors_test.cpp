/*
 * Checks how runtime failures turn into words, from the raw number to the finished sentence.
 * Numbers are looked up in a message table, where an error's entry sits at 4096 plus its number. A
 * raised Failure carries number, cause, subject and detail, and failure_words picks a text by
 * number and cause and fills the last two in. line_shown and shown_text cover the map line that
 * may go with a report: whether it is shown, and how its bytes are spelled. The tests share no
 * state; most walk a table of rows and name the failing row through SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include "runtime/errors.h"

namespace nudgit {
namespace {

// error_text never comes back empty for these rows: a number without an entry reads "Unprintable
// error", where message_text gives an empty string. For 65535 the sum with 4096 is 69631, which no
// longer fits 16 bits; wrapped, it would be 4095 and could hit an unrelated entry.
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
  // The pieces are compared with their outer blanks, since a report joined from them has no other
  // spacing.
  EXPECT_EQ(message_text(message::in), " in ");
  EXPECT_EQ(message_text(message::line), "line ");
  EXPECT_EQ(message_text(message::no_line_number_in), "No line number in ");
  EXPECT_EQ(message_text(message::module), "module ");
  EXPECT_EQ(message_text(message::at_address), " at address ");
  EXPECT_EQ(message_text(message::hit_any_key), "Hit any key to return to system");
  // Error 53 is found under identifier 4149, the same text error_text gives for 53.
  EXPECT_EQ(message_text(4096 + 53), "File not found");
  EXPECT_EQ(message_text(4096 + 1), "");  // no entry
  EXPECT_EQ(message_text(65535), "");     // the end of the table is no entry
}

TEST(RaiseFailure, CarriesItsNumberCauseSubjectAndDetail) {
  try {
    raise_failure(error::bad_file_name, Cause::name_longer_than_8_3, "AD_SEPULCHER.MAP",
                  "AD_SEP~1.MAP");
    // Reached only when nothing was thrown; without it a raise_failure that returns would let the
    // test pass with no check made.
    FAIL() << "raise_failure returned";
  } catch (const Failure& failure) {
    // The literal 64 pins the value behind error::bad_file_name, which the rows of the other tests
    // use as a plain number.
    EXPECT_EQ(failure.number, 64);
    EXPECT_EQ(failure.cause, Cause::name_longer_than_8_3);
    EXPECT_EQ(failure.subject, "AD_SEPULCHER.MAP");
    EXPECT_EQ(failure.detail, "AD_SEP~1.MAP");
  }
}

// The lookup tries number and cause together, then the number alone, then gives an empty string.
// Placeholders are filled in one pass: with subject "{detail}.{subject}" and detail "x", a second
// pass over the result would wrongly put the x into the subject.
TEST(FailureWords, TakeTheEntryOfTheNumberAndCause) {
  const struct {
    const char* note;
    Failure failure;
    std::string_view words;
  } rows[] = {
      {"subject and what to do",
       {64, Cause::name_longer_than_8_3, "AD_SEPULCHER.MAP", "AD_SEP~1.MAP"},
       "AD_SEPULCHER.MAP is longer than 8 characters and a 3-character extension; type it as "
       "AD_SEP~1.MAP"},
      {"what to do left out without the detail it names",
       {64, Cause::name_longer_than_8_3, "LONGNAME.MAPX", ""},
       "LONGNAME.MAPX is longer than 8 characters and a 3-character extension"},
      {"a subject that holds a placeholder stays as it is",
       {64, Cause::name_second_period, "{detail}.{subject}", "x"},
       "{detail}.{subject} holds a second period"},
      {"a cause without an entry for this number takes the number's",
       {53, Cause::name_wildcard, "X", ""},
       "a file was not found"},
      {"the number's entry for no cause", {61, Cause::unspecified, "", ""}, "the disk is full"},
      {"a number without words", {2, Cause::unspecified, "", ""}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(failure_words(row.failure), row.words);
  }
}

// Every cause has its words for a number, and the causes about a map line
// say so, so that the run shows where.
TEST(FailureWords, EveryCauseHasWords) {
  // The rows are listed by hand, so a new cause is covered only once it has a row here.
  const struct {
    ErrorNumber number;
    Cause cause;
    LineShown line;
  } rows[] = {
      {5, Cause::line_too_long, LineShown::number},
      {5, Cause::key_without_value, LineShown::number_and_text},
      {5, Cause::origin_too_few_parts, LineShown::number_and_text},
      {5, Cause::origin_not_three_numbers, LineShown::number_and_text},
      {6, Cause::coordinate_out_of_range, LineShown::number_and_text},
      {6, Cause::moved_out_of_range, LineShown::number_and_text},
      {13, Cause::bad_type_suffix, LineShown::number_and_text},
      {64, Cause::name_longer_than_8_3, LineShown::none},
      {64, Cause::name_second_period, LineShown::none},
      {64, Cause::name_wildcard, LineShown::none},
      {64, Cause::name_refused_character, LineShown::none},
      {64, Cause::name_above_root, LineShown::none},
      {64, Cause::name_leading_period, LineShown::none},
      {64, Cause::name_too_long, LineShown::none},
      {68, Cause::no_such_drive, LineShown::none},
      {68, Cause::device_name, LineShown::none},
      {68, Cause::no_current_folder, LineShown::none},
      {53, Cause::file_not_found, LineShown::none},
      {76, Cause::folder_not_found, LineShown::none},
      {70, Cause::other_run_holds_folder, LineShown::none},
      {70, Cause::other_run_holds_map, LineShown::none},
      {70, Cause::other_program_holds_file, LineShown::none},
      {70, Cause::write_protected, LineShown::none},
      {74, Cause::other_file_system, LineShown::none},
      {75, Cause::access_refused, LineShown::none},
      {75, Cause::access_refused_fixed, LineShown::none},
      {75, Cause::swap_failed, LineShown::none},
      {57, Cause::old_map_in_out, LineShown::none},
      {5, Cause::map_deleted, LineShown::none},
      {61, Cause::disk_full, LineShown::none},
      {55, Cause::work_file_is_map, LineShown::none},
      {55, Cause::work_file_is_console, LineShown::none},
      {70, Cause::map_replaced_at_open, LineShown::none},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.cause));
    // Subject and detail are both filled, because an empty detail drops the part of the text that
    // names it.
    const std::string own = failure_words({row.number, row.cause, "S", "D"});
    EXPECT_NE(own, "");
    // A cause without an entry falls back to the number's words, so only a difference from those
    // proves that the pair has its own.
    EXPECT_NE(own, failure_words({row.number, Cause::unspecified, "S", "D"}));
    EXPECT_EQ(line_shown(row.cause), row.line);
  }
}

// Tab and CR get their short escapes, other control bytes and 127 become \x with two capital hex
// digits, and bytes from 128 up pass unchanged. The last row has 81 characters and loses the X,
// which sets the limit at 80.
TEST(ShownText, CutsAndSpellsOutControlBytes) {
  const struct {
    // Views with a stated length let a row begin with a NUL, where a plain literal would end at
    // once.
    std::string_view text, shown;
  } rows[] = {
      {"\"origin\" \"1 2 3\"", "\"origin\" \"1 2 3\""},
      {"a\tb\rc", "a\\tb\\rc"},
      {std::string_view("\0\x1f\x7f\x80\xff", 5), "\\x00\\x1F\\x7F\x80\xff"},
      {std::string_view(
           "12345678901234567890123456789012345678901234567890123456789012345678901234567890X"),
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(shown_text(row.text), row.shown);
  }
}

}  // namespace
}  // namespace nudgit
