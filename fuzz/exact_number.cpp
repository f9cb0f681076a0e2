/*
 * Turns number text into a double, or into an error number, with one exact rounding. Text starting
 * with an ampersand goes to the octal and hexadecimal reader, which needs only integer arithmetic;
 * all other text goes to the decimal reader. That one boils the text down to at most 18
 * significant digits and a power of ten. The rounding step takes a floating-point guess and
 * corrects it by comparing big integers, so the guess affects the work done but not the result.
 * Type suffixes are judged after the value is known.
 */
#include "fuzz/exact_number.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace nudgit::fuzz {

namespace {

// A whole number of any size: 32-bit limbs, least significant first.
class Big {
 public:
  // Zero has no limbs at all. No value keeps a zero limb at the top once a method returns, and
  // compare depends on that.
  explicit Big(std::uint64_t value = 0) {
    while (value != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(value));
      value >>= 32;
    }
  }
  Big& multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      // Cannot overflow: (2^32 - 1)^2 + (2^32 - 1) is still below 2^64.
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    trim();
    return *this;
  }
  Big& multiply(const Big& other) {
    std::vector<std::uint32_t> result(limbs_.size() + other.limbs_.size(), 0);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < other.limbs_.size(); ++j) {
        // The largest possible sum here, (2^32 - 1)^2 + 2(2^32 - 1), is exactly 2^64 - 1, so one
        // 64-bit word is enough.
        const std::uint64_t t = std::uint64_t{limbs_[i]} * other.limbs_[j] + result[i + j] + carry;
        result[i + j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
      }
      // No earlier row has reached this limb, so the carry is stored rather than added.
      result[i + other.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    limbs_ = std::move(result);
    trim();
    return *this;
  }
  // Takes bits >= 0. Whole limbs go in as zeros at the low end; the rest is shifted across limbs
  // first. The test for part == 0 is needed because shifting a 32-bit limb right by 32 is
  // undefined.
  Big& shift_left(int bits) {
    const std::size_t whole = static_cast<std::size_t>(bits / 32);
    const int part = bits % 32;
    if (part != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        const std::uint32_t next = limb >> (32 - part);
        limb = (limb << part) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), whole, 0);
    trim();
    return *this;
  }
  Big& add(const Big& other) {
    // The extra limb receives the final carry; trim removes it when it stays zero.
    limbs_.resize(std::max(limbs_.size(), other.limbs_.size()) + 1, 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t t =
          std::uint64_t{limbs_[i]} + (i < other.limbs_.size() ? other.limbs_[i] : 0) + carry;
      limbs_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    trim();
    return *this;
  }
  // Only for other <= *this.
  Big& subtract(const Big& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      // Signed 64-bit arithmetic lets a limb go below zero, after which 2^32 is borrowed from the
      // next one. A borrow left after the top limb would be lost, hence the precondition.
      std::int64_t t = std::int64_t{limbs_[i]} -
                       (i < other.limbs_.size() ? std::int64_t{other.limbs_[i]} : 0) - borrow;
      borrow = t < 0 ? 1 : 0;
      if (t < 0) t += std::int64_t{1} << 32;
      limbs_[i] = static_cast<std::uint32_t>(t);
    }
    trim();
    return *this;
  }
  friend int compare(const Big& a, const Big& b) {
    // More limbs means a larger number only because both sides are trimmed. With equal lengths,
    // the highest differing limb decides.
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

Big power_of_ten(int exponent) {
  Big result(1);
  for (int i = 0; i < exponent; ++i) result.multiply(10);
  return result;
}

// A positive double, or 2^1024 just past the largest, as mantissa * 2^exponent.
struct Binary {
  std::uint64_t mantissa;
  int exponent;
};

constexpr Binary beyond_largest{1, 1024};

Binary binary_of(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int field = static_cast<int>(bits >> 52) & 0x7ff;
  // Subnormals and zero have no implicit leading bit and share the exponent -1074. Otherwise bit
  // 52 is put back and the bias is 1023 + 52: 1.0 has field 1023, giving 2^52 * 2^-52.
  if (field == 0) return {fraction, -1074};
  return {fraction | (std::uint64_t{1} << 52), field - 1075};
}

bool is_even(double value) {
  // The lowest mantissa bit decides which neighbour wins a tie.
  return (std::bit_cast<std::uint64_t>(value) & 1) == 0;
}

// The exact value digits * 10^scale, positive, against the halfway points
// between two neighbouring doubles.
class Exact {
 public:
  Exact(std::uint64_t digits, int scale)
      : digits_(digits), scale_(scale), power_(power_of_ten(std::abs(scale))) {}

  // Sign of 2x - (a + b), with a and b given in binary.
  int against_sum(Binary a, Binary b) const {
    const auto [left, right] = sides(a, b);
    return compare(left, right);
  }

  // True when x lies within x / 2^60 of (a + b) / 2.
  bool near_halfway(Binary a, Binary b) const {
    // Both sides carry the same positive scaling factor, which leaves a relative distance
    // unchanged, so the test works on them directly.
    auto [twice_x, sum] = sides(a, b);
    // |2x - sum| <= 2x / 2^60  <=>  2x (2^60 - 1) <= sum 2^60 <= 2x (2^60 + 1)
    Big low = twice_x;
    low.shift_left(60).subtract(twice_x);
    Big high = twice_x;
    high.shift_left(60).add(twice_x);
    sum.shift_left(60);
    return compare(low, sum) <= 0 && compare(sum, high) <= 0;
  }

 private:
  // Gives 2x and a + b multiplied by one common factor that makes both whole, so their order is
  // kept without any division. For x = 25 * 10^-1, a = 1 * 2^1 and b = 3 * 2^0, the sum is 5; the
  // negative scale multiplies it by 10, and 50 against 50 shows that 2.5 is halfway.
  std::pair<Big, Big> sides(Binary a, Binary b) const {
    const int low = std::min(a.exponent, b.exponent);
    Big sum(a.mantissa);
    sum.shift_left(a.exponent - low);
    Big other(b.mantissa);
    other.shift_left(b.exponent - low);
    sum.add(other);
    Big twice_x(digits_);
    twice_x.multiply(2);
    if (scale_ >= 0) {
      twice_x.multiply(power_);
    } else {
      sum.multiply(power_);
    }
    if (low >= 0) {
      sum.shift_left(low);
    } else {
      twice_x.shift_left(-low);
    }
    return {std::move(twice_x), std::move(sum)};
  }

  std::uint64_t digits_;
  int scale_;
  Big power_;
};

ExactReading value_of(double value) {
  ExactReading reading;
  reading.value = value;
  return reading;
}

ExactReading failure_of(int number) {
  ExactReading reading;
  reading.kind = ExactReading::Kind::failure;
  reading.number = number;
  return reading;
}

// digits * 10^scale (digits > 0) rounded once to double, ties to even; 6
// when it rounds past the largest double. `many_digits` marks a text of
// more than 15 significant digits, whose halfway cases are let go.
ExactReading rounded(std::uint64_t digits, int scale, bool negative, bool many_digits) {
  const int digit_count = static_cast<int>(std::to_string(digits).size());
  const int order = digit_count - 1 + scale;  // 10^order <= x < 10^(order+1)
  // Order 308 may still overflow, which the exact comparison below decides. With at most 18
  // digits, these two exits also keep scale between -346 and 308, so the power of ten stays small.
  if (order >= 309) return failure_of(6);
  const double zero = negative ? -0.0 : 0.0;
  if (order <= -330) return value_of(zero);  // below half the least subnormal

  const Exact x(digits, scale);
  // A first guess in extended precision, then exact steps to the nearest.
  long double guess = static_cast<long double>(digits) * std::pow(10.0L, scale);
  // Clamped so that the search starts from a finite double even when the guess overflows.
  double candidate =
      guess > static_cast<long double>(DBL_MAX) ? DBL_MAX : static_cast<double>(guess);
  // Moves one double at a time until x lies between the halfway points on either side. On a tie
  // only an odd candidate moves, so the loop cannot swing between two neighbours. 9007199254740993
  // lies halfway between ...992, which is even, and ...994, so it ends at ...992.
  for (;;) {
    if (candidate == DBL_MAX) {
      // The tie counts as overflow because DBL_MAX has an odd mantissa. 1.7976931348623158E308
      // still rounds down to DBL_MAX; 1.7976931348623159E308 fails.
      if (x.against_sum(binary_of(DBL_MAX), beyond_largest) >= 0) {
        ExactReading reading = failure_of(6);
        if (many_digits && x.near_halfway(binary_of(DBL_MAX), beyond_largest)) {
          reading.either = true;
          reading.other_value = negative ? -DBL_MAX : DBL_MAX;
        }
        return reading;
      }
    } else {
      const double up = std::nextafter(candidate, INFINITY);
      const int c = x.against_sum(binary_of(candidate), binary_of(up));
      if (c > 0 || (c == 0 && !is_even(candidate))) {
        candidate = up;
        continue;
      }
    }
    // Zero has no lower neighbour to try, as the sign is set aside until the end.
    if (candidate > 0) {
      const double down = std::nextafter(candidate, 0.0);
      const int c = x.against_sum(binary_of(down), binary_of(candidate));
      if (c < 0 || (c == 0 && !is_even(candidate))) {
        candidate = down;
        continue;
      }
    }
    break;
  }

  // A negative value that rounds to nothing becomes -0.0 here, as in the early exit above.
  ExactReading reading = value_of(negative ? -candidate : candidate);
  if (!many_digits) return reading;
  if (candidate == DBL_MAX && x.near_halfway(binary_of(DBL_MAX), beyond_largest)) {
    reading.either = true;
    // Only the kind is recorded; the fuzz target supplies the number 6 for this second outcome
    // itself.
    reading.other_kind = ExactReading::Kind::failure;
    return reading;
  }
  const double up = std::nextafter(candidate, INFINITY);
  // DBL_MAX is excluded because its upper neighbour is infinity, and its upper halfway point was
  // tested above. The lower side is tried only when the upper one is not near.
  if (candidate != DBL_MAX && x.near_halfway(binary_of(candidate), binary_of(up))) {
    reading.either = true;
    reading.other_value = negative ? -up : up;
  } else if (candidate > 0) {
    const double down = std::nextafter(candidate, 0.0);
    if (x.near_halfway(binary_of(down), binary_of(candidate))) {
      reading.either = true;
      reading.other_value = negative ? -down : down;
    }
  }
  return reading;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Counted from where a Text begins: after the leading blanks, or after the ampersand and base
// letter.
constexpr std::size_t window = 255;

// The characters that take part, and NUL for every place past them.
class Text {
 public:
  explicit Text(std::string_view text) : text_(text.substr(0, window)) {}
  // NUL is no blank, sign or digit, so the scanning loops stop at the end without a length check.
  // A NUL inside the text stops them too.
  char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

 private:
  std::string_view text_;
};

// Blanks may stand between digits, so "1 2" reads as 12. A second point ends the digits, and
// whatever follows the number is ignored unless it is a % or & suffix.
ExactReading decimal(std::string_view text) {
  const Text t(text);
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (t.at(i) == ' ' || t.at(i) == '\t' || t.at(i) == '\n' || t.at(i) == '\r') ++i;
  };

  skip_blanks();
  bool negative = false;
  if (t.at(i) == '+' || t.at(i) == '-') negative = t.at(i++) == '-';

  std::string all_digits;  // as written, without the point
  // Includes leading zeros, as all_digits does, so the difference between the two is the number of
  // digits after the point.
  std::size_t before_point = 0;
  bool point = false;
  for (;;) {
    skip_blanks();
    const char c = t.at(i);
    if (is_digit(c)) {
      all_digits += c;
      if (!point) ++before_point;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++i;
  }

  bool letter = false;
  int exponent = 0;
  const char e = t.at(i);
  if (e == 'E' || e == 'e' || e == 'D' || e == 'd') {
    // The letter alone rules out an integer text, even with no exponent digits: "1E" reads as 1,
    // but "1E%" fails.
    letter = true;
    ++i;
    skip_blanks();
    bool exponent_negative = false;
    if (t.at(i) == '+' || t.at(i) == '-') exponent_negative = t.at(i++) == '-';
    for (;;) {
      skip_blanks();
      if (!is_digit(t.at(i))) break;
      // The cap prevents int overflow. It changes no result, since the window is too short for the
      // digits to bring such an exponent back into the range of a double.
      exponent = std::min(32767, exponent * 10 + (t.at(i) - '0'));
      ++i;
    }
    if (exponent_negative) exponent = -exponent;
  }
  skip_blanks();
  const char suffix = t.at(i);

  const std::size_t first_nonzero = all_digits.find_first_not_of('0');
  const bool any_digit = !all_digits.empty();
  ExactReading reading;
  std::int64_t integer = 0;  // the digits' value, for an integer text
  bool integer_in_range = false;
  if (first_nonzero == std::string::npos) {
    // A zero as written is positive even after a minus sign, unlike a negative value that
    // underflows.
    reading = value_of(0.0);
    integer_in_range = true;
  } else {
    const std::string significant = all_digits.substr(first_nonzero);
    // 18 digits fit in 64 bits. Later ones are cut off, not rounded, and only raise the scale.
    const std::string kept = significant.substr(0, 18);
    const int dropped = static_cast<int>(significant.size() - kept.size());
    // For "0012.50E3", 4 digits before the point - 6 in all + 0 dropped + 3 gives 1, and 1250 *
    // 10^1 is 12500.
    const int scale =
        static_cast<int>(before_point) - static_cast<int>(all_digits.size()) + dropped + exponent;
    const std::uint64_t digits = std::stoull(kept);
    reading = rounded(digits, scale, negative, significant.size() > 15);
    // Overflow comes before the suffix checks, so "1E999%" gives 6 and not 13.
    if (reading.kind == ExactReading::Kind::failure) return reading;
    // Bounds digits before the signed conversion; the exact 32-bit range is tested after the sign
    // is applied. The scale can be ignored, because integer counts only without a point or
    // exponent letter.
    if (dropped == 0 && digits <= 4294967296ULL) {
      integer = negative ? -static_cast<std::int64_t>(digits) : static_cast<std::int64_t>(digits);
      integer_in_range = integer >= INT32_MIN && integer <= INT32_MAX;
    }
  }

  const bool integer_text = any_digit && !point && !letter && integer_in_range;
  // "32768%" and "1.0%" fail, while "32768&" passes. A suffix with no digits before it fails as
  // well.
  if (suffix == '%' && !(integer_text && integer >= -32768 && integer <= 32767)) {
    return failure_of(13);
  }
  if (suffix == '&' && !integer_text) return failure_of(13);
  return reading;
}

ExactReading prefixed(std::string_view after_ampersand) {
  // Octal needs no letter: "&17" and "&O17" are both 15. Blanks are not skipped here, so "&H 10"
  // stops at once and reads as 0.
  int base = 8;
  if (!after_ampersand.empty()) {
    const char letter = after_ampersand.front();
    if (letter == 'H' || letter == 'h') {
      base = 16;
      after_ampersand.remove_prefix(1);
    } else if (letter == 'O' || letter == 'o') {
      after_ampersand.remove_prefix(1);
    }
  }
  const Text t(after_ampersand);
  std::size_t i = 0;
  bool negative = false;
  if (t.at(i) == '+' || t.at(i) == '-') negative = t.at(i++) == '-';

  std::uint64_t magnitude = 0;
  bool any_digit = false;
  for (;; ++i) {
    const char c = t.at(i);
    // 99 is above either base, so a character that is no digit ends the number, as an 8 does in
    // octal.
    int digit = 99;
    if (is_digit(c)) digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit >= base) break;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Tested after each digit, which keeps the next multiplication well inside 64 bits.
    if (magnitude > 0xFFFFFFFFULL) {
      ExactReading reading;
      reading.kind = ExactReading::Kind::free;
      return reading;
    }
    any_digit = true;
  }
  const char suffix = t.at(i);

  const std::int64_t with_sign =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  std::int64_t value = 0;
  // Up to 65535 the digits are a 16-bit pattern unless & follows: "&HFFFF" is -1 and "&HFFFF&" is
  // 65535. Everything else, negative numbers included, is taken as the low 32 bits in two's
  // complement, so "&HFFFFFFFF" is -1.
  if (suffix != '&' && with_sign >= 0 && with_sign <= 65535) {
    value = with_sign >= 32768 ? with_sign - 65536 : with_sign;
  } else {
    const std::int64_t low32 = with_sign & 0xFFFFFFFFLL;
    value = low32 >= 0x80000000LL ? low32 - 0x100000000LL : low32;
  }

  // The number before wrapping must fit in 32 signed bits, so "&HFFFFFFFF&" fails although it
  // would wrap to -1. The % range is tested on the wrapped value, so "&HFFFF%" passes.
  const bool integer_text = any_digit && with_sign >= INT32_MIN && with_sign <= INT32_MAX;
  if (suffix == '%' && !(integer_text && value >= -32768 && value <= 32767)) {
    return failure_of(13);
  }
  if (suffix == '&' && !integer_text) return failure_of(13);
  return value_of(static_cast<double>(value));
}

}  // namespace

ExactReading exact_read_number(std::string_view text) {
  std::size_t start = 0;
  // A carriage return is not skipped here, though the decimal reader skips it. An ampersand after
  // one is therefore taken as a suffix without digits and fails with 13.
  while (start < text.size() &&
         (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) {
    ++start;
  }
  text.remove_prefix(start);
  if (!text.empty() && text.front() == '&') return prefixed(text.substr(1));
  return decimal(text);
}

}  // namespace nudgit::fuzz
