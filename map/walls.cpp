#include "map/walls.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "map/editor_text.h"
#include "map/face_line.h"

namespace nudgit {

namespace {

// Brush entities the game does not take for solid.
bool solid_class(std::string_view classname) {
  if (classname.empty()) return false;
  if (classname.starts_with("trigger_")) return false;
  return classname != "func_illusionary" && classname != "func_detail_illusionary";
}

struct Item {
  MovedItem moved;
  bool wall[2] = {false, false};
  Contact contact[2] = {Contact::clear, Contact::clear};

  const Origin& origin(int i) const { return i == 0 ? moved.before : moved.after; }
  Bounds box(int i) const {
    Bounds box;
    for (int a = 0; a < 3; ++a) {
      box.lo[a] = origin(i)[a];
      box.hi[a] = origin(i)[a] + item_box_size[a];
    }
    return box;
  }
  // An item stands on the floor: its origin point is taken a unit above.
  Vec point(int i) const {
    return {double(origin(i)[0]), double(origin(i)[1]), origin(i)[2] + 1.0};
  }
  // Both boxes.
  Bounds reach() const {
    Bounds reach;
    for (int a = 0; a < 3; ++a) {
      reach.lo[a] = std::min(moved.before[a], moved.after[a]);
      reach.hi[a] = std::max(moved.before[a], moved.after[a]) + item_box_size[a];
    }
    return reach;
  }
};

// What one brush does to one item.
struct Hit {
  std::uint32_t item = 0;
  bool wall[2] = {false, false};
  Contact contact[2] = {Contact::clear, Contact::clear};
};

void apply(Item& item, const Hit& hit) {
  for (int i = 0; i < 2; ++i) {
    item.wall[i] = item.wall[i] || hit.wall[i];
    item.contact[i] = std::max(item.contact[i], hit.contact[i]);
  }
}

// The moved items in cells over x and y, each in the cell of its low
// corner, with running sums that tell at once whether a range of cells
// holds any item.
class Grid {
 public:
  // An item's two boxes together, kept close for the first test.
  struct Entry {
    float lo[3], hi[3];  // whole numbers, which floats hold exactly
    std::uint32_t item;
  };

  void build(const std::vector<Item>& items) {
    if (items.empty()) return;
    Bounds all{{unbounded, unbounded, unbounded}, {-unbounded, -unbounded, -unbounded}};
    for (const Item& item : items) {
      const Bounds reach = item.reach();
      for (int i = 0; i < 3; ++i) {
        all.lo[i] = std::min(all.lo[i], reach.lo[i]);
        all.hi[i] = std::max(all.hi[i], reach.hi[i]);
        if (i < 2) span_ = std::max(span_, reach.hi[i] - reach.lo[i]);
      }
    }
    region_ = all;
    // About four cells an item, 32768 at most: 256 KiB.
    const std::size_t most = std::clamp<std::size_t>(items.size() * 4, 16, 32768);
    cell_ = 32;
    for (;;) {
      nx_ = static_cast<int>((all.hi[0] - all.lo[0]) / cell_) + 1;
      ny_ = static_cast<int>((all.hi[1] - all.lo[1]) / cell_) + 1;
      if (static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_) <= most) break;
      cell_ *= 2;
    }
    const std::size_t cells = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
    const auto cell_of = [&](const Item& item) {
      const Bounds reach = item.reach();
      return static_cast<std::size_t>(cell_along(reach.lo[1], 1)) * nx_ +
             cell_along(reach.lo[0], 0);
    };
    start_.assign(cells + 1, 0);
    for (const Item& item : items) ++start_[cell_of(item) + 1];
    for (std::size_t cell = 0; cell < cells; ++cell) start_[cell + 1] += start_[cell];
    entries_.resize(items.size());
    std::vector<std::uint32_t> filled(start_.begin(), start_.end() - 1);
    for (std::size_t index = 0; index < items.size(); ++index) {
      const Bounds reach = items[index].reach();
      Entry& entry = entries_[filled[cell_of(items[index])]++];
      for (int a = 0; a < 3; ++a) {
        entry.lo[a] = static_cast<float>(reach.lo[a]);
        entry.hi[a] = static_cast<float>(reach.hi[a]);
      }
      entry.item = static_cast<std::uint32_t>(index);
    }
    sums_.assign(static_cast<std::size_t>(nx_ + 1) * (ny_ + 1), 0);
    for (int y = 0; y < ny_; ++y) {
      for (int x = 0; x < nx_; ++x) {
        const std::size_t cell = static_cast<std::size_t>(y) * nx_ + x;
        sum_at(x + 1, y + 1) =
            (start_[cell + 1] - start_[cell]) + sum_at(x, y + 1) + sum_at(x + 1, y) - sum_at(x, y);
      }
    }
  }

  // The items' whole region: nothing outside it meets one.
  const Bounds& region() const { return region_; }
  bool empty() const { return entries_.empty(); }

  struct Range {
    int x0, x1, y0, y1;
  };
  // The cells that hold the items whose boxes may reach into a box within
  // the region: those of their low corners, up to an item's span below it.
  Range range(const Bounds& box) const {
    return {cell_along(box.lo[0] - span_, 0), cell_along(box.hi[0], 0),
            cell_along(box.lo[1] - span_, 1), cell_along(box.hi[1], 1)};
  }
  bool holds_items(const Range& r) const {
    return sum(r.x1 + 1, r.y1 + 1) - sum(r.x0, r.y1 + 1) - sum(r.x1 + 1, r.y0) + sum(r.x0, r.y0) !=
           0;
  }
  template <typename Visit>
  void each_entry(const Range& r, Visit&& visit) const {
    for (int y = r.y0; y <= r.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * nx_;
      for (std::uint32_t at = start_[row + r.x0]; at < start_[row + r.x1 + 1]; ++at) {
        visit(entries_[at]);
      }
    }
  }

 private:
  int cell_along(double v, int axis) const {
    const double at = std::floor((v - region_.lo[axis]) / cell_);
    return static_cast<int>(std::clamp(at, 0.0, double((axis == 0 ? nx_ : ny_) - 1)));
  }
  std::uint32_t& sum_at(int x, int y) { return sums_[static_cast<std::size_t>(y) * (nx_ + 1) + x]; }
  std::uint32_t sum(int x, int y) const {
    return sums_[static_cast<std::size_t>(y) * (nx_ + 1) + x];
  }

  Bounds region_;
  double span_ = 0;  // the widest reach of an item on x or y
  double cell_ = 32;
  int nx_ = 0;
  int ny_ = 0;
  std::vector<std::uint32_t> start_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> sums_;
};

// One brush as its face lines come; reused from brush to brush.
struct WallBrush {
  ConvexBrush shape;
  bool left_out = false;  // unreadable, or far from every item
  bool liquid = false;
  bool solid_face = false;  // a face that is neither liquid nor a tool texture

  void clear() {
    shape.clear();
    left_out = false;
    liquid = false;
    solid_face = false;
  }

  void add(const FaceLine& face, const Plane& plane) {
    if (face.use == TextureUse::liquid) liquid = true;
    if (face.use == TextureUse::wall) solid_face = true;
    shape.add(plane);
  }
};

}  // namespace

struct Walls::State {
  std::vector<Item> items;
  bool begun = false;
  Grid grid;
  WallBrush brush;
  std::string classname;     // of the entity being read
  std::vector<Hit> pending;  // of brushes read before the entity's classname

  void begin() {
    begun = true;
    grid.build(items);
  }

  // Takes a face of the brush being read. Once its axial faces show the
  // brush far from every item, the rest of its faces need not be read.
  void add_face(const FaceLine& face, const Plane& plane) {
    brush.add(face, plane);
    if (plane.axis < 0 || plane.axis == 2) return;
    const Bounds& bounds = brush.shape.bounds();
    for (int a = 0; a < 2; ++a) {
      if (!std::isfinite(bounds.lo[a]) || !std::isfinite(bounds.hi[a])) return;
    }
    const Bounds& region = grid.region();
    Bounds near = bounds;
    for (int a = 0; a < 3; ++a) {
      near.lo[a] = std::max(near.lo[a], region.lo[a]) - on_face;
      near.hi[a] = std::min(near.hi[a], region.hi[a]) + on_face;
      if (near.lo[a] > near.hi[a]) {
        brush.left_out = true;
        return;
      }
    }
    if (!grid.holds_items(grid.range(near))) brush.left_out = true;
  }

  void end_brush() {
    if (brush.left_out || brush.liquid || !brush.solid_face || brush.shape.planes().size() < 4) {
      return;
    }
    const bool known = !classname.empty();
    if (known && !solid_class(classname)) return;
    test_brush(known);
  }

  void test_brush(bool apply_now) {
    // Only what lies near the items matters: the brush is cut down to their
    // region, and its slanted faces narrow that down further.
    ConvexBrush& shape = brush.shape;
    constexpr double margin = 64;
    Bounds near = grid.region();
    for (int i = 0; i < 3; ++i) {
      near.lo[i] -= margin;
      near.hi[i] += margin;
    }
    shape.clip_bounds(near);
    if (!shape.narrow_bounds()) return;
    const Grid::Range cells = grid.range(shape.bounds());
    if (!grid.holds_items(cells)) return;
    grid.each_entry(cells, [&](const Grid::Entry& entry) {
      // Most items of the cells lie clear of the brush's bounds.
      const Bounds& bounds = shape.bounds();
      for (int a = 0; a < 3; ++a) {
        if (entry.hi[a] < bounds.lo[a] - on_face || entry.lo[a] > bounds.hi[a] + on_face) {
          return;
        }
      }
      const std::uint32_t index = entry.item;
      Item& item = items[index];
      Hit hit;
      hit.item = index;
      bool any = false;
      for (int i = 0; i < 2; ++i) {
        hit.contact[i] = shape.contact(item.point(i));
        hit.wall[i] = shape.meets(item.box(i));
        any = any || hit.wall[i] || hit.contact[i] != Contact::clear;
      }
      if (!any) return;
      if (apply_now) {
        apply(item, hit);
      } else {
        pending.push_back(hit);
      }
    });
  }

  void end_entity() {
    if (solid_class(classname)) {
      for (const Hit& hit : pending) apply(items[hit.item], hit);
    }
    pending.clear();
    classname.clear();
  }

  void take_face_line(std::string_view line) {
    std::string_view text = line;
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    if (!text.starts_with('(')) {
      // A Quake 3 block is no brush of these faces.
      brush.left_out = true;
      return;
    }
    if (grid.empty() || brush.left_out || (!classname.empty() && !solid_class(classname))) return;
    FaceLine face;
    if (!read_face_line(text, SurfaceNumbers::passed_over, face)) {
      brush.left_out = true;
      return;
    }
    // Compilers drop a face whose points lie on one line.
    Plane plane;
    if (plane_through(face.points[0], face.points[1], face.points[2], plane)) add_face(face, plane);
  }
};

Walls::Walls() : state_(std::make_unique<State>()) {}
Walls::~Walls() = default;

void Walls::note_moved_item(const MovedItem& moved) {
  if (state_->begun) return;
  Item item;
  item.moved = moved;
  state_->items.push_back(item);
}

void Walls::take(std::uint64_t, std::string_view line, LineRole role) {
  State& state = *state_;
  if (!state.begun) state.begin();
  switch (role) {
    case LineRole::brush_line:
    case LineRole::brush_reopened:
      state.take_face_line(line);
      return;
    case LineRole::brush_begins:
      state.brush.clear();
      return;
    case LineRole::brush_ends:
      if (!state.grid.empty()) state.end_brush();
      return;
    case LineRole::key:
      if (const auto key_line = key_and_value(line); key_line && key_line->first == "classname") {
        state.classname = key_line->second;
      }
      return;
    case LineRole::entity_ends:
      state.end_entity();
      return;
    default:
      return;
  }
}

std::vector<WeighedItem> Walls::weighed() const {
  std::vector<WeighedItem> weighed;
  weighed.reserve(state_->items.size());
  for (const Item& item : state_->items) {
    weighed.push_back({item.moved, item.wall[0], item.wall[1], item.contact[0], item.contact[1]});
  }
  return weighed;
}

}  // namespace nudgit
