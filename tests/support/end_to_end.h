// Runs the built tool in a folder and spells out what it prints and writes,
// for the tests that see only the binary, the files and the console.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"

namespace nudgit::test {

// The first line of every fixed map, line end included.
inline constexpr std::string_view marker_line = "//entities fixed using Nudgit 1.0\r\n";

// A fixed map as the tool writes it: the marker line, an empty line, then
// `body`, which holds whole CR LF lines.
std::string fixed_map(std::string_view body);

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
// "all done :)": where to see what it did, and the way back.
inline std::string pointer_line(std::string_view typed) {
  const std::string name(typed);
  return "nudgit: " + name + ": see what the fix did with nudgit --check " + name +
         ", and undo it with nudgit --undo " + name + "\n";
}
inline constexpr std::string_view refusal =
    "********** ERROR ***********\r\n"
    "map already fixed, exiting\r\n";

// The count line for a whole count below 10,000,000.
std::string count_line(int count);

// The failure trap's two lines for error `number`.
std::string trap_lines(int number);

// Everything a successful run prints when it found `count` item entities.
std::string success_console(int count);

// The words that start the built tool: in a Linux cross build the
// emulator it runs under and the emulator's own arguments, then the tool.
std::vector<std::string> tool_command();

// `before`, the words of tool_command(), then `after`: a command line that
// starts the tool through another program.
std::vector<std::string> with_tool(std::vector<std::string> before,
                                   const std::vector<std::string>& after);

// Runs the built tool with `arguments` in `directory`.
ProcessResult run_nudgit(const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments, ProcessOptions options = {});

// Every regular file below `root`, keyed by its path relative to `root`
// with '/' between components, with its bytes.
std::map<std::string, std::string> files_below(const std::filesystem::path& root);

// Writes each file of `files` (keyed as files_below gives them) below
// `root`, making the folders on the way.
void write_files(const std::filesystem::path& root,
                 const std::map<std::string, std::string>& files);

}  // namespace nudgit::test
