// Error numbers, their texts, and the one way a failure travels.
//
// A failing operation calls raise_failure and never returns; the run sequence
// in app/ is the only place that catches a Failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nudgit {

// 0 is no failure, 1 to 255 are ordinary failures, 256 and up internal faults.
using ErrorNumber = std::uint16_t;

// The numbers the tool's own operations raise.
namespace error {
inline constexpr ErrorNumber illegal_function_call = 5;
inline constexpr ErrorNumber overflow = 6;
inline constexpr ErrorNumber out_of_memory = 7;
inline constexpr ErrorNumber type_mismatch = 13;
inline constexpr ErrorNumber out_of_string_space = 14;
inline constexpr ErrorNumber device_timeout = 24;
inline constexpr ErrorNumber device_fault = 25;
inline constexpr ErrorNumber bad_file_name_or_number = 52;
inline constexpr ErrorNumber file_not_found = 53;
inline constexpr ErrorNumber file_already_open = 55;
inline constexpr ErrorNumber device_io_error = 57;
inline constexpr ErrorNumber file_already_exists = 58;
inline constexpr ErrorNumber disk_full = 61;
inline constexpr ErrorNumber input_past_end = 62;
inline constexpr ErrorNumber bad_file_name = 64;
inline constexpr ErrorNumber too_many_files = 67;
inline constexpr ErrorNumber device_unavailable = 68;
inline constexpr ErrorNumber permission_denied = 70;
inline constexpr ErrorNumber disk_not_ready = 71;
inline constexpr ErrorNumber disk_media_error = 72;
inline constexpr ErrorNumber rename_across_disks = 74;
inline constexpr ErrorNumber path_file_access_error = 75;
inline constexpr ErrorNumber path_not_found = 76;
}  // namespace error

// Why a failure happened, beyond its number: what the diagnostic on
// standard error tells the mapper. One number can have several causes
// (70: another run holds the folder, or another program holds the file).
// Each has its row in the one table of causes (errors.cpp): its number,
// its words, whether its subject is a path, how much of the map line it
// shows; a check there keeps the table whole.
enum class Cause : std::uint8_t {
  unspecified,  // the number says all there is to say
  // About the map line being read or handled; the run adds its number
  // (and, but for line_too_long, its text as the subject).
  line_too_long,             // 5
  key_without_value,         // 5: no space after the key
  origin_too_few_parts,      // 5
  origin_not_three_numbers,  // 5: an item's origin with a part too many or too few
  coordinate_out_of_range,   // 6
  moved_out_of_range,        // 6: in range, but not once moved
  bad_type_suffix,           // 13
  // About the name; the subject is the part refused.
  name_longer_than_8_3,    // 64; detail: the alias to type, where the entry exists
  name_second_period,      // 64
  name_wildcard,           // 64
  name_refused_character,  // 64; detail: the character
  name_above_root,         // 64: ".." at the root
  name_leading_period,     // 64
  name_too_long,           // 64; subject: the short form, detail: its length
  no_such_drive,           // 68; subject: the drive
  device_name,             // 68
  no_current_folder,       // 68
  // About files; the subject names the file or folder.
  file_not_found,              // 53
  no_free_handle,              // 53: the map cannot be opened for want of a file handle
  folder_not_found,            // 76
  other_run_holds_folder,      // 70
  other_run_holds_map,         // 70
  other_program_holds_file,    // 70
  write_protected,             // 70
  other_file_system,           // 74: the map's and the current folder's
  access_refused,              // 75; detail: the access, "read", "written", ...
  access_refused_fixed,        // 75, with the fixed map complete in out.map
  swap_failed,                 // any number: the fixed map in out.map, the map unchanged
  old_map_in_out,              // any number: the map fixed, out.map holding the old one
  map_deleted,                 // any number: the map deleted, the fixed map in out.map
  disk_full,                   // 61
  work_file_is_map,            // 55
  work_file_is_console,        // 55
  console_is_map,              // 55: standard output or error is the map itself
  names_folder,                // 53: the name ends in a separator or "."
  not_plain_file,              // 75: the map is a pipe, a device, a socket or a folder
  map_unknown,                 // 53: what the map is, its owner and bits, cannot be learned
  owner_not_given,             // 75: the fixed map lacks the map's owner, group or bits
  map_changed,                 // 70: another program changed or replaced the map meanwhile
  folder_changed,              // 70: another program changed the entries of a folder of the run
  folder_changed_map_gone,     // 70: that, after the map was deleted (no swap)
  folder_changed_after_swap,   // 70: that, after the swap; the detail says what is where
  not_text_map,                // 75: data after a Ctrl-Z, which the line rules would lose
  link_of_another_user,        // 75: the map is another user's link to a file not hers
  other_program_locks_map,     // 70: a lock on the map that no nudgit run holds
  other_program_locks_folder,  // 70: the same, on the folder
  extended_not_given,          // 75: the map's access list or attributes cannot be given
  map_read_only,               // 75: the map may not be replaced, being read-only
  work_names_taken,            // 67: every name for the work file is taken
  bits_withheld,               // 75: the fixed map in place lacks bits withheld from out.map
  map_replaced_at_open,        // 70: a new file took the map's name before its lock was taken
  command_line,                // any number: the command line misused; subject: the words
  work_file_refused,           // 75: the current folder lets no out.map be made in it
  map_is_folder,               // 75: the map's name is a folder's; detail: the name as typed
  group_not_given,             // 75: the map's owner runs it, but is not in the map's group
  look_failed_after_swap,      // any number: a look at a name after the swap failed
  look_failed_after_rename,    // any number: the same, after the delete and the rename
  report_not_written,          // any number: the check's report could not reach standard output
  file_too_large,              // 61: a file would grow past the largest size allowed it
  work_file_of_another_user,   // 58: out.map is another user's file, kept
  work_file_holds_map,         // 58: out.map holds a whole map, kept
  look_failed_before_making,   // any number: a look before anything was made failed
  work_file_appeared,          // 58: a file put under out.map while the run wrote, kept
  not_8_bit_text,              // 75: UTF-16, or NULs amid the text; detail: which
  look_failed_before_swap,     // any number: a look just before the swap or the delete failed
  fixed_not_flushed,  // any number: the map fixed, out.map gone, a last folder flush failed
  probe_left,         // any number: the empty file renamed across to test it, left there
  fix_not_whole,      // 75: its braces do not pair up, and the map would be deleted first
  count               // not a cause: how many there are
};

// Which way a run moves the items: the fix, or the way back from it. A
// failure's words differ by it where they tell what out.map holds.
enum class Direction : std::uint8_t { fix, undo };

// What a raised failure carries to the run sequence: the number, which the
// console shows, and for the diagnostic its cause, the thing it is about (a
// name, a folder, a line's text) and a detail (an alias, a character), where
// the raiser knows them.
struct Failure {
  ErrorNumber number;
  Cause cause = Cause::unspecified;
  std::string subject{};
  std::string detail{};
};

// Ends the operation in progress with the given error number, and
// optionally its cause, subject and detail.
[[noreturn]] void raise_failure(ErrorNumber number, Cause cause = Cause::unspecified,
                                std::string_view subject = {}, std::string_view detail = {});

// Whether a failure of this cause has a host path as its subject, which
// the diagnostic shows as the system's users type it.
bool subject_is_path(Cause cause);

// How much of the map line being handled a failure's diagnostic shows.
enum class LineShown { none, number, number_and_text };
LineShown line_shown(Cause cause);

// The words of a failure's diagnostic, from the table of causes: what went
// wrong and, where there is a clear next step, "; " and what to do; the
// way back's own where it leaves other things than the fix. The cause's
// words where it goes with this number, else the number's; empty when
// neither has any.
std::string failure_words(const Failure& failure, Direction direction = Direction::fix);

// A text with its control bytes spelled out, so that none reaches a
// terminal: a tab as \t, a CR as \r, other control bytes and DEL as \xNN.
std::string spelled(std::string_view text);

// A text as a diagnostic shows it: its first 80 bytes, spelled out.
std::string shown_text(std::string_view text);

// The message table's text for an error number; "Unprintable error" for a
// number that has no entry.
std::string_view error_text(ErrorNumber number);

// Identifiers of the texts that belong to no error number.
namespace message {
inline constexpr std::uint16_t in = 32768;
inline constexpr std::uint16_t line = 32769;
inline constexpr std::uint16_t no_line_number_in = 32770;
inline constexpr std::uint16_t module = 32771;
inline constexpr std::uint16_t at_address = 32772;
inline constexpr std::uint16_t hit_any_key = 32773;
}  // namespace message

// The message table's text for an identifier: 4096 + n for error number n,
// 32768 and up for the other texts. Empty when the table has none.
std::string_view message_text(std::uint16_t identifier);

}  // namespace nudgit
