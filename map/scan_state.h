// What the scan over a map remembers from line to line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "map/items.h"
#include "map/levels.h"
#include "runtime/errors.h"
#include "runtime/lines.h"

namespace nudgit {

class EditorWords;

// An item the run counted but did not move, or did not count; or, for an
// item moved, a coordinate that the number reading did not read whole.
struct ItemWarning {
  std::uint64_t line = 0;  // the classname line, or the line not read
  ItemKind kind = 0;
  ItemFate fate = ItemFate::not_moved;
  Unmoved why = Unmoved::no_origin;
  // Of an item moved: the coordinate's text, whether it holds a digit, and
  // its value as read.
  bool digits = false;
  std::string text{};
  std::int16_t read_as = 0;
};

// What the current entity has shown of an item so far.
struct EntityNotes {
  std::uint64_t item_line = 0;  // the classname line that counted it; 0 for none yet
  ItemKind item = 0;
  bool moved = false;
  bool origin_before = false;  // an origin line was read before that classname line
  bool origin_after = false;   // one was read after it, the kind cleared by a brush block
  std::uint64_t unread_origin_line = 0;
  Unmoved unread_origin_why = Unmoved::indented;
  // Kept only where the run keeps its item list: the first origin line
  // read in the entity, its value and what it was read as, or the first one
  // not read.
  std::uint64_t origin_line = 0;
  std::string origin_text;
  std::optional<Coordinates> origin;
  std::optional<Coordinates> new_origin;
  // The first classname line naming an item that this tool does not read.
  std::uint64_t uncounted_line = 0;
  ItemKind uncounted = 0;
  Unmoved uncounted_why = Unmoved::indented;
};

struct ScanState {
  Line current_line;
  // The ending to write the current line back with.
  LineEnd current_end = LineEnd::cr_lf;
  // The number of the line last taken from the input, counted from 1 as
  // the input's lines are read.
  std::uint64_t line_number = 0;
  // Inside an entity or not, and inside a brush block of it (a flag, not a
  // depth).
  Levels levels;
  ItemKind item_kind = 0;
  // Counted in single precision, as the count line prints it: from
  // 16,777,216 on, adding 1 no longer changes it.
  float fixed_count = 0;
  // The origins moved.
  std::uint64_t moved_count = 0;
  EntityNotes entity;
  // The first warnings of the run, and how many more there were.
  std::vector<ItemWarning> warnings;
  std::uint64_t warnings_left_out = 0;
  std::uint64_t coordinate_warnings_left_out = 0;
  // Where the run keeps its item list, if it keeps one.
  ItemList* items = nullptr;
  Direction direction = Direction::fix;
  // The way back has dropped the marker line on line 1.
  bool marker_dropped = false;
  // Where the map's first lines go, up to the end of its first brush block
  // or entity: the header comments, the worldspawn's keys and the first
  // brush tell the editor and the game. Cleared when they have gone.
  EditorWords* head = nullptr;
};

// The most warnings a run lists one by one.
inline constexpr std::size_t max_listed_warnings = 20;

}  // namespace nudgit
