#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/lines.h"

namespace nudgit {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr LineEnd lf = LineEnd::lf;
constexpr LineEnd cr_lf = LineEnd::cr_lf;
constexpr LineRules cr_lf_map{cr_lf};
constexpr LineRules lf_map{lf};

struct EndedLine {
  Line text;
  LineEnd end = cr_lf;
  friend bool operator==(const EndedLine&, const EndedLine&) = default;
  friend std::ostream& operator<<(std::ostream& out, const EndedLine& line) {
    return out << testing::PrintToString(line.text) << (line.end == lf ? " LF" : " CR LF");
  }
};

// Reads every line of `input` by the rules, as a channel does: the bytes
// come in pieces of `piece` bytes, as blocks would, and a line is asked for
// only while input remains.
std::vector<EndedLine> read_all(std::string_view input, const LineRules& rules, std::size_t piece) {
  std::vector<EndedLine> lines;
  std::size_t at = 0;
  const auto remains = [&] { return at != input.size() && input[at] != ctrl_z; };
  while (remains() && lines.size() < 100) {
    LineReader reader(rules);
    EndedLine line;
    for (;;) {
      if (at == input.size()) {
        line.end = reader.finish(line.text);
        break;
      }
      const std::size_t piece_end = std::min(input.size(), (at / piece + 1) * piece);
      at += reader.take(input.substr(at, piece_end - at), line.text);
      if (reader.ended()) {
        line.end = reader.end();
        break;
      }
      if (reader.met_end_of_input()) {
        line.end = reader.finish(line.text);
        input = input.substr(0, at);  // nothing after it is input
        break;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// Every split into pieces gives the same lines: the rules hold across the
// end of a block.
void expect_lines(std::string_view input, const LineRules& rules,
                  const std::vector<EndedLine>& expected) {
  for (std::size_t piece = 1; piece <= std::max<std::size_t>(1, input.size()); ++piece) {
    SCOPED_TRACE("in pieces of " + std::to_string(piece));
    EXPECT_EQ(read_all(input, rules, piece), expected);
    if (testing::Test::HasFailure()) return;
  }
}

struct RuleRow {
  std::string_view input;
  std::vector<Line> lines;
  const char* note;
};

// A CR LF map, as the old system's editors wrote them.
const RuleRow cr_lf_rows[] = {
    {"A\r\nB\r\n", {"A", "B"}, "CR LF"},
    {"A\rB\r", {"A", "B"}, "CR alone ends a line too"},
    {"A\r\r\nB", {"A", "", "B"}, "CR CR LF: the line, then an empty one"},
    {"A\nB\n", {"A\nB\n"}, "LF alone belongs to the line"},
    {"A\n\rB\r\n", {"A\n\rB"}, "a CR right after an LF stays in the line"},
    {"A\0B\r\n"sv, {"AB"}, "NUL is dropped"},
    {"A\r\n\032B\r\n", {"A"}, "Ctrl-Z ends the input"},
    {"AB\032CD\r\n", {"AB"}, "Ctrl-Z in the middle of a line ends it and the input"},
    {"A", {"A"}, "a last line without line end"},
    {"A\r", {"A"}, "a last line ending in CR alone"},
    {"A\r\032", {"A"}, "CR then Ctrl-Z"},
    {"\r\n\r\n", {"", ""}, "two empty lines"},
    {"\n\r\r", {"\n\r"}, "LF CR CR: the second CR ends the line"},
    {"A\n\0\rB"sv, {"A\n", "B"}, "a NUL between LF and CR lets the CR end the line"},
    {"\n\r\nB\r\n", {"\n\r\nB"}, "the LF after an LF CR pair is part of the line"},
    {"\t\x80\xe9\xff\r\n", {"\t\x80\xe9\xff"}, "tabs and bytes above 127 unchanged"},
    {"\x01\x7f\r\n", {"\x01\x7f"}, "other control bytes are kept"},
};

TEST(LineReader, EndsLinesAsMapEditorsWroteThem) {
  for (const RuleRow& row : cr_lf_rows) {
    SCOPED_TRACE(row.note);
    std::vector<EndedLine> expected;
    for (const Line& line : row.lines) expected.push_back({line, cr_lf});
    expect_lines(row.input, cr_lf_map, expected);
  }
}

struct LfRow {
  std::string_view input;
  std::vector<EndedLine> lines;
  const char* note;
};

const LfRow lf_rows[] = {
    {"A\nB\n", {{"A", lf}, {"B", lf}}, "LF lines"},
    {"A\nB\r\nC\n", {{"A", lf}, {"B", cr_lf}, {"C", lf}}, "a CR LF line keeps its CR LF"},
    {"B\r\0\nC\n"sv, {{"B\r", lf}, {"C", lf}}, "CR NUL LF: the NUL parts them"},
    {"B\rC\n", {{"B\rC", lf}}, "a lone CR is a byte of the line"},
    {"A\r\r\n", {{"A\r", cr_lf}}, "CR CR LF: the first CR is a byte, the second ends"},
    {"B\r", {{"B\r", lf}}, "even last in the input"},
    {"B\r\032C\n", {{"B\r", lf}}, "and before a Ctrl-Z"},
    {"B", {{"B", lf}}, "a last line without ending gains LF"},
    {"A\0\nB\032C\n"sv, {{"A", lf}, {"B", lf}}, "NULs are dropped and Ctrl-Z ends the input"},
    {"\n\n", {{"", lf}, {"", lf}}, "empty lines"},
};

TEST(LineReader, ReadsLfMapsByTheirOwnEndings) {
  for (const LfRow& row : lf_rows) {
    SCOPED_TRACE(row.note);
    expect_lines(row.input, lf_map, row.lines);
  }
}

// --- Whole lines ahead in a buffer ---

TEST(FindSpecial, FindsTheFirstSpecialByteWhateverSurroundsIt) {
  // Eight bytes are looked at in one step, and a word's bytes lie in
  // memory in the order of the machine (IBM Z puts the high byte first).
  // Bytes from 155 up, and those right after one below 27, look special to
  // that step; a byte below 27 that is no special one (a tab, Escape is 27)
  // must not be taken for one, whether char is signed or not.
  const std::string fillers[] = {
      "\x80\x9b\xff\xe9",  // high bytes, 155 and 255 among them
      "\t\x19\x01\x1b",    // low bytes that are no special ones, and 27
      "\xff\x01\x9b\t",    // both, each after the other
  };
  for (const std::string& filler : fillers) {
    for (const char special : {'\0', '\n', '\r', ctrl_z}) {
      // At each place of a run long enough for two words a step and the
      // single words and bytes after them, from each alignment.
      for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t at = start; at < 48; ++at) {
          SCOPED_TRACE(testing::Message() << "filler " << (&filler - fillers) << ", byte "
                                          << int(special) << " at " << at << " from " << start);
          std::string bytes;
          for (std::size_t i = 0; i < 48; ++i) bytes += filler[i % filler.size()];
          bytes[at] = special;
          bytes += special;  // a second one after the first
          const char* const found = find_special(bytes.data() + start, bytes.data() + bytes.size());
          EXPECT_EQ(found - bytes.data(), static_cast<std::ptrdiff_t>(at));
        }
      }
    }
    const std::string plain(40, filler.front());
    EXPECT_EQ(find_special(plain.data(), plain.data() + plain.size()), plain.data() + plain.size());
  }
}

TEST(LineAhead, TellsWhetherALineCanBePassedWhole) {
  constexpr auto whole = LineAhead::whole;
  constexpr auto runs_on = LineAhead::runs_on;
  constexpr auto ruled = LineAhead::ruled;
  const std::string x32766(32766, 'x');
  const struct {
    std::string input;
    LineRules rules;
    LineAhead::Kind kind;
    std::size_t length;  // whole: bytes taken
    LineEnd end;         // whole: written with
    bool as_read;        // whole: the ending is written as read
    const char* note;
  } rows[] = {
      {"A\r\nB", cr_lf_map, whole, 3, cr_lf, true, "CR LF"},
      {"\r\n", cr_lf_map, whole, 2, cr_lf, true, "an empty line"},
      {"A\rB", cr_lf_map, whole, 2, cr_lf, false, "a lone CR gains an LF"},
      {"A\r", cr_lf_map, runs_on, 0, cr_lf, false, "a CR last: the next byte decides"},
      {"AB", cr_lf_map, runs_on, 0, cr_lf, false, "no ending yet"},
      {"", cr_lf_map, runs_on, 0, cr_lf, false, "no bytes"},
      {"A\nB\r\n", cr_lf_map, ruled, 0, cr_lf, false, "an LF inside the line"},
      {"A\0B\r\n"s, cr_lf_map, ruled, 0, cr_lf, false, "a NUL to drop"},
      {"A\032\r\n", cr_lf_map, ruled, 0, cr_lf, false, "a Ctrl-Z"},
      {"A\nB", lf_map, whole, 2, lf, true, "LF in an LF map"},
      {"A\r\nB", lf_map, whole, 3, cr_lf, true, "CR LF in an LF map"},
      {"A\rB\n", lf_map, ruled, 0, cr_lf, false, "a lone CR inside a line of an LF map"},
      {"A\r", lf_map, runs_on, 0, cr_lf, false, "a CR last in an LF map"},
      {x32766 + "\r\n", cr_lf_map, whole, 32768, cr_lf, true, "the longest line"},
      {x32766 + "x\r\n", cr_lf_map, ruled, 0, cr_lf, false, "one byte more: the reader refuses"},
      {x32766, cr_lf_map, runs_on, 0, cr_lf, false, "the longest, going on"},
      {x32766 + "x", cr_lf_map, ruled, 0, cr_lf, false, "one more, going on"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const LineAhead line =
        line_ahead(row.input.data(), row.input.data() + row.input.size(), row.rules);
    EXPECT_EQ(line.kind, row.kind);
    if (line.kind != whole || row.kind != whole) continue;
    EXPECT_EQ(line.length, row.length);
    EXPECT_EQ(line.end, row.end);
    // The ending read takes as many bytes as the one written (a lone CR
    // gains an LF).
    const std::size_t ending_read = line.length - line.text_length;
    EXPECT_EQ(ending_read == (line.end == LineEnd::lf ? 1u : 2u), row.as_read);
  }
}

TEST(LineAhead, AgreesWithTheReader) {
  // Wherever a line lies whole ahead, the reader takes the same bytes and
  // gives the same text and ending.
  const auto check = [](std::string_view input, const LineRules& rules) {
    for (std::size_t start = 0; start < input.size(); ++start) {
      SCOPED_TRACE("from byte " + std::to_string(start));
      const std::string_view rest = input.substr(start);
      const LineAhead ahead = line_ahead(rest.data(), rest.data() + rest.size(), rules);
      if (ahead.kind != LineAhead::whole) continue;
      LineReader reader(rules);
      Line text;
      EXPECT_EQ(reader.take(rest, text), ahead.length);
      EXPECT_TRUE(reader.ended());
      EXPECT_EQ(text, rest.substr(0, ahead.text_length));
      EXPECT_EQ(reader.end(), ahead.end);
    }
  };
  for (const RuleRow& row : cr_lf_rows) {
    SCOPED_TRACE(row.note);
    check(row.input, cr_lf_map);
  }
  for (const LfRow& row : lf_rows) {
    SCOPED_TRACE(row.note);
    check(row.input, lf_map);
  }
}

}  // namespace
}  // namespace nudgit
