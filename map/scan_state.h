// What the scan over a map remembers from line to line.
#pragma once

#include "runtime/lines.h"

namespace nudgit {

// Item kinds: 0 is none, 1 to 5 the item classes.
using ItemKind = int;

struct ScanState {
  Line current_line;
  // The ending to write the current line back with.
  LineEnd current_end = LineEnd::cr_lf;
  // Set inside a brush block of the current entity; a flag, not a depth.
  bool in_brush = false;
  ItemKind item_kind = 0;
  // Counted in single precision, as the count line prints it: from
  // 16,777,216 on, adding 1 no longer changes it.
  float fixed_count = 0;
};

}  // namespace nudgit
