// Planes, boxes and a convex brush tested against a box or a point: the
// geometry of the walls, with no text.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace nudgit {

using Vec = std::array<double, 3>;

inline double dot(const Vec& a, const Vec& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline Vec minus(const Vec& a, const Vec& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Where a box meets a solid, the game takes the box as in the wall: an item
// whose box touches a solid face on its +x or +y side is taken for stuck
// and removed, one touching on its -x, -y or -z side stays (its hull is
// tested as a point, which on a plane goes to the side the compiler's
// plane faces). The box is nudged by this toward +x and +y (by half as
// much on y, so that no slanted face lies along the nudge), then must
// overlap the solid by more than overlap_margin.
inline constexpr double nudge = 0.02;
inline constexpr double overlap_margin = 0.005;
// A point this close to a face lies on it.
inline constexpr double on_face = 0.01;
inline constexpr double unbounded = std::numeric_limits<double>::infinity();

// A box along the axes; unbounded unless narrowed.
struct Bounds {
  Vec lo{-unbounded, -unbounded, -unbounded};
  Vec hi{unbounded, unbounded, unbounded};
};

// The point lies within the box grown by `margin` on every side.
bool point_within(const Vec& p, const Bounds& b, double margin);

// A face's plane: inside where dot(normal, x) <= distance.
struct Plane {
  Vec normal{};
  double distance = 0;
  // For a face at right angles to an axis: the axis, and +1 or -1 for the
  // way the normal points; -1 for any other face.
  int axis = -1;
  double sign = 0;
};

// The plane through three points, its outward side following from their
// order as compilers take it; false for three points on one line.
bool plane_through(const Vec& p0, const Vec& p1, const Vec& p2, Plane& plane);

// The least of dot(normal, x) over a box.
double lowest_along(const Vec& normal, const Bounds& box);

// Where a point lies against a solid.
enum class Contact : std::uint8_t { clear, on_face, inside };

// A convex brush: the space inside all of its planes. Reused from brush to
// brush (clear); its planes come one by one (add). Nothing here enumerates
// its corners: a box is weighed by clipping it with the brush's planes, in
// time that grows with the planes that cross it.
class ConvexBrush {
 public:
  void clear();
  void add(const Plane& plane);

  const std::vector<Plane>& planes() const { return planes_; }
  bool only_axial() const { return only_axial_; }
  // From its axial faces; unbounded where it has none, and narrowed by
  // narrow_bounds and clip_bounds.
  const Bounds& bounds() const { return bounds_; }

  // Cuts the bounds down to a box, where only what lies within it matters.
  void clip_bounds(const Bounds& box);
  // Narrows the bounds by the slanted faces: over the bounds of the other
  // axes, a face limits each axis its normal leans along. Bounds that hold
  // the brush still do. False when nothing is left.
  bool narrow_bounds();

  // The box is in the brush as the game weighs an item's box (see nudge):
  // the box moved by (nudge, nudge / 2, 0) and the brush overlap by more
  // than overlap_margin.
  bool holds(const Bounds& box);
  // Where a point lies against the brush, a point within on_face of a face
  // being on it.
  Contact contact(const Vec& point) const;

  // The outline seen from above of the brush's part within a box: the
  // corners of its shadow on x and y, counter-clockwise; none where nothing
  // of it lies there.
  std::vector<std::array<double, 2>> outline_within(const Bounds& box);

 private:
  // Clips `box` by the slanted planes, each drawn in by `inset`, into
  // corners_ and faces_; false when nothing is left.
  bool clip(const Bounds& box, double inset);

  std::vector<Plane> planes_;
  bool only_axial_ = true;
  Bounds bounds_;
  // The box as it is clipped, face by face: each face a run of corners.
  std::vector<Vec> corners_, clipped_, cap_;
  std::vector<std::uint32_t> faces_, clipped_faces_;
  std::vector<std::uint32_t> crossing_;
};

}  // namespace nudgit
