// What the command line asks for: a mode, the options before the map, and
// the map's name as typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace nudgit {

enum class Mode {
  fix,      // the run: fix the map
  check,    // --check MAP...: tell what the fix would do, write nothing
  undo,     // --undo MAP: the way back from one fix
  help,     // --help, -h, /?, -help, -?
  version,  // --version, -version
};

// How much a check of several maps tells of each one.
enum class Detail {
  verdicts,  // one verdict line a map
  reports,   // --verbose: each map's whole report before its verdict line
};

struct Invocation {
  Mode mode = Mode::fix;
  // The map's name as typed: the text after the options and the spaces
  // after them, trailing spaces included; one name, as the fix takes it.
  std::string typed_name;
  // The files named by --defs, each as typed, in the order given.
  std::vector<std::string> definitions;
  Detail detail = Detail::verdicts;
  // A command line refused before any file is looked at (53): what is
  // wrong and what to type instead, in words ("options come before the
  // map: nudgit --check e1m1.map"); empty when it is sound.
  std::string misuse;
};

// The mode a command-line text asks for. Options are exact words, each
// followed by a space or the end of the text, and stand before the map's
// name: --check, --undo, --verbose (with --check) and --defs FILE, the
// last one as often as wanted; --help and --version, and their other
// spellings, need nothing after them and take nothing. An option word
// after the map's name, a second mode, --defs without its file and
// --verbose without --check make a misuse. Any other text, "./--check" and
// "-x.map" among them, is the map's name. A misuse's command spells the
// names in it as the system's shell takes them (shell_word).
Invocation invocation_of(std::string_view typed_text, host::Habits habits = host::Habits::posix);

// The map's name split into its words (runs of spaces between them): the
// maps of a check of several.
std::vector<std::string> words_of(std::string_view name);

// The options, in words, for a name that looks like one and names no file:
// "--check, --undo, --defs FILE, --verbose, --help and --version".
std::string_view options_in_words();

// A map's name as a command line the tool suggests spells it, so that the
// line can be run as it stands: as it is where the system's shell takes it
// as one word unchanged; else quoted as that shell quotes, 'my map.map' (a
// ' in it as '\'') or, on Windows, "my map.map".
std::string shell_word(std::string_view name, host::Habits habits);

// What a fix given several maps says instead: it fixes one at a time, the
// loop that does each, and the check that takes several.
std::string one_map_at_a_time_words(host::Habits habits);

// The lines of --help, the item classes and their offsets taken from the
// one table of them; the files and the spelling of a path as the system's
// users have them (Windows: README.txt, nudgit-manual.txt, .\--check).
std::vector<std::string> help_lines(host::Habits habits = host::Habits::posix);

}  // namespace nudgit
