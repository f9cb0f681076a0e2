// The verdict of the evidence in a mapper's words, for the check, the
// run's warnings and the page alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "map/evidence.h"

namespace nudgit {

// "the fix looks right", "the map looks like it does not need the fix",
// "no evidence either way".
std::string_view verdict_words(Verdict verdict);

// A map's words and where they stand: "line 3: // Game: Quake".
std::string line_and_words(const MapWords& words);

// The verdict's reason, one line with no line end, naming the lines that
// show it: "the fix moves 3 items into a wall (lines 120, 455, 980) and none
// out of one".
std::string reason_words(const Evidence& evidence);

// What the walls could not weigh, a line each with no line end, as the
// check reports it: "could not be weighed: 2 brushes with a face line whose
// numbers cannot be read (the first at line 40)"; none where all was weighed.
std::vector<std::string> unweighed_lines(const Evidence& evidence);

}  // namespace nudgit
