// The run's item list: each item entity of the five classes as the run saw
// it, kept only for a caller that asks for it (the check's report, the web
// page). The fix itself keeps none of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nudgit {

// Item kinds: 0 is none, 1 to 5 the item classes (map/item_classes.h).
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

// x, y and z, as coordinates are read.
using Coordinates = std::array<std::int16_t, 3>;

enum class ItemFate : std::uint8_t {
  moved,
  not_moved,    // counted, its origin left as it was
  not_counted,  // its classname line is not one this tool reads
};

// One item entity as the run saw it. (Its fields are ordered for size: the
// check keeps one for every item of the map.)
struct ItemRecord {
  // Its classname line (the first that named an item class), counted from
  // 1 as the map's lines are read, and the class it named.
  std::uint64_t classname_line = 0;
  // Its origin line: the one moved, else the first one of the entity; 0
  // for none.
  std::uint64_t origin_line = 0;
  // The origin's value as written, its double quotes dropped.
  std::string origin_text;
  ItemKind kind = 0;
  // The origin as read; nothing where the tool did not read the line (one
  // it does not take for an origin line).
  std::optional<Coordinates> origin;
  // Where the fix put it; nothing when it was not moved.
  std::optional<Coordinates> new_origin;
  ItemFate fate = ItemFate::not_moved;
  // Why it was not moved or not counted; nothing for a moved item.
  std::optional<Unmoved> why;
};

// The item entities in map order.
using ItemList = std::vector<ItemRecord>;

}  // namespace nudgit
