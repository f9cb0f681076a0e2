// The check: what the fix would do to a map, the evidence the map holds for
// and against it, and the verdict, as lines of a report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "map/evidence.h"
#include "map/items.h"
#include "runtime/channels.h"

namespace nudgit {

struct CheckReport {
  std::string_view name;  // the map's name as typed
  const ItemList& items;
  // The map's first line is the marker line: the items are what the way
  // back would restore.
  bool fixed = false;
  // The marker line stands between entities further on, where the fix
  // refuses the map; the items end there.
  bool refused = false;
  std::uint64_t marker_line = 0;  // where, when refused
  Evidence evidence{};
};

// Notes each item the fix moves (or, on a fixed map, moved), then streams
// the input's lines from where it stands to its end past the walls.
// Raises what reading raises. With `entities`, counts there the entity
// blocks the lines open, as the scan follows them.
Evidence gather_evidence(ChannelTable& files, int input, const ItemList& items, bool fixed,
                         std::uint64_t* entities = nullptr);

// The report, line by line, without line ends.
std::vector<std::string> report_lines(const CheckReport& report);

// The check's exit status: 0 only where the fix looks right; 1 where the
// report advises against it (the map looks like it does not need it, or is
// no Quake map, or no map); 2 where there is no evidence either way, so
// that "nudgit --check MAP && nudgit MAP" fixes no map the check cannot
// judge. No error number of the run is 2.
int check_status(const CheckReport& report);

// A text with its control bytes spelled out as a diagnostic spells them
// (\t, \r, \xNN), the rest as it is: the map's own words, quoted on the
// console, must not drive the terminal.
std::string spelled(std::string_view text);

// An origin as the report writes it: "256 -64 24".
std::string coordinates_words(const Coordinates& at);

}  // namespace nudgit
