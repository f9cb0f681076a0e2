/*
 * Narrows, splits and compares views of the caller's text without copying it, so the views handed
 * back last only as long as that text does.
 */
#include "map/editor_text.h"

#include <algorithm>

#include "runtime/names.h"

namespace nudgit {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::pair<std::string_view, std::string_view>> key_and_value(std::string_view line) {
  line = trim_blanks(line);
  if (line.size() < 2 || line.front() != '"') return std::nullopt;
  const std::size_t key_end = line.find('"', 1);
  if (key_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_blanks(line.substr(key_end + 1));
  // The value runs to the last quote on the line, so quotes inside it stay part of it: "a" "b"c"
  // gives b"c. The size check keeps a lone quote from serving as both ends.
  if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return std::nullopt;
  return std::pair{line.substr(1, key_end - 1), rest.substr(1, rest.size() - 2)};
}

bool reads_as_nonzero(std::string_view value) {
  value = trim_blanks(value);
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) value.remove_prefix(1);
  // The first digit from 1 to 9 settles it, and any character but 0 or a point ends the reading:
  // "-0.5" is nonzero, "0x1" is not.
  for (const char c : value) {
    if (c >= '1' && c <= '9') return true;
    if (c != '0' && c != '.') return false;
  }
  return false;
}

bool starts_with_letters(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && equal_ignoring_case(text.substr(0, start.size()), start);
}

bool ends_with_letters(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         equal_ignoring_case(text.substr(text.size() - end.size()), end);
}

bool contains_letters(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (equal_ignoring_case(text.substr(at, part.size()), part)) return true;
  }
  return false;
}

}  // namespace nudgit
