// Moving the origins of item entities.
#pragma once

#include <string>
#include <string_view>

#include "map/scan_state.h"

namespace nudgit {

// The key line handler: looks at one line inside an entity that is not a
// brace line. A classname line naming an item class sets the item kind and
// counts the entity; an origin line has its three coordinates read (for any
// entity) and, in an item entity, is rewritten in place with x and y moved,
// once its value is seen to hold three numbers separated by single spaces.
// Raises 5 for a classname or origin value without the space it needs and
// for an item's origin of any other shape, 6 for a coordinate out of range,
// also after moving, 13 for a bad type suffix. Notes in the state what the
// warnings about unmoved items need.
void handle_key_line(Line& line, ScanState& state);

// Notes what handle_key_line would note about a line it leaves alone
// (left_alone_by_key_line_handler says so), for lines passed on without it.
void note_unusual_line_left_alone(std::string_view line, ScanState& state);
inline void note_line_left_alone(std::string_view line, ScanState& state) {
  // Most key lines left alone start with another key; a classname line
  // left alone names no item.
  if (line.size() > 1 && line[0] == '"' && line[1] != 'c' && line[1] != 'o') return;
  if (line.starts_with("\"classname\" ")) return;
  note_unusual_line_left_alone(line, state);
}

// Warns of the item the current entity counted but did not move.
void warn_of_unmoved_item(ScanState& state);

// Adds the current entity to the run's item list, if it is an item.
void record_item(ScanState& state);

// At the end of an entity (its closing brace, or the end of the input):
// warns of an item it counted but did not move, adds it to the item list
// where the run keeps one, and forgets the entity.
inline void end_entity(ScanState& state) {
  if (state.entity.item_line != 0 && !state.entity.moved) warn_of_unmoved_item(state);
  if (state.items != nullptr) record_item(state);
  state.entity = {};
}

// A warning in words: "item_shells not moved: its origin line comes before
// its classname line".
std::string warning_words(const ItemWarning& warning);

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
