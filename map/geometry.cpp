#include "map/geometry.h"

#include <algorithm>
#include <cmath>

namespace nudgit {

bool boxes_meet(const Bounds& a, const Bounds& b) {
  for (int i = 0; i < 3; ++i) {
    if (std::min(a.hi[i], b.hi[i]) - std::max(a.lo[i], b.lo[i]) <= min_overlap) return false;
  }
  return true;
}

bool point_within(const Vec& p, const Bounds& b, double margin) {
  for (int i = 0; i < 3; ++i) {
    if (p[i] < b.lo[i] - margin || p[i] > b.hi[i] + margin) return false;
  }
  return true;
}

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
  if (!(length > 1e-9)) return false;
  plane.normal = {c[0] / length, c[1] / length, c[2] / length};
  plane.distance = dot(p1, plane.normal);
  return true;
}

double lowest_along(const Vec& normal, const Bounds& box) {
  double sum = 0;
  for (int i = 0; i < 3; ++i) sum += normal[i] * (normal[i] >= 0 ? box.lo[i] : box.hi[i]);
  return sum;
}

void ConvexBrush::clear() {
  planes_.clear();
  only_axial_ = true;
  bounds_ = {};
  corners_.clear();
  axes_.clear();
  corners_known_ = false;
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

bool ConvexBrush::narrow_bounds() {
  if (!only_axial_) {
    for (int round = 0; round < 3; ++round) {
      for (const Plane& plane : planes_) {
        if (plane.axis >= 0) continue;
        for (int a = 0; a < 3; ++a) {
          const double lean = plane.normal[a];
          if (std::abs(lean) < 1e-6) continue;
          double rest = 0;
          for (int b = 0; b < 3; ++b) {
            if (b != a)
              rest += plane.normal[b] * (plane.normal[b] >= 0 ? bounds_.lo[b] : bounds_.hi[b]);
          }
          const double limit = (plane.distance - rest) / lean;
          if (lean > 0) {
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

// Works out the corners of the brush within its bounds, and with them its
// exact bounds there: every point where three planes meet that lies inside
// the others.
void ConvexBrush::find_corners() {
  if (corners_known_) return;
  corners_known_ = true;
  std::vector<Plane> all = planes_;
  for (int axis = 0; axis < 3; ++axis) {
    Plane high;
    high.normal[axis] = 1;
    high.distance = bounds_.hi[axis];
    high.axis = axis;
    Plane low;
    low.normal[axis] = -1;
    low.distance = -bounds_.lo[axis];
    low.axis = axis;
    all.push_back(high);
    all.push_back(low);
  }
  const std::size_t n = all.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const Vec ij = cross(all[i].normal, all[j].normal);
      for (std::size_t k = j + 1; k < n; ++k) {
        const double det = dot(all[k].normal, ij);
        if (std::abs(det) < 1e-9) continue;
        const Vec jk = cross(all[j].normal, all[k].normal);
        const Vec ki = cross(all[k].normal, all[i].normal);
        Vec p;
        for (int a = 0; a < 3; ++a) {
          p[a] =
              (all[i].distance * jk[a] + all[j].distance * ki[a] + all[k].distance * ij[a]) / det;
        }
        const bool inside = std::all_of(all.begin(), all.end(), [&](const Plane& plane) {
          return dot(plane.normal, p) <= plane.distance + on_face;
        });
        if (inside) corners_.push_back(p);
      }
    }
  }
  if (corners_.empty()) return;
  bounds_.lo = bounds_.hi = corners_.front();
  for (const Vec& corner : corners_) {
    for (int a = 0; a < 3; ++a) {
      bounds_.lo[a] = std::min(bounds_.lo[a], corner[a]);
      bounds_.hi[a] = std::max(bounds_.hi[a], corner[a]);
    }
  }
  // The axes that can part two convex solids, besides the box's own: the
  // face normals, and those at right angles to an edge and a box axis. An
  // axis too many only repeats a depth, so every pair of faces is taken.
  const auto add_axis = [&](const Vec& direction) {
    const double length = std::sqrt(dot(direction, direction));
    if (length < 1e-6) return;
    const Vec normal{direction[0] / length, direction[1] / length, direction[2] / length};
    for (const Axis& axis : axes_) {
      if (std::abs(dot(axis.normal, normal)) > 1 - 1e-9) return;
    }
    Axis axis{normal, unbounded, -unbounded};
    for (const Vec& corner : corners_) {
      const double at = dot(normal, corner);
      axis.low = std::min(axis.low, at);
      axis.high = std::max(axis.high, at);
    }
    axes_.push_back(axis);
  };
  for (int a = 0; a < 3; ++a) {
    Vec unit{0, 0, 0};
    unit[a] = 1;
    add_axis(unit);  // the bounds: passed over by the later ones
  }
  for (const Plane& plane : planes_) add_axis(plane.normal);
  for (std::size_t i = 0; i < planes_.size(); ++i) {
    for (std::size_t j = i + 1; j < planes_.size(); ++j) {
      const Vec edge = cross(planes_[i].normal, planes_[j].normal);
      for (int a = 0; a < 3; ++a) {
        Vec unit{0, 0, 0};
        unit[a] = 1;
        add_axis(cross(edge, unit));
      }
    }
  }
  axes_.erase(axes_.begin(), axes_.begin() + 3);
}

double ConvexBrush::overlap_along(const Axis& axis, const Bounds& box) {
  const Vec negated{-axis.normal[0], -axis.normal[1], -axis.normal[2]};
  const double box_low = lowest_along(axis.normal, box);
  const double box_high = -lowest_along(negated, box);
  return std::min(axis.high, box_high) - std::max(axis.low, box_low);
}

bool ConvexBrush::meets(const Bounds& box) {
  if (!boxes_meet(bounds_, box)) return false;
  if (only_axial_) return true;
  // The cheap test first: a face the box lies outside of, or within
  // min_overlap of, parts them.
  for (const Plane& plane : planes_) {
    if (plane.axis < 0 && plane.distance - lowest_along(plane.normal, box) <= min_overlap) {
      return false;
    }
  }
  find_corners();
  if (corners_.empty() || !boxes_meet(bounds_, box)) return false;
  for (const Axis& axis : axes_) {
    if (overlap_along(axis, box) <= min_overlap) return false;
  }
  return true;
}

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
    if (outside > on_face) return Contact::clear;
    nearest = std::max(nearest, outside);
  }
  return nearest >= -on_face ? Contact::on_face : Contact::inside;
}

}  // namespace nudgit
