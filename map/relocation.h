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

// The one test by a line's first bytes: true for a line that is neither a
// classname nor an origin line, as this tool reads them (the key is the
// bytes before the first space, quotes dropped) or as editors do (indented
// ones included), so that the handler leaves it alone and notes nothing.
// Most lines of a map, the plane lines of brushes above all, are told by
// their first byte.
inline bool cannot_be_classname_or_origin(std::string_view line) {
  if (line.empty()) return true;
  const char first = line[0];
  if (first == '"') return line.size() < 2 || (line[1] != 'c' && line[1] != 'o' && line[1] != '"');
  return first != 'c' && first != 'o' && first != ' ' && first != '\t';
}

// handle_key_line for a line where it stands in the input: handles it and
// gives true where the line is to be written as it stands, which is so for
// most lines of a map (the plane lines of brushes, keys of other names,
// plain origins outside items); gives false, having changed nothing, for a
// line that must be taken to be handled (rewritten, refused, or counted).
// Never raises.
bool handle_key_line_where_it_stands(std::string_view line, ScanState& state);

// The scan's rule for key lines (map/scanner.h): the item relocation.
struct ItemRelocation {
  static bool leaves_alone(std::string_view line) { return cannot_be_classname_or_origin(line); }
  static bool handle_where_it_stands(std::string_view line, ScanState& state) {
    return handle_key_line_where_it_stands(line, state);
  }
  static void handle(Line& line, ScanState& state) { handle_key_line(line, state); }
};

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

// Why an item was not moved (fate not_moved) or not counted (not_counted),
// in words: "its origin line comes before its classname line".
std::string unmoved_reason(ItemFate fate, Unmoved why);

// The same after what the fix does not do: "not moved: its origin line ...".
std::string unmoved_words(ItemFate fate, Unmoved why);

// A warning in words: "item_shells not moved: its origin line comes before
// its classname line", or of a coordinate not read whole.
std::string warning_words(const ItemWarning& warning);

}  // namespace nudgit
