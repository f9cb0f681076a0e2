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

}  // namespace

void raise_failure(ErrorNumber number, Cause cause, std::string_view subject) {
  throw Failure{number, cause, std::string(subject)};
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
