// The tool's console voice: lines made of text and number items, each line
// ended with CR LF, on a console 80 columns wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace nudgit {

// Writes items to the host's standard output as they are printed (one host
// write per item or line, never per byte). When standard output is redirected
// (asked once, at construction), a lone CR or a lone LF is written as CR LF
// and NUL bytes are dropped; a terminal gets the bytes unchanged.
class Console {
 public:
  explicit Console(host::Host& host);

  // A text item, written unchanged apart from the redirection rule above.
  void text(std::string_view item);
  // An integer item: its sign position (a space for zero and positive values,
  // "-" for negative ones), its decimal digits and one space.
  void number(std::int32_t value);
  // A single-precision item: its sign position, its 7-digit form
  // (single_text) and one space.
  void number(float value);
  // Ends the current line with CR LF.
  void end_line();
  // A whole line: text(text), then end_line().
  void line(std::string_view text);
  // Whole lines, as line() writes each, in writes of up to 64 KiB: a
  // report of many lines costs a few writes, not one a line.
  void lines(const std::vector<std::string>& texts);
  // Writes nothing from now on: standard output is a file that must not
  // take the console's lines (the map itself).
  void silence() { silent_ = true; }
  // The first refusal a write to standard output met, none if all went
  // out. Whoever prints a report that must reach its reader asks it.
  host::Refusal refusal() const { return refusal_; }

 private:
  // A number item that would pass column 80 starts a new line first, unless
  // the current line is still empty.
  void number_item(std::string_view item);
  void put(std::string_view bytes);

  host::Host& host_;
  bool terminal_;
  std::size_t column_ = 0;
  // The last byte printed was a CR, so an LF right after it completes a pair
  // that has already been written as CR LF.
  bool after_cr_ = false;
  bool silent_ = false;
  host::Refusal refusal_ = host::Refusal::none;
  void write(std::string_view bytes);
};

// The 7-digit form of a single-precision value, without its sign position:
// 3 gives "3", 0.5 gives ".5", 1e7 gives "1E+07", 12345678 gives
// "1.234568E+07". Infinity and NaN, which the tool never prints, give "inf"
// and "nan".
std::string single_text(float value);

}  // namespace nudgit
