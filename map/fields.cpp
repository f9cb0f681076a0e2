#include "map/fields.h"

#include "runtime/errors.h"

namespace nudgit {

namespace {

// Copies a part of a key line with its double quotes dropped. The result is
// sized once for the whole part, and each run between quotes is appended in
// one piece rather than byte by byte.
std::string without_quotes(std::string_view part) {
  std::string result;
  result.reserve(part.size());
  while (!part.empty()) {
    const std::size_t quote = part.find('"');
    result.append(part.substr(0, quote));
    if (quote == std::string_view::npos) break;
    part.remove_prefix(quote + 1);
  }
  return result;
}

}  // namespace

std::string rest_after_space(std::string_view text) {
  return without_quotes(words_after_space(text));
}

std::string_view words_after_space(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) raise_failure(error::illegal_function_call);
  return text.substr(space + 1);
}

}  // namespace nudgit
