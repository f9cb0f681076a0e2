#include "runtime/errors.h"

#include <array>

namespace nudgit {

namespace {

struct Message {
  std::uint16_t identifier;
  std::string_view text;
};

constexpr std::uint16_t end_of_table = 65535;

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

// What the diagnostic says for a number and cause, in a mapper's words:
// what went wrong and what to do. {subject} and {detail} stand for the
// failure's; a "to do" that needs a detail the failure lacks is left out.
// An entry with Cause::unspecified speaks for its number when the cause
// has no entry of its own; one with number 0, for a cause whatever its
// number (where a run stopped matters more than why).
struct Wording {
  ErrorNumber number;
  Cause cause;
  std::string_view what;
  std::string_view to_do = {};
  LineShown line = LineShown::none;
};

constexpr std::string_view unchanged = "your map is unchanged; the fixed map is in out.map";

constexpr std::array wordings{
    // Map lines.
    Wording{5, Cause::line_too_long, "the line is 32,767 bytes or longer, the longest is 32,766",
            "if the map ends its lines in LF alone, convert it to CR LF", LineShown::number},
    Wording{5,
            Cause::key_without_value,
            "no space between key and value: {subject}",
            {},
            LineShown::number_and_text},
    Wording{5,
            Cause::origin_too_few_parts,
            "the origin holds fewer than three numbers separated by spaces: {subject}",
            {},
            LineShown::number_and_text},
    Wording{5,
            Cause::origin_not_three_numbers,
            "the origin of an item must be three numbers separated by single spaces: {subject}",
            {},
            LineShown::number_and_text},
    Wording{6,
            Cause::coordinate_out_of_range,
            "a coordinate lies outside -32768 to 32767: {subject}",
            {},
            LineShown::number_and_text},
    Wording{6,
            Cause::moved_out_of_range,
            "moved, a coordinate of this item would fall below -32768: {subject}",
            {},
            LineShown::number_and_text},
    Wording{13,
            Cause::bad_type_suffix,
            "a coordinate ends in a type mark (% or &) that does not suit its value: {subject}",
            {},
            LineShown::number_and_text},
    Wording{5, Cause::unspecified, "the tool met a text it cannot take apart"},
    Wording{6, Cause::unspecified, "a number does not fit"},
    Wording{13, Cause::unspecified, "a number ends in a type mark that does not suit it"},
    // Names.
    Wording{64, Cause::name_longer_than_8_3,
            "{subject} is longer than 8 characters and a 3-character extension",
            "type it as {detail}"},
    Wording{64, Cause::name_second_period, "{subject} holds a second period"},
    Wording{64, Cause::name_wildcard, "{subject} holds a wildcard (* or ?)"},
    Wording{64, Cause::name_refused_character,
            "{subject} holds {detail}, a character no name may hold"},
    Wording{64, Cause::name_above_root, "the name leads above the root of the drive"},
    Wording{64, Cause::name_leading_period, "{subject} begins with a period"},
    Wording{64, Cause::name_too_long,
            "the whole name, in its short form {subject}, is {detail} characters long, over 128",
            "run nudgit from a folder nearer the map"},
    Wording{64, Cause::unspecified, "the name cannot be made an 8.3 name"},
    Wording{68, Cause::no_such_drive, "there is no drive {subject}"},
    Wording{68, Cause::device_name, "{subject} names a device, not a file"},
    Wording{68, Cause::no_current_folder, "the current folder cannot be told"},
    Wording{68, Cause::unspecified, "the drive or device is not available"},
    // Files.
    Wording{53, Cause::file_not_found, "{subject} not found"},
    Wording{53, Cause::unspecified, "a file was not found"},
    Wording{76, Cause::folder_not_found, "the folder {subject} does not exist"},
    Wording{76, Cause::unspecified, "a folder of the name does not exist"},
    Wording{70, Cause::other_run_holds_folder, "another nudgit run works in this folder",
            "wait for it to end, or run nudgit from another folder"},
    Wording{70, Cause::other_run_holds_map, "another nudgit run is fixing this map",
            "wait for it to end"},
    Wording{70, Cause::other_program_holds_file, "another program holds {subject}",
            "close that program and run nudgit again"},
    Wording{70, Cause::write_protected, "{subject} lies on a write-protected medium"},
    Wording{70, Cause::unspecified, "another program holds the file, or it is write-protected"},
    Wording{74, Cause::other_file_system,
            "the map is on another file system than the current folder",
            "run nudgit from the map's folder; your map is unchanged; the fixed map is in out.map"},
    Wording{74, Cause::unspecified, "the map is on another file system than the current folder",
            "run nudgit from the map's folder"},
    Wording{75, Cause::access_refused, "{subject} may not be {detail}"},
    Wording{75, Cause::access_refused_fixed, "{subject} may not be {detail}", unchanged},
    Wording{75, Cause::unspecified, "access to a file or folder was refused"},
    Wording{61, Cause::disk_full, "the disk that holds {subject} is full",
            "make room on it and run nudgit again"},
    Wording{61, Cause::unspecified, "the disk is full"},
    Wording{55, Cause::work_file_is_map, "out.map, the work file, is the map itself",
            "rename the map, or run nudgit from another folder"},
    Wording{55, Cause::work_file_is_console, "out.map is where the console output goes",
            "send the console output elsewhere"},
    Wording{55, Cause::console_is_map, "the console output goes into the map itself",
            "send it elsewhere; nothing was written"},
    Wording{55, Cause::unspecified, "the file is open already"},
    Wording{53, Cause::names_folder,
            "the name ends in a separator or \".\", so it names a folder, not a map",
            "type the map's name without it"},
    Wording{75, Cause::not_plain_file,
            "{subject} is no plain file (a pipe, a device, a socket or a folder)"},
    Wording{53, Cause::map_unknown, "what {subject} is, and who owns it, cannot be learned"},
    Wording{75, Cause::owner_not_given,
            "the fixed map cannot have the owner, group and permissions of {subject}",
            "your map is unchanged; the fixed map is in out.map; run nudgit as the map's owner, "
            "or as root"},
    Wording{70, Cause::map_changed, "another program changed {subject} while nudgit read it",
            "your map is as that program left it; out.map holds the fix of the version read; "
            "run nudgit again"},
    Wording{70, Cause::folder_changed,
            "another program changed the entries of {subject} while nudgit worked there",
            "nothing it did not write was deleted; your map is as that program left it; check "
            "it, and out.map, and run nudgit again"},
    Wording{70, Cause::folder_changed_after_swap,
            "another program changed the entries of {subject} while nudgit swapped the map",
            "{detail}; nothing else was changed; check both, and run nudgit again"},
    Wording{70, Cause::folder_changed_map_gone,
            "another program changed the entries of {subject} after nudgit deleted the map",
            "{detail}; nothing else was changed; check the folder"},
    Wording{70, Cause::other_program_locks_map, "another program holds a lock on the map",
            "close that program and run nudgit again"},
    Wording{70, Cause::other_program_locks_folder,
            "another program holds a lock on the current folder",
            "close that program, or run nudgit from another folder"},
    Wording{75, Cause::extended_not_given,
            "the fixed map cannot have the access list and extended attributes of {subject}",
            "your map is unchanged; the fixed map is in out.map"},
    Wording{75, Cause::map_read_only, "{subject} is read-only",
            "your map is unchanged; make it writable and run nudgit again (the fixed map is in "
            "out.map)"},
    Wording{75, Cause::bits_withheld,
            "the fixed map took the place of {subject}, but not all of its permissions",
            "give it the permissions the map had"},
    Wording{70, Cause::map_replaced_at_open,
            "a new file took the place of {subject} just as nudgit opened it: another nudgit "
            "run or another program saved it",
            "nothing was written; run nudgit again"},
    Wording{67, Cause::work_names_taken,
            "every name for the work file is taken in {subject}: another program made them",
            "delete the .out.map.* files there"},
    // The last steps of a run: what each leaves, whatever the number.
    Wording{0, Cause::swap_failed, "the fixed map could not take the map's place", unchanged},
    Wording{0, Cause::old_map_in_out, "the map was fixed, but its last step failed",
            "your map is fixed; out.map holds the old map"},
    Wording{0, Cause::map_deleted, "the map was deleted, but out.map could not take its name",
            "the fixed map is in out.map: rename it to {subject}"},
    // What the command line asks for, worded where the options are known.
    Wording{0, Cause::command_line, "{subject}"},
    // Numbers that have one cause here.
    Wording{7, Cause::unspecified, "no room for another open file"},
    Wording{14, Cause::unspecified, "out of memory"},
    Wording{24, Cause::unspecified, "a device is not ready"},
    Wording{25, Cause::unspecified, "a device reports a write fault"},
    Wording{52, Cause::unspecified, "no file name, or a file that is not open"},
    Wording{57, Cause::unspecified, "a device or the disk failed"},
    Wording{58, Cause::unspecified, "a file of the new name exists"},
    Wording{62, Cause::unspecified, "the map ended where a line was to be read"},
    Wording{67, Cause::unspecified, "no free file handle, or no room in the folder for out.map"},
    Wording{71, Cause::unspecified, "the disk is not ready"},
    Wording{72, Cause::unspecified, "the disk's medium is of an unknown type"},
};

const Wording* wording_of(ErrorNumber number, Cause cause) {
  const Wording* fallback = nullptr;
  for (const Wording& w : wordings) {
    if (w.cause == cause && (w.number == number || w.number == 0)) return &w;
    if (w.number == number && w.cause == Cause::unspecified) fallback = &w;
  }
  return fallback;
}

// The words with the failure's subject and detail in their places, in one
// pass, so that what they hold is never taken for a placeholder.
std::string filled_in(std::string_view words, const Failure& failure) {
  constexpr std::string_view subject = "{subject}";
  constexpr std::string_view detail = "{detail}";
  std::string text;
  while (!words.empty()) {
    if (words.starts_with(subject)) {
      text += failure.subject;
      words.remove_prefix(subject.size());
    } else if (words.starts_with(detail)) {
      text += failure.detail;
      words.remove_prefix(detail.size());
    } else {
      text += words.front();
      words.remove_prefix(1);
    }
  }
  return text;
}

}  // namespace

void raise_failure(ErrorNumber number, Cause cause, std::string_view subject,
                   std::string_view detail) {
  throw Failure{number, cause, std::string(subject), std::string(detail)};
}

bool subject_is_path(Cause cause) {
  switch (cause) {
    case Cause::file_not_found:
    case Cause::folder_not_found:
    case Cause::other_program_holds_file:
    case Cause::write_protected:
    case Cause::access_refused:
    case Cause::access_refused_fixed:
    case Cause::disk_full:
    case Cause::not_plain_file:
    case Cause::map_unknown:
    case Cause::owner_not_given:
    case Cause::map_changed:
    case Cause::map_deleted:
    case Cause::folder_changed:
    case Cause::folder_changed_map_gone:
    case Cause::folder_changed_after_swap:
    case Cause::extended_not_given:
    case Cause::map_read_only:
    case Cause::work_names_taken:
    case Cause::bits_withheld:
    case Cause::map_replaced_at_open:
      return true;
    default:
      return false;
  }
}

LineShown line_shown(Cause cause) {
  for (const Wording& w : wordings) {
    if (w.cause == cause && cause != Cause::unspecified) return w.line;
  }
  return LineShown::none;
}

std::string failure_words(const Failure& failure) {
  const Wording* wording = wording_of(failure.number, failure.cause);
  if (wording == nullptr) return {};
  std::string words(wording->what);
  if (!wording->to_do.empty() &&
      (!failure.detail.empty() || wording->to_do.find("{detail}") == std::string_view::npos)) {
    words += "; ";
    words += wording->to_do;
  }
  return filled_in(words, failure);
}

std::string shown_text(std::string_view text) {
  constexpr std::size_t longest = 80;
  std::string shown;
  for (const char c : text.substr(0, longest)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 32 || byte == 127) {
      constexpr std::string_view digits = "0123456789ABCDEF";
      shown += "\\x";
      shown += digits[byte / 16];
      shown += digits[byte % 16];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string_view message_text(std::uint16_t identifier) {
  for (const Message& m : messages) {
    if (m.identifier == end_of_table) break;
    if (m.identifier == identifier) return m.text;
  }
  return {};
}

std::string_view error_text(ErrorNumber number) {
  // Identifiers are 16 bits: a number too large for one has no entry.
  if (number <= end_of_table - 4096) {
    if (std::string_view text = message_text(of_error(number)); !text.empty()) return text;
  }
  return message_text(of_error(255));
}

}  // namespace nudgit
