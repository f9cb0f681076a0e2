// Reading the face line of a brush: "( x y z ) ( x y z ) ( x y z ) TEXTURE"
// and its texture numbers, "xoff yoff rotation xscale yscale" in the
// standard form, "[ ux uy uz xoff ] [ vx vy vz yoff ] rotation xscale
// yscale" in the Valve 220 form; Quake 2 and 3 write three surface numbers
// more. Numbers are read as compilers read them (decimal, with point and
// exponent); the tool's own reading of numbers is for origins, not brushes.
#pragma once

#include <cstdint>
#include <string_view>

#include "map/geometry.h"

namespace nudgit {

// What a face's texture makes of it.
enum class TextureUse : std::uint8_t {
  wall,
  liquid,  // a texture beginning with *
  tool,    // clip, trigger, skip, hint, hintskip, origin: no solid surface of its own
};

TextureUse texture_use(std::string_view texture);

// Whether to look at what follows the texture.
enum class SurfaceNumbers : std::uint8_t { passed_over, looked_at };

struct FaceLine {
  Vec points[3];
  TextureUse use = TextureUse::wall;
  // Three surface numbers follow the texture numbers, as Quake 2 and 3
  // write them; looked at only when asked.
  bool surface_numbers = false;
};

// The largest coordinate a face line may hold; no game's map reaches it.
inline constexpr double farthest_coordinate = 1 << 20;

// Reads a face line that begins at its "(" (blanks before it dropped).
// False for a line of any other form, and for one whose coordinates are
// not numbers within farthest_coordinate ("nan", "inf", "1e300").
bool read_face_line(std::string_view line, SurfaceNumbers numbers, FaceLine& face);

}  // namespace nudgit
