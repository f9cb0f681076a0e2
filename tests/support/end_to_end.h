// Runs the built tool in a folder, for the tests that see only the binary,
// the files and the console (spelled out in console_text.h).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/console_text.h"
#include "tests/support/process.h"

namespace nudgit::test {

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
