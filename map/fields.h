// The value of a key line. It knows nothing of quoting: the first space
// splits, and every double quote is dropped from what is returned.
#pragma once

#include <string>
#include <string_view>

namespace nudgit {

// The bytes after the first space, double quotes removed. Raises 5 when the
// text holds no space.
std::string rest_after_space(std::string_view text);

// rest_after_space with the quotes left in, as a view into the text: for a
// text without quotes the same bytes, uncopied. Raises 5 as
// rest_after_space does.
std::string_view words_after_space(std::string_view text);

}  // namespace nudgit
