#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "map/geometry.h"

namespace nudgit {
namespace {

using Points = std::array<Vec, 3>;

// A brush from the three points of each face, as a face line gives them.
ConvexBrush brush_of(const std::vector<Points>& faces) {
  ConvexBrush brush;
  for (const Points& face : faces) {
    Plane plane;
    EXPECT_TRUE(plane_through(face[0], face[1], face[2], plane));
    brush.add(plane);
  }
  // The walls only weigh what lies near the items.
  brush.clip_bounds({{-4096, -4096, -4096}, {4096, 4096, 4096}});
  return brush;
}

// The six faces of a block from lo to hi, their points in the order the
// released levels write them.
std::vector<Points> block(const Vec& lo, const Vec& hi) {
  const double x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
  return {
      {{{x0, y1, z1}, {x0, y0, z1}, {x0, y0, z0}}}, {{{x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}}},
      {{{x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}}}, {{{x1, y1, z1}, {x0, y1, z1}, {x0, y1, z0}}},
      {{{x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}}}, {{{x1, y1, z0}, {x0, y1, z0}, {x0, y0, z0}}},
  };
}

// An item's box at an origin.
Bounds item_box(const Vec& origin) {
  return {origin, {origin[0] + 32, origin[1] + 32, origin[2] + 56}};
}

bool meets(const std::vector<Points>& faces, const Bounds& box) {
  ConvexBrush brush = brush_of(faces);
  return brush.narrow_bounds() && brush.holds(box);
}

TEST(Geometry, PlanesRunThroughThreePointsOutwardAsCompilersTakeThem) {
  const struct {
    const char* note;
    Points points;
    bool plane;
    Vec normal;
    double distance;
  } rows[] = {
      {"the -x face of a block", {{{0, 64, 64}, {0, 0, 64}, {0, 0, 0}}}, true, {-1, 0, 0}, 0},
      {"the +z face, at 64", {{{0, 0, 64}, {0, 64, 64}, {64, 64, 64}}}, true, {0, 0, 1}, 64},
      {"a slanted face",
       {{{0, 0, 64}, {0, 64, 0}, {64, 0, 0}}},
       true,
       {0.57735, 0.57735, 0.57735},
       36.9504},
      {"three points on one line: no plane", {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}, false, {}, 0},
      {"two points the same: no plane", {{{5, 5, 5}, {5, 5, 5}, {0, 1, 0}}}, false, {}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Plane plane;
    ASSERT_EQ(plane_through(row.points[0], row.points[1], row.points[2], plane), row.plane);
    if (!row.plane) continue;
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(plane.normal[a], row.normal[a], 1e-5);
    EXPECT_NEAR(plane.distance, row.distance, 1e-4);
  }
}

TEST(Geometry, WeighsABoxAgainstABlockAsTheGameDoes) {
  // The box runs from (0 0 0) to (32 32 56). The game removes an item whose
  // box a solid face touches on its +x or +y side; on its other sides a
  // touch leaves it be, and so does a hair of overlap.
  const struct {
    const char* note;
    Vec lo, hi;  // the block
    bool holds;
  } rows[] = {
      {"touching its +x side", {32, 0, 0}, {64, 32, 56}, true},
      {"touching its +y side", {0, 32, 0}, {32, 64, 56}, true},
      {"touching its +x/+y edge", {32, 32, 0}, {64, 64, 56}, true},
      {"a hundredth from its +x side", {32.01, 0, 0}, {64, 32, 56}, true},
      {"a tenth from its +x side", {32.1, 0, 0}, {64, 32, 56}, false},
      {"touching its -x side", {-32, 0, 0}, {0, 32, 56}, false},
      {"touching its -y side", {0, -32, 0}, {32, 0, 56}, false},
      {"touching its -x/-y edge", {-32, -32, 0}, {0, 0, 56}, false},
      {"the floor under it", {-64, -64, -16}, {64, 64, 0}, false},
      {"a ceiling on it", {-64, -64, 56}, {64, 64, 80}, false},
      {"a hundredth into its -x side", {-64, 0, 0}, {0.01, 32, 56}, false},
      {"a tenth into its -x side", {-64, 0, 0}, {0.1, 32, 56}, true},
      {"half a unit from its -x side", {-64, 0, 0}, {-0.5, 32, 56}, false},
      {"a tenth into the floor", {-64, -64, -16}, {64, 64, 0.1}, true},
      {"into it by 16 on x", {-64, 0, 0}, {16, 32, 56}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(meets(block(row.lo, row.hi), item_box({0, 0, 0})), row.holds);
  }
}

TEST(Geometry, WeighsABoxAgainstASlantedBrush) {
  // A pillar standing on one edge, a square turned by 45 degrees with its
  // corners at (128 96), (160 128), (128 160) and (96 128), from z 0 to
  // 128; the face towards -x/-y runs along x + y = 224.
  const std::vector<Points> pillar = {
      {{{160, 128, 0}, {128, 96, 0}, {128, 96, 128}}},
      {{{128, 160, 0}, {160, 128, 0}, {160, 128, 128}}},
      {{{96, 128, 0}, {128, 160, 0}, {128, 160, 128}}},
      {{{128, 96, 0}, {96, 128, 0}, {96, 128, 128}}},
      {{{160, 128, 128}, {128, 96, 128}, {96, 128, 128}}},
      {{{96, 128, 0}, {128, 96, 0}, {160, 128, 0}}},
  };
  const struct {
    const char* note;
    Vec origin;
    bool meets;
  } rows[] = {
      {"its +x/+y corner (112 112) on the slanted face", {80, 80, 0}, true},
      {"its corner 1 unit into the slanted face", {81, 80, 0}, true},
      {"its -x face against the pillar's +x corner", {160, 112, 0}, false},
      {"1 unit into the pillar's +x corner", {159, 112, 0}, true},
      {"its +y face against the pillar's -y corner", {112, 64, 0}, true},
      {"its +x/+y corner on the pillar's -y corner", {96, 64, 0}, true},
      {"a unit below the pillar's -y corner: within every face, parted by the y axis",
       {112, 63, 0},
       false},
      {"on top of the pillar", {112, 112, 128}, false},
      {"into the top of the pillar", {112, 112, 127}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(meets(pillar, item_box(row.origin)), row.meets);
  }
}

TEST(Geometry, PartsABoxFromAnEdgeThatNoFaceParts) {
  // A corner of a block, cut off: the faces x, y and z >= 0 and x + y + z
  // <= 64. A box beyond its edge from (64 0 0) to (0 64 0) lies within every
  // face's plane and within its bounds, but touches it only at (32 32 0).
  const std::vector<Points> corner = {
      {{{0, 0, 64}, {0, 0, 0}, {0, 64, 0}}},
      {{{64, 0, 0}, {0, 0, 0}, {0, 0, 64}}},
      {{{0, 64, 0}, {0, 0, 0}, {64, 0, 0}}},
      {{{0, 0, 64}, {0, 64, 0}, {64, 0, 0}}},
  };
  const struct {
    const char* note;
    Vec origin;
    bool meets;
  } rows[] = {
      {"touching the edge at a point", {32, 32, -32}, false},
      {"a unit over the edge", {31, 32, -32}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(meets(corner, item_box(row.origin)), row.meets);
  }
}

TEST(Geometry, WeighsABoxAgainstAManyFacedBrush) {
  // A prism of 256 sides on a circle of radius 512, from z 0 to 64, as
  // editors build round pillars; no one face parts a box across its rim.
  std::vector<Points> prism;
  const double pi = std::acos(-1.0);
  constexpr int sides = 256;
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * pi * i / sides;
    const double b = 2 * pi * (i + 1) / sides;
    prism.push_back({{{512 * std::cos(b), 512 * std::sin(b), 0},
                      {512 * std::cos(a), 512 * std::sin(a), 0},
                      {512 * std::cos(a), 512 * std::sin(a), 64}}});
  }
  prism.push_back({{{0, 0, 64}, {0, 64, 64}, {64, 64, 64}}});
  prism.push_back({{{64, 64, 0}, {0, 64, 0}, {0, 0, 0}}});
  const struct {
    const char* note;
    Vec origin;
    bool holds;
  } rows[] = {
      {"across its rim", {500, -16, 0}, true},
      {"within it", {0, 0, 0}, true},
      {"beyond its rim, its -x side facing it", {514, -16, 0}, false},
      {"beyond its rim towards -x/-y", {-400, -400, 0}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(meets(prism, item_box(row.origin)), row.holds);
  }
}

TEST(Geometry, ABrushThatEnclosesNothingMeetsNothing) {
  const struct {
    const char* note;
    std::vector<Points> faces;
  } rows[] = {
      {"two faces back to back: x <= 0 and x >= 10",
       {{{{0, 64, 64}, {0, 64, 0}, {0, 0, 0}}}, {{{10, 0, 64}, {10, 0, 0}, {10, 64, 0}}}}},
      {"a block whose slanted face cuts all of it away",
       [] {
         std::vector<Points> faces = block({0, 0, 0}, {64, 64, 64});
         // x + y <= -10, below the block's -x/-y corner.
         faces.push_back({{{0, -10, 0}, {-10, 0, 64}, {-10, 0, 0}}});
         return faces;
       }()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_FALSE(meets(row.faces, item_box({0, 0, 0})));
  }
}

TEST(Geometry, TellsWhereAPointLiesAgainstABrush) {
  const std::vector<Points> axial = block({0, 0, 0}, {64, 64, 64});
  const std::vector<Points> slanted = [] {
    std::vector<Points> faces = block({0, 0, 0}, {64, 64, 64});
    faces.push_back({{{64, 0, 0}, {64, 0, 64}, {0, 64, 0}}});  // x + y <= 64
    return faces;
  }();
  const struct {
    const char* note;
    const std::vector<Points>& faces;
    Vec point;
    Contact contact;
  } rows[] = {
      {"inside a block", axial, {32, 32, 32}, Contact::inside},
      {"on its face", axial, {0, 32, 32}, Contact::on_face},
      {"within a hundredth of its face", axial, {64.005, 32, 32}, Contact::on_face},
      {"outside it", axial, {65, 32, 32}, Contact::clear},
      {"inside, by the slanted face", slanted, {16, 16, 32}, Contact::inside},
      {"on the slanted face", slanted, {32, 32, 32}, Contact::on_face},
      {"beyond the slanted face, within the bounds", slanted, {48, 48, 32}, Contact::clear},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ConvexBrush brush = brush_of(row.faces);
    ASSERT_TRUE(brush.narrow_bounds());
    EXPECT_EQ(brush.contact(row.point), row.contact);
  }
}

}  // namespace
}  // namespace nudgit
