#include "map/relocation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "map/editor_text.h"
#include "map/fields.h"
#include "map/item_classes.h"
#include "runtime/errors.h"
#include "runtime/numbers.h"

namespace nudgit {

namespace {

// A space is what the value needs here; without one the line is refused
// with this cause.
std::string_view after_space(std::string_view text, Cause cause) {
  if (text.find(' ') == std::string_view::npos) {
    raise_failure(error::illegal_function_call, cause);
  }
  return words_after_space(text);
}

// Most coordinates are plain integers, read on a short way with the same
// result; `plain` says whether it was one.
std::int16_t coordinate(std::string_view text, bool& plain) {
  if (const std::optional<std::int16_t> read = plain_coordinate(text)) return *read;
  plain = false;
  return read_coordinate(text);
}

// The origin line as the fix writes it, one fixed form whatever
// indentation, spacing or trailing text the line had: built in place, and
// copied once.
void write_origin(Line& line, std::int16_t x, std::int16_t y, std::int16_t z) {
  constexpr std::string_view key = "\"origin\" \"";
  constexpr std::size_t longest = 6;  // "-32768"
  char text[key.size() + 3 * (longest + 1)];
  char* at = std::copy(key.begin(), key.end(), text);
  for (const std::int16_t coordinate : {x, y, z}) {
    at = std::to_chars(at, at + longest, coordinate).ptr;
    *at++ = ' ';
  }
  at[-1] = '"';
  line.assign(text, static_cast<std::size_t>(at - text));
}

// A moved coordinate must still be a coordinate: wrapping it would put the
// item at the far side of the map.
std::int16_t moved(std::int16_t coordinate, int offset) {
  const int result = coordinate + offset;
  if (result < INT16_MIN || result > INT16_MAX) {
    raise_failure(error::overflow, Cause::moved_out_of_range);
  }
  return static_cast<std::int16_t>(result);
}

enum class Key { other, classname, origin };

// The key of a key line, told without building it: the bytes before the
// first space, double quotes dropped.
Key key_of(std::string_view line) {
  // The first byte of the key that is not a quote settles most lines.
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
  // The two keys as editors write them have their space at a known place.
  std::size_t space = std::string_view::npos;
  if (line.starts_with("\"classname\" ")) {
    space = 11;
  } else if (line.starts_with("\"origin\" ")) {
    space = 8;
  }
  const std::string_view rest = space != std::string_view::npos
                                    ? line.substr(space + 1)
                                    : after_space(line, Cause::key_without_value);
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    const std::string_view inner = rest.substr(1, rest.size() - 2);
    if (inner.find('"') == std::string_view::npos) return inner;
  }
  copy = rest_after_space(line);
  return copy;
}

// Blanks as number texts know them: they neither end nor begin a number.
bool blank_in_number(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Three coordinate texts, as items need them: each one number, blanks at its
// ends aside; the first two not empty. A blank inside a text (a space too
// many, a tab between two numbers) would join two numbers into one, which
// reading would turn into some other place.
bool three_numbers(std::string_view x, std::string_view y, std::string_view z) {
  const auto one_number = [](std::string_view text, bool may_be_empty) {
    const auto first = std::find_if_not(text.begin(), text.end(), blank_in_number);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank_in_number).base();
    if (first >= last) return may_be_empty;
    return std::find_if(first, last, blank_in_number) == last;
  };
  return one_number(x, false) && one_number(y, false) && one_number(z, true);
}

// A classname or origin line as editors and compilers read one: blanks, the
// key in quotes, blanks, the value in quotes, blanks; and how it strays
// from the one form this tool reads ("key" "value"), if it does.
struct EditorsLine {
  Key key = Key::other;
  std::string_view value;
  std::optional<Unmoved> stray;
};

std::optional<EditorsLine> as_editors_read(std::string_view line) {
  const auto key_line = key_and_value(line);
  // The value ends at its first quote, as the game reads it.
  if (!key_line || key_line->second.find('"') != std::string_view::npos) return std::nullopt;
  const auto [key, value] = *key_line;
  EditorsLine read;
  if (key == "classname") {
    read.key = Key::classname;
  } else if (key == "origin") {
    read.key = Key::origin;
  } else {
    return std::nullopt;
  }
  read.value = value;
  // Where the quotes stand in the line.
  const auto at = [&](std::string_view part) {
    return static_cast<std::size_t>(part.data() - line.data());
  };
  const std::size_t key_start = at(key) - 1;
  const std::size_t key_end = at(key) + key.size();
  const std::size_t value_start = at(value) - 1;
  const std::size_t value_end = at(value) + value.size();
  const std::string_view separator = line.substr(key_end + 1, value_start - key_end - 1);
  if (key_start > 0) {
    read.stray = Unmoved::indented;
  } else if (separator.find('\t') != std::string_view::npos) {
    read.stray = Unmoved::separated_by_tab;
  } else if (separator.empty()) {
    read.stray = Unmoved::not_separated;
  } else if (separator.size() > 1) {
    read.stray = Unmoved::separated_by_spaces;
  } else if (value_end + 1 < line.size()) {
    read.stray = Unmoved::blanks_after_value;
  }
  return read;
}

void warn(ScanState& state, const ItemWarning& warning) {
  if (state.warnings.size() < max_listed_warnings) {
    state.warnings.push_back(warning);
  } else if (warning.fate == ItemFate::moved) {
    ++state.coordinate_warnings_left_out;
  } else {
    ++state.warnings_left_out;
  }
}

// Reading is lenient: "128 -64 abc" moves the item to z 0 and "16abc" reads
// as 16, as the game reads them. Each coordinate of a moved item that is
// not all a number, blanks at its ends aside, is told.
void warn_of_lenient_reading(ScanState& state, ItemKind kind, std::string_view text,
                             std::int16_t value) {
  if (plain_coordinate(text)) return;
  const NumberText read = read_number_text(text);
  const std::size_t last = text.find_last_not_of(" \t\n\r");
  const std::size_t end = last == std::string_view::npos ? 0 : last + 1;
  if (read.digits && read.length >= end) return;
  ItemWarning warning{state.line_number, kind, ItemFate::moved};
  warning.digits = read.digits;
  warning.text = text;
  warning.read_as = value;
  warn(state, warning);
}

// The entity's first origin line, for the item list: its value as written
// and what it was read as, if it was read.
void note_origin(ScanState& state, std::string_view value, std::optional<Coordinates> read) {
  EntityNotes& notes = state.entity;
  if (state.items == nullptr || notes.origin_line != 0) return;
  notes.origin_line = state.line_number;
  notes.origin_text = value;
  notes.origin = read;
}

// A line this tool did not take for a classname line naming an item, nor
// for an origin line: one that editors read as such is noted.
void note_unread(std::string_view line, ScanState& state) {
  const std::optional<EditorsLine> read = as_editors_read(line);
  if (!read || !read->stray) return;
  EntityNotes& notes = state.entity;
  if (read->key == Key::classname) {
    if (const ItemClass* item = class_named(read->value)) {
      warn(state, {state.line_number, item->kind, ItemFate::not_counted, *read->stray});
      if (notes.uncounted_line == 0) {
        notes.uncounted_line = state.line_number;
        notes.uncounted = item->kind;
        notes.uncounted_why = *read->stray;
      }
    }
  } else if (notes.unread_origin_line == 0) {
    notes.unread_origin_line = state.line_number;
    notes.unread_origin_why = *read->stray;
    note_origin(state, read->value, std::nullopt);
  }
}

// An origin line read, in an entity that had no item kind at the time.
void note_origin_not_moved(ScanState& state) {
  if (state.entity.item_line == 0) {
    state.entity.origin_before = true;
  } else {
    state.entity.origin_after = true;
  }
}

}  // namespace

namespace {

// Why the entity's item, counted, was not moved.
ItemWarning unmoved_warning(const EntityNotes& notes) {
  ItemWarning warning{notes.item_line, notes.item, ItemFate::not_moved, Unmoved::no_origin};
  if (notes.unread_origin_line != 0) {
    warning.line = notes.unread_origin_line;
    warning.why = notes.unread_origin_why;
  } else if (notes.origin_before) {
    warning.why = Unmoved::origin_before_classname;
  } else if (notes.origin_after) {
    warning.why = Unmoved::origin_after_brush;
  }
  return warning;
}

}  // namespace

void warn_of_unmoved_item(ScanState& state) {
  warn(state, unmoved_warning(state.entity));
}

void record_item(ScanState& state) {
  EntityNotes& notes = state.entity;
  ItemRecord record;
  if (notes.item_line != 0) {
    record.classname_line = notes.item_line;
    record.kind = notes.item;
    if (notes.moved) {
      record.fate = ItemFate::moved;
    } else {
      record.fate = ItemFate::not_moved;
      record.why = unmoved_warning(notes).why;
    }
  } else if (notes.uncounted_line != 0) {
    record.classname_line = notes.uncounted_line;
    record.kind = notes.uncounted;
    record.fate = ItemFate::not_counted;
    record.why = notes.uncounted_why;
  } else {
    return;
  }
  record.origin_line = notes.origin_line;
  record.origin_text = std::move(notes.origin_text);
  record.origin = notes.origin;
  record.new_origin = notes.new_origin;
  state.items->push_back(std::move(record));
}

std::string unmoved_reason(ItemFate fate, Unmoved why) {
  // A counted item is left unmoved by the shape of its origin line; one not
  // counted, by that of its classname line.
  const std::string_view key = fate == ItemFate::not_moved ? "origin" : "classname";
  const auto key_line = [&](std::string_view before, std::string_view after) {
    return std::string(before).append(key).append(after);
  };
  switch (why) {
    case Unmoved::origin_before_classname:
      return "its origin line comes before its classname line";
    case Unmoved::origin_after_brush:
      return "its origin line follows a brush block";
    case Unmoved::no_origin:
      return "it has no origin line";
    case Unmoved::indented:
      return key_line("its ", " line is indented");
    case Unmoved::separated_by_tab:
      return key_line("the key and value of its ", " line are separated by a tab");
    case Unmoved::separated_by_spaces:
      return key_line("the key and value of its ", " line are separated by more than one space");
    case Unmoved::not_separated:
      return key_line("the key and value of its ", " line are not separated by a space");
    case Unmoved::blanks_after_value:
      return key_line("its ", " line has blanks after its value");
  }
  return {};
}

std::string unmoved_words(ItemFate fate, Unmoved why) {
  return (fate == ItemFate::not_counted ? "not counted: " : "not moved: ") +
         unmoved_reason(fate, why);
}

std::string warning_words(const ItemWarning& warning) {
  const ItemClass* item = class_of_kind(warning.kind);
  std::string words(item != nullptr ? item->classname : "item");
  if (warning.fate == ItemFate::moved) {
    words += " origin: \"" + shown_text(warning.text) + "\"";
    words += warning.digits ? " is not all a number" : " holds no number";
    return words + "; read as " + std::to_string(warning.read_as);
  }
  return words + " " + unmoved_words(warning.fate, warning.why);
}

namespace {

// Where the handler meets a line: where it stands in the input, to be
// written as it stands or else taken, or taken into a Line of its own.
enum class Where { standing, taken };

// The key line handler, written once for both. Where the line stands, it
// gives false, having changed nothing, for a line it must take: one to be
// rewritten, or one that would raise (so that it raises where it is read).
template <Where where>
bool handle(std::string_view text, ScanState& state, Line* line) {
  constexpr bool standing = where == Where::standing;
  if (cannot_be_classname_or_origin(text)) return true;
  const Key key = key_of(text);
  if (key == Key::other) {
    note_unread(text, state);
    return true;
  }
  // A key line without the space its value needs raises 5.
  if (standing && !text.starts_with("\"classname\" ") && !text.starts_with("\"origin\" ") &&
      text.find(' ') == std::string_view::npos) {
    return false;
  }

  std::string copy;
  if (key == Key::classname) {
    if (const ItemClass* item = class_named(value_of(text, copy))) {
      // Counted where it is taken, as the count must be when a read fails
      // between here and there.
      if (standing) return false;
      state.item_kind = item->kind;
      state.fixed_count += 1.0f;
      if (state.entity.item_line == 0) {
        state.entity.item_line = state.line_number;
        state.entity.item = item->kind;
      }
    } else if (!text.starts_with("\"classname\" \"") || !text.ends_with('"')) {
      // One in that form is read as editors read it: nothing to note.
      note_unread(text, state);
    }
    return true;
  }

  // An item's origin line is rewritten, or raises: either way it is taken.
  if (standing && class_of_kind(state.item_kind) != nullptr) return false;

  // Every origin line is read, item or not, so a bad one fails in any entity.
  // Each part is converted before the next one is cut off, so a bad x is
  // reported even when the value is also short of parts. Where the line
  // stands only plain coordinates are read, which never raise.
  // The value holds no quotes any more, so its words are taken as views.
  std::int16_t xyz[3] = {};
  std::string_view texts[3];
  bool all_plain = true;  // three plain integers: nothing to refuse or tell
  std::string_view rest = value_of(text, copy);
  const std::string_view value = rest;
  std::size_t space = std::string_view::npos;
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (space == std::string_view::npos) {
        if (standing) return false;
        raise_failure(error::illegal_function_call, Cause::origin_too_few_parts);
      }
      rest.remove_prefix(space + 1);
    }
    if (part < 2) space = rest.find(' ');
    texts[part] = part < 2 ? rest.substr(0, space) : rest;
    if constexpr (standing) {
      const std::optional<std::int16_t> plain = plain_coordinate(texts[part]);
      if (!plain) return false;
      xyz[part] = *plain;
    } else {
      xyz[part] = coordinate(texts[part], all_plain);
    }
  }
  const auto [x, y, z] = xyz;
  const auto [x_text, y_text, z_text] = texts;

  const ItemClass* item = class_of_kind(state.item_kind);
  if (item == nullptr) {
    note_origin_not_moved(state);
    note_origin(state, value, Coordinates{x, y, z});
    return true;
  }
  if constexpr (standing) {
    return false;  // to be rewritten
  } else {
    // Refused rather than moved somewhere: a space too many turns the item's
    // place into another, and the map is the mapper's only copy.
    if (!all_plain && !three_numbers(x_text, y_text, z_text)) {
      raise_failure(error::illegal_function_call, Cause::origin_not_three_numbers);
    }

    // The way back moves by the same amount the other way.
    const int offset = state.direction == Direction::undo ? -item->offset : item->offset;
    const std::int16_t moved_x = moved(x, offset);
    const std::int16_t moved_y = moved(y, offset);
    if (!all_plain) {
      warn_of_lenient_reading(state, item->kind, x_text, x);
      warn_of_lenient_reading(state, item->kind, y_text, y);
      warn_of_lenient_reading(state, item->kind, z_text, z);
    }
    if (state.items != nullptr) {
      // The origin moved is the one the list shows, whatever came before it.
      state.entity.origin_line = 0;
      note_origin(state, value, Coordinates{x, y, z});
      state.entity.new_origin = Coordinates{moved_x, moved_y, z};
    }
    write_origin(*line, moved_x, moved_y, z);
    state.entity.moved = true;
    ++state.moved_count;
    return true;
  }
}

}  // namespace

void handle_key_line(Line& line, ScanState& state) {
  handle<Where::taken>(line, state, &line);
}

bool handle_key_line_where_it_stands(std::string_view line, ScanState& state) {
  return handle<Where::standing>(line, state, nullptr);
}

}  // namespace nudgit
