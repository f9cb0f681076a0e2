// The run sequence: one run fixes one map named on the command line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/host.h"
#include "map/evidence.h"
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

// What a run did, for a caller that shows it otherwise than its console
// lines do (the web page).
enum class Outcome : std::uint8_t {
  not_run,        // the usage text, the help or the version: no map was read
  replaced,       // the fixed map, or the map with the fix undone, took the map's place
  already_fixed,  // the fix met the marker line; nothing changed
  not_undone,     // the way back refused the map; nothing changed
  checked,        // the check wrote its report
  failed,         // a failure ended the run before the map was replaced
};

struct RunRecord {
  ItemList items;  // as the form above leaves them
  Outcome outcome = Outcome::not_run;
  // Where a fix, a way back or a check read the map to its end: the
  // evidence of the map as read, its walls from a second reading through
  // the same handle, its lines numbered as the items' are; and the entity
  // blocks in it, as the scan follows them.
  Evidence evidence;
  std::uint64_t entities = 0;
  // Where a failure ended the run: the map line its diagnostic names (0 for
  // none) and the diagnostic's words after the error number and text.
  std::uint64_t failure_line = 0;
  std::string failure_words;
};

// The run above, leaving in `record` what it did. The second reading can
// fail where the map cannot be read again from its start (a device), as
// the check does.
int run(host::Host& host, std::string_view command_line, RunRecord& record);

}  // namespace nudgit
