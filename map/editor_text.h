// How editors and compilers read a map's text where the tool's own rules
// for its lines do not decide: blanks of either kind, key lines with blanks
// around their quotes, names in either letter case.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace nudgit {

// A space or a tab.
inline bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The text without the blanks at its ends.
std::string_view trim_blanks(std::string_view text);

// The key and the value of a key line as editors and compilers read one:
// blanks, the key in quotes, blanks, the value in quotes; nothing for a
// line of another form.
std::optional<std::pair<std::string_view, std::string_view>> key_and_value(std::string_view line);

// A key's value reads as a number other than zero, as the game reads one
// ("1", "2", "0.5"; not "0", "", "no").
bool reads_as_nonzero(std::string_view value);

// Comparisons with the letters A to Z taken for a to z, as
// equal_ignoring_case (runtime/names.h) compares.
bool starts_with_letters(std::string_view text, std::string_view start);
bool ends_with_letters(std::string_view text, std::string_view end);
bool contains_letters(std::string_view text, std::string_view part);

}  // namespace nudgit
