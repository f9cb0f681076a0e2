// Moving the origins of item entities.
#pragma once

#include <string_view>

#include "map/scan_state.h"

namespace nudgit {

// The key line handler: looks at one line inside an entity that is not a
// brace line. A classname line naming an item class sets the item kind and
// counts the entity; an origin line has its three coordinates read (for any
// entity) and, in an item entity, is rewritten in place with x and y moved.
// Raises 5 for a classname or origin value without the space it needs, 6 for
// a coordinate out of range, also after moving, 13 for a bad type suffix.
void handle_key_line(Line& line, ScanState& state);

// True when handle_key_line, given this line in this state, would leave
// both as they are without raising: a classname line, as editors write it,
// that names no item class, and an origin line of three plain coordinates
// outside an item entity. False for the other classname and origin lines.
bool key_line_left_alone(std::string_view line, const ScanState& state);

// True when handle_key_line leaves the line and the state as they are: its
// key is neither classname nor origin, or key_line_left_alone says so. Most
// lines of a map, the plane lines of brushes, are such lines, and their
// first byte (a key's first byte that is not a quote) already tells.
inline bool left_alone_by_key_line_handler(std::string_view line, const ScanState& state) {
  if (!line.empty() && line[0] != '"' && line[0] != 'c' && line[0] != 'o') return true;
  return key_line_left_alone(line, state);
}

}  // namespace nudgit
