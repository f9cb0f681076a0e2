#include "app/console.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "runtime/compat.h"

namespace nudgit {

namespace {

constexpr std::size_t console_width = 80;

}  // namespace

Console::Console(host::Host& host) : host_(host), terminal_(host.output_is_terminal()) {}

void Console::text(std::string_view item) {
  put(item);
}

void Console::number(std::int32_t value) {
  // Room for a sign position, ten digits and the trailing space.
  std::array<char, 16> item{};
  char* first = item.data();
  if (value >= 0) *first++ = ' ';
  // to_chars writes the "-" itself, also for the lowest value.
  char* last = std::to_chars(first, item.data() + item.size() - 1, value).ptr;
  *last++ = ' ';
  number_item(std::string_view(item.data(), static_cast<std::size_t>(last - item.data())));
}

void Console::number(float value) {
  std::string item = value < 0 ? "-" : " ";
  item += single_text(value);
  item += ' ';
  number_item(item);
}

void Console::end_line() {
  put("\r\n");
}

void Console::line(std::string_view text) {
  std::string whole(text);
  whole += "\r\n";
  put(whole);
}

void Console::lines(const std::vector<std::string>& texts) {
  constexpr std::size_t block = 64 * 1024;
  std::string whole;
  for (const std::string& text : texts) {
    whole += text;
    whole += "\r\n";
    if (whole.size() >= block) {
      put(whole);
      whole.clear();
    }
  }
  if (!whole.empty()) put(whole);
}

void Console::number_item(std::string_view item) {
  if (column_ > 0 && column_ + item.size() > console_width) end_line();
  put(item);
}

void Console::write(std::string_view bytes) {
  const host::Refusal refused = host_.write_console(bytes);
  if (refusal_ == host::Refusal::none) refusal_ = refused;
}

void Console::put(std::string_view bytes) {
  // The column counts the bytes printed since the last CR or LF, whatever
  // the redirection rule then drops, so lines break alike on both outputs.
  std::size_t last_end = bytes.size();
  while (last_end > 0 && bytes[last_end - 1] != '\r' && bytes[last_end - 1] != '\n') --last_end;
  column_ = last_end == 0 ? column_ + bytes.size() : bytes.size() - last_end;
  if (terminal_) {
    if (!bytes.empty() && !silent_) write(bytes);
    return;
  }
  // Files and pipes get CR LF for every line end, whichever half the text
  // carried; a pair that straddles two items is still one pair. Runs of
  // other bytes go over whole.
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16 + 2);
  // Where each of the three bytes comes next, each found again only once
  // passed, so a byte that never comes is looked for once.
  const auto next = [&](char byte, std::size_t from) {
    const std::size_t found = bytes.find(byte, from);
    return found == std::string_view::npos ? bytes.size() : found;
  };
  std::size_t next_cr = next('\r', 0);
  std::size_t next_lf = next('\n', 0);
  std::size_t next_nul = next('\0', 0);
  for (std::size_t at = 0; at < bytes.size();) {
    if (next_cr < at) next_cr = next('\r', at);
    if (next_lf < at) next_lf = next('\n', at);
    if (next_nul < at) next_nul = next('\0', at);
    const std::size_t stop = std::min({next_cr, next_lf, next_nul});
    if (stop > at) {
      out.append(bytes.substr(at, stop - at));
      after_cr_ = false;
    }
    if (stop == bytes.size()) break;
    const char byte = bytes[stop];
    if (byte == '\r') {
      out += "\r\n";
      after_cr_ = true;
    } else {
      if (byte == '\n' && !after_cr_) out += "\r\n";
      after_cr_ = false;
    }
    at = stop + 1;
  }
  if (!out.empty() && !silent_) write(out);
}

std::string single_text(float value) {
  if (value == 0) return "0";
  const double magnitude = std::fabs(static_cast<double>(value));
  if (std::isnan(magnitude)) return "nan";
  if (std::isinf(magnitude)) return "inf";

  // Sixteen significant digits, rounded at the 16th: "d.ddddddddddddddde+XX".
  std::array<char, 32> expanded{};
  const char* end = compat::to_chars(expanded.data(), expanded.data() + expanded.size(), magnitude,
                                     std::chars_format::scientific, 15)
                        .ptr;
  std::array<char, 7> digits{};
  digits[0] = expanded[0];
  for (std::size_t i = 1; i < digits.size(); ++i) digits[i] = expanded[i + 1];
  const char eighth = expanded[8];
  const char exponent_sign = expanded[18];
  int exponent = 0;
  std::from_chars(expanded.data() + 19, end, exponent);
  if (exponent_sign == '-') exponent = -exponent;

  // Round half up on the 8th digit alone; the digits after it never count.
  if (eighth >= '5') {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
      digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i < 0) {
      digits[0] = '1';
      ++exponent;
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  int n = static_cast<int>(digits.size());
  while (n > 1 && digits[static_cast<std::size_t>(n - 1)] == '0') --n;
  const std::string_view d(digits.data(), static_cast<std::size_t>(n));
  // The value is d times 10 to the power e.
  const int e = exponent - (n - 1);

  std::string out;
  if (e >= -7 && e + n <= 7) {
    if (e >= 0) {
      out = d;
      out.append(static_cast<std::size_t>(e), '0');
    } else if (e + n > 0) {
      const auto whole = static_cast<std::size_t>(e + n);
      out = d.substr(0, whole);
      out += '.';
      out += d.substr(whole);
    } else {
      // No 0 before the point.
      out = '.';
      out.append(static_cast<std::size_t>(-(e + n)), '0');
      out += d;
    }
    return out;
  }
  out = d.substr(0, 1);
  if (n > 1) {
    out += '.';
    out += d.substr(1);
  }
  out += 'E';
  out += exponent < 0 ? '-' : '+';
  const int shown = exponent < 0 ? -exponent : exponent;
  if (shown < 10) out += '0';
  out += std::to_string(shown);
  return out;
}

}  // namespace nudgit
