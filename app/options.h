// What the command line asks for: a mode, and the map's name as typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nudgit {

enum class Mode {
  fix,      // the run: fix the map
  check,    // --check MAP: tell what the fix would do, write nothing
  undo,     // --undo MAP: the way back from one fix
  help,     // --help, -h, /?
  version,  // --version
};

struct Invocation {
  Mode mode = Mode::fix;
  // The map's name as typed (after the option and the spaces after it).
  std::string typed_name;
};

// The mode a command-line text asks for. Only these exact words are
// options, each on its own or, for --check and --undo, followed by a space
// and the map's name; any other text, "./--check" among them, is a file
// name.
Invocation invocation_of(std::string_view typed_text);

// The options, in words, for a name that looks like one and names no file:
// "--help, --version, --check and --undo".
std::string_view options_in_words();

// The lines of --help, the item classes and their offsets taken from the
// one table of them.
std::vector<std::string> help_lines();

}  // namespace nudgit
