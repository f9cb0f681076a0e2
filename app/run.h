// The run sequence: one run fixes one map named on the command line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "host/host.h"
#include "map/evidence.h"
#include "map/items.h"
#include "runtime/errors.h"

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
int run(host::Host& host, std::string_view command_line);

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
  // The check's report, line by line, where it wrote one; and whether the
  // map it read was already fixed (the marker line first).
  std::vector<std::string> report;
  bool checked_fixed = false;
  // The check's verdict with its reason, as its report gives them (after
  // "verdict: ", or after the name of a file that is no map).
  std::string verdict;
  // What ended the run, where a failure did (number 0: none).
  Failure failure{0};
  // The check of one map among several: what the run would have told on
  // standard error, each line's words after the map's name.
  std::vector<std::string> told;
  // Where a failure ended the run: the map line its diagnostic names (0 for
  // none) and the diagnostic's words after the error number and text.
  std::uint64_t failure_line = 0;
  std::string failure_words;
};

// The run above, leaving in `record` what it did. The second reading can
// fail where the map cannot be read again from its start (a device), as
// the check does.
int run(host::Host& host, std::string_view command_line, RunRecord& record);

// The program: the run above, then, where the console window is the
// program's own and would close with it, a line on standard error that
// says so and a wait for a key, so that what the run wrote can be read.
int run_program(host::Host& host, std::string_view command_line);

// The check of the one map the invocation names, whatever its words, for
// the check of several maps: it writes nothing to the console or standard
// error, and leaves its report, what it would have told and its failure in
// `record`. Returns the exit status the check would.
int check_one_map(host::Host& host, const Invocation& invocation, RunRecord& record);

}  // namespace nudgit
