// The check: what the fix would do to a map, the evidence the map holds for
// and against it, and the verdict, as lines of a report.
#pragma once

#include <cstdint>
#include <functional>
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
  // No line opens an entity: a text, but no map.
  bool no_entity_block = false;
};

// Which places of the items the fix moves a map's lines hold: where the
// map had them, or, on a map fixed already, where the fix put them.
enum class MapState : std::uint8_t { unfixed, fixed };

// The definitions a map was drawn with, read once its editor's words are
// known (they may name them).
using DefinitionsOf = std::function<Definitions(const EditorEvidence& editor)>;

// Notes each item the fix moves (or, on a map fixed already, moved), its
// place in `map` and its other place, then streams the input's lines from
// where it stands to its end past the walls, then weighs them with the
// definitions `definitions` reads (none when empty).
// Raises what reading raises. With `entities`, counts there the entity
// blocks the lines open, as the scan follows them.
// With Outlines::kept, the evidence keeps the outlines of the brushes near
// the items, for the page.
Evidence gather_evidence(ChannelTable& files, int input, const ItemList& items, MapState map,
                         const DefinitionsOf& definitions = {}, std::uint64_t* entities = nullptr,
                         Outlines outlines = Outlines::left_out);

// The report, line by line, without line ends.
std::vector<std::string> report_lines(const CheckReport& report);

// The same lines, each handed to `line` as it is made, so that a report of
// many items need not be held whole.
void write_report(const CheckReport& report, const std::function<void(std::string&&)>& line);

// The verdict with its reason, as the report's last line gives them after
// "verdict: ": "the fix looks right: ...", "not a map: it holds no entity
// block".
std::string verdict_and_reason(const CheckReport& report);

// The check's exit status: 0 only where the fix looks right; 1 where the
// report advises against it (the map looks like it does not need it, is no
// Quake map, or is no map at all); 2 where there is no evidence either way,
// so that "nudgit --check MAP && nudgit MAP" fixes no map the check cannot
// judge. No error number of the run is 2.
int check_status(const CheckReport& report);

// An origin as the report writes it: "256 -64 24".
std::string coordinates_words(const Coordinates& at);

}  // namespace nudgit
