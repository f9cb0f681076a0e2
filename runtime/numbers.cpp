#include "runtime/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include "runtime/compat.h"
#include "runtime/errors.h"

namespace nudgit {

namespace {

// A number reads at most this many characters; the rest of the text is
// ignored, a type suffix beyond them included.
constexpr std::size_t window_length = 255;

// Digits past this many significant ones are dropped, not rounded.
constexpr int significant_digits = 18;

// Exponent digits saturate here instead of wrapping.
constexpr int exponent_limit = 32767;

constexpr double int16_low = -32768.0;
constexpr double int16_high = 32767.0;
constexpr double int32_low = -2147483648.0;
constexpr double int32_high = 2147483647.0;

// Skipped before a number. A carriage return is not among them, but it is
// still ignored once the decimal reading has begun.
bool is_leading_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Ignored anywhere inside a decimal number, so "1 2" reads as 12.
bool is_inner_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

// The characters a number may use; past the end it reads as NUL, which ends
// any number and is no suffix.
class Window {
 public:
  explicit Window(std::string_view text) : text_(text.substr(0, window_length)) {}
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  std::size_t taken() const { return pos_; }
  void take() { ++pos_; }
  void skip_inner_blanks() {
    while (pos_ < text_.size() && is_inner_blank(text_[pos_])) ++pos_;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Raises 13 unless a "%" or "&" suffix suits the number before it.
void check_suffix(char suffix, bool integer_text, double value) {
  if (suffix == '%') {
    if (!integer_text || value < int16_low || value > int16_high) {
      raise_failure(error::type_mismatch, Cause::bad_type_suffix);
    }
  } else if (suffix == '&') {
    if (!integer_text) raise_failure(error::type_mismatch, Cause::bad_type_suffix);
  }
  // "!" and "#" leave the value as it is; any other character is not a suffix.
}

// Digits as written with a decimal exponent: value = digits * 10^scale.
// Lets from_chars do the single, correct rounding to double and sorts out
// the out-of-range answers it gives, which carry no value.
double decimal_value(const char* digits, int count, int scale, bool negative) {
  const double zero = negative ? -0.0 : 0.0;
  // The value lies in [10^order, 10^(order+1)).
  const int order = count - 1 + scale;
  // 1e309 and up: beyond any double.
  if (order >= 309) raise_failure(error::overflow, Cause::coordinate_out_of_range);
  if (order <= -326) return zero;  // below 1e-325: under half the least subnormal

  char buffer[significant_digits + 16];
  char* end = buffer;
  for (int i = 0; i < count; ++i) *end++ = digits[i];
  *end++ = 'e';
  end = std::to_chars(end, buffer + sizeof buffer, scale).ptr;

  double value = 0.0;
  const std::from_chars_result result = compat::from_chars(buffer, end, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Reported both for rounding to infinity (error) and for rounding to
    // zero (silent); the two lie some 600 decades apart.
    if (order >= 0) raise_failure(error::overflow, Cause::coordinate_out_of_range);
    return zero;
  }
  return negative ? -value : value;
}

bool is_suffix(char c) {
  return c == '!' || c == '#' || c == '%' || c == '&';
}

// A decimal number from the start of text, blanks ignored inside it, and its
// type suffix.
NumberText read_decimal(std::string_view text) {
  Window in(text);

  in.skip_inner_blanks();
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') {
    negative = in.peek() == '-';
    in.take();
  }

  char digits[significant_digits];
  int kept = 0;
  int scale = 0;  // power of ten that the point's position gives the kept digits
  bool any_digit = false;
  bool point = false;
  for (;;) {
    in.skip_inner_blanks();
    const char c = in.peek();
    if (is_digit(c)) {
      any_digit = true;
      if (kept == 0 && c == '0') {
        // A leading zero only places the point.
        if (point) --scale;
      } else if (kept < significant_digits) {
        digits[kept++] = c;
        if (point) --scale;
      } else if (!point) {
        ++scale;  // dropped, but it still moves the point
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    in.take();
  }

  // The letter belongs to the number even with no digits after it, and even
  // with no mantissa before it: "-E5" reads as 0.
  bool exponent_letter = false;
  int exponent = 0;
  if (is_exponent_letter(in.peek())) {
    exponent_letter = true;
    in.take();
    in.skip_inner_blanks();
    bool exponent_negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
      exponent_negative = in.peek() == '-';
      in.take();
    }
    for (;;) {
      in.skip_inner_blanks();
      const char c = in.peek();
      if (!is_digit(c)) break;
      // Saturates like a signed 16-bit counter that ignores further growth;
      // exponent * 10 + 9 stays far within int.
      exponent = std::min(exponent_limit, exponent * 10 + (c - '0'));
      in.take();
    }
    if (exponent_negative) exponent = -exponent;
  }

  // Without a nonzero digit the value is 0, unsigned, whatever the exponent.
  const double value = kept == 0 ? 0.0 : decimal_value(digits, kept, scale + exponent, negative);

  const char suffix = in.peek();  // inner blanks after the number are already skipped
  const bool integer_text =
      any_digit && !point && !exponent_letter && value >= int32_low && value <= int32_high;
  check_suffix(suffix, integer_text, value);
  return {value, in.taken() + (is_suffix(suffix) ? 1 : 0), any_digit};
}

// The integer after "&": &H hexadecimal, &O octal, or "&" alone octal with
// the next character not taken. No blanks inside; one character after the
// digits may be a type suffix.
NumberText read_prefixed(std::string_view after_ampersand) {
  unsigned base = 8;
  std::size_t prefix = 1;  // the "&"
  if (!after_ampersand.empty()) {
    const char letter = after_ampersand.front();
    if (letter == 'H' || letter == 'h') {
      base = 16;
      after_ampersand.remove_prefix(1);
      ++prefix;
    } else if (letter == 'O' || letter == 'o') {
      after_ampersand.remove_prefix(1);
      ++prefix;
    }
  }
  Window in(after_ampersand);

  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') {
    negative = in.peek() == '-';
    in.take();
  }

  std::uint32_t magnitude = 0;
  bool any_digit = false;
  for (;;) {
    const char c = in.peek();
    unsigned digit = base;
    if (is_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    }
    if (digit >= base) break;
    // A digit that would carry the value past 32 bits ends the number; the
    // value read so far stands and the digit is left unread.
    if (magnitude > (UINT32_MAX - digit) / base) break;
    magnitude = magnitude * base + digit;
    any_digit = true;
    in.take();
  }

  const char suffix = in.peek();
  const std::int64_t signed_value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  // Up to 65535 a prefixed integer is a 16-bit pattern (&HFFFF is -1) unless
  // the "&" suffix asks for 32 bits; anything else is a 32-bit pattern.
  double value = 0.0;
  if (suffix != '&' && signed_value >= 0 && signed_value <= 65535) {
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(signed_value));
  } else {
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(signed_value));
  }

  // The digits with their sign must fit 32 signed bits to be an integer
  // text, as for a decimal, so &HFFFFFFFF& fails; "%" then tests the value
  // after the 16/32-bit reading, so &HFFFF% is -1 and &H10000% fails.
  const bool integer_text = any_digit && signed_value >= INT32_MIN && signed_value <= INT32_MAX;
  check_suffix(suffix, integer_text, value);
  return {value, prefix + in.taken() + (is_suffix(suffix) ? 1 : 0), any_digit};
}

}  // namespace

NumberText read_number_text(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_leading_blank(text[start])) ++start;
  text.remove_prefix(start);
  NumberText read =
      !text.empty() && text.front() == '&' ? read_prefixed(text.substr(1)) : read_decimal(text);
  read.length += start;
  return read;
}

double read_number(std::string_view text) {
  return read_number_text(text).value;
}

std::int16_t round_to_int16(double value) {
  // nearbyint rounds ties to even under the default rounding mode, which the
  // tool never changes. The range test comes after rounding: 32767.5 fails,
  // -32768.5 gives -32768. NaN fails both comparisons.
  const double rounded = std::nearbyint(value);
  if (!(rounded >= int16_low && rounded <= int16_high)) {
    raise_failure(error::overflow, Cause::coordinate_out_of_range);
  }
  return static_cast<std::int16_t>(rounded);
}

std::int16_t read_coordinate(std::string_view text) {
  return round_to_int16(read_number(text));
}

std::optional<std::int16_t> plain_coordinate(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int value = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + (digit - '0');
  }
  if (negative) value = -value;
  if (value < INT16_MIN || value > INT16_MAX) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

std::string int16_plain_text(std::int16_t value) {
  char buffer[8];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace nudgit
