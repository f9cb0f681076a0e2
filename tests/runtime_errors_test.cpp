/*
 * Pins down how an error becomes text, from the bare number up to the full sentence a user reads.
 * The first tests look numbers and identifiers up in one message table; the next checks that a
 * raised Failure reaches its catch with its parts intact. The FailureWords tests then turn such a
 * Failure into a sentence, once without a direction and once for undo, and the last test covers
 * making raw bytes printable. Most tests walk a table of rows, so a new case is usually one more
 * row. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "runtime/errors.h"

namespace nudgit {
namespace {

TEST(ErrorText, LooksNumbersUpInTheMessageTable) {
  const struct {
    // The last row needs this type to hold 65535. Adding the 4096 that turns a number into an
    // identifier gives 69631, which no longer fits 16 bits; wrapped, it would be 4095 and name
    // some other slot, so error_text has to answer such numbers with the fallback.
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
    // EXPECT_EQ does not stop the loop, so several rows can fail in one run; the trace tells which
    // number each failure belongs to.
    SCOPED_TRACE(row.number);
    EXPECT_EQ(error_text(row.number), row.text);
  }
}

TEST(MessageText, HoldsTheReportPiecesBesideTheErrors) {
  // The blanks at the ends belong to the texts: these pieces are joined to names and numbers, so
  // an entry trimmed in the table would run words together.
  EXPECT_EQ(message_text(message::in), " in ");
  EXPECT_EQ(message_text(message::line), "line ");
  EXPECT_EQ(message_text(message::no_line_number_in), "No line number in ");
  EXPECT_EQ(message_text(message::module), "module ");
  EXPECT_EQ(message_text(message::at_address), " at address ");
  EXPECT_EQ(message_text(message::hit_any_key), "Hit any key to return to system");
  // An error's identifier is 4096 plus its number: 4149 finds the same text that error_text gives
  // for 53.
  EXPECT_EQ(message_text(4096 + 53), "File not found");
  // The bare lookup answers a gap with an empty text, while error_text(1) gives "Unprintable
  // error"; the fallback is thus added above the lookup, and callers of message_text must expect
  // "".
  EXPECT_EQ(message_text(4096 + 1), "");  // no entry
  EXPECT_EQ(message_text(65535), "");     // the end of the table is no entry
}

TEST(RaiseFailure, CarriesItsNumberCauseSubjectAndDetail) {
  try {
    raise_failure(error::bad_file_name, Cause::name_longer_than_8_3, "AD_SEPULCHER.MAP",
                  "AD_SEP~1.MAP");
    // Reached only if the call comes back. An exception of another type passes the catch below and
    // is reported by the test framework as a failure.
    FAIL() << "raise_failure returned";
  } catch (const Failure& failure) {
    // Compared with the plain number, so that the named constant stays tied to 64, the "Bad file
    // name" of the table above.
    EXPECT_EQ(failure.number, 64);
    EXPECT_EQ(failure.cause, Cause::name_longer_than_8_3);
    EXPECT_EQ(failure.subject, "AD_SEPULCHER.MAP");
    EXPECT_EQ(failure.detail, "AD_SEP~1.MAP");
  }
}

// The lookup goes from narrow to wide: the entry for number and cause, then the number's own
// entry, then "". So 53 with name_wildcard ends at "a file was not found" and drops its subject X,
// and 2 gives nothing although error_text knows it as "Syntax error".
TEST(FailureWords, TakeTheEntryOfTheNumberAndCause) {
  const struct {
    const char* note;
    // The braces give number, cause, subject and detail in that order. An empty detail removes the
    // whole clause that names it, with its "; ", not just the placeholder. Inserted text is not
    // searched again: a second pass would turn the subject "{detail}.{subject}" into something
    // starting with "x.".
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

// The way back leaves the map with the fix undone where the fix leaves the
// fixed map; its words are its own, not a rewrite of the fix's, and the
// same where nothing differs.
TEST(FailureWords, TheWayBackHasWordsOfItsOwn) {
  const struct {
    // Subject and detail may be left out and then count as empty. The same number recurs with
    // different causes, as 5 does for swap_failed and map_deleted, so the cause has to choose the
    // sentence. A detail can be one word, like "replaced", or a whole clause, as for
    // folder_changed_map_gone.
    Failure failure;
    std::string_view words;
  } rows[] = {
      {{6, Cause::moved_out_of_range, "\"origin\" \"32760 0 0\""},
       "moved back, a coordinate of this item would rise above 32767: \"origin\" \"32760 0 0\""},
      {{74, Cause::other_file_system},
       "the map is on another file system than the current folder; your map is unchanged; the map "
       "with the fix undone is in out.map: delete it, and run nudgit from the map's folder"},
      {{75, Cause::access_refused_fixed, "/maps/e1m1.map", "replaced"},
       "/maps/e1m1.map may not be replaced; your map is unchanged; the map with the fix undone is "
       "in out.map: delete it before nudgit runs in this folder again"},
      {{5, Cause::swap_failed},
       "the map with the fix undone could not take the map's place; your map is unchanged; the map "
       "with the fix undone is in out.map: delete it before nudgit runs in this folder again"},
      {{53, Cause::old_map_in_out},
       "the fix was undone, but its last step failed; the fix on your map is undone; out.map "
       "holds the old map"},
      {{5, Cause::map_deleted, "/maps/e1m1.map"},
       "the map was deleted, but out.map could not take its name; the map with the fix undone is "
       "in out.map, its only copy: rename it to /maps/e1m1.map (nudgit keeps it until then)"},
      {{75, Cause::owner_not_given, "/maps/e1m1.map"},
       "the map with the fix undone cannot have the owner, group and permissions of "
       "/maps/e1m1.map; your map is unchanged; the map with the fix undone is in out.map; delete "
       "out.map, and run nudgit as the map's owner, or as root"},
      {{70, Cause::map_changed, "/maps/e1m1.map"},
       "another program changed /maps/e1m1.map while nudgit read it; your map is as that program "
       "left it; out.map holds the version read with the fix undone; delete out.map, and run "
       "nudgit again"},
      {{75, Cause::extended_not_given, "/maps/e1m1.map"},
       "the map with the fix undone cannot have the access list and extended attributes of "
       "/maps/e1m1.map; your map is unchanged; the map with the fix undone is in out.map: delete "
       "it before nudgit runs in this folder again"},
      {{75, Cause::map_read_only, "/maps/e1m1.map"},
       "/maps/e1m1.map is read-only; your map is unchanged; the map with the fix undone is in "
       "out.map; make the map writable, delete out.map, and run nudgit again"},
      {{75, Cause::bits_withheld, "/maps/e1m1.map"},
       "the map with the fix undone took the place of /maps/e1m1.map, but not all of its "
       "permissions; give it the permissions the map had"},
      // Words that tell nothing of what out.map holds are the fix's; where
      // a detail tells it, the raiser words it.
      {{70, Cause::folder_changed_map_gone, "/maps",
        "the map's name holds nothing, and out.map the map with the fix undone"},
       "another program changed the entries of /maps after nudgit deleted the map; the map's name "
       "holds nothing, and out.map the map with the fix undone; nothing else was changed; check "
       "the folder, and move out.map away before nudgit runs in it again"},
      {{70, Cause::folder_changed, "/maps"},
       "another program changed the entries of /maps while nudgit worked there; nothing it did "
       "not write was deleted; your map is as that program left it; check it, and out.map, and "
       "run nudgit again"},
      {{53, Cause::file_not_found, "/maps/e1m1.map"}, "/maps/e1m1.map not found"},
      {{61, Cause::unspecified}, "the disk is full"},
  };
  for (const auto& row : rows) {
    // The rows carry no note, so the expected sentence names the row.
    SCOPED_TRACE(row.words);
    // Undo falls back to the shared words where it has none of its own: 61 without a cause gives
    // "the disk is full" here and in the test above.
    EXPECT_EQ(failure_words(row.failure, Direction::undo), row.words);
  }
}

TEST(ShownText, CutsAndSpellsOutControlBytes) {
  const struct {
    // The row with control bytes passes its length, 5, because a view made from the bare literal
    // would end at the leading zero byte. Tab and carriage return get their short escapes, other
    // control bytes and 0x7F two uppercase hex digits, and bytes from 0x80 up pass unchanged. The
    // last row has 81 characters: the X is dropped at the limit of 80, with no mark for the cut.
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
  // Spelled out whole where the whole is wanted (a name).
  const std::string long_name = std::string(90, 'a') + "\x1b[31m.map";
  // The name is 99 bytes long with its escape byte in place 91, so a cut at 80 would lose both
  // that byte and the extension.
  EXPECT_EQ(spelled(long_name), std::string(90, 'a') + "\\x1B[31m.map");
}

}  // namespace
}  // namespace nudgit
