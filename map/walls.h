// The walls: the items the fix moves, kept in a grid over x and y, and the
// solid brushes of a map streamed past them once, each tested against the
// items near it and forgotten. Nothing is kept of the brushes: memory grows
// with the moved items only (some 80 bytes an item, and a grid over them of
// at most 256 KiB). Nothing here raises.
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

// The box the game gives each of the five item classes: from the origin to
// the origin plus this.
inline constexpr std::array<int, 3> item_box_size{32, 32, 56};

// An origin as the tool read it (rounded to whole numbers) or wrote it.
using Origin = std::array<int, 3>;

// An item the fix moves, as the run moved it.
struct MovedItem {
  std::uint64_t line = 0;  // its origin line, counted from 1 as the map is read
  ItemKind kind = 0;       // 1 to 5
  Origin before{};
  Origin after{};
};

// A moved item and the walls it meets, before and after the move. A box
// meets a wall where it overlaps a solid brush by more than 0.1 unit on
// every axis that could part them; a box that only touches does not. The
// origin point is taken a unit above the origin, which stands on the floor.
struct WeighedItem {
  MovedItem item;
  bool wall_before = false;
  bool wall_after = false;
  Contact origin_before = Contact::clear;
  Contact origin_after = Contact::clear;

  bool into_wall() const { return wall_after && !wall_before; }
  bool out_of_wall() const { return wall_before && !wall_after; }
  // The move puts the origin point on a wall or in one, deeper than it was:
  // a compiler may report a leak there.
  bool origin_put_in_wall() const {
    return origin_after != Contact::clear && origin_after > origin_before;
  }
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
  Walls();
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
  std::vector<WeighedItem> weighed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nudgit
