// What the tool prints and writes, spelled out for the tests that hold a
// run's console and files to it, whether it ran in memory or as the built
// tool.
#pragma once

#include <string>
#include <string_view>

#include "app/options.h"
#include "host/host.h"

namespace nudgit::test {

// The first line of every fixed map, line end included, and without it.
inline constexpr std::string_view marker_line = "//entities fixed using Nudgit 1.0\r\n";
inline constexpr std::string_view marker = marker_line.substr(0, marker_line.size() - 2);

// A fixed map as the tool writes it: the marker line, an empty line, then
// `body`, which holds whole CR LF lines.
inline std::string fixed_map(std::string_view body) {
  return std::string(marker_line) + "\r\n" + std::string(body);
}

// Console lines, each with its CR LF.
inline constexpr std::string_view banner =
    "----- Nudgit 1.0 by Zorp -----\r\n"
    "moves certain Quake entities so they are positioned as you'd expect\r\n";
inline constexpr std::string_view usage =
    "\r\n"
    "usage: nudgit file.map\r\n"
    "       output overwrites original file\r\n"
    "       ne questions to nudgit@example.org\r\n";
inline constexpr std::string_view reading = "---- Reading Entities ----\r\n";
inline constexpr std::string_view writing = "---- Writing Map ----\r\n";
inline constexpr std::string_view all_done = "all done :)\r\n";

// What every fix of a map typed as `typed` tells on standard error after
// "all done :)": where to see what it did, and the way back, the name in
// the commands as this system's shell takes it.
inline std::string pointer_line(std::string_view typed) {
  const std::string name(typed);
  const std::string word = shell_word(typed, host::system_host().habits());
  return "nudgit: " + name + ": see what the fix did with nudgit --check " + word +
         ", and undo it with nudgit --undo " + word + "\n";
}
inline constexpr std::string_view refusal =
    "********** ERROR ***********\r\n"
    "map already fixed, exiting\r\n";

// The count line for a whole count below 10,000,000.
inline std::string count_line(int count) {
  // A number item: sign position, digits, one space.
  return "fixed " + std::to_string(count) + " entities\r\n";
}

// The failure trap's two lines for error `number`.
inline std::string trap_lines(int number) {
  return "********** ERROR ***********\r\n " + std::to_string(number) +
         " - doh, something went wrong, exiting\r\n";
}

// Everything a successful run prints when it found `count` item entities.
inline std::string success_console(int count) {
  return std::string(banner) + std::string(reading) + count_line(count) + std::string(writing) +
         std::string(all_done);
}

}  // namespace nudgit::test
