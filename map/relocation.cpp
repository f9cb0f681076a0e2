#include "map/relocation.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "map/fields.h"
#include "runtime/errors.h"
#include "runtime/numbers.h"

namespace nudgit {

namespace {

struct ItemClass {
  std::string_view classname;
  ItemKind kind;
  int offset;  // added to x and to y
};

// Searched in this order; the first exact, case-sensitive match wins.
constexpr std::array item_classes{
    ItemClass{"item_cells", 1, -16},  ItemClass{"item_rockets", 2, -8},
    ItemClass{"item_shells", 3, -16}, ItemClass{"item_spikes", 4, -16},
    ItemClass{"item_health", 5, -16},
};

const ItemClass* class_named(std::string_view classname) {
  for (const ItemClass& item : item_classes) {
    if (item.classname == classname) return &item;
  }
  return nullptr;
}

const ItemClass* class_of_kind(ItemKind kind) {
  for (const ItemClass& item : item_classes) {
    if (item.kind == kind) return &item;
  }
  return nullptr;
}

// Most coordinates are plain integers, read on a short way with the same
// result.
std::int16_t coordinate(std::string_view text) {
  if (const std::optional<std::int16_t> plain = plain_coordinate(text)) return *plain;
  return read_coordinate(text);
}

// A moved coordinate must still be a coordinate: wrapping it would put the
// item at the far side of the map.
std::int16_t moved(std::int16_t coordinate, int offset) {
  const int result = coordinate + offset;
  if (result < INT16_MIN || result > INT16_MAX) raise_failure(error::overflow);
  return static_cast<std::int16_t>(result);
}

enum class Key { other, classname, origin };

// The key first_word would give, told without building it: the bytes before
// the first space, double quotes dropped.
Key key_of(std::string_view line) {
  // Most lines are plane lines or keys of other names: the first byte of the
  // key that is not a quote settles it.
  const std::size_t first = line.find_first_not_of('"');
  if (first != std::string_view::npos && line[first] != 'c' && line[first] != 'o') {
    return Key::other;
  }
  // The two keys as editors write them: quoted, then a space.
  if (line.starts_with("\"classname\" ")) return Key::classname;
  if (line.starts_with("\"origin\" ")) return Key::origin;
  constexpr std::size_t longest = 9;  // "classname"
  std::array<char, longest> key{};
  std::size_t length = 0;
  for (const char byte : line) {
    if (byte == ' ') break;
    if (byte == '"') continue;
    if (length == longest) return Key::other;
    key[length++] = byte;
  }
  const std::string_view word(key.data(), length);
  if (word == "classname") return Key::classname;
  if (word == "origin") return Key::origin;
  return Key::other;
}

// The value of a key line as rest_after_space gives it: a view into the line
// where the value is quoted as editors write it and holds no other quote,
// else a copy kept in `copy`. Raises 5 as rest_after_space does.
std::string_view value_of(std::string_view line, std::string& copy) {
  const std::string_view rest = words_after_space(line);
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    const std::string_view inner = rest.substr(1, rest.size() - 2);
    if (inner.find('"') == std::string_view::npos) return inner;
  }
  copy = rest_after_space(line);
  return copy;
}

}  // namespace

bool key_line_left_alone(std::string_view line, const ScanState& state) {
  // The value as value_of gives it, for the quoted form only.
  constexpr std::string_view classname_opening = "\"classname\" \"";
  constexpr std::string_view origin_opening = "\"origin\" \"";
  const bool classname = line.starts_with(classname_opening);
  if (!classname && !line.starts_with(origin_opening)) return key_of(line) == Key::other;
  const std::size_t opening = classname ? classname_opening.size() : origin_opening.size();
  if (line.size() <= opening || line.back() != '"') return false;
  const std::string_view value = line.substr(opening, line.size() - opening - 1);
  if (value.find('"') != std::string_view::npos) return false;
  if (classname) return class_named(value) == nullptr;
  if (class_of_kind(state.item_kind) != nullptr) return false;
  // The three parts as handle_key_line cuts them, each read without fail.
  const std::size_t first = value.find(' ');
  if (first == std::string_view::npos) return false;
  const std::string_view after_x = value.substr(first + 1);
  const std::size_t second = after_x.find(' ');
  return second != std::string_view::npos && plain_coordinate(value.substr(0, first)) &&
         plain_coordinate(after_x.substr(0, second)) &&
         plain_coordinate(after_x.substr(second + 1));
}

void handle_key_line(Line& line, ScanState& state) {
  const Key key = key_of(line);

  std::string copy;
  if (key == Key::classname) {
    if (const ItemClass* item = class_named(value_of(line, copy))) {
      state.item_kind = item->kind;
      state.fixed_count += 1.0f;
    }
    return;
  }

  if (key != Key::origin) return;

  // Every origin line is read, item or not, so a bad one fails in any entity.
  // Each part is converted before the next one is cut off, so a bad x is
  // reported even when the value is also short of parts.
  // The value holds no quotes any more, so its words are taken as views.
  const std::string_view value = value_of(line, copy);
  const std::int16_t x = coordinate(words_before_space(value));
  const std::string_view after_x = words_after_space(value);
  const std::int16_t y = coordinate(words_before_space(after_x));
  const std::int16_t z = coordinate(words_after_space(after_x));

  const ItemClass* item = class_of_kind(state.item_kind);
  if (item == nullptr) return;

  const std::string new_x = int16_plain_text(moved(x, item->offset));
  const std::string new_y = int16_plain_text(moved(y, item->offset));
  const std::string new_z = int16_plain_text(z);

  // One fixed form, whatever indentation, spacing or trailing text the line
  // had.
  line.clear();
  line.reserve(new_x.size() + new_y.size() + new_z.size() + 13);
  line += "\"origin\" \"";
  line += new_x;
  line += ' ';
  line += new_y;
  line += ' ';
  line += new_z;
  line += '"';
}

}  // namespace nudgit
