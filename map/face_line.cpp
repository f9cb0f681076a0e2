#include "map/face_line.h"

#include <algorithm>
#include <cmath>

#include "map/editor_text.h"
#include "runtime/names.h"

namespace nudgit {

namespace {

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

}  // namespace

TextureUse texture_use(std::string_view texture) {
  // Liquids begin with *; these names make no solid surface of their own.
  if (texture.empty()) return TextureUse::wall;
  // Most textures are told by their first letter.
  switch (texture.front()) {
    case '*':
      return TextureUse::liquid;
    case 'c':
    case 'C':
      return equal_ignoring_case(texture, "clip") ? TextureUse::tool : TextureUse::wall;
    case 't':
    case 'T':
      return equal_ignoring_case(texture, "trigger") ? TextureUse::tool : TextureUse::wall;
    case 's':
    case 'S':
      return equal_ignoring_case(texture, "skip") ? TextureUse::tool : TextureUse::wall;
    case 'h':
    case 'H':
      return equal_ignoring_case(texture, "hint") || equal_ignoring_case(texture, "hintskip")
                 ? TextureUse::tool
                 : TextureUse::wall;
    case 'o':
    case 'O':
      return equal_ignoring_case(texture, "origin") ? TextureUse::tool : TextureUse::wall;
    default:
      return TextureUse::wall;
  }
}

bool read_face_line(std::string_view line, SurfaceNumbers numbers, FaceLine& face) {
  Vec(&points)[3] = face.points;
  const char* const end = line.data() + line.size();
  const char* last = end;
  while (last != line.data() && static_cast<unsigned char>(last[-1] - '0') < 10) --last;
  const char* const after_points =
      last != line.data() ? whole_points(line.data(), last - 1, points) : nullptr;
  Cursor cursor(after_points != nullptr ? std::string_view(after_points, end - after_points)
                                        : line);
  if (after_points == nullptr) {
    for (Vec& point : points) {
      if (!cursor.take('(')) return false;
      for (double& coordinate : point) {
        if (!cursor.number(coordinate)) return false;
      }
      if (!cursor.take(')')) return false;
    }
  }
  // A coordinate past any map's reach (1e300, say) would make the plane's
  // arithmetic overflow.
  for (const Vec& point : points) {
    for (const double coordinate : point) {
      if (!(std::abs(coordinate) <= farthest_coordinate)) return false;
    }
  }
  const std::string_view texture = cursor.word();
  if (texture.empty()) return false;
  face.use = texture_use(texture);
  face.surface_numbers = false;
  if (numbers == SurfaceNumbers::looked_at) {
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
  return true;
}

}  // namespace nudgit
