// Reading number text and writing 16-bit integers, as origin values need.
//
// Reading is lenient: every text yields a number. The first character that
// cannot continue a number ends it; a text without digits reads as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nudgit {

// The value of a number text: decimal (with point, E or D exponent, blanks
// ignored inside, 18 significant digits, 255 characters at most), or &H
// hexadecimal and &O / & octal, with an optional type suffix ! # % &.
// Raises 6 when the value lies beyond the double range (below it the value
// becomes a subnormal or 0), 13 when a % or & suffix does not suit the text.
double read_number(std::string_view text);

// What read_number reads of a text: the value, how many characters it
// takes (the blanks before the number, the number with the blanks in and
// right after it, a type suffix), and whether it met a digit. Raises as
// read_number.
struct NumberText {
  double value = 0;
  std::size_t length = 0;
  bool digits = false;
};
NumberText read_number_text(std::string_view text);

// The double rounded to the nearest whole number, ties to even. Raises 6
// when the result lies outside -32768 to 32767.
std::int16_t round_to_int16(double value);

// One coordinate of an origin value: round_to_int16(read_number(text)).
std::int16_t read_coordinate(std::string_view text);

// The value read_coordinate gives a text that is only 1 to 5 decimal digits,
// with a "-" before them or not, when it lies in -32768..32767; nothing for
// any other text. Most coordinates in maps are such texts.
std::optional<std::int16_t> plain_coordinate(std::string_view text);

// The form written into maps: the decimal digits, "-" before a negative
// value: "240", "-80".
std::string int16_plain_text(std::int16_t value);

}  // namespace nudgit
