// The walls: the items the fix moves, kept in a tree of boxes, and the
// solid brushes of a map streamed past them once, each tested against the
// items near it and forgotten. Nothing is kept of the brushes, whatever the
// order of the lines: memory is a small constant an item (about 150 bytes:
// the item, its boxes, its answers as flags, its place in the tree). Items
// at one spot share their boxes and answers; an item whose answer can no
// longer change is settled and tested no more, and the tests are bounded
// (an item by itself, and all of them by the lines read), the items left
// over counted as not weighed. Nothing here raises.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "map/geometry.h"
#include "map/items.h"
#include "map/levels.h"

namespace nudgit {

// The box the game gives each of the five item classes, from the origin:
// its corner, as the id game places them, or centred on x and y, as mods
// that set the worldspawn key "no_item_offset" place them.
enum class ItemBox : std::uint8_t { corner, centred };
inline constexpr std::array<int, 3> corner_box_lo{0, 0, 0};
inline constexpr std::array<int, 3> corner_box_hi{32, 32, 56};
inline constexpr std::array<int, 3> centred_box_lo{-16, -16, 0};
inline constexpr std::array<int, 3> centred_box_hi{16, 16, 32};

// An origin as the tool read it (rounded to whole numbers) or wrote it.
using Origin = std::array<int, 3>;

// An item the fix moves, as the run moved it.
struct MovedItem {
  std::uint64_t line = 0;  // its origin line, counted from 1 as the map is read
  ItemKind kind = 0;       // 1 to 5
  Origin before{};
  Origin after{};
};

// A moved item and the walls it meets, before and after the move, as the
// game weighs its box against a solid brush (map/geometry.h): in the wall
// where they overlap, or where the brush touches the box on its +x or +y
// side. The origin point is taken a unit above the origin, which stands on
// the floor.
struct WeighedItem {
  MovedItem item;
  bool wall_before = false;
  bool wall_after = false;
  Contact origin_before = Contact::clear;
  Contact origin_after = Contact::clear;
  // False where the item could not be weighed against every brush near it
  // (more brushes met it than the check weighs): it counts for nothing.
  bool weighed = true;
  // Items with the same two origins share a spot, and its answers.
  std::uint32_t spot = 0;

  bool into_wall() const { return weighed && wall_after && !wall_before; }
  bool out_of_wall() const { return weighed && wall_before && !wall_after; }
  // The move puts the origin point on a wall or in one, deeper than it
  // was, where the item stood clear before: a compiler may report a leak
  // there.
  bool origin_put_in_wall() const {
    return weighed && !wall_before && origin_after != Contact::clear &&
           origin_after > origin_before;
  }
};

// What the walls could not weigh.
struct Unweighed {
  // Brushes of solid entities with a face line that cannot be read (its
  // numbers not numbers, or past any map's reach); the first one's line.
  std::uint64_t brushes = 0;
  std::uint64_t first_brush_line = 0;
  // Items past the check's bounds: more of them than it keeps, or more
  // brushes near one than it weighs.
  std::uint64_t items = 0;
};

// A solid brush near a moved item, seen from above, for a page to draw:
// the corners of its part near the item on x and y, counter-clockwise, and
// the line its brush block begins on.
struct BrushOutline {
  std::uint32_t spot = 0;  // the items' spot (WeighedItem::spot)
  std::uint64_t line = 0;
  std::vector<std::array<double, 2>> corners;
};

// Whether the walls keep the outlines of the brushes near each item.
enum class Outlines : std::uint8_t { left_out, kept };

// The most outlines kept for one spot, and for all of them together.
inline constexpr std::size_t outlines_a_spot = 8;
inline constexpr std::size_t most_outlines = 4096;

// What the walls found.
struct WallFindings {
  std::vector<WeighedItem> items;  // every item noted, in the order noted
  Unweighed unweighed;
  ItemBox box = ItemBox::corner;
  // The worldspawn's "no_item_offset" came after brushes already weighed
  // with the corner box: those were not weighed again.
  bool centred_key_late = false;
  // Where they were asked for: the first solid brushes tested against each
  // spot (of entities whose classname comes before their brushes), their
  // part within 32 units of the items' boxes on x and y and within their
  // height (a floor under them is not drawn).
  std::vector<BrushOutline> outlines;
};

// Walls are what the game takes for solid: the brushes of worldspawn and of
// brush entities other than trigger_*, func_illusionary and
// func_detail_illusionary; sky counts, a brush with a liquid face (a texture
// beginning with *) does not, nor one whose faces are all clip, trigger,
// skip, hint, hintskip or origin. Face lines in the standard form and in the
// Valve 220 form are read; each face's plane runs through its three points,
// outward as compilers take it.
class Walls {
 public:
  explicit Walls(Outlines outlines = Outlines::left_out);
  ~Walls();
  Walls(const Walls&) = delete;
  Walls& operator=(const Walls&) = delete;

  // An item the fix moves. Every item must be noted before the first line
  // is taken; later ones are not weighed at all.
  void note_moved_item(const MovedItem& item);

  // Every line of the map in order, as read, without its line end, with its
  // number and what it does to the levels. The lines may be those of the
  // fixed map: the brushes are the same.
  void take(std::uint64_t number, std::string_view line, LineRole role);

  // Every item noted, in the order noted, with the walls of the lines taken
  // so far (a brush block still open is not counted).
  WallFindings findings() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nudgit
