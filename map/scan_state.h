// What the scan over a map remembers from line to line.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/lines.h"

namespace nudgit {

// Item kinds: 0 is none, 1 to 5 the item classes.
using ItemKind = int;

// Why an item was left as it was, for the warning that says so.
enum class Unmoved : std::uint8_t {
  origin_before_classname,
  origin_after_brush,
  no_origin,
  // A classname or origin line that editors and compilers read, but this
  // tool does not take for one.
  indented,
  separated_by_tab,
  separated_by_spaces,  // more than one
  not_separated,
  blanks_after_value,
};

// An item the run counted but did not move, or did not count.
struct ItemWarning {
  std::uint64_t line = 0;  // the classname line, or the line not read
  ItemKind kind = 0;
  bool counted = true;
  bool origin_line = false;  // the line not read is an origin line
  Unmoved why = Unmoved::no_origin;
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
};

struct ScanState {
  Line current_line;
  // The ending to write the current line back with.
  LineEnd current_end = LineEnd::cr_lf;
  // The number of the line last taken from the input, counted from 1 as
  // the input's lines are read.
  std::uint64_t line_number = 0;
  // Set inside a brush block of the current entity; a flag, not a depth.
  bool in_brush = false;
  ItemKind item_kind = 0;
  // Counted in single precision, as the count line prints it: from
  // 16,777,216 on, adding 1 no longer changes it.
  float fixed_count = 0;
  EntityNotes entity;
  // The first warnings of the run, and how many more there were.
  std::vector<ItemWarning> warnings;
  std::uint64_t warnings_left_out = 0;
};

// The most warnings a run lists one by one.
inline constexpr std::size_t max_listed_warnings = 20;

}  // namespace nudgit
