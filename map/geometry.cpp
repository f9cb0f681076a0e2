/*
 * Tests a convex brush, given as planes, against boxes and points. Planes go in through add, which
 * also folds the axial ones into the bounds, so a brush with only axial faces is answered from its
 * bounds alone. For slanted faces, holds and outline_within first collect in crossing_ the planes
 * that cut the box, then clip carves the box by them. They share the member buffers, so each call
 * overwrites the corners left by the one before, and clear must come before the planes of the next
 * brush.
 */
#include "map/geometry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace nudgit {

bool point_within(const Vec& p, const Bounds& b, double margin) {
  for (int i = 0; i < 3; ++i) {
    if (p[i] < b.lo[i] - margin || p[i] > b.hi[i] + margin) return false;
  }
  return true;
}

// The normal is (p0 - p1) x (p2 - p1). For (448 -320 64) (448 -384 64) (448 -384 0) that is (0 64
// 0) x (0 0 -64) = (-4096 0 0): axis 0, sign -1, distance -448, which add turns into a lower x
// bound of 448.
bool plane_through(const Vec& p0, const Vec& p1, const Vec& p2, Plane& plane) {
  const Vec c = cross(minus(p0, p1), minus(p2, p1));
  plane = {};
  // Points that share one coordinate give exact zeros in the other two.
  for (int axis = 0; axis < 3; ++axis) {
    if (c[axis] != 0 && c[(axis + 1) % 3] == 0 && c[(axis + 2) % 3] == 0) {
      plane.axis = axis;
      plane.sign = c[axis] > 0 ? 1 : -1;
      plane.normal[axis] = plane.sign;
      plane.distance = plane.sign * p1[axis];
      return true;
    }
  }
  const double length = std::sqrt(dot(c, c));
  // Written as a negation so that a NaN length is refused too.
  if (!(length > 1e-9)) return false;
  plane.normal = {c[0] / length, c[1] / length, c[2] / length};
  plane.distance = dot(p1, plane.normal);
  return true;
}

// Each axis adds its least product, so the sum is reached at one corner of the box. Callers get
// the greatest value by negating both the normal and the result.
double lowest_along(const Vec& normal, const Bounds& box) {
  double sum = 0;
  for (int i = 0; i < 3; ++i) sum += normal[i] * (normal[i] >= 0 ? box.lo[i] : box.hi[i]);
  return sum;
}

void ConvexBrush::clear() {
  planes_.clear();
  only_axial_ = true;
  bounds_ = {};
}

void ConvexBrush::add(const Plane& plane) {
  planes_.push_back(plane);
  if (plane.axis < 0) {
    only_axial_ = false;
  } else if (plane.sign > 0) {
    bounds_.hi[plane.axis] = std::min(bounds_.hi[plane.axis], plane.distance);
  } else {
    bounds_.lo[plane.axis] = std::max(bounds_.lo[plane.axis], -plane.distance);
  }
}

void ConvexBrush::clip_bounds(const Bounds& box) {
  for (int i = 0; i < 3; ++i) {
    bounds_.lo[i] = std::max(bounds_.lo[i], box.lo[i]);
    bounds_.hi[i] = std::min(bounds_.hi[i], box.hi[i]);
  }
}

// Each slanted face is solved for one axis with the other two at the bounds that leave it the most
// room. A normal of (0.6 0.8 0) with distance 10 and lower bounds of 0 limits x to 10 / 0.6, about
// 16.67, and y to 12.5. A tightened bound can tighten others, hence several rounds; stopping early
// only leaves the bounds looser.
bool ConvexBrush::narrow_bounds() {
  if (!only_axial_) {
    for (int round = 0; round < 3; ++round) {
      for (const Plane& plane : planes_) {
        if (plane.axis >= 0) continue;
        for (int a = 0; a < 3; ++a) {
          const double lean = plane.normal[a];
          // Dividing by a tiny component would magnify rounding errors into a wrong limit.
          if (std::abs(lean) < 1e-6) continue;
          double rest = 0;
          for (int b = 0; b < 3; ++b) {
            if (b != a)
              rest += plane.normal[b] * (plane.normal[b] >= 0 ? bounds_.lo[b] : bounds_.hi[b]);
          }
          const double limit = (plane.distance - rest) / lean;
          if (lean > 0) {
            // The slack of on_face keeps rounding from cutting into the brush. Where another axis
            // is unbounded the limit comes out infinite or NaN, and std::min and std::max then
            // keep their first argument, so the old bound must stay first.
            bounds_.hi[a] = std::min(bounds_.hi[a], limit + on_face);
          } else {
            bounds_.lo[a] = std::max(bounds_.lo[a], limit - on_face);
          }
        }
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (!(bounds_.lo[i] <= bounds_.hi[i])) return false;
  }
  return true;
}

namespace {

// A corner this close to a plane lies on it.
constexpr double on_plane = 1e-9;

}  // namespace

bool ConvexBrush::holds(const Bounds& box) {
  // Half of the margin is taken off the box and half off the brush.
  constexpr double half = overlap_margin / 2;
  const Vec shift{nudge, nudge / 2, 0};
  Bounds within;  // the nudged box, within the brush's bounds
  for (int a = 0; a < 3; ++a) {
    // A box whose +x side touches a brush at x = 64 reaches 64.0175 against a start of 64.0025, so
    // it overlaps; one touching with its -x side starts at 64.0225 against an end of 63.9975 and
    // does not.
    within.lo[a] = std::max(box.lo[a] + shift[a] + half, bounds_.lo[a] + half);
    within.hi[a] = std::min(box.hi[a] + shift[a] - half, bounds_.hi[a] - half);
    if (!(within.lo[a] < within.hi[a])) return false;
  }
  // The axial faces are the bounds.
  if (only_axial_) return true;
  // A slanted face the box lies wholly outside of parts them; one it lies
  // wholly inside of says nothing.
  crossing_.clear();
  for (std::uint32_t i = 0; i < planes_.size(); ++i) {
    const Plane& plane = planes_[i];
    if (plane.axis >= 0) continue;
    const double distance = plane.distance - half;
    if (lowest_along(plane.normal, within) >= distance) return false;
    const Vec negated{-plane.normal[0], -plane.normal[1], -plane.normal[2]};
    if (-lowest_along(negated, within) > distance) crossing_.push_back(i);
  }
  if (crossing_.empty()) return true;
  return clip(within, half);
}

// Expects crossing_ to be filled for this same box. The box starts as six closed faces, and each
// plane trims them all and closes the hole with a new face, so the next plane again meets a closed
// solid.
bool ConvexBrush::clip(const Bounds& within, double inset) {
  // What is left of the box once each crossing face has cut it away.
  corners_.clear();
  faces_.clear();
  const Vec& lo = within.lo;
  const Vec& hi = within.hi;
  const auto face = [&](std::initializer_list<Vec> corners) {
    faces_.push_back(static_cast<std::uint32_t>(corners_.size()));
    corners_.insert(corners_.end(), corners);
  };
  face(
      {{lo[0], lo[1], lo[2]}, {lo[0], lo[1], hi[2]}, {lo[0], hi[1], hi[2]}, {lo[0], hi[1], lo[2]}});
  face(
      {{hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {hi[0], hi[1], hi[2]}, {hi[0], lo[1], hi[2]}});
  face(
      {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], lo[1], hi[2]}, {lo[0], lo[1], hi[2]}});
  face(
      {{lo[0], hi[1], lo[2]}, {lo[0], hi[1], hi[2]}, {hi[0], hi[1], hi[2]}, {hi[0], hi[1], lo[2]}});
  face(
      {{lo[0], lo[1], lo[2]}, {lo[0], hi[1], lo[2]}, {hi[0], hi[1], lo[2]}, {hi[0], lo[1], lo[2]}});
  face(
      {{lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}});
  // The extra last entry marks the end, so face f is always the run from faces_[f] up to faces_[f
  // + 1].
  faces_.push_back(static_cast<std::uint32_t>(corners_.size()));
  for (const std::uint32_t index : crossing_) {
    const Plane& plane = planes_[index];
    const double distance = plane.distance - inset;
    clipped_.clear();
    clipped_faces_.clear();
    cap_.clear();
    const auto side = [&](const Vec& corner) {
      const double at = dot(plane.normal, corner) - distance;
      return at < -on_plane ? -1 : at > on_plane ? 1 : 0;
    };
    for (std::size_t f = 0; f + 1 < faces_.size(); ++f) {
      const std::uint32_t begin = faces_[f];
      const std::uint32_t end = faces_[f + 1];
      const std::size_t start = clipped_.size();
      for (std::uint32_t k = begin; k < end; ++k) {
        const Vec& a = corners_[k];
        const Vec& b = corners_[k + 1 == end ? begin : k + 1];
        const int side_a = side(a);
        const int side_b = side(b);
        if (side_a <= 0) clipped_.push_back(a);
        if (side_a == 0) cap_.push_back(a);
        // Only an edge with its ends strictly on opposite sides is cut; a corner on the plane was
        // already kept as it is. With da = -3 and db = 1, t is 0.75, three quarters of the way
        // from a to b.
        if (side_a * side_b < 0) {
          const double da = dot(plane.normal, a) - distance;
          const double db = dot(plane.normal, b) - distance;
          const double t = da / (da - db);
          const Vec cut{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t,
                        a[2] + (b[2] - a[2]) * t};
          clipped_.push_back(cut);
          cap_.push_back(cut);
        }
      }
      if (clipped_.size() - start >= 3) {
        clipped_faces_.push_back(static_cast<std::uint32_t>(start));
      } else {
        // Fewer than three corners enclose no area, so the run is taken back out.
        clipped_.resize(start);
      }
    }
    if (clipped_faces_.empty()) return false;
    // An edge belongs to two faces, so its cut point usually arrives twice. The copies sort next
    // to each other and do no harm, as an edge of no length is never cut.
    if (cap_.size() >= 3) {
      // The new face, its corners in order around their centre.
      Vec centre{0, 0, 0};
      for (const Vec& corner : cap_) {
        for (int a = 0; a < 3; ++a) centre[a] += corner[a] / static_cast<double>(cap_.size());
      }
      const Vec& n = plane.normal;
      // The second choice is for normals close to the x axis, where the cross product with x would
      // nearly vanish. Since n has unit length, u and v are equally long and the angles come out
      // true.
      const Vec u = std::abs(n[0]) < 0.9 ? cross(n, Vec{1, 0, 0}) : cross(n, Vec{0, 1, 0});
      const Vec v = cross(n, u);
      std::sort(cap_.begin(), cap_.end(), [&](const Vec& p, const Vec& q) {
        const Vec dp = minus(p, centre);
        const Vec dq = minus(q, centre);
        return std::atan2(dot(dp, v), dot(dp, u)) < std::atan2(dot(dq, v), dot(dq, u));
      });
      clipped_faces_.push_back(static_cast<std::uint32_t>(clipped_.size()));
      clipped_.insert(clipped_.end(), cap_.begin(), cap_.end());
    }
    clipped_faces_.push_back(static_cast<std::uint32_t>(clipped_.size()));
    std::swap(corners_, clipped_);
    std::swap(faces_, clipped_faces_);
  }
  return true;
}

std::vector<std::array<double, 2>> ConvexBrush::outline_within(const Bounds& box) {
  std::vector<std::array<double, 2>> outline;
  Bounds within;
  for (int a = 0; a < 3; ++a) {
    within.lo[a] = std::max(box.lo[a], bounds_.lo[a]);
    within.hi[a] = std::min(box.hi[a], bounds_.hi[a]);
    if (!(within.lo[a] < within.hi[a])) return outline;
  }
  crossing_.clear();
  for (std::uint32_t i = 0; i < planes_.size(); ++i) {
    const Plane& plane = planes_[i];
    if (plane.axis >= 0) continue;
    if (lowest_along(plane.normal, within) >= plane.distance) return outline;
    const Vec negated{-plane.normal[0], -plane.normal[1], -plane.normal[2]};
    if (-lowest_along(negated, within) > plane.distance) crossing_.push_back(i);
  }
  // The brush is taken as it stands, with neither nudge nor inset. With no crossing plane, clip
  // just lays out the corners of the box.
  if (!clip(within, 0)) return outline;
  // The convex hull of the corners on x and y (Andrew's monotone chain).
  std::vector<std::array<double, 2>> points;
  points.reserve(corners_.size());
  for (const Vec& corner : corners_) points.push_back({corner[0], corner[1]});
  std::sort(points.begin(), points.end());
  const auto turn = [](const std::array<double, 2>& o, const std::array<double, 2>& a,
                       const std::array<double, 2>& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  };
  constexpr double same = 1e-6;
  // The first pass builds the lower chain from left to right, the second the upper one back again.
  // start keeps the second pass from removing points of the first, and the tolerance drops
  // repeated points and those along a straight edge.
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t start = outline.size();
    for (const auto& point : points) {
      while (outline.size() >= start + 2 &&
             turn(outline[outline.size() - 2], outline.back(), point) <= same) {
        outline.pop_back();
      }
      outline.push_back(point);
    }
    // The last point of a chain begins the other one, so it is left out here; a square thus gives
    // four points, not six.
    outline.pop_back();
    std::reverse(points.begin(), points.end());
  }
  if (outline.size() < 3) outline.clear();
  return outline;
}

// nearest is the largest signed distance to a face, negative inside. At 0.005 behind the closest
// face the point is still on_face; at 0.1 behind it is inside.
Contact ConvexBrush::contact(const Vec& point) const {
  if (!point_within(point, bounds_, on_face)) return Contact::clear;
  double nearest = -unbounded;
  if (only_axial_) {
    // Its faces are its bounds.
    for (int a = 0; a < 3; ++a)
      nearest = std::max({nearest, point[a] - bounds_.hi[a], bounds_.lo[a] - point[a]});
    return nearest >= -on_face ? Contact::on_face : Contact::inside;
  }
  for (const Plane& plane : planes_) {
    const double outside = dot(plane.normal, point) - plane.distance;
    // Being within the bounds does not settle it, as a slanted face may still leave the point
    // outside.
    if (outside > on_face) return Contact::clear;
    nearest = std::max(nearest, outside);
  }
  return nearest >= -on_face ? Contact::on_face : Contact::inside;
}

}  // namespace nudgit
