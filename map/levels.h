// How a map's lines nest, by the tool's own rules for brace lines: the one
// tracker that the scan, the evidence and the check follow, and the marker
// line that stands between entities in a map the tool has fixed.
#pragma once

#include <cstdint>
#include <string_view>

namespace nudgit {

// The first line of every map the tool has fixed.
inline constexpr std::string_view marker_line = "//entities fixed using Nudgit 1.0";

// Between entities: a line that trims to "{" opens one. Editors indent with
// spaces or not at all; a tab is part of the line.
inline bool opens_entity(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first != std::string_view::npos && line[first] == '{' &&
         line.find_first_not_of(' ', first + 1) == std::string_view::npos;
}

// What a line does to the levels.
enum class LineRole : std::uint8_t {
  top,             // between entities, and opens none
  entity_begins,   // between entities, trims to "{"
  entity_ends,     // "}" in an entity with no brush block open
  brush_begins,    // "{" in an entity
  brush_reopened,  // "{" inside a brush block: the brush flag stays set
  brush_ends,      // "}" inside a brush block
  key,             // any other line of an entity, outside its brush blocks
  brush_line,      // any other line inside a brush block
};

// Where a pass over the lines stands. Inside an entity brace lines count
// only when they are exactly "{" or "}"; the brush level is a flag, not a
// depth, so a "}" after a nested "{" closes the brush block.
struct Levels {
  bool in_entity = false;
  bool in_brush = false;
  std::uint64_t entities = 0;  // begun so far

  LineRole follow(std::string_view line) {
    if (!in_entity) {
      if (!opens_entity(line)) return LineRole::top;
      in_entity = true;
      ++entities;
      return LineRole::entity_begins;
    }
    if (line == "{") {
      const bool nested = in_brush;
      in_brush = true;
      return nested ? LineRole::brush_reopened : LineRole::brush_begins;
    }
    if (line == "}") {
      if (in_brush) {
        in_brush = false;
        return LineRole::brush_ends;
      }
      in_entity = false;
      return LineRole::entity_ends;
    }
    return in_brush ? LineRole::brush_line : LineRole::key;
  }
};

}  // namespace nudgit
