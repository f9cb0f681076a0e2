#include "map/evidence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "map/scanner.h"

namespace nudgit {

namespace {

using Vec = std::array<double, 3>;

double dot(const Vec& a, const Vec& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec minus(const Vec& a, const Vec& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Two solids meet where they overlap by more than this on every axis that
// could part them; less is touching.
constexpr double min_overlap = 0.1;
// A point this close to a face lies on it.
constexpr double on_face = 0.01;
constexpr double unbounded = std::numeric_limits<double>::infinity();

struct Bounds {
  Vec lo{-unbounded, -unbounded, -unbounded};
  Vec hi{unbounded, unbounded, unbounded};
};

// Overlap on each axis above min_overlap.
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

// The least of dot(normal, x) over a box.
double lowest_along(const Vec& normal, const Bounds& box) {
  double sum = 0;
  for (int i = 0; i < 3; ++i) sum += normal[i] * (normal[i] >= 0 ? box.lo[i] : box.hi[i]);
  return sum;
}

// ---- Reading face lines ----

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool ends_token(char c) {
  return is_blank(c) || c == ')' || c == '(' || c == '[' || c == ']';
}

// Reads the tokens of a face line. Numbers are read as compilers read them
// (decimal, with point and exponent); the tool's own reading of numbers is
// for origins, not for brushes.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  void skip_blanks() {
    while (at_ != end_ && is_blank(*at_)) ++at_;
  }
  bool at_end() {
    skip_blanks();
    return at_ == end_;
  }
  bool take(char c) {
    skip_blanks();
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  char peek() { return at_end() ? '\0' : *at_; }

  bool number(double& value) {
    skip_blanks();
    // Most are whole numbers: read on a short way.
    const char* p = at_;
    const bool negative = p != end_ && *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    std::uint64_t whole = 0;
    for (; p != end_ && static_cast<unsigned char>(*p - '0') < 10; ++p) {
      whole = whole * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p - digits > 0 && p - digits <= 15 && (p == end_ || ends_token(*p))) {
      at_ = p;
      value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
      return true;
    }
    return any_number(value);
  }

  // A number of any form: sign, digits, point, digits, exponent.
  bool any_number(double& value) {
    const char* p = at_;
    bool negative = false;
    if (p != end_ && (*p == '-' || *p == '+')) negative = *p++ == '-';
    std::uint64_t mantissa = 0;
    int digits = 0;
    int scale = 0;  // a power of ten
    const auto take_digits = [&](bool fraction) {
      const char* const start = p;
      for (; p != end_ && *p >= '0' && *p <= '9'; ++p) {
        if (digits < 18) {
          mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
          if (mantissa != 0) ++digits;
          if (fraction) --scale;
        } else if (!fraction) {
          ++scale;
        }
      }
      return p != start;
    };
    bool any = take_digits(false);
    if (p != end_ && *p == '.') {
      ++p;
      any = take_digits(true) || any;
    }
    if (!any) return false;
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      bool negative_exponent = false;
      if (p != end_ && (*p == '-' || *p == '+')) negative_exponent = *p++ == '-';
      int exponent = 0;
      const char* const start = p;
      for (; p != end_ && *p >= '0' && *p <= '9'; ++p) {
        exponent = std::min(exponent * 10 + (*p - '0'), 1000);
      }
      if (p == start) return false;
      scale += negative_exponent ? -exponent : exponent;
    }
    if (p != end_ && !ends_token(*p)) return false;
    at_ = p;
    // Exact for the whole numbers and short decimals editors write.
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const auto magnitude = static_cast<double>(mantissa);
    if (scale == 0) {
      value = magnitude;
    } else if (scale < 0 && scale > -16) {
      value = magnitude / powers[-scale];
    } else if (scale > 0 && scale < 16) {
      value = magnitude * powers[scale];
    } else {
      value = magnitude * std::pow(10.0, scale);
    }
    if (negative) value = -value;
    return true;
  }

  // A word up to the next blank; a quoted one up to its closing quote.
  std::string_view word() {
    skip_blanks();
    const char* const start = at_;
    if (at_ != end_ && *at_ == '"') {
      const char* const close = std::find(at_ + 1, end_, '"');
      at_ = close == end_ ? end_ : close + 1;
      return {start + 1, static_cast<std::size_t>(close - start - 1)};
    }
    while (at_ != end_ && !is_blank(*at_)) ++at_;
    return {start, static_cast<std::size_t>(at_ - start)};
  }

  // A token after the texture: a bracket, or a word up to a blank or bracket.
  bool skip_token() {
    skip_blanks();
    if (at_ == end_) return false;
    if (*at_ == '[' || *at_ == ']' || *at_ == '(' || *at_ == ')') {
      ++at_;
      return true;
    }
    while (at_ != end_ && !ends_token(*at_)) ++at_;
    return true;
  }

 private:
  const char* at_;
  const char* end_;
};

enum class TextureUse : std::uint8_t { wall, liquid, tool };

bool equal_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

TextureUse texture_use(std::string_view texture) {
  // Liquids begin with *; these names make no solid surface of their own.
  if (texture.empty()) return TextureUse::wall;
  // Most textures are told by their first letter.
  switch (texture.front()) {
    case '*':
      return TextureUse::liquid;
    case 'c':
    case 'C':
      return equal_letters(texture, "clip") ? TextureUse::tool : TextureUse::wall;
    case 't':
    case 'T':
      return equal_letters(texture, "trigger") ? TextureUse::tool : TextureUse::wall;
    case 's':
    case 'S':
      return equal_letters(texture, "skip") ? TextureUse::tool : TextureUse::wall;
    case 'h':
    case 'H':
      return equal_letters(texture, "hint") || equal_letters(texture, "hintskip")
                 ? TextureUse::tool
                 : TextureUse::wall;
    case 'o':
    case 'O':
      return equal_letters(texture, "origin") ? TextureUse::tool : TextureUse::wall;
    default:
      return TextureUse::wall;
  }
}

struct Face {
  Plane plane;
  TextureUse use = TextureUse::wall;
  bool surface_numbers = false;
};

// How many face lines tell the face form: a map writes all its faces alike.
constexpr int faces_looked_at = 64;

// The three points of a face line as editors mostly write them, whole
// numbers between single spaces, "( 448 -320 64 ) ( 448 -384 64 ) ( 448
// -384 0 ) ", read on a short way: the bytes after them, or null for a line
// of any other form. `last` is the line's last byte that is not a digit,
// which stops every run of digits that begins before it.
const char* whole_points(const char* p, const char* last, Vec (&points)[3]) {
  for (Vec& point : points) {
    if (last - p < 1 || p[0] != '(' || p[1] != ' ') return nullptr;
    p += 2;
    for (double& coordinate : point) {
      if (p >= last) return nullptr;
      const bool negative = *p == '-';
      if (negative) ++p;
      const char* const digits = p;
      int value = 0;
      for (unsigned digit; (digit = static_cast<unsigned char>(*p) - 48u) < 10; ++p) {
        // More than nine digits are refused below; they must not overflow first.
        if (p - digits < 9) value = value * 10 + static_cast<int>(digit);
      }
      if (p == digits || p - digits > 9 || *p != ' ') return nullptr;
      ++p;
      coordinate = negative ? -value : value;
    }
    if (last - p < 1 || p[0] != ')' || p[1] != ' ') return nullptr;
    p += 2;
  }
  return p;
}

// A face line: ( x y z ) ( x y z ) ( x y z ) TEXTURE and its texture
// numbers, "xoff yoff rotation xscale yscale" in the standard form, "[ ux uy
// uz xoff ] [ vx vy vz yoff ] rotation xscale yscale" in the Valve 220 form;
// Quake 2 and 3 write three surface numbers more. `count_numbers` asks for
// those to be looked at.
enum class FaceRead { unreadable, no_plane, read };

FaceRead read_face(std::string_view line, bool count_numbers, Face& face) {
  Vec points[3];
  const char* const end = line.data() + line.size();
  const char* last = end;
  while (last != line.data() && static_cast<unsigned char>(last[-1] - '0') < 10) --last;
  const char* const after_points =
      last != line.data() ? whole_points(line.data(), last - 1, points) : nullptr;
  Cursor cursor(after_points != nullptr ? std::string_view(after_points, end - after_points)
                                        : line);
  if (after_points == nullptr) {
    for (Vec& point : points) {
      if (!cursor.take('(')) return FaceRead::unreadable;
      for (double& coordinate : point) {
        if (!cursor.number(coordinate)) return FaceRead::unreadable;
      }
      if (!cursor.take(')')) return FaceRead::unreadable;
    }
  }
  const std::string_view texture = cursor.word();
  if (texture.empty()) return FaceRead::unreadable;
  face.use = texture_use(texture);
  face.surface_numbers = false;
  if (count_numbers) {
    bool valve = false;
    int after = 0;  // tokens after the last bracket
    while (!cursor.at_end()) {
      const char next = cursor.peek();
      cursor.skip_token();
      if (next == '[' || next == ']') {
        valve = true;
        after = 0;
      } else {
        ++after;
      }
    }
    face.surface_numbers = after == (valve ? 6 : 8);
  }
  // Compilers drop a face whose points lie on one line.
  return plane_through(points[0], points[1], points[2], face.plane) ? FaceRead::read
                                                                    : FaceRead::no_plane;
}

// The value of a key line as editors and compilers read one: blanks, the
// key in quotes, blanks, the value in quotes.
std::optional<std::pair<std::string_view, std::string_view>> key_and_value(std::string_view line) {
  line = trim_blanks(line);
  if (line.size() < 2 || line.front() != '"') return std::nullopt;
  const std::size_t key_end = line.find('"', 1);
  if (key_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_blanks(line.substr(key_end + 1));
  if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return std::nullopt;
  return std::pair{line.substr(1, key_end - 1), rest.substr(1, rest.size() - 2)};
}

bool starts_with_letters(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && equal_letters(text.substr(0, start.size()), start);
}

bool contains_letters(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (equal_letters(text.substr(at, part.size()), part)) return true;
  }
  return false;
}

// Brush entities the game does not take for solid.
bool solid_class(std::string_view classname) {
  if (classname.empty()) return false;
  if (classname.starts_with("trigger_")) return false;
  return classname != "func_illusionary" && classname != "func_detail_illusionary";
}

// What a "// Game: NAME" comment says of the game.
Game game_named(std::string_view name) {
  if (contains_letters(name, "quake")) {
    for (const std::string_view other : {"quake 2", "quake2", "quake ii", "quake 3", "quake3",
                                         "quake iii", "quake 4", "quake live"}) {
      if (contains_letters(name, other)) return Game::other;
    }
    return Game::quake;
  }
  if (equal_letters(name, "generic")) return Game::unknown;
  return Game::other;
}

// The face forms of "// Format: NAME" that belong to another game.
bool format_of_other_game(std::string_view name) {
  for (const std::string_view other : {"quake2", "quake3", "hexen2", "daikatana"}) {
    if (starts_with_letters(name, other)) return true;
  }
  return false;
}

MapWords quoted(std::uint64_t number, std::string_view line) {
  constexpr std::size_t longest = 200;
  line = trim_blanks(line);
  return {number, std::string(line.substr(0, std::min(line.size(), longest)))};
}

// Where a pass over the map's lines stands, by the tool's rules for brace
// lines.
struct Levels {
  bool in_entity = false;
  bool in_brush = false;
  std::uint64_t entities = 0;  // begun so far

  enum class Step { top, entity_begins, entity_ends, brush_begins, brush_ends, key, brush_line };

  Step follow(std::string_view line) {
    if (!in_entity) {
      std::string_view trimmed = line;
      while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
      if (trimmed != "{") return Step::top;
      in_entity = true;
      ++entities;
      return Step::entity_begins;
    }
    if (line == "{") {
      const bool nested = in_brush;
      in_brush = true;
      return nested ? Step::brush_line : Step::brush_begins;
    }
    if (line == "}") {
      if (in_brush) {
        in_brush = false;
        return Step::brush_ends;
      }
      in_entity = false;
      return Step::entity_ends;
    }
    return in_brush ? Step::brush_line : Step::key;
  }
};

// The editor's words and the game, from one pass over the lines.
struct WordsReader {
  Levels levels;
  std::vector<MapWords> header;
  std::optional<MapWords> game_line;
  Game header_game = Game::unknown;
  std::optional<MapWords> other_format;
  // The first entity's keys, kept until it is seen to be worldspawn.
  std::vector<MapWords> first_entity_words;
  std::string first_classname;
  std::vector<MapWords> world_words;
  std::optional<MapWords> definitions;  // its _tb_def line
  std::optional<MapWords> generator;    // its _generator line
  std::optional<MapWords> quake3_block;
  std::optional<MapWords> first_surface_face;
  int faces_seen = 0;
  int faces_with_surface_numbers = 0;

  // Takes what the line says; tells the brush lines that hold a face.
  void take(std::uint64_t number, std::string_view line, Levels::Step step) {
    switch (step) {
      case Levels::Step::top:
        if (levels.entities == 0) take_header(number, line);
        break;
      case Levels::Step::key:
        if (levels.entities == 1) take_world_key(number, line);
        break;
      case Levels::Step::entity_ends:
        if (levels.entities == 1 && first_classname == "worldspawn") {
          world_words = std::move(first_entity_words);
        }
        first_entity_words.clear();
        break;
      case Levels::Step::brush_line:
        if (!quake3_block) {
          const std::string_view word = trim_blanks(line);
          if (word == "brushDef" || word == "brushDef3" || word == "patchDef2" ||
              word == "patchDef3") {
            quake3_block = quoted(number, line);
          }
        }
        break;
      default:
        break;
    }
  }

  void take_face(std::uint64_t number, std::string_view line, const Face& face) {
    if (faces_seen >= faces_looked_at) return;
    ++faces_seen;
    if (face.surface_numbers) {
      ++faces_with_surface_numbers;
      if (!first_surface_face) first_surface_face = quoted(number, line);
    }
  }

  bool counts_faces() const { return faces_seen < faces_looked_at; }

  void take_header(std::uint64_t number, std::string_view line) {
    const std::string_view text = trim_blanks(line);
    if (text == marker_line) return;
    const auto value_after = [&](std::string_view start) -> std::optional<std::string_view> {
      if (!text.starts_with(start)) return std::nullopt;
      return trim_blanks(text.substr(start.size()));
    };
    if (const auto game = value_after("// Game:")) {
      header.push_back(quoted(number, line));
      if (!game_line) {
        game_line = header.back();
        header_game = game_named(*game);
      }
    } else if (const auto format = value_after("// Format:")) {
      header.push_back(quoted(number, line));
      if (!other_format && format_of_other_game(*format)) other_format = header.back();
    }
  }

  void take_world_key(std::uint64_t number, std::string_view line) {
    const auto key_line = key_and_value(line);
    if (!key_line) return;
    const auto [key, value] = *key_line;
    if (key == "classname") {
      first_classname = value;
    } else if (key == "_tb_def") {
      first_entity_words.push_back(quoted(number, line));
    } else if (key == "_generator") {
      first_entity_words.push_back(quoted(number, line));
    }
  }

  GameEvidence game() const {
    GameEvidence evidence;
    if (game_line && header_game != Game::unknown) {
      evidence = {header_game, GameSign::header, *game_line};
    }
    if (evidence.game == Game::other) return evidence;
    if (other_format) return {Game::other, GameSign::header, *other_format};
    if (quake3_block) return {Game::other, GameSign::quake3_blocks, *quake3_block};
    if (first_surface_face && faces_with_surface_numbers * 2 > faces_seen) {
      return {Game::other, GameSign::surface_numbers, *first_surface_face};
    }
    return evidence;
  }

  EditorEvidence editor() const {
    EditorEvidence evidence;
    evidence.words = header;
    const std::vector<MapWords>& keys =
        levels.entities == 1 && levels.in_entity && first_classname == "worldspawn"
            ? first_entity_words
            : world_words;
    evidence.words.insert(evidence.words.end(), keys.begin(), keys.end());
    const MapWords* tb_def = nullptr;
    for (const MapWords& words : keys) {
      const auto key_line = key_and_value(words.text);
      if (!key_line) continue;
      const auto [key, value] = *key_line;
      if (key == "_tb_def") {
        tb_def = &words;
        // The definitions the editor bundles for Quake.
        const std::string_view name = value.substr(std::min(value.find(':') + 1, value.size()));
        if (value.starts_with("builtin:") &&
            (equal_letters(name, "Quake.fgd") || equal_letters(name, "Quake.def"))) {
          evidence.draws_by_corner = true;
          evidence.corner_words = words;
        }
      } else if (key == "_generator" && contains_letters(value, "J.A.C.K.") &&
                 contains_letters(value, "quake")) {
        // Its Quake profile carries definitions that draw items by corner.
        if (!evidence.draws_by_corner) {
          evidence.draws_by_corner = true;
          evidence.corner_words = words;
        }
      }
    }
    // The editor that writes this header for Quake maps draws these items by
    // their corner unless the map names definitions of the mapper's own.
    if (!evidence.draws_by_corner && tb_def == nullptr && game_line && header_game == Game::quake) {
      const bool format_line = std::any_of(header.begin(), header.end(), [](const MapWords& w) {
        return w.text.starts_with("// Format:");
      });
      if (format_line) {
        evidence.draws_by_corner = true;
        evidence.corner_words = *game_line;
      }
    }
    return evidence;
  }
};

// ---- The walls ----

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
struct Brush {
  std::vector<Plane> planes;
  bool left_out = false;  // unreadable, or far from every item
  bool liquid = false;
  bool solid_face = false;  // a face that is neither liquid nor a tool texture
  bool only_axial = true;
  Bounds bounds;  // from its axial faces; unbounded where it has none
  std::vector<Vec> corners;
  // Each axis with the brush's extent along it, once the corners are known.
  struct Axis {
    Vec normal;
    double low, high;
  };
  std::vector<Axis> axes;
  bool corners_known = false;

  void clear() {
    planes.clear();
    left_out = false;
    liquid = false;
    solid_face = false;
    only_axial = true;
    bounds = {};
    corners.clear();
    axes.clear();
    corners_known = false;
  }

  void add(const Face& face) {
    if (face.use == TextureUse::liquid) liquid = true;
    if (face.use == TextureUse::wall) solid_face = true;
    const Plane& plane = face.plane;
    planes.push_back(plane);
    if (plane.axis < 0) {
      only_axial = false;
    } else if (plane.sign > 0) {
      bounds.hi[plane.axis] = std::min(bounds.hi[plane.axis], plane.distance);
    } else {
      bounds.lo[plane.axis] = std::max(bounds.lo[plane.axis], -plane.distance);
    }
  }

  // Narrows finite bounds by the slanted faces: over the bounds of the
  // other axes, a face limits each axis its normal leans along. Bounds that
  // hold the brush still do. False when nothing is left.
  bool narrow_bounds() {
    if (!only_axial) {
      for (int round = 0; round < 3; ++round) {
        for (const Plane& plane : planes) {
          if (plane.axis >= 0) continue;
          for (int a = 0; a < 3; ++a) {
            const double lean = plane.normal[a];
            if (std::abs(lean) < 1e-6) continue;
            double rest = 0;
            for (int b = 0; b < 3; ++b) {
              if (b != a)
                rest += plane.normal[b] * (plane.normal[b] >= 0 ? bounds.lo[b] : bounds.hi[b]);
            }
            const double limit = (plane.distance - rest) / lean;
            if (lean > 0) {
              bounds.hi[a] = std::min(bounds.hi[a], limit + on_face);
            } else {
              bounds.lo[a] = std::max(bounds.lo[a], limit - on_face);
            }
          }
        }
      }
    }
    for (int i = 0; i < 3; ++i) {
      if (!(bounds.lo[i] <= bounds.hi[i])) return false;
    }
    return true;
  }

  // Works out the corners of the brush within its bounds, and with them
  // its exact bounds there: every point where three planes meet that lies
  // inside the others.
  void find_corners() {
    if (corners_known) return;
    corners_known = true;
    std::vector<Plane> all = planes;
    for (int axis = 0; axis < 3; ++axis) {
      Plane high;
      high.normal[axis] = 1;
      high.distance = bounds.hi[axis];
      high.axis = axis;
      Plane low;
      low.normal[axis] = -1;
      low.distance = -bounds.lo[axis];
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
          if (inside) corners.push_back(p);
        }
      }
    }
    if (corners.empty()) return;
    bounds.lo = bounds.hi = corners.front();
    for (const Vec& corner : corners) {
      for (int a = 0; a < 3; ++a) {
        bounds.lo[a] = std::min(bounds.lo[a], corner[a]);
        bounds.hi[a] = std::max(bounds.hi[a], corner[a]);
      }
    }
    // The axes that can part two convex solids, besides the box's own: the
    // face normals, and those at right angles to an edge and a box axis. An
    // axis too many only repeats a depth, so every pair of faces is taken.
    const auto add_axis = [&](const Vec& direction) {
      const double length = std::sqrt(dot(direction, direction));
      if (length < 1e-6) return;
      const Vec normal{direction[0] / length, direction[1] / length, direction[2] / length};
      for (const Axis& axis : axes) {
        if (std::abs(dot(axis.normal, normal)) > 1 - 1e-9) return;
      }
      Axis axis{normal, unbounded, -unbounded};
      for (const Vec& corner : corners) {
        const double at = dot(normal, corner);
        axis.low = std::min(axis.low, at);
        axis.high = std::max(axis.high, at);
      }
      axes.push_back(axis);
    };
    for (int a = 0; a < 3; ++a) {
      Vec unit{0, 0, 0};
      unit[a] = 1;
      add_axis(unit);  // the bounds: passed over by the later ones
    }
    for (const Plane& plane : planes) add_axis(plane.normal);
    for (std::size_t i = 0; i < planes.size(); ++i) {
      for (std::size_t j = i + 1; j < planes.size(); ++j) {
        const Vec edge = cross(planes[i].normal, planes[j].normal);
        for (int a = 0; a < 3; ++a) {
          Vec unit{0, 0, 0};
          unit[a] = 1;
          add_axis(cross(edge, unit));
        }
      }
    }
    axes.erase(axes.begin(), axes.begin() + 3);
  }

  // The overlap of the brush and a box along one of its axes.
  static double overlap_along(const Axis& axis, const Bounds& box) {
    const Vec negated{-axis.normal[0], -axis.normal[1], -axis.normal[2]};
    const double box_low = lowest_along(axis.normal, box);
    const double box_high = -lowest_along(negated, box);
    return std::min(axis.high, box_high) - std::max(axis.low, box_low);
  }

  // The box overlaps the brush by more than min_overlap on every axis that
  // could part them.
  bool meets(const Bounds& box) {
    if (!boxes_meet(bounds, box)) return false;
    if (only_axial) return true;
    // The cheap test first: a face the box lies outside of, or within
    // min_overlap of, parts them.
    for (const Plane& plane : planes) {
      if (plane.axis < 0 && plane.distance - lowest_along(plane.normal, box) <= min_overlap) {
        return false;
      }
    }
    find_corners();
    if (corners.empty() || !boxes_meet(bounds, box)) return false;
    for (const Axis& axis : axes) {
      if (overlap_along(axis, box) <= min_overlap) return false;
    }
    return true;
  }

  Contact contact(const Vec& point) const {
    if (!point_within(point, bounds, on_face)) return Contact::clear;
    double nearest = -unbounded;
    if (only_axial) {
      // Its faces are its bounds.
      for (int a = 0; a < 3; ++a)
        nearest = std::max({nearest, point[a] - bounds.hi[a], bounds.lo[a] - point[a]});
      return nearest >= -on_face ? Contact::on_face : Contact::inside;
    }
    for (const Plane& plane : planes) {
      const double outside = dot(plane.normal, point) - plane.distance;
      if (outside > on_face) return Contact::clear;
      nearest = std::max(nearest, outside);
    }
    return nearest >= -on_face ? Contact::on_face : Contact::inside;
  }
};

}  // namespace

struct EvidenceReader::State {
  std::vector<Item> items;
  WordsReader noted;     // from note_line
  WordsReader streamed;  // from read_wall_line
  bool lines_noted = false;

  // Phase two.
  bool walls_begun = false;
  Grid grid;
  Brush brush;
  std::string classname;     // of the entity being read
  std::vector<Hit> pending;  // of brushes read before the entity's classname

  void begin_walls() {
    walls_begun = true;
    grid.build(items);
  }

  // Takes a face of the brush being read. Once its axial faces show the
  // brush far from every item, the rest of its faces need not be read.
  void add_face(const Face& face) {
    brush.add(face);
    if (face.plane.axis < 0 || face.plane.axis == 2) return;
    for (int a = 0; a < 2; ++a) {
      if (!std::isfinite(brush.bounds.lo[a]) || !std::isfinite(brush.bounds.hi[a])) return;
    }
    const Bounds& region = grid.region();
    Bounds near = brush.bounds;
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
    if (brush.left_out || brush.liquid || !brush.solid_face || brush.planes.size() < 4) return;
    const bool known = !classname.empty();
    if (known && !solid_class(classname)) return;
    test_brush(known);
  }

  void test_brush(bool apply_now) {
    // Only what lies near the items matters: the brush is cut down to their
    // region, and its slanted faces narrow that down further.
    const Bounds& region = grid.region();
    constexpr double margin = 64;
    for (int i = 0; i < 3; ++i) {
      brush.bounds.lo[i] = std::max(brush.bounds.lo[i], region.lo[i] - margin);
      brush.bounds.hi[i] = std::min(brush.bounds.hi[i], region.hi[i] + margin);
    }
    if (!brush.narrow_bounds()) return;
    const Grid::Range cells = grid.range(brush.bounds);
    if (!grid.holds_items(cells)) return;
    grid.each_entry(cells, [&](const Grid::Entry& near) {
      // Most items of the cells lie clear of the brush's bounds.
      for (int a = 0; a < 3; ++a) {
        if (near.hi[a] < brush.bounds.lo[a] - on_face ||
            near.lo[a] > brush.bounds.hi[a] + on_face) {
          return;
        }
      }
      const std::uint32_t index = near.item;
      Item& item = items[index];
      Hit hit;
      hit.item = index;
      bool any = false;
      for (int i = 0; i < 2; ++i) {
        hit.contact[i] = brush.contact(item.point(i));
        hit.wall[i] = brush.meets(item.box(i));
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
};

EvidenceReader::EvidenceReader() : state_(std::make_unique<State>()) {}
EvidenceReader::~EvidenceReader() = default;

void EvidenceReader::note_moved_item(const MovedItem& moved) {
  if (state_->walls_begun) return;
  Item item;
  item.moved = moved;
  state_->items.push_back(item);
}

void EvidenceReader::note_line(std::uint64_t number, std::string_view line) {
  State& state = *state_;
  state.lines_noted = true;
  WordsReader& words = state.noted;
  const Levels::Step step = words.levels.follow(line);
  words.take(number, line, step);
  if (step == Levels::Step::brush_line && words.counts_faces()) {
    const std::string_view text = trim_blanks(line);
    if (!text.starts_with('(')) return;
    Face face;
    if (read_face(text, true, face) != FaceRead::unreadable) words.take_face(number, text, face);
  }
}

void EvidenceReader::read_wall_line(std::uint64_t number, std::string_view line) {
  State& state = *state_;
  if (!state.walls_begun) state.begin_walls();
  WordsReader& words = state.streamed;
  const Levels::Step step = words.levels.follow(line);
  const bool take_words = !state.lines_noted;
  switch (step) {
    case Levels::Step::brush_line: {
      std::string_view text = line;
      while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
      if (!text.starts_with('(')) {
        if (take_words) words.take(number, line, step);
        // A Quake 3 block is no brush of these faces.
        state.brush.left_out = true;
        return;
      }
      const bool count_numbers = take_words && words.counts_faces();
      const bool geometry = !state.grid.empty() && !state.brush.left_out &&
                            (state.classname.empty() || solid_class(state.classname));
      if (!geometry && !count_numbers) return;
      Face face;
      const FaceRead read = read_face(text, count_numbers, face);
      if (read == FaceRead::unreadable) {
        state.brush.left_out = true;
        return;
      }
      if (count_numbers) words.take_face(number, trim_blanks(line), face);
      if (geometry && read == FaceRead::read) state.add_face(face);
      return;
    }
    case Levels::Step::brush_begins:
      state.brush.clear();
      break;
    case Levels::Step::brush_ends:
      if (!state.grid.empty()) state.end_brush();
      break;
    case Levels::Step::key:
      if (const auto key_line = key_and_value(line); key_line && key_line->first == "classname") {
        state.classname = key_line->second;
      }
      break;
    case Levels::Step::entity_ends:
      state.end_entity();
      break;
    default:
      break;
  }
  if (take_words) words.take(number, line, step);
}

Evidence EvidenceReader::weigh() const {
  const State& state = *state_;
  Evidence evidence;
  evidence.items.reserve(state.items.size());
  for (const Item& item : state.items) {
    WeighedItem weighed{item.moved, item.wall[0], item.wall[1], item.contact[0], item.contact[1]};
    evidence.into_walls += weighed.into_wall() ? 1 : 0;
    evidence.out_of_walls += weighed.out_of_wall() ? 1 : 0;
    evidence.origins_put_in_walls += weighed.origin_put_in_wall() ? 1 : 0;
    evidence.items.push_back(weighed);
  }
  const WordsReader& words = state.lines_noted ? state.noted : state.streamed;
  evidence.game = words.game();
  evidence.editor = words.editor();

  const std::size_t into = evidence.into_walls;
  const std::size_t out = evidence.out_of_walls;
  const auto decide = [&](Verdict verdict, Reason reason) {
    evidence.verdict = verdict;
    evidence.reason = reason;
  };
  if (evidence.game.game == Game::other) {
    decide(Verdict::not_needed, Reason::other_game);
  } else if (into >= 1 && into > out) {
    decide(Verdict::not_needed, Reason::into_walls);
  } else if (out >= 1 && out > into) {
    decide(Verdict::fix_looks_right, Reason::out_of_walls);
  } else if (evidence.editor.draws_by_corner) {
    decide(Verdict::not_needed, Reason::editor_draws_by_corner);
  } else if (into >= 1 && evidence.origins_put_in_walls >= 1) {
    decide(Verdict::not_needed, Reason::origins_put_in_walls);
  }
  return evidence;
}

std::string_view verdict_words(Verdict verdict) {
  switch (verdict) {
    case Verdict::fix_looks_right:
      return "the fix looks right";
    case Verdict::not_needed:
      return "the map looks like it does not need the fix";
    case Verdict::no_evidence:
      break;
  }
  return "no evidence either way";
}

namespace {

// "3 items", "1 item".
std::string items_count(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

// " (line 12)", " (lines 12, 40, 77 and 3 more)".
std::string lines_of(const Evidence& evidence, bool (WeighedItem::*which)() const) {
  constexpr std::size_t listed = 5;
  std::string words;
  std::size_t count = 0;
  for (const WeighedItem& item : evidence.items) {
    if (!(item.*which)()) continue;
    if (count < listed) words += (count == 0 ? "" : ", ") + std::to_string(item.item.line);
    ++count;
  }
  if (count == 0) return "";
  if (count > listed) words += " and " + std::to_string(count - listed) + " more";
  return (count == 1 ? " (line " : " (lines ") + words + ")";
}

std::string quoting(const MapWords& words) {
  return "line " + std::to_string(words.line) + ": " + words.text;
}

}  // namespace

std::string reason_words(const Evidence& evidence) {
  const std::string into = lines_of(evidence, &WeighedItem::into_wall);
  const std::string out = lines_of(evidence, &WeighedItem::out_of_wall);
  switch (evidence.reason) {
    case Reason::other_game: {
      const GameEvidence& game = evidence.game;
      std::string words = "the map is not a Quake map (" + quoting(game.words) + ")";
      if (game.sign == GameSign::quake3_blocks) {
        words = "the map is not a Quake map: it writes brushes in blocks, as Quake 3 does (" +
                quoting(game.words) + ")";
      } else if (game.sign == GameSign::surface_numbers) {
        words =
            "the map is not a Quake map: its faces carry three surface numbers after the "
            "texture, as Quake 2 and Quake 3 write them (" +
            quoting(game.words) + ")";
      }
      return words + ", and the fix is for Quake maps";
    }
    case Reason::into_walls:
      return "the fix moves " + items_count(evidence.into_walls) + " into a wall" + into + " and " +
             (evidence.out_of_walls == 0 ? "none" : std::to_string(evidence.out_of_walls)) +
             " out of one" + out;
    case Reason::out_of_walls:
      return "the fix moves " + items_count(evidence.out_of_walls) + " out of a wall" + out +
             " and " + (evidence.into_walls == 0 ? "none" : std::to_string(evidence.into_walls)) +
             " into one" + into;
    case Reason::editor_draws_by_corner:
      return "the map names an editor whose own Quake definitions place these items by their "
             "corner (" +
             quoting(evidence.editor.corner_words) + ")";
    case Reason::origins_put_in_walls:
      return "the fix moves as many items into a wall as out of one (" +
             std::to_string(evidence.into_walls) + "), and puts the origins of " +
             items_count(evidence.origins_put_in_walls) + " on or in a wall" +
             lines_of(evidence, &WeighedItem::origin_put_in_wall) +
             ", where a compiler may report a leak";
    case Reason::none:
      break;
  }
  if (evidence.items.empty()) return "the fix moves no item";
  if (evidence.into_walls != 0) {
    return "the fix moves as many items into a wall as out of one (" +
           std::to_string(evidence.into_walls) + ")";
  }
  if (evidence.items.size() == 1) {
    return "the one item the fix moves goes neither into a wall nor out of one";
  }
  return "none of the " + items_count(evidence.items.size()) +
         " the fix moves goes into a wall or comes out of one";
}

}  // namespace nudgit
