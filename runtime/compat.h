// Bridges over what the C++ library that emscripten ships (libc++ 13) lacks
// of C++20. Every other build takes the standard library's own, by name.
#pragma once

#include <algorithm>
#include <charconv>
#include <compare>
#include <cstddef>
#include <memory>
#include <string>
#include <system_error>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#include <cmath>
#include <cstdio>
#include <cstdlib>
#define NUDGIT_LIBCPP_GAPS 1
#endif

namespace nudgit {

#ifdef NUDGIT_LIBCPP_GAPS
// Strings have no <=> there: a defaulted <=> over string members finds this.
inline std::strong_ordering operator<=>(const std::string& a, const std::string& b) {
  return a.compare(b) <=> 0;
}
#endif

namespace compat {

#ifdef NUDGIT_LIBCPP_GAPS

template <typename T>
std::unique_ptr<T> make_unique_for_overwrite(std::size_t count) {
  return std::unique_ptr<T>(new std::remove_extent_t<T>[count]);
}

// Only the scientific form is asked for; printf rounds it exactly too.
inline std::to_chars_result to_chars(char* first, char* last, double value,
                                     std::chars_format /*scientific*/, int precision) {
  char text[400];
  const int length = std::snprintf(text, sizeof text, "%.*e", precision, value);
  if (length < 0 || length > last - first) return {last, std::errc::value_too_large};
  std::copy(text, text + length, first);
  return {first + length, std::errc()};
}

// Out of range as the standard's: a result that rounds to infinity, or to
// zero from digits that are not all zero. The text ends where the digits
// and exponent end, as the callers make it.
inline std::from_chars_result from_chars(const char* first, const char* last, double& value) {
  const std::string text(first, last);
  char* end = nullptr;
  const double result = std::strtod(text.c_str(), &end);
  const std::size_t used = static_cast<std::size_t>(end - text.c_str());
  if (used == 0) return {first, std::errc::invalid_argument};
  const bool nonzero_digits = text.find_first_of("123456789") < text.find_first_of("eE");
  if (std::isinf(result) || (result == 0 && nonzero_digits)) {
    return {first + used, std::errc::result_out_of_range};
  }
  value = result;
  return {first + used, std::errc()};
}

#else

using std::from_chars;
using std::make_unique_for_overwrite;
using std::to_chars;

#endif

}  // namespace compat
}  // namespace nudgit
