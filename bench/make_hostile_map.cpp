// Maps shaped to make the check's walls costly, for bench/check-cost:
//
//   make_hostile_map faces OUT         one brush of 4,096 faces (a prism on
//                                      a circle), an item's box across its rim
//   make_hostile_map spot MB OUT first items and small brushes in one
//   make_hostile_map spot MB OUT last  128 x 128 spot, the worldspawn's
//                                      classname line first or after its
//                                      brushes; half the items at one origin
//   make_hostile_map items MB OUT      items, each at an origin of its own,
//                                      around one small room: the report's
//                                      share of the check
//
// Deterministic: the same arguments give the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string point(double x, double y, double z) {
  char text[96];
  std::snprintf(text, sizeof text, "( %.6f %.6f %.6f ) ", x, y, z);
  return text;
}

std::string ipoint(long x, long y, long z) {
  return "( " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " ) ";
}

// A block from (x0 y0 z0) to (x1 y1 z1), its points in the order the
// released levels write them.
std::string block(long x0, long y0, long z0, long x1, long y1, long z1) {
  const std::string end = "WALL 0 0 0 1 1\r\n";
  return "{\r\n" + ipoint(x0, y1, z1) + ipoint(x0, y0, z1) + ipoint(x0, y0, z0) + end +
         ipoint(x1, y0, z1) + ipoint(x1, y1, z1) + ipoint(x1, y1, z0) + end + ipoint(x0, y0, z1) +
         ipoint(x1, y0, z1) + ipoint(x1, y0, z0) + end + ipoint(x1, y1, z1) + ipoint(x0, y1, z1) +
         ipoint(x0, y1, z0) + end + ipoint(x0, y0, z1) + ipoint(x0, y1, z1) + ipoint(x1, y1, z1) +
         end + ipoint(x1, y1, z0) + ipoint(x0, y1, z0) + ipoint(x0, y0, z0) + end + "}\r\n";
}

std::string item(long x, long y, long z) {
  return "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"" + std::to_string(x) + " " +
         std::to_string(y) + " " + std::to_string(z) + "\"\r\n}\r\n";
}

std::string many_faces() {
  constexpr int sides = 4094;  // and a top and a bottom
  constexpr double radius = 2048;
  const double pi = std::acos(-1.0);
  std::string map = "{\r\n\"classname\" \"worldspawn\"\r\n{\r\n";
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * pi * i / sides;
    const double b = 2 * pi * (i + 1) / sides;
    // Counter-clockwise seen from above: the face's plane points outward.
    map += point(radius * std::cos(b), radius * std::sin(b), 0) +
           point(radius * std::cos(a), radius * std::sin(a), 0) +
           point(radius * std::cos(a), radius * std::sin(a), 64) + "WALL 0 0 0 1 1\r\n";
  }
  map += ipoint(0, 0, 64) + ipoint(0, 64, 64) + ipoint(64, 64, 64) + "WALL 0 0 0 1 1\r\n";
  map += ipoint(64, 64, 0) + ipoint(0, 64, 0) + ipoint(0, 0, 0) + "WALL 0 0 0 1 1\r\n";
  map += "}\r\n}\r\n";
  // Its box runs across the rim, where no one face parts it from the brush.
  return map + item(2040, -16, 0);
}

std::string one_spot(std::size_t bytes, bool classname_first) {
  std::uint64_t seed = 12345;
  const auto next = [&](long range) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<long>((seed >> 33) % static_cast<std::uint64_t>(range));
  };
  std::string brushes;
  std::string items;
  while (brushes.size() + items.size() < bytes) {
    const long x = next(120), y = next(120), z = next(120);
    brushes += block(x, y, z, x + 8, y + 8, z + 8);
    for (int i = 0; i < 4; ++i) {
      items += i % 2 == 0 ? item(64, 64, 0) : item(next(128), next(128), next(128));
    }
  }
  const std::string classname = "\"classname\" \"worldspawn\"\r\n";
  return "{\r\n" + (classname_first ? classname + brushes : brushes + classname) + "}\r\n" + items;
}

std::string many_items(std::size_t bytes) {
  std::uint64_t seed = 54321;
  const auto next = [&](long range) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<long>((seed >> 33) % static_cast<std::uint64_t>(range));
  };
  std::string map =
      "{\r\n\"classname\" \"worldspawn\"\r\n" + block(-64, -64, -16, 64, 64, 0) + "}\r\n";
  while (map.size() < bytes) map += item(next(8000) - 4000, next(8000) - 4000, next(200) - 100);
  return map;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string shape = argc > 1 ? argv[1] : "";
  std::string map;
  const char* out = nullptr;
  if (shape == "faces" && argc == 3) {
    map = many_faces();
    out = argv[2];
  } else if (shape == "items" && argc == 4) {
    map = many_items(static_cast<std::size_t>(std::atof(argv[2]) * 1e6));
    out = argv[3];
  } else if (shape == "spot" && argc == 5) {
    map = one_spot(static_cast<std::size_t>(std::atof(argv[2]) * 1e6),
                   std::string(argv[4]) == "first");
    out = argv[3];
  } else {
    std::fprintf(stderr,
                 "usage: make_hostile_map faces OUT | spot MB OUT first|last | items MB OUT\n");
    return 2;
  }
  std::ofstream file(out, std::ios::binary);
  file << map;
  return file ? 0 : 1;
}
