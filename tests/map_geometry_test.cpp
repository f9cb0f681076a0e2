#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// The clipping held against the plain way: the box (nudged and drawn in
// as holds() takes it) and the brush (its planes drawn in alike) meet
// where some point where three of their planes cross lies within all of
// them. Random brushes about the origin, random boxes near them; the seed
// is fixed.
TEST(Geometry, ClipsABoxAsTheCornersOfTheBrushAndTheBoxWouldTell) {
  std::uint64_t seed = 2027;
  const auto uniform = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53);
  };
  constexpr double half = overlap_margin / 2;
  int met = 0;
  for (int trial = 0; trial < 600; ++trial) {
    SCOPED_TRACE(trial);
    ConvexBrush brush;
    std::vector<Plane> all;
    const int faces = 4 + static_cast<int>(uniform() * 12);
    // Brushes larger than the box and smaller, which the box may hold whole.
    const double radius = 5 + 60 * uniform();
    for (int f = 0; f < faces; ++f) {
      const double z = 2 * uniform() - 1;
      const double a = 2 * std::acos(-1.0) * uniform();
      const double r = std::sqrt(1 - z * z);
      Plane plane;
      plane.normal = {r * std::cos(a), r * std::sin(a), z};
      plane.distance = radius * (1 + 0.5 * uniform());
      brush.add(plane);
      all.push_back({plane.normal, plane.distance - half});
    }
    brush.clip_bounds({{-200, -200, -200}, {200, 200, 200}});
    if (!brush.narrow_bounds()) continue;
    const Bounds& bounds = brush.bounds();
    const Vec lo{140 * uniform() - 100, 140 * uniform() - 100, 140 * uniform() - 100};
    const Bounds box{
        lo, {lo[0] + 8 + 90 * uniform(), lo[1] + 8 + 90 * uniform(), lo[2] + 8 + 90 * uniform()}};
    const Vec shift{nudge, nudge / 2, 0};
    for (int a = 0; a < 3; ++a) {
      Vec unit{0, 0, 0};
      unit[a] = 1;
      all.push_back({unit, std::min(box.hi[a] + shift[a], bounds.hi[a]) - half});
      unit[a] = -1;
      all.push_back({unit, -std::max(box.lo[a] + shift[a], bounds.lo[a]) - half});
    }
    bool corner_within = false;
    for (std::size_t i = 0; i < all.size() && !corner_within; ++i) {
      for (std::size_t j = i + 1; j < all.size() && !corner_within; ++j) {
        for (std::size_t k = j + 1; k < all.size() && !corner_within; ++k) {
          const Vec ij = cross(all[i].normal, all[j].normal);
          const double det = dot(all[k].normal, ij);
          if (std::abs(det) < 1e-12) continue;
          const Vec jk = cross(all[j].normal, all[k].normal);
          const Vec ki = cross(all[k].normal, all[i].normal);
          Vec p;
          for (int a = 0; a < 3; ++a) {
            p[a] =
                (all[i].distance * jk[a] + all[j].distance * ki[a] + all[k].distance * ij[a]) / det;
          }
          corner_within = std::all_of(all.begin(), all.end(), [&](const Plane& plane) {
            return dot(plane.normal, p) <= plane.distance + 1e-7;
          });
        }
      }
    }
    EXPECT_EQ(brush.holds(box), corner_within);
    met += corner_within ? 1 : 0;
  }
  // Both answers came up often.
  EXPECT_GT(met, 100);
  EXPECT_LT(met, 500);
}

TEST(Geometry, ABoxIsInABrushItHoldsWhole) {
  // A block tilted on every axis, 10 from (16 16 28) along each of its
  // normals: none of its faces is axial, and every one crosses the box.
  ConvexBrush tilted;
  const Vec centre{16, 16, 28};
  for (const Vec& lean : {Vec{1, 0, 0.1}, Vec{-1, 0, 0.1}, Vec{0.1, 1, 0}, Vec{0.1, -1, 0},
                          Vec{0, 0.1, 1}, Vec{0, 0.1, -1}}) {
    const double length = std::sqrt(dot(lean, lean));
    Plane plane;
    plane.normal = {lean[0] / length, lean[1] / length, lean[2] / length};
    plane.distance = dot(plane.normal, centre) + 10;
    tilted.add(plane);
  }
  tilted.clip_bounds({{-4096, -4096, -4096}, {4096, 4096, 4096}});
  ASSERT_TRUE(tilted.narrow_bounds());
  const struct {
    const char* note;
    Vec origin;
    bool holds;
  } rows[] = {
      {"the box holds the block whole", {0, 0, 0}, true},
      {"the box beside it", {40, 0, 0}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(tilted.holds(item_box(row.origin)), row.holds);
  }
}

TEST(Geometry, OutlinesTheBrushFromAboveWithinABox) {
  using Corners = std::vector<std::array<double, 2>>;
  const std::vector<Points> diamond = {
      {{{160, 128, 0}, {128, 96, 0}, {128, 96, 128}}},
      {{{128, 160, 0}, {160, 128, 0}, {160, 128, 128}}},
      {{{96, 128, 0}, {128, 160, 0}, {128, 160, 128}}},
      {{{128, 96, 0}, {96, 128, 0}, {96, 128, 128}}},
      {{{160, 128, 128}, {128, 96, 128}, {96, 128, 128}}},
      {{{96, 128, 0}, {128, 96, 0}, {160, 128, 0}}},
  };
  const struct {
    const char* note;
    std::vector<Points> faces;
    Bounds within;
    Corners corners;  // counter-clockwise from the lowest x, then y
  } rows[] = {
      {"a block cut down to the box",
       block({0, 0, 0}, {64, 64, 64}),
       {{32, -10, 0}, {100, 20, 64}},
       {{32, 0}, {64, 0}, {64, 20}, {32, 20}}},
      {"a turned pillar whole",
       diamond,
       {{0, 0, 0}, {256, 256, 256}},
       {{96, 128}, {128, 96}, {160, 128}, {128, 160}}},
      {"nothing of it in the box",
       block({0, 0, 0}, {64, 64, 64}),
       {{100, 100, 0}, {200, 200, 64}},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ConvexBrush brush = brush_of(row.faces);
    ASSERT_TRUE(brush.narrow_bounds());
    const Corners corners = brush.outline_within(row.within);
    ASSERT_EQ(corners.size(), row.corners.size());
    for (std::size_t c = 0; c < corners.size(); ++c) {
      EXPECT_NEAR(corners[c][0], row.corners[c][0], 0.02);
      EXPECT_NEAR(corners[c][1], row.corners[c][1], 0.02);
    }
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
