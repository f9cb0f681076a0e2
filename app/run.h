// The run sequence: one run fixes one map named on the command line.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/host.h"
#include "map/items.h"

namespace nudgit {

// The command-line text: the arguments joined by single spaces.
std::string command_line_text(std::span<const std::string_view> arguments);

// The input name in a command-line text: leading spaces skipped (a tab
// stays), cut at the first CR or NUL, letters a to z upper-cased. Inner and
// trailing spaces stay: the text is one name, not a list of words.
std::string input_name(std::string_view command_line);

// The input name as typed: input_name before the upper-casing.
std::string typed_input_name(std::string_view command_line);

// Runs the tool and returns the exit status: 0 for success, the usage text,
// the help (--help, -h, /?), the version (--version) and a map already
// fixed; the trapped error number after a failure; the number of the fatal
// report when a failure could not be trapped. Each failure, a refused
// fixed map and each item left unmoved get a line on standard error.
// With `items`, the run also leaves there each item entity it met, in map
// order, as far as it read the map.
int run(host::Host& host, std::string_view command_line, ItemList* items = nullptr);

}  // namespace nudgit
