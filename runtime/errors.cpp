/*
 * Turns an error number, and the cause that goes with it, into text for people. A failure is
 * thrown as one object holding its number, cause, subject and detail. Whoever catches it asks here
 * for its diagnostic, which is picked by cause, or else by number, and then filled with the
 * subject and detail. The short classic error texts and the pieces of the fatal report come from a
 * table of their own, looked up by a 16-bit identifier. The tables are constants, checked in part
 * while compiling, so the lookups share no state that changes and need no order of calls.
 */
#include "runtime/errors.h"

#include <array>
#include <optional>

namespace nudgit {

namespace {

// One entry of the short-text table. Error numbers are shifted by of_error before they serve as
// identifiers, while the pieces of the fatal report use the message constants as they are, so the
// two kinds must not meet on one value: the first entry found wins.
struct Message {
  std::uint16_t identifier;
  // Views a string literal, so a text handed out by message_text stays valid for the whole run.
  std::string_view text;
};

// The identifier of the closing entry, the largest a 16-bit number can hold. A search stops there,
// so no real message may use it and every real one must stand before it.
constexpr std::uint16_t end_of_table = 65535;

// Maps an error number to its identifier by adding 4096: 61 becomes 4157, and 255 becomes 4351.
// The cast keeps only 16 bits, so a number above 61439 would wrap round to some other identifier;
// error_text tests for that before it calls this.
constexpr std::uint16_t of_error(ErrorNumber number) {
  return static_cast<std::uint16_t>(4096 + number);
}

// One ordered table, searched from its start; the error texts first, then the
// pieces of the fatal report.
constexpr std::array messages{
    Message{of_error(2), "Syntax error"},
    Message{of_error(3), "RETURN without GOSUB"},
    Message{of_error(4), "Out of DATA"},
    Message{of_error(5), "Illegal function call"},
    Message{of_error(6), "Overflow"},
    Message{of_error(7), "Out of memory"},
    Message{of_error(9), "Subscript out of range"},
    Message{of_error(10), "Duplicate definition"},
    Message{of_error(11), "Division by zero"},
    Message{of_error(13), "Type mismatch"},
    Message{of_error(14), "Out of string space"},
    Message{of_error(16), "String formula too complex"},
    Message{of_error(19), "No RESUME"},
    Message{of_error(20), "RESUME without error"},
    Message{of_error(24), "Device timeout"},
    Message{of_error(25), "Device fault"},
    Message{of_error(27), "Out of paper"},
    Message{of_error(39), "CASE ELSE expected"},
    Message{of_error(40), "Variable required"},
    Message{of_error(50), "FIELD overflow"},
    Message{of_error(51), "Internal error"},
    Message{of_error(52), "Bad file name or number"},
    Message{of_error(53), "File not found"},
    Message{of_error(54), "Bad file mode"},
    Message{of_error(55), "File already open"},
    Message{of_error(56), "FIELD statement active"},
    Message{of_error(57), "Device I/O error"},
    Message{of_error(58), "File already exists"},
    Message{of_error(59), "Bad record length"},
    Message{of_error(61), "Disk full"},
    Message{of_error(62), "Input past end of file"},
    Message{of_error(63), "Bad record number"},
    Message{of_error(64), "Bad file name"},
    Message{of_error(67), "Too many files"},
    Message{of_error(68), "Device unavailable"},
    Message{of_error(69), "Communication-buffer overflow"},
    Message{of_error(70), "Permission denied"},
    Message{of_error(71), "Disk not ready"},
    Message{of_error(72), "Disk-media error"},
    Message{of_error(73), "Advanced feature unavailable"},
    Message{of_error(74), "Rename across disks"},
    Message{of_error(75), "Path/File access error"},
    Message{of_error(76), "Path not found"},
    Message{of_error(255), "Unprintable error"},
    Message{message::in, " in "},
    Message{message::line, "line "},
    Message{message::no_line_number_in, "No line number in "},
    Message{message::module, "module "},
    Message{message::at_address, " at address "},
    Message{message::hit_any_key, "Hit any key to return to system"},
    Message{end_of_table, ""},
};

// A diagnostic's words: what went wrong and what to do. {subject} and
// {detail} stand for the failure's; a "to do" that needs a detail the
// failure lacks is left out.
struct Words {
  // Empty means that there are no words here: words_of takes an empty text in a row's undo as a
  // sign to use the fix's words, and the check on the table lets only the first row go without
  // any.
  std::string_view what;
  // Added after the first part and a semicolon by failure_words, so it is worded to follow on in
  // the same sentence. Empty when there is nothing to advise.
  std::string_view to_do = {};
};

// What the subject of a cause's failure is: a host path, or what the
// raiser gave (a name's part, a drive, the map line's text).
enum class Subject : std::uint8_t { as_raised, path };

// A cause's row: the number it goes with (any number, for the last steps
// of a run, where what each leaves matters more than why), its words, and
// the way back's where they differ (where out.map holds the map with the
// fix undone rather than the fixed map).
struct CauseRow {
  Cause cause;
  // Guards the words: a failure raised with this cause but another number does not get them, and
  // words_of falls back on the words of the number. No value lets the words go with whatever
  // number was raised.
  std::optional<ErrorNumber> number;
  // The words for a run that applies the fix, and for both directions where undo is left empty.
  Words fix;
  // Used as a whole or not at all: where its first part is filled, its advice replaces the fix's
  // as well, so a row that needs other words for one of the two must give both.
  Words undo = {};
  // Changes nothing in the words made here; it is handed out by subject_is_path, so that a caller
  // can tell a host path from a piece of a name or of a map line.
  Subject subject = Subject::as_raised;
  // How much of the map line goes with the diagnostic, handed out by line_shown. Rows that are not
  // about a line leave it at none.
  LineShown line = LineShown::none;
};

// Marks a row whose words hold whatever number was raised. In the row for an unspecified cause it
// has no effect, since words_of passes over that cause before it looks at the number.
constexpr std::optional<ErrorNumber> any_number = std::nullopt;
// A short name for the table below, whose rows give the subject's kind by position.
constexpr Subject path = Subject::path;
// Fills the place of undo in rows that must go on to a later field, because the fields are given
// by position. Being empty, it makes words_of use the fix's words in both directions.
constexpr Words same_both_ways = {};

// Each later run in the folder stops at out.map (58) until it is gone.
constexpr std::string_view unchanged =
    "your map is unchanged; the fixed map is in out.map: delete it before nudgit runs in this "
    "folder again";
constexpr std::string_view unchanged_undo =
    "your map is unchanged; the map with the fix undone is in out.map: delete it before nudgit "
    "runs in this folder again";

// The one table of causes, in the order of the enum.
constexpr std::array causes{
    CauseRow{Cause::unspecified, any_number, {}},
    // Map lines.
    CauseRow{Cause::line_too_long,
             5,
             {"the line is 32,767 bytes or longer, the longest is 32,766",
              "if the map ends its lines in LF alone, convert it to CR LF"},
             same_both_ways,
             Subject::as_raised,
             LineShown::number},
    CauseRow{Cause::key_without_value,
             5,
             {"no space between key and value: {subject}"},
             same_both_ways,
             Subject::as_raised,
             LineShown::number_and_text},
    CauseRow{Cause::origin_too_few_parts,
             5,
             {"the origin holds fewer than three numbers separated by spaces: {subject}"},
             same_both_ways,
             Subject::as_raised,
             LineShown::number_and_text},
    CauseRow{Cause::origin_not_three_numbers,
             5,
             {"the origin of an item must be three numbers separated by single spaces: {subject}"},
             same_both_ways,
             Subject::as_raised,
             LineShown::number_and_text},
    CauseRow{Cause::coordinate_out_of_range,
             6,
             {"a coordinate lies outside -32768 to 32767: {subject}"},
             same_both_ways,
             Subject::as_raised,
             LineShown::number_and_text},
    // The fix moves items down, the way back up.
    CauseRow{Cause::moved_out_of_range,
             6,
             {"moved, a coordinate of this item would fall below -32768: {subject}"},
             {"moved back, a coordinate of this item would rise above 32767: {subject}"},
             Subject::as_raised,
             LineShown::number_and_text},
    CauseRow{Cause::bad_type_suffix,
             13,
             {"a coordinate ends in a type mark (% or &) that does not suit its value: {subject}"},
             same_both_ways,
             Subject::as_raised,
             LineShown::number_and_text},
    // Names.
    CauseRow{Cause::name_longer_than_8_3,
             64,
             {"{subject} is longer than 8 characters and a 3-character extension",
              "type it as {detail}"}},
    CauseRow{Cause::name_second_period, 64, {"{subject} holds a second period"}},
    CauseRow{Cause::name_wildcard, 64, {"{subject} holds a wildcard (* or ?)"}},
    CauseRow{Cause::name_refused_character,
             64,
             {"{subject} holds {detail}, a character no name may hold"}},
    CauseRow{Cause::name_above_root, 64, {"the name leads above the root of the drive"}},
    CauseRow{Cause::name_leading_period, 64, {"{subject} begins with a period"}},
    CauseRow{Cause::name_too_long,
             64,
             {"the whole name, in its short form {subject}, is {detail} characters long, over 128",
              "run nudgit from a folder nearer the map"}},
    CauseRow{Cause::no_such_drive, 68, {"there is no drive {subject}"}},
    CauseRow{Cause::device_name, 68, {"{subject} names a device, not a file"}},
    CauseRow{Cause::no_current_folder, 68, {"the current folder cannot be told"}},
    // Files.
    CauseRow{Cause::file_not_found, 53, {"{subject} not found"}, same_both_ways, path},
    CauseRow{Cause::no_free_handle,
             53,
             {"no file handle is free to open {subject}",
              "close other programs, or allow more open files, and run nudgit again"},
             same_both_ways,
             path},
    CauseRow{
        Cause::folder_not_found, 76, {"the folder {subject} does not exist"}, same_both_ways, path},
    CauseRow{Cause::other_run_holds_folder,
             70,
             {"another nudgit run works in this folder",
              "wait for it to end, or run nudgit from another folder"}},
    CauseRow{Cause::other_run_holds_map,
             70,
             {"another nudgit run is fixing this map", "wait for it to end"}},
    CauseRow{Cause::other_program_holds_file,
             70,
             {"another program holds {subject}", "close that program and run nudgit again"},
             same_both_ways,
             path},
    CauseRow{Cause::write_protected,
             70,
             {"{subject} lies on a write-protected medium"},
             same_both_ways,
             path},
    CauseRow{Cause::other_file_system,
             74,
             {"the map is on another file system than the current folder",
              "your map is unchanged; the fixed map is in out.map: delete it, and run nudgit from "
              "the map's folder"},
             {"the map is on another file system than the current folder",
              "your map is unchanged; the map with the fix undone is in out.map: delete it, and "
              "run nudgit from the map's folder"}},
    CauseRow{Cause::access_refused, 75, {"{subject} may not be {detail}"}, same_both_ways, path},
    CauseRow{Cause::access_refused_fixed,
             75,
             {"{subject} may not be {detail}", unchanged},
             {"{subject} may not be {detail}", unchanged_undo},
             path},
    // The last steps of a run: what each leaves, whatever the number.
    CauseRow{Cause::swap_failed,
             any_number,
             {"the fixed map could not take the map's place", unchanged},
             {"the map with the fix undone could not take the map's place", unchanged_undo}},
    CauseRow{Cause::old_map_in_out,
             any_number,
             {"the map was fixed, but its last step failed",
              "your map is fixed; out.map holds the old map"},
             {"the fix was undone, but its last step failed",
              "the fix on your map is undone; out.map holds the old map"}},
    CauseRow{Cause::map_deleted,
             any_number,
             {"the map was deleted, but out.map could not take its name",
              "the fixed map is in out.map, its only copy: rename it to {subject} (nudgit "
              "keeps it until then)"},
             {"the map was deleted, but out.map could not take its name",
              "the map with the fix undone is in out.map, its only copy: rename it to "
              "{subject} (nudgit keeps it until then)"},
             path},
    CauseRow{Cause::disk_full,
             61,
             {"the disk that holds {subject} is full", "make room on it and run nudgit again"},
             same_both_ways,
             path},
    CauseRow{Cause::work_file_is_map,
             55,
             {"out.map, the work file, is the map itself",
              "rename the map, or run nudgit from another folder"}},
    CauseRow{Cause::work_file_is_console,
             55,
             {"out.map is where the console output goes", "send the console output elsewhere"}},
    CauseRow{
        Cause::console_is_map,
        55,
        {"the console output goes into the map itself", "send it elsewhere; nothing was written"}},
    CauseRow{Cause::names_folder,
             53,
             {"the name ends in a separator or \".\", so it names a folder, not a map",
              "type the map's name without it"}},
    CauseRow{Cause::not_plain_file,
             75,
             {"{subject} is no plain file (a pipe, a device, a socket or a folder)"},
             same_both_ways,
             path},
    CauseRow{Cause::map_unknown,
             53,
             {"what {subject} is, and who owns it, cannot be learned"},
             same_both_ways,
             path},
    CauseRow{Cause::owner_not_given,
             75,
             {"the fixed map cannot have the owner, group and permissions of {subject}",
              "your map is unchanged; the fixed map is in out.map; delete out.map, and run nudgit "
              "as the map's owner, or as root"},
             {"the map with the fix undone cannot have the owner, group and permissions of "
              "{subject}",
              "your map is unchanged; the map with the fix undone is in out.map; delete out.map, "
              "and run nudgit as the map's owner, or as root"},
             path},
    CauseRow{Cause::map_changed,
             70,
             {"another program changed {subject} while nudgit read it",
              "your map is as that program left it; out.map holds the fix of the version read; "
              "delete out.map, and run nudgit again"},
             {"another program changed {subject} while nudgit read it",
              "your map is as that program left it; out.map holds the version read with the fix "
              "undone; delete out.map, and run nudgit again"},
             path},
    CauseRow{Cause::folder_changed,
             70,
             {"another program changed the entries of {subject} while nudgit worked there",
              "nothing it did not write was deleted; your map is as that program left it; check "
              "it, and out.map, and run nudgit again"},
             same_both_ways,
             path},
    CauseRow{Cause::folder_changed_map_gone,
             70,
             {"another program changed the entries of {subject} after nudgit deleted the map",
              "{detail}; nothing else was changed; check the folder, and move out.map away "
              "before nudgit runs in it again"},
             same_both_ways,
             path},
    CauseRow{Cause::folder_changed_after_swap,
             70,
             {"another program changed the entries of {subject} while nudgit swapped the map",
              "{detail}; nothing else was changed; check both (a file nudgit did not write "
              "may be another program's newer save of your map), and move out.map away before "
              "nudgit runs in this folder again"},
             same_both_ways,
             path},
    CauseRow{Cause::not_text_map,
             75,
             {"{subject} looks like no text map: it holds data after a Ctrl-Z (byte 26), which "
              "nudgit would lose",
              "nothing was changed; give nudgit the .map file"},
             same_both_ways,
             path},
    CauseRow{Cause::link_of_another_user,
             75,
             {"{subject} is a link that another user made, to a file that user does not own, "
              "in a folder that is not yours",
              "nudgit does not follow it; nothing was read; name the file itself"},
             same_both_ways,
             path},
    CauseRow{
        Cause::other_program_locks_map,
        70,
        {"another program holds a lock on the map", "close that program and run nudgit again"}},
    CauseRow{Cause::other_program_locks_folder,
             70,
             {"another program holds a lock on the current folder",
              "close that program, or run nudgit from another folder"}},
    CauseRow{Cause::extended_not_given,
             75,
             {"the fixed map cannot have the access list and extended attributes of {subject}",
              unchanged},
             {"the map with the fix undone cannot have the access list and extended attributes "
              "of {subject}",
              unchanged_undo},
             path},
    CauseRow{Cause::map_read_only,
             75,
             {"{subject} is read-only",
              "your map is unchanged; the fixed map is in out.map; make the map writable, delete "
              "out.map, and run nudgit again"},
             {"{subject} is read-only",
              "your map is unchanged; the map with the fix undone is in out.map; make the map "
              "writable, delete out.map, and run nudgit again"},
             path},
    CauseRow{Cause::work_names_taken,
             67,
             {"every name for the work file is taken in {subject}: another program made them",
              "delete the .out.map.* files there"},
             same_both_ways,
             path},
    CauseRow{Cause::bits_withheld,
             75,
             {"the fixed map took the place of {subject}, but not all of its permissions",
              "give it the permissions the map had"},
             {"the map with the fix undone took the place of {subject}, but not all of its "
              "permissions",
              "give it the permissions the map had"},
             path},
    CauseRow{Cause::map_replaced_at_open,
             70,
             {"a new file took the place of {subject} just as nudgit opened it: another nudgit "
              "run or another program saved it",
              "nothing was written; run nudgit again"},
             same_both_ways,
             path},
    // What the command line asks for, worded where the options are known.
    CauseRow{Cause::command_line, any_number, {"{subject}"}},
    CauseRow{Cause::work_file_refused,
             75,
             {"{subject} may not be created",
              "run nudgit from a folder where you may make files, such as the map's own"},
             same_both_ways,
             path},
    CauseRow{Cause::map_is_folder,
             75,
             {"{subject} is a folder, not a map",
              "name a map in it (nudgit {detail}/e1m1.map), or check every map in it with nudgit "
              "--check {detail}/*.map"},
             same_both_ways,
             path},
    CauseRow{Cause::group_not_given,
             75,
             {"the fixed map cannot have the group of {subject}: you own the map, but are not in "
              "its group",
              "your map is unchanged; the fixed map is in out.map: delete it, give the map a group "
              "you are in (chgrp), or run nudgit as root"},
             {"the map with the fix undone cannot have the group of {subject}: you own the map, "
              "but are not in its group",
              "your map is unchanged; the map with the fix undone is in out.map: delete it, give "
              "the map a group you are in (chgrp), or run nudgit as root"},
             path},
    // A failed look is not an empty name: nothing is said of what either
    // name holds.
    CauseRow{Cause::look_failed_after_swap,
             any_number,
             {"nudgit swapped the map and out.map, but could not look at {subject} after it",
              "what each name holds is not known; check both, and move out.map away before "
              "nudgit runs in this folder again"},
             same_both_ways,
             path},
    CauseRow{Cause::look_failed_after_rename,
             any_number,
             {"nudgit deleted the map to give out.map its name, but could not look at {subject} "
              "after it",
              "what it holds is not known; check it, and move out.map away if it is there "
              "before nudgit runs in this folder again"},
             same_both_ways,
             path},
    CauseRow{Cause::report_not_written,
             any_number,
             {"the report could not be written to standard output", "nothing was changed"}},
    CauseRow{Cause::file_too_large,
             61,
             {"{subject} would grow past the largest file allowed",
              "raise the file size limit, or run nudgit where larger files are allowed"},
             same_both_ways,
             path},
    // An out.map that may hold someone's map is not the run's to replace:
    // a map's only copy, left by a run that stopped, an editor's save
    // caught by a swap, another user's file.
    CauseRow{Cause::work_file_of_another_user,
             58,
             {"{subject} is another user's file, and nudgit does not replace it",
              "nothing was made; your map is unchanged; ask that user to move it away, or run "
              "nudgit from another folder"},
             same_both_ways,
             path},
    CauseRow{Cause::work_file_holds_map,
             58,
             {"{subject} holds a whole map, which may be the only copy of one (a run that "
              "stopped, or another program, left it there), and nudgit does not replace it",
              "nothing was made; your map is unchanged; if the map it belongs to is gone, "
              "rename out.map to that map's name, else move it away or delete it, and run "
              "nudgit again"},
             same_both_ways,
             path},
    // A look that failed before the map was touched: the map is as it
    // was, and no other program is blamed.
    CauseRow{Cause::look_failed_before_making,
             any_number,
             {"nudgit could not look at {subject}", "nothing was made; your map is unchanged"},
             same_both_ways,
             path},
    CauseRow{Cause::work_file_appeared,
             58,
             {"another program put a file under {subject} while nudgit wrote its work file, and "
              "nudgit does not replace it",
              "nothing was written to it; your map is unchanged; check out.map, move it away or "
              "delete it, and run nudgit again"},
             same_both_ways,
             path},
    CauseRow{Cause::not_8_bit_text,
             75,
             {"{subject} looks like no 8-bit text map: {detail}, and the fix would drop its NUL "
              "bytes for good",
              "nothing was changed; save it as 8-bit text (ANSI or UTF-8), or give nudgit the "
              ".map file"},
             {"{subject} looks like no 8-bit text map: {detail}, and the way back would drop its "
              "NUL bytes for good",
              "nothing was changed; save it as 8-bit text (ANSI or UTF-8), or give nudgit the "
              ".map file"},
             path},
    CauseRow{Cause::look_failed_before_swap,
             any_number,
             {"nudgit could not look at {subject} just before the fixed map was to take the map's "
              "place",
              unchanged},
             {"nudgit could not look at {subject} just before the map with the fix undone was to "
              "take the map's place",
              unchanged_undo},
             path},
    CauseRow{Cause::fixed_not_flushed,
             any_number,
             {"the map was fixed, but the folder {subject} could not be flushed to the disk after "
              "it",
              "your map is fixed, with its permissions; out.map is gone"},
             {"the fix was undone, but the folder {subject} could not be flushed to the disk after "
              "it",
              "the fix on your map is undone, with its permissions; out.map is gone"},
             path},
    CauseRow{Cause::probe_left,
             any_number,
             {"the fixed map could not take the map's place: nudgit could not delete {subject}, "
              "the empty file it renamed there to test the rename",
              "your map is unchanged; the fixed map is in out.map: delete it and that empty file"},
             {"the map with the fix undone could not take the map's place: nudgit could not "
              "delete {subject}, the empty file it renamed there to test the rename",
              "your map is unchanged; the map with the fix undone is in out.map: delete it and "
              "that empty file"},
             path},
    // Where the map is deleted before the new file takes its name, a stop
    // in between leaves its only copy in out.map, which the next run keeps
    // only where it holds a whole map.
    CauseRow{Cause::fix_not_whole,
             75,
             {"the fixed map could not take the place of {subject}: its { and } lines do not pair "
              "up, and here the map must be deleted before the fixed map takes its name; a run "
              "stopped between the two would leave a copy that the next run replaces",
              "your map is unchanged; the fixed map is in out.map: delete it, give each { line "
              "its } line, and run nudgit again"},
             {"the map with the fix undone could not take the place of {subject}: its { and } "
              "lines do not pair up, and here the map must be deleted before it takes its name; "
              "a run stopped between the two would leave a copy that the next run replaces",
              "your map is unchanged; the map with the fix undone is in out.map: delete it, give "
              "each { line its } line, and run nudgit again"},
             path},
};

// A row for each cause, in the enum's order, each but the first with words
// of its own.
constexpr bool whole(const auto& rows) {
  // Runs while compiling, through the assertion below, so a misplaced or wordless row stops the
  // build and costs a run nothing.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The position of a row must equal the value of its cause, because row_of finds rows by
    // position alone. With two rows swapped, each of the two causes would be reported in the
    // other's words.
    if (rows[i].cause != static_cast<Cause>(i)) return false;
    // The first row is let off because an unspecified cause takes its words from the number. In a
    // later row, an empty text would lead to a diagnostic with nothing said about what went wrong.
    if (i > 0 && rows[i].fix.what.empty()) return false;
  }
  return true;
}
// Together with the order check this gives every cause below the count exactly one row. A cause
// added to the enum without a row here, or a row without a cause, fails to compile.
static_assert(causes.size() == static_cast<std::size_t>(Cause::count));
// Kept apart from the size check, since a table that is too short can still be in the right order
// as far as it goes.
static_assert(whole(causes));

// Finds the row by using the cause as an index, with no search and no bounds check. The cause must
// therefore be a real one, below Cause::count; the count itself would index one past the last row.
const CauseRow& row_of(Cause cause) {
  return causes[static_cast<std::size_t>(cause)];
}

// The words of a number, for a failure whose cause has none for it.
struct NumberWords {
  // Compared for equality in a search from the start, so the order of the entries is free, but a
  // second entry for the same number would never be reached.
  ErrorNumber number;
  Words words;
};

// These texts are more general than those of the causes, since only the number is known when they
// are used. None holds a placeholder, so the subject and detail of such a failure do not show in
// its diagnostic. A number without an entry, such as 2, has no words at all.
constexpr std::array number_words{
    NumberWords{5, {"the tool met a text it cannot take apart"}},
    NumberWords{6, {"a number does not fit"}},
    NumberWords{7, {"no room for another open file"}},
    NumberWords{13, {"a number ends in a type mark that does not suit it"}},
    NumberWords{14, {"out of memory"}},
    NumberWords{24, {"a device is not ready"}},
    NumberWords{25, {"a device reports a write fault"}},
    NumberWords{52, {"no file name, or a file that is not open"}},
    NumberWords{53, {"a file was not found"}},
    NumberWords{55, {"the file is open already"}},
    NumberWords{57, {"a device or the disk failed"}},
    NumberWords{58, {"a file of the new name exists"}},
    NumberWords{61, {"the disk is full"}},
    NumberWords{62, {"the map ended where a line was to be read"}},
    NumberWords{64, {"the name cannot be made an 8.3 name"}},
    NumberWords{67, {"no free file handle, or no room in the folder for out.map"}},
    NumberWords{68, {"the drive or device is not available"}},
    NumberWords{70, {"another program holds the file, or it is write-protected"}},
    NumberWords{71, {"the disk is not ready"}},
    NumberWords{72, {"the disk's medium is of an unknown type"}},
    NumberWords{74,
                {"the map is on another file system than the current folder",
                 "run nudgit from the map's folder"}},
    NumberWords{75, {"access to a file or folder was refused"}},
    NumberWords{76, {"a folder of the name does not exist"}},
};

// Chooses the words in two steps: the cause's row, if it fits the number, and otherwise the entry
// of the number. The result points into the constant tables, so it stays valid and must not be
// freed; it is null when neither step finds anything. Cause::disk_full raised with 61 gives the
// words about the full disk, while the same cause raised with 57 gives those of number 57.
const Words* words_of(ErrorNumber number, Cause cause, Direction direction) {
  const CauseRow& row = row_of(cause);
  // An unspecified cause must be ruled out first: its row accepts any number but holds no words,
  // so it would otherwise hide the words of the number.
  if (cause != Cause::unspecified && (!row.number || *row.number == number)) {
    // The direction matters only where the row has words for the way back.
    // Cause::moved_out_of_range speaks of falling below -32768 for the fix and of rising above
    // 32767 for the undo, while Cause::file_not_found reads the same for both.
    return direction == Direction::undo && !row.undo.what.empty() ? &row.undo : &row.fix;
  }
  // Reached for an unspecified cause and for one raised with a number other than its row's.
  for (const NumberWords& entry : number_words) {
    if (entry.number == number) return &entry.words;
  }
  // No words is a normal outcome, not a failure; failure_words turns it into an empty text.
  return nullptr;
}

// The words with the failure's subject and detail in their places, in one
// pass, so that what they hold is never taken for a placeholder.
std::string filled_in(std::string_view words, const Failure& failure) {
  // The placeholders must be written in the tables exactly like this. A misspelled one is not
  // noticed anywhere and would be shown to the user as it stands.
  constexpr std::string_view subject = "{subject}";
  constexpr std::string_view detail = "{detail}";
  std::string text;
  // Each turn takes at least one character off the front, so the loop ends, and what was put into
  // the result is not looked at again. A subject that itself contains {detail} is therefore shown
  // literally, as a file name or a map line may well hold braces.
  while (!words.empty()) {
    if (words.starts_with(subject)) {
      // An empty subject is put in like any other and leaves a gap in the sentence, so a raiser
      // whose cause names {subject} should give one.
      text += failure.subject;
      words.remove_prefix(subject.size());
    } else if (words.starts_with(detail)) {
      text += failure.detail;
      words.remove_prefix(detail.size());
    } else {
      // A brace that opens neither placeholder ends up here as plain text, which the words about {
      // and } lines in a map depend on.
      text += words.front();
      words.remove_prefix(1);
    }
  }
  return text;
}

}  // namespace

// Throws and never returns. The subject and detail are copied into the failure, so the caller may
// pass views of buffers that are gone by the time it is caught. The cause is not checked against
// the number here; a pair that does not match its row shows only in the wording, which then comes
// from the number.
void raise_failure(ErrorNumber number, Cause cause, std::string_view subject,
                   std::string_view detail) {
  throw Failure{number, cause, std::string(subject), std::string(detail)};
}

// Answers from the cause alone, whatever number it was raised with. An unspecified cause gives
// false, since its row keeps the default.
bool subject_is_path(Cause cause) {
  return row_of(cause).subject == Subject::path;
}

// Depends on the cause alone, like subject_is_path. Cause::line_too_long asks for the line's
// number without its text, whereas the causes about a key or a coordinate ask for both.
LineShown line_shown(Cause cause) {
  return row_of(cause).line;
}

// Builds the diagnostic as what went wrong, then a semicolon and the advice where there is any.
// Control bytes in the subject or detail go in as they are; making them visible is the work of
// spelled.
std::string failure_words(const Failure& failure, Direction direction) {
  const Words* words = words_of(failure.number, failure.cause, direction);
  // An empty result tells the caller that there is nothing to add to the error number.
  if (words == nullptr) return {};
  std::string text(words->what);
  // Advice that names {detail} is dropped when the failure has none, as it would break off in the
  // middle: a name that is too long, raised without its short form, would end in "type it as" and
  // nothing more. Advice without that placeholder is kept whatever the detail. The first part gets
  // no such test, so a {detail} there is simply filled with nothing.
  if (!words->to_do.empty() &&
      (!failure.detail.empty() || words->to_do.find("{detail}") == std::string_view::npos)) {
    text += "; ";
    text += words->to_do;
  }
  // Filling in comes last, over both parts at once. Done earlier, text from the subject could be
  // read as a placeholder.
  return filled_in(text, failure);
}

// Makes control bytes visible, so that a name or map line cannot break up or steer the output it
// is shown in. A backslash in the text passes unchanged, so the result is meant for reading and
// cannot be turned back with certainty.
std::string spelled(std::string_view text) {
  const auto plain = [](char c) {
    // Without the cast, a platform where char is signed would see the bytes from 128 up as
    // negative, below 32, and spell out each accented letter. As it is, they count as plain and
    // pass through untouched.
    const auto byte = static_cast<unsigned char>(c);
    // The bytes 0 to 31 and 127 are the ASCII control characters; everything else is shown as it
    // is.
    return byte >= 32 && byte != 127;
  };
  std::string shown;
  // Enough when nothing needs spelling out; a control byte takes two or four characters, and the
  // string then grows by itself.
  shown.reserve(text.size());
  // Runs of plain bytes go over whole: most texts hold no control byte.
  for (std::size_t at = 0; at < text.size();) {
    // For a, tab, b the first turn stops at 1, copies the a, adds the two characters for the tab
    // and goes on from 2; the second turn copies the b and ends.
    std::size_t stop = at;
    while (stop < text.size() && plain(text[stop])) ++stop;
    // May copy nothing, when a control byte comes first or follows another one directly.
    shown.append(text, at, stop - at);
    // The text ended within a plain run, so there is no byte at stop to spell out, and reading one
    // would go past the end.
    if (stop == text.size()) break;
    const char c = text[stop];
    const auto byte = static_cast<unsigned char>(c);
    // Tab and carriage return, common in text files, get their familiar short forms. A line feed
    // does not: it comes out as \x0A.
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      // Two hexadecimal digits in every case, the high half of the byte first: 27 gives \x1B and
      // 127 gives \x7F. The fixed width keeps a digit that follows in the text from being read as
      // part of the number.
      constexpr std::string_view digits = "0123456789ABCDEF";
      shown += "\\x";
      // The unsigned byte is used for the index, which therefore stays between 0 and 15.
      shown += digits[byte / 16];
      shown += digits[byte % 16];
    }
    // Steps over the one byte just spelled out. If it was the last, the loop's own test ends it.
    at = stop + 1;
  }
  return shown;
}

// Shortens a text of any length for a diagnostic. The cut is made before the control bytes are
// spelled out, so an escape is never split, but the result can be longer than the limit: 80 NUL
// bytes come out as 320 characters. Nothing in the result marks that something was cut off.
std::string shown_text(std::string_view text) {
  constexpr std::size_t longest = 80;
  // For a text shorter than the limit, substr gives what there is, and an empty one stays empty.
  return spelled(text.substr(0, longest));
}

// Gives the text of an identifier, either a piece of the fatal report or an error number already
// shifted by of_error. An unknown identifier gives an empty view; since no entry before the
// closing one has an empty text, empty reliably means not found.
std::string_view message_text(std::uint16_t identifier) {
  for (const Message& m : messages) {
    // Tested before the comparison, so that asking for 65535 itself counts as not found.
    if (m.identifier == end_of_table) break;
    if (m.identifier == identifier) return m.text;
  }
  return {};
}

// Always gives a text: a number without an entry of its own is reported as "Unprintable error",
// the text of 255. So 61 gives "Disk full", while 8, which the table lacks, gives the fallback.
std::string_view error_text(ErrorNumber number) {
  // Identifiers are 16 bits: a number too large for one has no entry.
  if (number <= end_of_table - 4096) {
    // The largest number let through, 61439, maps to the identifier of the closing entry, which
    // message_text never matches, so it too ends at the fallback.
    if (std::string_view text = message_text(of_error(number)); !text.empty()) return text;
  }
  // Relies on the entry for 255 staying in the table; without it, unknown numbers would give an
  // empty text.
  return message_text(of_error(255));
}

}  // namespace nudgit
