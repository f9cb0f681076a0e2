// One text line of a file, without its line end.
#pragma once

#include <cstddef>
#include <string>

namespace nudgit {

using Line = std::string;

// The general limit of a text: a line read must stay below it.
inline constexpr std::size_t max_text_length = 32767;

// How a line ends when it is written: CR LF, or LF alone in a map whose
// lines end that way.
enum class LineEnd { cr_lf, lf };

}  // namespace nudgit
