// A slow reading of number text that the fuzz target holds read_number to:
// written from the reading rules alone, with exact big-integer arithmetic
// for the single rounding to double.
#pragma once

#include <string_view>

namespace nudgit::fuzz {

struct ExactReading {
  enum class Kind {
    value,    // the text reads as `value`
    failure,  // reading raises `number`
    free,     // left to the implementer: a prefixed integer past 32 bits
  };
  Kind kind = Kind::value;
  double value = 0;
  int number = 0;
  // More than 15 significant digits, and the exact value lies so close to
  // the halfway point between two doubles that a product formed with a
  // 64-bit significand may round to the other one: this outcome is then
  // right as well.
  bool either = false;
  Kind other_kind = Kind::value;
  double other_value = 0;
};

ExactReading exact_read_number(std::string_view text);

}  // namespace nudgit::fuzz
