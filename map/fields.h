// Taking key lines apart. Neither extractor knows about quoting: the first
// space splits, and every double quote is dropped from what is returned.
#pragma once

#include <string>
#include <string_view>

namespace nudgit {

// The bytes before the first space, double quotes removed; the whole text
// less its quotes when it holds no space.
std::string first_word(std::string_view text);

// The bytes after the first space, double quotes removed. Raises 5 when the
// text holds no space.
std::string rest_after_space(std::string_view text);

// first_word and rest_after_space with the quotes left in, as views into the
// text: for a text without quotes the same bytes, uncopied.
// words_before_space never raises; words_after_space raises 5 as
// rest_after_space does.
std::string_view words_before_space(std::string_view text);
std::string_view words_after_space(std::string_view text);

}  // namespace nudgit
