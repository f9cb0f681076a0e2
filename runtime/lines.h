// The line rules over bytes, of both line models, and nothing else: no
// channel, no block, no system.
//
// A CR LF map (the model of the old system): a CR ends a line (an LF after
// it is consumed with it), except directly after an LF of the same line; an
// LF alone belongs to the line. An LF map, as editors on Linux and macOS
// save them: each LF ends a line, a CR right before it belongs to the
// ending, any other CR is a byte of the line. In both, NUL bytes are
// dropped, and on a disk file byte 26 ends the input.
//
// The line reader and the fast path that passes whole lines from a buffer
// both ask rule_at what a byte does, so that each rule is written once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace nudgit {

// One text line of a file, without its line end.
using Line = std::string;

// The general limit of a text: a line read must stay below it.
inline constexpr std::size_t max_text_length = 32767;

// How a line ends when it is written: CR LF, or LF alone in a map whose
// lines end that way. It also names the two line models.
enum class LineEnd { cr_lf, lf };

inline constexpr char ctrl_z = 26;

// The rules one input is read by. Whatever the model, a Ctrl-Z ends the
// input: editors of the old system ended text files with it.
struct LineRules {
  LineEnd model = LineEnd::cr_lf;
};

// NUL, LF, CR and Ctrl-Z: the bytes a line rule is about. Every other byte
// is a byte of the line.
inline bool is_special_byte(char byte) {
  return byte == '\0' || byte == '\n' || byte == '\r' || byte == ctrl_z;
}

// The first special byte from `begin` on, or `end`. Most bytes of a map are
// none of these, so eight are looked at in one step: a word with no byte
// below 27 holds none of them.
inline const char* find_special(const char* begin, const char* end) {
  using Word = std::uint64_t;
  constexpr Word ones = ~Word{0} / 255;
  constexpr Word highs = ones * 0x80;
  constexpr Word below = ones * 27;  // Ctrl-Z and one
  constexpr auto size = static_cast<std::ptrdiff_t>(sizeof(Word));
  // A high bit for each byte below 27, whatever borrows reach it, and for
  // some others (from 155 up, or right after one below 27), which the bytes
  // themselves then rule out: few in a map.
  const auto low_bytes = [](const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return (word - below) & highs;
  };
  // The first special byte of the word at `at` with these high bits; a tab,
  // another control byte and the others are passed over.
  const auto first_in = [](const char* at, Word low) -> const char* {
    if constexpr (std::endian::native == std::endian::little) {
      for (; low != 0; low &= low - 1) {
        const char* const byte = at + std::countr_zero(low) / 8;
        if (is_special_byte(*byte)) return byte;
      }
    } else {
      if (low == 0) return nullptr;
      for (std::ptrdiff_t i = 0; i < size; ++i) {
        if (is_special_byte(at[i])) return at + i;
      }
    }
    return nullptr;
  };
  // Two words a step.
  for (auto pairs = (end - begin) / (2 * size); pairs != 0; --pairs, begin += 2 * size) {
    const Word first = low_bytes(begin);
    const Word second = low_bytes(begin + size);
    if ((first | second) == 0) continue;
    // Nearly always the first byte below 27 is the one sought.
    if constexpr (std::endian::native == std::endian::little) {
      const char* const byte = first != 0 ? begin + std::countr_zero(first) / 8
                                          : begin + size + std::countr_zero(second) / 8;
      if (is_special_byte(*byte)) return byte;
    }
    if (const char* const found = first_in(begin, first)) return found;
    if (const char* const found = first_in(begin + size, second)) return found;
  }
  for (; end - begin >= size; begin += size) {
    if (const char* const found = first_in(begin, low_bytes(begin))) return found;
  }
  while (begin != end && !is_special_byte(*begin)) ++begin;
  return begin;
}

// What a special byte does to the line it is met in.
struct ByteRule {
  enum Kind {
    text,        // a byte of the line
    dropped,     // belongs to no line (NUL)
    ends_line,   // it and `ending_size - 1` bytes after it end the line
    ends_input,  // it and all after it are no input (Ctrl-Z); not taken
    undecided,   // a CR last in the bytes: the byte after it decides
  };
  Kind kind = text;
  LineEnd end = LineEnd::cr_lf;  // ends_line: the ending to write the line with
  std::size_t ending_size = 0;   // ends_line: 1, or 2 for CR LF
};

// The rule of the special byte that `rest` begins with. `after_line_feed`:
// an LF of this line came right before it, with no NUL between.
// `more_may_follow`: bytes may come after `rest` (else the input ends
// there), so that a CR last in it is undecided.
inline ByteRule rule_at(std::string_view rest, const LineRules& rules, bool after_line_feed,
                        bool more_may_follow) {
  const bool lf_map = rules.model == LineEnd::lf;
  switch (rest.front()) {
    case '\0':
      return {ByteRule::dropped};
    case ctrl_z:
      return {ByteRule::ends_input};
    case '\n':
      if (lf_map) return {ByteRule::ends_line, LineEnd::lf, 1};
      return {ByteRule::text};
    case '\r':
      if (!lf_map && after_line_feed) return {ByteRule::text};
      if (rest.size() >= 2 && rest[1] == '\n') return {ByteRule::ends_line, LineEnd::cr_lf, 2};
      if (rest.size() < 2 && more_may_follow) return {ByteRule::undecided};
      // In an LF map only an LF right after it, with no NUL between, makes
      // a CR an ending.
      if (lf_map) return {ByteRule::text};
      return {ByteRule::ends_line, LineEnd::cr_lf, 1};
    default:
      return {ByteRule::text};
  }
}

// The line that `begin` starts, as far as the bytes up to `end` tell it.
struct LineAhead {
  enum Kind {
    whole,    // text and ending lie in the bytes, and no other rule is met
    runs_on,  // the line goes on after `end` (plain bytes, or a CR last)
    ruled,    // a byte inside it needs the line reader, or it is too long
  };
  Kind kind = ruled;
  std::size_t text_length = 0;   // plain bytes before the first special one
  std::size_t length = 0;        // whole: the bytes it takes, ending included
  LineEnd end = LineEnd::cr_lf;  // whole: the ending to write it with
};

// As line_ahead below, with `stop` the first special byte from `begin` on,
// or `end`, found already.
inline LineAhead line_ahead(const char* begin, const char* stop, const char* end,
                            const LineRules& rules) {
  LineAhead line;
  line.text_length = static_cast<std::size_t>(stop - begin);
  // Too long, it is the line reader's to refuse.
  if (line.text_length >= max_text_length) return line;
  if (stop == end) {
    line.kind = LineAhead::runs_on;
    return line;
  }
  const ByteRule rule =
      rule_at(std::string_view(stop, static_cast<std::size_t>(end - stop)), rules, false, true);
  if (rule.kind == ByteRule::undecided) {
    line.kind = LineAhead::runs_on;
  } else if (rule.kind == ByteRule::ends_line) {
    line.kind = LineAhead::whole;
    line.length = line.text_length + rule.ending_size;
    line.end = rule.end;
  }
  return line;
}

inline LineAhead line_ahead(const char* begin, const char* end, const LineRules& rules) {
  return line_ahead(begin, find_special(begin, end), end, rules);
}

// The lines from `begin` on that lie whole before `end`, are written as
// they were read, and that `passes` accepts, one after the other.
struct PassedLines {
  const char* end = nullptr;  // where they end: the line after them begins
  LineAhead next;             // that line
  bool refused = false;       // passes said no to it
};

// The loop asks rule_at itself, and line_ahead only for the line it stops
// at: most lines of a map pass here, and a LineAhead for each costs.
template <typename Passes>
PassedLines pass_whole_lines(const char* begin, const char* end, const LineRules& rules,
                             Passes& passes) {
  for (;;) {
    const char* const stop = find_special(begin, end);
    const auto stopped = [&](bool refused) {
      return PassedLines{begin, line_ahead(begin, stop, end, rules), refused};
    };
    const auto text_length = static_cast<std::size_t>(stop - begin);
    if (stop == end || text_length >= max_text_length) return stopped(false);
    const ByteRule rule =
        rule_at(std::string_view(stop, static_cast<std::size_t>(end - stop)), rules, false, true);
    if (rule.kind != ByteRule::ends_line ||
        rule.ending_size != (rule.end == LineEnd::lf ? 1u : 2u)) {
      return stopped(false);
    }
    if (!passes(std::string_view(begin, text_length))) return stopped(true);
    begin = stop + rule.ending_size;
  }
}

// Reads one line by the rules, from bytes handed to it piece by piece as
// they come (a block at a time, or in smaller pieces); it keeps
// across the pieces what the rules need.
class LineReader {
 public:
  explicit LineReader(const LineRules& rules) : rules_(rules) {}

  // Appends to `line` the bytes of the line at the front of `bytes`, up to
  // and with its ending, and gives how many bytes it took: all of them when
  // the line goes on in the next piece. Stops, taking it not, at a byte
  // that ends the input. Raises 5 when the line reaches 32,767 bytes.
  std::size_t take(std::string_view bytes, Line& line);

  // The line has ended, and with which ending to write it.
  bool ended() const { return ended_; }
  LineEnd end() const { return end_; }
  // take stopped at a byte that ends the input.
  bool met_end_of_input() const { return met_end_of_input_; }

  // Ends the line where the input ends, and gives its ending: a last line
  // of an LF map without an ending gains LF.
  LineEnd finish(Line& line);

 private:
  LineRules rules_;
  bool after_line_feed_ = false;
  bool carriage_return_pending_ = false;  // a CR was last in the last piece
  bool ended_ = false;
  bool met_end_of_input_ = false;
  LineEnd end_ = LineEnd::cr_lf;
};

// The look-ahead at the first line ending of an input, before any line is
// read: it takes the blocks as they are read into one buffer, each behind
// the bytes kept so far. NULs are dropped (they end nothing and belong to no
// line, so the first line always fits), except that one is kept while
// nothing else is: a map of NULs alone still holds one empty line. At the
// first CR, LF or Ctrl-Z the rest of the block stays as it was read.
class FirstEndingSearch {
 public:
  // Takes the `count` bytes just read to `buffer + kept()`; true when the
  // first ending is among them.
  bool take(char* buffer, std::size_t count);
  // Bytes held at the front of the buffer.
  std::size_t kept() const { return kept_; }
  // The search goes on only while the first line could still be one of an
  // LF map.
  bool goes_on() const { return kept_ - nul_kept_ < max_text_length; }
  // The model the first ending says: an LF map when it is a lone LF after
  // fewer than 32,767 other bytes; a CR LF map otherwise, or before one.
  LineEnd model() const { return model_; }

 private:
  std::size_t kept_ = 0;
  std::size_t nul_kept_ = 0;
  LineEnd model_ = LineEnd::cr_lf;
};

}  // namespace nudgit
