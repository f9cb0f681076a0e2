#include "map/walls.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include "map/editor_text.h"
#include "map/face_line.h"

namespace nudgit {

namespace {

// The most items weighed; those past it are counted as not weighed.
constexpr std::size_t most_items = std::size_t{1} << 22;
// The most brushes one spot is tested against before it is given up as not
// weighed; a spot in a real map meets a few dozen.
constexpr std::uint32_t most_tests_a_spot = 4096;
// The tests of all spots together: so many, so many more a spot, and so
// many more a line of the map read, so that the check stays within a few
// times the fix whatever the shape of the map.
constexpr std::uint64_t tests_at_first = std::uint64_t{1} << 16;
constexpr std::uint64_t tests_a_spot = 64;
constexpr std::uint64_t tests_a_line = 16;

// Brush entities the game does not take for solid.
bool solid_class(std::string_view classname) {
  if (classname.empty()) return false;
  if (classname.starts_with("trigger_")) return false;
  return classname != "func_illusionary" && classname != "func_detail_illusionary";
}

// The answers for one spot, before (0) and after (1) the move, as flags.
struct Answers {
  bool wall[2] = {false, false};
  Contact contact[2] = {Contact::clear, Contact::clear};

  void add(const Answers& more) {
    for (int i = 0; i < 2; ++i) {
      wall[i] = wall[i] || more.wall[i];
      contact[i] = std::max(contact[i], more.contact[i]);
    }
  }
  // In a wall before and after: nothing more can change what it tells.
  bool settled() const { return wall[0] && wall[1]; }
};

// Items with the same two origins share one spot.
struct Spot {
  Origin origin[2];
  Answers answers;
  // Of brushes whose entity's classname is not known yet, for the entity
  // numbered `entity`.
  Answers pending;
  std::uint32_t entity = 0;
  std::uint32_t tests = 0;
  std::uint32_t leaf = 0;  // its leaf in the tree
  std::uint8_t outlines = 0;
  enum class State : std::uint8_t { live, settled, held, given_up } state = State::live;
};

// A tree of boxes over the spots' reaches (both boxes together): each node
// holds the bounds of the spots below it and how many of them are live.
class SpotTree {
 public:
  // Over the spots' reaches, one for each spot.
  void build(std::vector<Spot>& spots, const std::vector<Bounds>& reaches) {
    // The low corners beside each spot, for the splits.
    corners_.resize(spots.size());
    for (std::uint32_t i = 0; i < spots.size(); ++i) {
      const Bounds& r = reaches[i];
      corners_[i] = {
          {static_cast<float>(r.lo[0]), static_cast<float>(r.lo[1]), static_cast<float>(r.lo[2])},
          i};
    }
    nodes_.clear();
    if (spots.empty()) return;
    nodes_.reserve(spots.size() / 2 + 1);
    nodes_.emplace_back();
    build_node(0, 0, static_cast<std::uint32_t>(spots.size()), 0, spots, reaches);
    order_.resize(spots.size());
    for (std::size_t i = 0; i < spots.size(); ++i) order_[i] = corners_[i].spot;
    std::vector<Corner>().swap(corners_);
  }

  bool empty() const { return nodes_.empty() || nodes_[0].live == 0; }
  // Any live spot whose reach may meet the box.
  bool any_near(const Bounds& box) const {
    bool any = false;
    visit(box, [&](std::uint32_t) {
      any = true;
      return false;
    });
    return any;
  }
  // Calls `near(spot)` for each spot in a leaf with live spots whose bounds
  // meet the box, while it returns true.
  template <typename Near>
  void visit(const Bounds& box, Near&& near) const {
    if (nodes_.empty()) return;
    std::uint32_t stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& node = nodes_[stack[--top]];
      if (node.live == 0 || !overlaps(node, box)) continue;
      if (node.leaf) {
        for (std::uint32_t at = node.first; at < node.first + node.count; ++at) {
          if (!near(order_[at])) return;
        }
      } else {
        stack[top++] = node.first;
        stack[top++] = node.first + 1;
      }
    }
  }
  // A spot leaves the tree, or comes back to it.
  void remove(const Spot& spot) { count(spot.leaf, -1); }
  void put_back(const Spot& spot) { count(spot.leaf, +1); }

 private:
  struct Node {
    float lo[3], hi[3];
    std::uint32_t parent = 0;
    std::uint32_t first = 0;  // a leaf: its first spot in order_; else its first child
    std::uint32_t count = 0;  // a leaf: its spots
    std::uint32_t live = 0;
    bool leaf = false;
  };
  static constexpr std::uint32_t leaf_size = 4;

  static bool overlaps(const Node& node, const Bounds& box) {
    for (int a = 0; a < 3; ++a) {
      if (node.hi[a] < box.lo[a] || node.lo[a] > box.hi[a]) return false;
    }
    return true;
  }

  // Splits at the median along the axis the spots spread widest on; the
  // bounds are gathered from the leaves up.
  void build_node(std::uint32_t index, std::uint32_t begin, std::uint32_t end, std::uint32_t parent,
                  std::vector<Spot>& spots, const std::vector<Bounds>& reaches) {
    Node node;
    node.parent = parent;
    node.live = end - begin;
    if (end - begin <= leaf_size) {
      for (int a = 0; a < 3; ++a) {
        node.lo[a] = std::numeric_limits<float>::max();
        node.hi[a] = -std::numeric_limits<float>::max();
      }
      for (std::uint32_t at = begin; at < end; ++at) {
        const Bounds& r = reaches[corners_[at].spot];
        for (int a = 0; a < 3; ++a) {
          // Whole numbers, which floats hold exactly at map sizes.
          node.lo[a] = std::min(node.lo[a], static_cast<float>(r.lo[a]));
          node.hi[a] = std::max(node.hi[a], static_cast<float>(r.hi[a]));
        }
        spots[corners_[at].spot].leaf = index;
      }
      node.leaf = true;
      node.first = begin;
      node.count = end - begin;
      nodes_[index] = node;
      return;
    }
    // Split along the axis the low corners spread widest on.
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = corners_[begin].at[a];
    for (std::uint32_t at = begin + 1; at < end; ++at) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], corners_[at].at[a]);
        hi[a] = std::max(hi[a], corners_[at].at[a]);
      }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
      if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    }
    const std::uint32_t middle = begin + (end - begin) / 2;
    std::nth_element(corners_.begin() + begin, corners_.begin() + middle, corners_.begin() + end,
                     [&](const Corner& x, const Corner& y) { return x.at[axis] < y.at[axis]; });
    // The two children sit side by side.
    const auto first = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    nodes_.emplace_back();
    build_node(first, begin, middle, index, spots, reaches);
    build_node(first + 1, middle, end, index, spots, reaches);
    node.first = first;
    for (int a = 0; a < 3; ++a) {
      node.lo[a] = std::min(nodes_[first].lo[a], nodes_[first + 1].lo[a]);
      node.hi[a] = std::max(nodes_[first].hi[a], nodes_[first + 1].hi[a]);
    }
    nodes_[index] = node;
  }

  void count(std::uint32_t leaf, int change) {
    for (std::uint32_t at = leaf;; at = nodes_[at].parent) {
      nodes_[at].live = static_cast<std::uint32_t>(static_cast<int>(nodes_[at].live) + change);
      if (at == 0) break;
    }
  }

  struct Corner {
    float at[3];
    std::uint32_t spot;
  };

  std::vector<std::uint32_t> order_;
  std::vector<Corner> corners_;  // while the tree is built
  std::vector<Node> nodes_;
};

// One brush as its face lines come; reused from brush to brush.
struct WallBrush {
  ConvexBrush shape;
  bool left_out = false;  // far from every item, or no face of these
  bool unreadable = false;
  std::uint64_t first_line = 0;
  std::uint64_t begins = 0;  // the line of its "{"
  bool liquid = false;
  bool solid_face = false;  // a face that is neither liquid nor a tool texture
  bool near_known = false;  // looked whether any item is near its bounds on x and y

  void clear() {
    shape.clear();
    left_out = false;
    unreadable = false;
    first_line = 0;
    liquid = false;
    solid_face = false;
    near_known = false;
  }
};

}  // namespace

struct Walls::State {
  Outlines keep_outlines = Outlines::left_out;
  std::vector<BrushOutline> outlines;
  std::vector<MovedItem> items;
  std::vector<std::uint32_t> spot_of;  // for each item noted and kept
  std::uint64_t items_left_out = 0;
  std::vector<Spot> spots;
  SpotTree tree;
  bool begun = false;
  ItemBox box = ItemBox::corner;
  bool centred_key_late = false;
  Bounds region{{unbounded, unbounded, unbounded}, {-unbounded, -unbounded, -unbounded}};
  std::uint64_t tests = 0;
  std::uint64_t last_line = 0;
  std::uint64_t given_up = 0;  // spots

  std::uint32_t entity = 0;  // counted from 1 as entities begin
  std::string classname;     // of the entity being read
  WallBrush brush;
  std::vector<std::uint32_t> touched;  // spots with answers pending in this entity
  std::vector<std::uint32_t> held;     // spots held out of the tree while pending
  Unweighed unweighed;
  std::uint64_t pending_unreadable = 0;
  std::uint64_t pending_unreadable_line = 0;

  Bounds box_of(const Origin& origin) const {
    const auto& lo = box == ItemBox::corner ? corner_box_lo : centred_box_lo;
    const auto& hi = box == ItemBox::corner ? corner_box_hi : centred_box_hi;
    Bounds bounds;
    for (int a = 0; a < 3; ++a) {
      bounds.lo[a] = origin[a] + lo[a];
      bounds.hi[a] = origin[a] + hi[a];
    }
    return bounds;
  }

  // The spots and their tree, at the first brush: the box is known by then.
  void begin() {
    begun = true;
    // Items with the same two origins share a spot: sorted, the same ones
    // stand together.
    // Each origin packed into one number (coordinates are 16-bit, so 21
    // bits hold one with room to spare), sorted with the item's index.
    struct Key {
      std::uint64_t before, after;
      std::uint32_t item;
    };
    const auto packed = [](const Origin& origin) {
      std::uint64_t key = 0;
      for (const int c : origin)
        key = key << 21 | (static_cast<std::uint64_t>(c + (1 << 20)) & 0x1fffff);
      return key;
    };
    std::vector<Key> keys(items.size());
    for (std::uint32_t i = 0; i < items.size(); ++i) {
      keys[i] = {packed(items[i].before), packed(items[i].after), i};
    }
    std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
      return x.before != y.before ? x.before < y.before : x.after < y.after;
    });
    const auto new_spot = [&](std::size_t at) {
      return at == 0 || keys[at].before != keys[at - 1].before ||
             keys[at].after != keys[at - 1].after;
    };
    // Counted first, so the spots take no more room than they need: the
    // check keeps them to its end.
    std::size_t spot_count = 0;
    for (std::size_t at = 0; at < keys.size(); ++at) spot_count += new_spot(at) ? 1 : 0;
    spots.reserve(spot_count);
    spot_of.assign(items.size(), 0);
    for (std::size_t at = 0; at < keys.size(); ++at) {
      if (new_spot(at)) {
        Spot spot;
        spot.origin[0] = items[keys[at].item].before;
        spot.origin[1] = items[keys[at].item].after;
        spots.push_back(spot);
      }
      spot_of[keys[at].item] = static_cast<std::uint32_t>(spots.size() - 1);
    }
    std::vector<Key>().swap(keys);  // not needed by the tree
    std::vector<Bounds> reaches;
    reaches.reserve(spots.size());
    for (const Spot& spot : spots) {
      reaches.push_back(reach(spot));
      for (int a = 0; a < 3; ++a) {
        region.lo[a] = std::min(region.lo[a], reaches.back().lo[a]);
        region.hi[a] = std::max(region.hi[a], reaches.back().hi[a]);
      }
    }
    tree.build(spots, reaches);
  }

  Bounds reach(const Spot& spot) const {
    Bounds reach = box_of(spot.origin[0]);
    const Bounds after = box_of(spot.origin[1]);
    for (int a = 0; a < 3; ++a) {
      reach.lo[a] = std::min(reach.lo[a], after.lo[a]);
      reach.hi[a] = std::max(reach.hi[a], after.hi[a]);
    }
    return reach;
  }

  bool in_solid_entity() const { return classname.empty() || solid_class(classname); }

  void take_key(std::string_view line) {
    const auto key_line = key_and_value(line);
    if (!key_line) return;
    if (key_line->first == "classname") {
      classname = key_line->second;
    } else if (key_line->first == "no_item_offset" && entity == 1 &&
               reads_as_nonzero(key_line->second)) {
      if (begun) {
        centred_key_late = true;
      } else {
        box = ItemBox::centred;
      }
    }
  }

  void take_face_line(std::uint64_t number, std::string_view line) {
    std::string_view text = line;
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    if (!text.starts_with('(')) {
      // A Quake 3 block is no brush of these faces.
      brush.left_out = true;
      return;
    }
    if (brush.left_out || brush.unreadable || tree.empty() || !in_solid_entity()) return;
    FaceLine face;
    if (!read_face_line(text, SurfaceNumbers::passed_over, face)) {
      brush.unreadable = true;
      brush.first_line = number;
      return;
    }
    // Compilers drop a face whose points lie on one line.
    Plane plane;
    if (!plane_through(face.points[0], face.points[1], face.points[2], plane)) return;
    if (face.use == TextureUse::liquid) brush.liquid = true;
    if (face.use == TextureUse::wall) brush.solid_face = true;
    brush.shape.add(plane);
    if (plane.axis == 0 || plane.axis == 1) look_near();
  }

  // Once its axial faces bound the brush on x and y, a brush far from every
  // item needs the rest of its faces read no further.
  void look_near() {
    if (brush.near_known) return;
    Bounds near = brush.shape.bounds();
    for (int a = 0; a < 2; ++a) {
      if (!std::isfinite(near.lo[a]) || !std::isfinite(near.hi[a])) return;
    }
    brush.near_known = true;
    for (int a = 0; a < 3; ++a) {
      near.lo[a] -= on_face;
      near.hi[a] += on_face;
    }
    if (!tree.any_near(near)) brush.left_out = true;
  }

  void end_brush() {
    if (brush.unreadable) {
      // Only what the game takes for solid could have been weighed.
      if (!classname.empty()) {
        if (!solid_class(classname)) return;
        note_unreadable(unweighed.brushes, unweighed.first_brush_line, brush.first_line);
      } else {
        note_unreadable(pending_unreadable, pending_unreadable_line, brush.first_line);
      }
      return;
    }
    if (brush.left_out || brush.liquid || !brush.solid_face || brush.shape.planes().size() < 4) {
      return;
    }
    if (!in_solid_entity()) return;
    test_brush();
  }

  static void note_unreadable(std::uint64_t& count, std::uint64_t& first, std::uint64_t line) {
    if (count++ == 0) first = line;
  }

  void test_brush() {
    // Only what lies near the items matters: the brush is cut down to their
    // region, and its slanted faces narrow that down further.
    ConvexBrush& shape = brush.shape;
    constexpr double margin = 64;
    Bounds near = region;
    for (int i = 0; i < 3; ++i) {
      near.lo[i] -= margin;
      near.hi[i] += margin;
    }
    shape.clip_bounds(near);
    if (!shape.narrow_bounds()) return;
    Bounds bounds = shape.bounds();
    for (int a = 0; a < 3; ++a) {
      bounds.lo[a] -= on_face;
      bounds.hi[a] += on_face;
    }
    const bool known = !classname.empty();
    const std::uint64_t allowed =
        tests_at_first + tests_a_spot * spots.size() + tests_a_line * last_line;
    tree.visit(bounds, [&](std::uint32_t index) {
      Spot& spot = spots[index];
      if (spot.state != Spot::State::live) return true;
      const Bounds r = reach(spot);
      for (int a = 0; a < 3; ++a) {
        if (r.hi[a] < bounds.lo[a] || r.lo[a] > bounds.hi[a]) return true;
      }
      if (tests >= allowed || spot.tests >= most_tests_a_spot) {
        give_up(spot);
        return true;
      }
      ++tests;
      ++spot.tests;
      Answers found;
      for (int i = 0; i < 2; ++i) {
        const Origin& origin = spot.origin[i];
        found.contact[i] = shape.contact({double(origin[0]), double(origin[1]), origin[2] + 1.0});
        found.wall[i] = shape.holds(box_of(origin));
      }
      if (known) {
        if (keep_outlines == Outlines::kept) outline(spot, index);
        spot.answers.add(found);
        if (spot.answers.settled()) settle(spot, Spot::State::settled);
        return true;
      }
      if (spot.entity != entity) {
        spot.entity = entity;
        spot.pending = {};
        touched.push_back(index);
      }
      spot.pending.add(found);
      Answers both = spot.answers;
      both.add(spot.pending);
      if (both.settled()) {
        // Settled if the entity is solid: held out until its end says.
        settle(spot, Spot::State::held);
        held.push_back(index);
      }
      return true;
    });
  }

  // The brush's part near the spot's boxes, from above.
  void outline(Spot& spot, std::uint32_t index) {
    if (spot.outlines >= outlines_a_spot || outlines.size() >= most_outlines) return;
    Bounds near = reach(spot);
    for (int a = 0; a < 2; ++a) {
      near.lo[a] -= 32;
      near.hi[a] += 32;
    }
    auto corners = brush.shape.outline_within(near);
    if (corners.empty()) return;
    ++spot.outlines;
    outlines.push_back({index, brush.begins, std::move(corners)});
  }

  void settle(Spot& spot, Spot::State state) {
    spot.state = state;
    tree.remove(spot);
  }

  void give_up(Spot& spot) {
    spot.state = Spot::State::given_up;
    tree.remove(spot);
    ++given_up;
  }

  void end_entity() {
    const bool solid = solid_class(classname);
    for (const std::uint32_t index : touched) {
      Spot& spot = spots[index];
      if (solid && spot.entity == entity) spot.answers.add(spot.pending);
      spot.pending = {};
    }
    for (const std::uint32_t index : held) {
      Spot& spot = spots[index];
      if (spot.state != Spot::State::held) continue;
      if (solid) {
        spot.state = Spot::State::settled;
      } else {
        spot.state = Spot::State::live;
        tree.put_back(spot);
      }
    }
    if (solid && pending_unreadable != 0) {
      if (unweighed.brushes == 0) unweighed.first_brush_line = pending_unreadable_line;
      unweighed.brushes += pending_unreadable;
    }
    pending_unreadable = 0;
    touched.clear();
    held.clear();
    classname.clear();
  }
};

Walls::Walls(Outlines outlines) : state_(std::make_unique<State>()) {
  state_->keep_outlines = outlines;
}
Walls::~Walls() = default;

void Walls::note_moved_item(const MovedItem& moved) {
  State& state = *state_;
  if (state.begun) return;
  if (state.items.size() >= most_items) {
    ++state.items_left_out;
    return;
  }
  state.items.push_back(moved);
}

void Walls::take(std::uint64_t number, std::string_view line, LineRole role) {
  State& state = *state_;
  state.last_line = number;
  switch (role) {
    case LineRole::brush_line:
    case LineRole::brush_reopened:
      if (state.begun) state.take_face_line(number, line);
      return;
    case LineRole::brush_begins:
      if (!state.begun) state.begin();
      state.brush.clear();
      state.brush.begins = number;
      return;
    case LineRole::brush_ends:
      if (!state.tree.empty()) state.end_brush();
      return;
    case LineRole::key:
      state.take_key(line);
      return;
    case LineRole::entity_begins:
      ++state.entity;
      return;
    case LineRole::entity_ends:
      state.end_entity();
      return;
    default:
      return;
  }
}

WallFindings Walls::findings() const {
  const State& state = *state_;
  WallFindings findings;
  findings.box = state.box;
  findings.centred_key_late = state.centred_key_late;
  findings.unweighed = state.unweighed;
  findings.unweighed.items = state.items_left_out;
  findings.outlines = state.outlines;
  findings.items.reserve(state.items.size());
  for (std::size_t i = 0; i < state.items.size(); ++i) {
    WeighedItem weighed{state.items[i]};
    if (i < state.spot_of.size()) {
      const Spot& spot = state.spots[state.spot_of[i]];
      weighed.wall_before = spot.answers.wall[0];
      weighed.wall_after = spot.answers.wall[1];
      weighed.origin_before = spot.answers.contact[0];
      weighed.origin_after = spot.answers.contact[1];
      weighed.weighed = spot.state != Spot::State::given_up;
      weighed.spot = state.spot_of[i];
    }
    if (!weighed.weighed) ++findings.unweighed.items;
    findings.items.push_back(weighed);
  }
  return findings;
}

}  // namespace nudgit
