/*
 * Drives a table of numbered file channels, `w.files`, and checks what it returns, what it leaves
 * on disk and how often it calls the host. A Workspace supplies a scratch folder, the table and a
 * host that can be told to refuse an operation; tests that inject a refusal per row make a new one
 * each time. Reading goes from open_map through an optional detect_line_ends to at_end and
 * read_line. Writing goes from open_work through write_line, which holds bytes back in blocks of
 * 512, to close_all, so finished output is read back after the close. failure_of turns a raised
 * error into its number, or 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"
#include "tests/support/failure.h"
#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/workspace.h"

namespace nudgit {
namespace {

using namespace std::string_literals;
using host::Refusal;
using test::failure_of;
using test::Operation;
using test::read_one;
using test::Workspace;

// past_end starts at 0, which is also what failure_of gives when nothing was raised, so a reader
// that carries on beyond its end fails the comparison with input_past_end.
struct ReadResult {
  std::vector<Line> lines;
  ErrorNumber past_end = 0;  // what read_line raised once at_end said true
};

// Reads a file the way the scanner does: at_end, then read_line.
ReadResult read_lines(std::string_view bytes) {
  Workspace w;
  w.put("in.map", bytes);
  w.open_map("in.map", 1);
  ReadResult result;
  // The cap of 100 lines ends the loop even if at_end never turns true; the surplus lines then
  // fail the comparison instead of hanging the test.
  while (!w.files.at_end(1) && result.lines.size() < 100) {
    result.lines.push_back(read_one(w.files, 1));
  }
  result.past_end = failure_of([&] { read_one(w.files, 1); });
  return result;
}

// --- The line reader ---

TEST(ReadLine, EmptyInputIsAtItsEndAtOnce) {
  // \032 is octal for byte 26, Ctrl-Z. An octal escape takes at most three digits, so in "\032A"
  // the A is a byte of its own; a hexadecimal escape would have taken it in as a digit.
  const struct {
    std::string_view input;
    const char* note;
  } rows[] = {
      {"", "no bytes"},
      {"\032", "Ctrl-Z alone"},
      {"\032A\r\nB\r\n", "Ctrl-Z first: nothing after it is read"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("in.map", row.input);
    w.open_map("in.map", 1);
    EXPECT_TRUE(w.files.at_end(1));
    EXPECT_TRUE(w.files.at_end(1));  // the end lasts
    EXPECT_EQ(failure_of([&] { read_one(w.files, 1); }), error::input_past_end);
    EXPECT_TRUE(w.files.at_end(1));

    // read_line without asking at_end first finds the end the same way.
    w.open_map("in.map", 2);
    // Channel 1 is still open on the same file, but channel 2 starts at the first byte with
    // nothing asked of it yet, so read_line has to find the end by itself.
    EXPECT_EQ(failure_of([&] { read_one(w.files, 2); }), error::input_past_end);
  }
}

TEST(ReadLine, JoinsLinesAcrossBlocks) {
  const std::string x511(511, 'x');
  const std::string x510(510, 'x');
  // Blocks are 512 bytes, so 511 x's and a CR fill the first one exactly and what follows opens
  // the second. No row calls detect_line_ends, so the CR LF rules hold: a CR ends a line with or
  // without an LF after it. The exception is a CR directly after an LF, which stays in the text:
  // 510 x's, LF and CR fill a block, and the line comes back as 512 bytes once the CR LF in the
  // next block ends it.
  const struct {
    std::string input;
    std::vector<Line> lines;
    const char* note;
  } rows[] = {
      {x511 + "\r" + "\nB\r\n", {x511, "B"}, "CR last in a block, its LF first in the next"},
      {x511 + "\r" + "B\r\n", {x511, "B"}, "CR last in a block, the next line first in the next"},
      {x511 + "\r" + "\r\n", {x511, ""}, "CR last in a block, CR LF in the next"},
      {x510 + "\n" + "\r" + "\r\n", {x510 + "\n\r"}, "LF and CR on both sides of the edge"},
      {x510 + "\r\n" + "\032" + "B\r\n", {x510}, "Ctrl-Z first in the second block"},
      {std::string(512, 'y') + "\r\n", {std::string(512, 'y')}, "a line that fills a block"},
      {std::string(1000, 'z') + "\r\nB",
       {std::string(1000, 'z'), "B"},
       "a line of 1,000 bytes is read whole"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ReadResult result = read_lines(row.input);
    EXPECT_EQ(result.lines, row.lines);
    EXPECT_EQ(result.past_end, error::input_past_end);
  }
}

TEST(ReadLine, AsksTheSystemOncePerBlock) {
  Workspace w;
  w.put("in.map", std::string(2000, 'x'));
  w.open_map("in.map", 1);
  // The text has no line end, so this one call must keep reading until the host has no more bytes
  // to give; the fifth read belongs to it and not to a later at_end.
  EXPECT_EQ(read_one(w.files, 1).size(), 2000u);
  // Four blocks (512, 512, 512, 464) and the read that finds the end.
  EXPECT_EQ(w.host.calls(Operation::read), 5);
}

TEST(ReadLine, RefusesLinesOf32767BytesOrMore) {
  // The limit applies to the bytes kept in the line: 32,766 pass and 32,767 raise. In the fourth
  // row 32,765 x's plus an LF and the CR after it make 32,767, so the line is refused before its
  // CR LF is reached. The s suffix keeps the NULs of the third row, where a plain literal would
  // end at the first of them.
  const struct {
    std::string input;
    ErrorNumber error;
    const char* note;
  } rows[] = {
      {std::string(32766, 'x') + "\r\n", 0, "the longest line"},
      {std::string(32766, 'x'), 0, "the longest line, without line end"},
      {std::string(32766, 'x') + "\0\0\r\n"s, 0, "NULs do not count"},
      {std::string(32765, 'x') + "\n\r\r\n", error::illegal_function_call,
       "an LF and the CR after it count"},
      {std::string(32767, 'x') + "\r\n", error::illegal_function_call, "one byte more"},
      {std::string(32767, 'x'), error::illegal_function_call, "one more, without line end"},
      {std::string(40000, 'x') + "\r\n", error::illegal_function_call, "far more"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("in.map", row.input);
    w.open_map("in.map", 1);
    Line line;
    EXPECT_EQ(failure_of([&] { w.files.read_line(1, line); }), row.error);
    // The text is compared just for the rows that succeed; what the caller's line holds after a
    // refusal is not laid down here.
    if (row.error == 0) {
      EXPECT_EQ(line, std::string(32766, 'x'));
    }
  }
}

// --- LF maps ---

struct EndedLine {
  Line text;
  LineEnd end = LineEnd::lf;
  friend bool operator==(const EndedLine&, const EndedLine&) = default;
  // Used by gtest when a comparison fails. PrintToString shows control bytes as escapes, so a CR
  // that stayed in the text can be told from one that belonged to the ending.
  friend std::ostream& operator<<(std::ostream& out, const EndedLine& line) {
    return out << testing::PrintToString(line.text) << (line.end == LineEnd::lf ? " LF" : " CR LF");
  }
};

// The defaults make an empty result well defined: with no line read, lines and written stay empty
// and failure alone tells why the reading stopped.
struct DetectedRead {
  LineEnd mode = LineEnd::cr_lf;  // what detect_line_ends gave
  std::vector<EndedLine> lines;
  ErrorNumber failure = 0;  // what the last read_line raised, 62 past the end
  std::string written;      // the lines written back with their endings
};

// Reads a file as a run does: the line ends looked at first, then at_end and
// read_line, each line written back with the ending it came with.
DetectedRead read_detected(std::string_view bytes) {
  Workspace w;
  w.put("in.map", bytes);
  w.open_map("in.map", 1);
  w.open_work("out.map", 2);
  DetectedRead result;
  // This must come before the first at_end or read_line. Once a block has been taken in for
  // reading, the line model is fixed and the call gives CR LF even for an LF map.
  result.mode = w.files.detect_line_ends(1);
  // No at_end is asked here: the loop runs until read_line raises, so the end of the map shows as
  // 62 and a line over the limit as 5. The line that raised is dropped and is not written back.
  while (result.failure == 0 && result.lines.size() < 100) {
    EndedLine line;
    result.failure = failure_of([&] { line.end = w.files.read_line(1, line.text); });
    if (result.failure != 0) break;
    result.lines.push_back(line);
    w.files.write_line(2, line.text, line.end);
  }
  // Short output is still in the buffer at this point and out.map may not have its name yet, so
  // the file can be read back only after the close.
  w.files.close_all();
  result.written = w.get("out.map");
  return result;
}

TEST(ReadLine, ReadsLfMapsByTheirOwnEndings) {
  constexpr LineEnd lf = LineEnd::lf;
  constexpr LineEnd cr_lf = LineEnd::cr_lf;
  const std::string x32766(32766, 'x');
  const std::string x32767(32767, 'x');
  // Each row gives the detected mode, the lines with their endings, the number that stopped the
  // reading and the bytes written back. Written differs from the input where NULs were dropped, a
  // Ctrl-Z cut the rest off or the last line gained an ending. For "A\nB\r\0\nC\n" the dropped NUL
  // brings CR and LF together, so a second reading of that output would take B as a CR LF line. In
  // the last row 2 + 509 + 1 bytes fill the first block, which parts the CR from its LF.
  const struct {
    std::string input;
    LineEnd mode;
    std::vector<EndedLine> lines;
    ErrorNumber failure;
    std::string written;
    const char* note;
  } rows[] = {
      {"A\nB\n", lf, {{"A", lf}, {"B", lf}}, 62, "A\nB\n", "LF lines"},
      {"A\nB\r\nC\n",
       lf,
       {{"A", lf}, {"B", cr_lf}, {"C", lf}},
       62,
       "A\nB\r\nC\n",
       "a CR LF line in an LF map keeps its CR LF"},
      {"A\nB\r\0\nC\n"s,
       lf,
       {{"A", lf}, {"B\r", lf}, {"C", lf}},
       62,
       "A\nB\r\nC\n",
       "CR NUL LF: the NUL parts them, so the CR is a byte of the line"},
      {"A\nB\rC\n",
       lf,
       {{"A", lf}, {"B\rC", lf}},
       62,
       "A\nB\rC\n",
       "a lone CR is a byte of the line"},
      {"A\nB\r", lf, {{"A", lf}, {"B\r", lf}}, 62, "A\nB\r\n", "even last in the file"},
      {"A\nB", lf, {{"A", lf}, {"B", lf}}, 62, "A\nB\n", "a last line without ending gains LF"},
      {"\0A\0\nB\0C\n\032D\n"s,
       lf,
       {{"A", lf}, {"BC", lf}},
       62,
       "A\nBC\n",
       "NULs are dropped and Ctrl-Z ends the input"},
      {"\n\nA\n", lf, {{"", lf}, {"", lf}, {"A", lf}}, 62, "\n\nA\n", "empty lines"},
      {std::string(40000, '\0') + "A\nB\n",
       lf,
       {{"A", lf}, {"B", lf}},
       62,
       "A\nB\n",
       "NULs before the first ending do not count, however many"},
      {x32766 + "\nB\n",
       lf,
       {{x32766, lf}, {"B", lf}},
       62,
       x32766 + "\nB\n",
       "the first LF after 32,766 bytes"},
      {x32766 + "\0\0\nB\n"s,
       lf,
       {{x32766, lf}, {"B", lf}},
       62,
       x32766 + "\nB\n",
       "NULs do not count toward the limit"},
      {"A\n" + x32766 + "\r\n",
       lf,
       {{"A", lf}, {x32766, cr_lf}},
       62,
       "A\n" + x32766 + "\r\n",
       "the CR of a CR LF ending is not part of the line"},
      {"A\n" + x32766 + "\rB\n", lf, {{"A", lf}}, 5, "A\n", "a lone CR counts toward the limit"},
      {x32767 + "\nB\n",
       cr_lf,
       {},
       5,
       "",
       "after 32,767 bytes it is no LF map; the line is too long"},
      {"A\r\nB\nC\n",
       cr_lf,
       {{"A", cr_lf}, {"B\nC\n", cr_lf}},
       62,
       "A\r\nB\nC\n\r\n",
       "the first ending decides: a CR LF map with later LF lines reads as before"},
      {"A\rB\n",
       cr_lf,
       {{"A", cr_lf}, {"B\n", cr_lf}},
       62,
       "A\r\nB\n\r\n",
       "a CR alone first decides too"},
      {"A\r\0\nB\n"s,
       cr_lf,
       {{"A", cr_lf}, {"\nB\n", cr_lf}},
       62,
       "A\r\n\nB\n\r\n",
       "CR NUL LF first: the CR decides"},
      {"A\032\nB\n", cr_lf, {{"A", cr_lf}}, 62, "A\r\n", "Ctrl-Z before any ending"},
      {"AB", cr_lf, {{"AB", cr_lf}}, 62, "AB\r\n", "no ending at all"},
      {"", cr_lf, {}, 62, "", "an empty file"},
      // As read before the look-ahead came: a NUL is a byte of input.
      {std::string(700, '\0'), cr_lf, {{"", cr_lf}}, 62, "\r\n", "NULs alone hold one empty line"},
      {"\0\0\032A\r\n"s, cr_lf, {{"", cr_lf}}, 62, "\r\n", "so do NULs before a Ctrl-Z"},
      {"\0" + x32766 + "\nB\n",
       lf,
       {{x32766, lf}, {"B", lf}},
       62,
       x32766 + "\nB\n",
       "a NUL kept in front still does not count toward the limit"},
      {std::string(600, 'x') + "\nB\n",
       lf,
       {{std::string(600, 'x'), lf}, {"B", lf}},
       62,
       std::string(600, 'x') + "\nB\n",
       "the first LF in the second block"},
      {"A\n" + std::string(509, 'x') + "\r" + "\nB\n",
       lf,
       {{"A", lf}, {std::string(509, 'x'), cr_lf}, {"B", lf}},
       62,
       "A\n" + std::string(509, 'x') + "\r\nB\n",
       "a CR last in a block, its LF first in the next"},
  };
  // The mode is compared before the lines because it explains them: under CR LF rules a later LF
  // is a byte of the text, so a wrong mode makes the line comparison fail as well.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const DetectedRead result = read_detected(row.input);
    EXPECT_EQ(result.mode, row.mode);
    EXPECT_EQ(result.lines, row.lines);
    EXPECT_EQ(result.failure, row.failure);
    EXPECT_EQ(result.written, row.written);
  }
}

// A second reading through the same handle gives the same lines with the
// same endings, in the run's blocks or in larger pieces.
TEST(ReadLine, ReadsTheSameLinesAgainAfterARewind) {
  const std::string long_line(1500, 'x');
  const struct {
    const char* note;
    std::string bytes;
  } rows[] = {
      {"CR LF lines across blocks", "{\r\n" + long_line + "\r\n( 1 )\r\n}"},
      {"an LF map", "{\n\"a\" \"b\"\r\n" + long_line + "\n}\n"},
      {"a lone CR, a NUL and a Ctrl-Z", "a\rb\0c\r\n\x1a after"},
      {"an empty map", ""},
  };
  for (const auto& row : rows) {
    // 0 stands for leaving the block size alone; 64 KiB is larger than the whole of these maps, so
    // the second round can take one in with a single read.
    for (const std::size_t pieces : {std::size_t{0}, std::size_t{64 * 1024}}) {
      SCOPED_TRACE(std::string(row.note) + ", pieces of " + std::to_string(pieces));
      Workspace w;
      w.put("in.map", row.bytes);
      w.open_map("in.map", 1);
      // Called once before and once after the rewind, with detect_line_ends run ahead of it both
      // times, since at_end in the loop condition would otherwise fix the line model first.
      const auto read_all = [&] {
        std::vector<EndedLine> lines;
        while (!w.files.at_end(1) && lines.size() < 100) {
          EndedLine line;
          line.end = w.files.read_line(1, line.text);
          lines.push_back(line);
        }
        return lines;
      };
      w.files.detect_line_ends(1);
      const std::vector<EndedLine> first = read_all();
      w.files.rewind(1);
      // Set between the rewind and the next read, so the first reading still ran in 512-byte
      // blocks and the two sizes are compared on the same handle.
      if (pieces != 0) w.files.read_in_pieces_of(1, pieces);
      // Counted after the rewind, so the difference below covers the second reading alone, its
      // look-ahead included.
      const int reads_before = w.host.calls(Operation::read);
      // The rewind forgets the line model, found again as at the first read.
      w.files.detect_line_ends(1);
      EXPECT_EQ(read_all(), first);
      // In pieces, the map and the end are met in one read each.
      if (pieces != 0) {
        // One read brings the map and one finds the end. The bound is an upper one because an
        // empty map can do with fewer.
        EXPECT_LE(w.host.calls(Operation::read) - reads_before, 2);
      }
    }
  }
}

TEST(ReadLine, LooksAheadWithTheBlocksItReadsAnyway) {
  // The first line ends in the third block.
  const std::string input = std::string(1500, 'x') + "\n" + std::string(600, 'y') + "\n";
  Workspace w;
  w.put("in.map", input);
  w.open_map("in.map", 1);
  EXPECT_EQ(w.files.detect_line_ends(1), LineEnd::lf);
  // The LF is byte 1,501, inside the third block (bytes 1,025 to 1,536), so the look-ahead stops
  // after three reads.
  EXPECT_EQ(w.host.calls(Operation::read), 3);
  EXPECT_EQ(read_one(w.files, 1), std::string(1500, 'x'));
  EXPECT_EQ(read_one(w.files, 1), std::string(600, 'y'));
  EXPECT_TRUE(w.files.at_end(1));
  // Five blocks (512, 512, 512, 512, 54) and the read that finds the end.
  EXPECT_EQ(w.host.calls(Operation::read), 6);
}

TEST(ReadLine, RaisesAFailedLookAheadReadWhereTheReaderMeetsIt) {
  Workspace w;
  w.put("in.map", std::string(600, 'x') + "\nB\n");
  // The last argument lets one read through before the refusal, which then meets the second block,
  // where the look-ahead goes since the first holds 512 x's and no ending.
  w.host.fail(Operation::read, Refusal::other, 1);  // the second block
  w.open_map("in.map", 1);
  // The look-ahead itself raises nothing: it gives the CR LF default and leaves the refusal for
  // the reader, who would otherwise lose the 512 bytes already in hand.
  EXPECT_EQ(w.files.detect_line_ends(1), LineEnd::cr_lf) << "the first line was not found";
  EXPECT_EQ(w.host.calls(Operation::read), 2);
  Line line;
  EXPECT_EQ(failure_of([&] { w.files.read_line(1, line); }), error::path_file_access_error);
  // read_line fills the caller's line as it goes, so the text gathered before the error stays
  // there.
  EXPECT_EQ(line, std::string(512, 'x')) << "the first block was read before it";
}

TEST(OpenMap, ReadsTheMapAgainFromItsStartAndMakesNothing) {
  // A run that only reads the map, twice through one handle: the second
  // read gives the same lines with the same endings, and nothing is made.
  const struct {
    const char* note;
    std::string bytes;
  } rows[] = {
      {"CR LF lines", "{\r\n\"classname\" \"item_shells\"\r\n}\r\n"},
      {"LF lines, looked ahead at first", "{\n\"classname\" \"item_shells\"\n}\n"},
      {"over two blocks, ended by Ctrl-Z", std::string(600, 'x') + "\r\ny\r\n\x1a" + "z\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("e1m1.map", row.bytes);
    Place map = w.files.place("E1M1.MAP", "e1m1.map");
    w.files.open_map(map, 1);
    std::vector<std::pair<Line, LineEnd>> reads[2];
    for (auto& read : reads) {
      // Repeated in both rounds because the rewind forgets the model; without it the second
      // reading of the LF row would follow CR LF rules and return one long line.
      w.files.detect_line_ends(1);
      while (!w.files.at_end(1)) {
        Line line;
        const LineEnd end = w.files.read_line(1, line);
        read.emplace_back(line, end);
      }
      w.files.rewind(1);
    }
    // Two empty readings would be equal too, so this makes sure that the comparison below has
    // something to compare.
    EXPECT_FALSE(reads[0].empty());
    EXPECT_EQ(reads[1], reads[0]);
    w.files.close_all();
    EXPECT_EQ(w.names(), std::set<std::string>{"e1m1.map"});
    // The folder listing alone would miss a file that was made and removed again; the count of
    // creations does not.
    EXPECT_EQ(w.host.calls(Operation::create_private), 0);
  }
}

// No line is read before detect_line_ends here: asking at_end is already enough, as it takes in
// the first block. The map holds LF lines, yet the answer is CR LF and both lines come back as one
// text with their LFs inside.
TEST(ReadLine, KeepsItsLineEndsOnceALineIsRead) {
  Workspace w;
  w.put("in.map", "A\nB\n");
  w.open_map("in.map", 1);
  EXPECT_FALSE(w.files.at_end(1));
  EXPECT_EQ(w.files.detect_line_ends(1), LineEnd::cr_lf);
  EXPECT_EQ(read_one(w.files, 1), "A\nB\n");
}

// --- Writing ---

TEST(WriteLine, WritesTheBytesAndCrLfOnly) {
  // write_line changes nothing in the text and adds the ending without looking at what comes
  // before it: a text that ends in CR still gets its full CR LF, giving "\r\r\n".
  const struct {
    std::vector<std::string> lines;
    std::string file;
    const char* note;
  } rows[] = {
      {{""}, "\r\n", "an empty line is CR LF alone"},
      {{"abc"}, "abc\r\n", "one line"},
      {{"a", "", "b"}, "a\r\n\r\nb\r\n", "several lines"},
      {{}, "", "nothing written: an empty file, no Ctrl-Z"},
      {{"\t\x80\xff\032\r"}, "\t\x80\xff\032\r\r\n", "no translation of any byte"},
      {{"A\0B"s}, "A\0B\r\n"s, "NUL is written as given"},
      {{"A\nB\n"}, "A\nB\n\r\n", "lines read from an LF file gain one CR LF"},
      {{std::string(1000, 'x')}, std::string(1000, 'x') + "\r\n", "1,000 bytes, no break"},
      {{std::string(32767, 'x')}, std::string(32767, 'x') + "\r\n", "the longest text"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.open_work("out.map", 2);
    // Without a third argument write_line ends the line with CR LF; a line that came in with LF
    // needs its ending passed along, as read_detected does.
    for (const std::string& line : row.lines) w.files.write_line(2, line);
    w.files.close_all();
    EXPECT_EQ(w.get("out.map"), row.file);
  }
}

TEST(WriteLine, CopiesWhatItReadsByteForByte) {
  // Tabs, bytes above 127 and a 1,000-byte line, as some editors leave them.
  const std::string input = "\t\"origin\" \"\xe9 1 2\"\r\n" + std::string(1000, 'q') + "\r\n";
  Workspace w;
  w.put("in.map", input);
  w.open_map("in.map", 1);
  w.open_work("out.map", 2);
  while (!w.files.at_end(1)) w.files.write_line(2, read_one(w.files, 1));
  w.files.close_all();
  // The copy is exact because both lines end in CR LF. read_one hands back no ending and
  // write_line adds CR LF, so a last line without one would come out two bytes longer.
  EXPECT_EQ(w.get("out.map"), input);
}

// A full block is not sent when its last byte arrives but when one more byte needs the room. The
// work file gets its name just before the first write-out, so until then out.map shows its old
// content.
TEST(WriteLine, HoldsABlockUntilTheNextByteArrives) {
  const struct {
    bool exists;
    std::string old_content;
    const char* note;
  } rows[] = {
      {false, "", "a new file"},
      {true, "old", "an old, shorter file"},
      {true, std::string(2000, 'o'), "an old, longer file"},
  };
  const std::string block = std::string(510, 'a') + "\r\n";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    if (row.exists) w.put("out.map", row.old_content);
    w.open_work("out.map", 2);
    w.files.write_line(2, std::string(510, 'a'));  // 512 bytes with the CR LF
    // 510 bytes and CR LF fill the buffer exactly, and still nothing has reached the disk. For the
    // row without an old file, get gives an empty text.
    EXPECT_EQ(w.get("out.map"), row.old_content);
    EXPECT_EQ(w.host.calls(Operation::write), 0);

    w.files.write_line(2, "b");  // the 513th byte
    // The first block goes out, the name taken first. (The work file is
    // the run's alone until it is closed: on Windows no one else reads it.)
    EXPECT_EQ(w.host.calls(Operation::rename_at), 1);
    EXPECT_EQ(w.host.calls(Operation::write), 1);

    w.files.close_all();
    EXPECT_EQ(w.get("out.map"), block + "b\r\n");
    // The name was taken ahead of the first block, so the close writes the remaining three bytes
    // without a second rename.
    EXPECT_EQ(w.host.calls(Operation::rename_at), 1);
  }
}

TEST(WriteLine, WritesALongLineInWholeBlocks) {
  Workspace w;
  w.put("out.map", std::string(4000, 'o'));
  w.open_work("out.map", 2);
  w.files.write_line(2, std::string(1500, 'a'));
  // The 513th and the 1,025th byte each sent a full block.
  EXPECT_EQ(w.host.calls(Operation::write), 2);
  w.files.close_all();
  EXPECT_EQ(w.get("out.map"), std::string(1500, 'a') + "\r\n");
  // The line is 1,502 bytes with its CR LF: 512 and 512 went out while it was being written, and
  // the last 478 go out here at the close.
  EXPECT_EQ(w.host.calls(Operation::write), 3);
}

// The old file of 4,000 bytes is longer than the output of the longest row, 2,505 bytes, so a tail
// left over from it would show. The rows of 510 and 511 bytes lie on both sides of the block edge:
// with CR LF they make 512 and 513.
TEST(WriteLine, CutsALongerOldFileToTheNewOutput) {
  const struct {
    std::vector<std::string> lines;
    const char* note;
  } rows[] = {
      {{}, "nothing written: the old file is left empty"},
      {{""}, "an empty line: two bytes on disk, no more"},
      {{"short"}, "fewer than 512 bytes, all still in the buffer at close"},
      {{std::string(510, 'a')}, "exactly one block, written out at close"},
      {{std::string(511, 'a')}, "one byte more than a block: two write-outs"},
      {{std::string(2500, 'a'), "b"}, "several blocks, then a short line"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("out.map", std::string(4000, 'o'));
    w.open_work("out.map", 2);
    std::string expected;
    for (const std::string& line : row.lines) {
      w.files.write_line(2, line);
      expected += line + "\r\n";
    }
    w.files.close_all();
    EXPECT_EQ(w.get("out.map"), expected);
  }
}

// --- Opening ---

TEST(Open, RefusesBadNamesAndChannels) {
  // The rows also fix the order of the checks. new.map does not exist, yet channel 256 gives the
  // channel's error and not file_not_found, so the channel is checked before the file is looked
  // for; a device name is refused even before that. In "verylongname.map" a period goes in after
  // the eighth character, and the period already there then counts as a second one.
  const struct {
    std::string_view name;
    int channel;
    ErrorNumber error;
    const char* note;
  } rows[] = {
      {"", 1, error::bad_file_name_or_number, "empty name"},
      {"new.map", 0, error::bad_file_name_or_number, "channel 0"},
      {"new.map", 256, error::bad_file_name_or_number, "channel 256"},
      {"new.map", -1, error::bad_file_name_or_number, "a negative channel"},
      {"*.map", 1, error::bad_file_name, "wildcard"},
      {"new?.map", 1, error::bad_file_name, "question mark"},
      {"a.b.map", 1, error::bad_file_name, "second period"},
      {"verylongname.map", 1, error::bad_file_name, "a period inserted after 8"},
      {"KYBD:", 1, error::device_unavailable, "a device of the old system"},
      {"kybd:", 1, error::device_unavailable, "in lower case"},
      {"Scrn:out", 1, error::device_unavailable, "mixed case, text after the colon"},
      {"cons:", 1, error::device_unavailable, "console"},
      {"COM1:", 1, error::device_unavailable, "first serial port"},
      {"com2:", 1, error::device_unavailable, "second serial port"},
      {"LPT1:", 1, error::device_unavailable, "printer"},
      {"lPt2:", 1, error::device_unavailable, "second printer"},
      {"LPT3:", 1, error::device_unavailable, "third printer"},
      {"pipe:", 1, error::device_unavailable, "pipe"},
      {"KYBD:", 0, error::device_unavailable, "a device name is refused before the channel"},
      {"COM3:", 1, error::bad_file_name, "no such device: a colon in a name"},
      {"D:\\new.map", 1, error::device_unavailable, "another drive"},
      {"d:new.map", 1, error::device_unavailable, "another drive, relative"},
      {"nodir\\new.map", 1, error::path_not_found, "a missing directory"},
      {"in.map\\new.map", 1, error::path_not_found, "a file where a directory should be"},
  };
  for (const bool output : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(output ? "the work file: " : "the map: ") + row.note);
      Workspace w;
      // Present for two reasons: one row uses it as if it were a folder, and it is the sole name
      // that may be left at the end.
      w.put("in.map", "x\r\n");
      EXPECT_EQ(failure_of([&] {
                  if (output) {
                    w.open_work(row.name, row.channel);
                  } else {
                    w.open_map(row.name, row.channel);
                  }
                }),
                row.error);
      // For the work file a map is expected open although the row opened none itself, because the
      // Workspace's open_work brings one along. For the map nothing may stay open after the
      // refusal.
      EXPECT_EQ(w.files.any_open(), output) << "only the map stays open";
      w.files.close_all();
      EXPECT_EQ(w.names(), std::set<std::string>{"in.map"}) << "nothing is created";
    }
  }
}

TEST(Open, RefusesAMissingInput) {
  Workspace w;
  EXPECT_EQ(failure_of([&] { w.open_map("nope.map", 1); }), error::file_not_found);
  EXPECT_FALSE(w.files.any_open());
  EXPECT_TRUE(w.names().empty());
}

TEST(Open, RefusesAChannelInUse) {
  Workspace w;
  w.put("in.map", "x\r\n");
  w.open_map("in.map", 1);
  EXPECT_EQ(failure_of([&] { w.open_map("in.map", 1); }), error::file_already_open);
  // A channel is taken whichever way it was opened: the map on channel 1 blocks a work file there
  // too, and the refusal comes before new.map is made.
  EXPECT_EQ(failure_of([&] { w.open_work("new.map", 1); }), error::file_already_open);
  EXPECT_FALSE(w.has("new.map"));
  EXPECT_EQ(read_one(w.files, 1), "x") << "the first file stays open on the channel";
}

TEST(Open, RefusesChannelsNotOpenForTheOperation) {
  Workspace w;
  w.put("in.map", "x\r\n");
  w.open_map("in.map", 1);
  w.open_work("out.map", 2);
  // Channel 1 is open for reading, 2 for writing and 3 is free, which covers the wrong direction
  // as well as no file at all. Both cases give the same number.
  const struct {
    std::function<void()> action;
    const char* note;
  } rows[] = {
      {[&] { w.files.at_end(3); }, "at_end on a free channel"},
      {[&] { read_one(w.files, 3); }, "read_line on a free channel"},
      {[&] { w.files.write_line(3, "x"); }, "write_line on a free channel"},
      {[&] { w.files.at_end(2); }, "at_end on an output channel"},
      {[&] { read_one(w.files, 2); }, "read_line on an output channel"},
      {[&] { w.files.write_line(1, "x"); }, "write_line on an input channel"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(failure_of(row.action), error::bad_file_name_or_number);
  }
}

TEST(Open, RefusesToWriteAFileOpenForReading) {
  const struct {
    const char* name;  // "@" is replaced by the folder's absolute name
    const char* note;
  } rows[] = {
      {"out.map", "the same name"},
      {"OUT.MAP", "upper case"},
      {"Out.Map", "mixed case"},
      {".\\out.map", "through ."},
      {"./out.map", "through . with a slash"},
      {"sub\\..\\out.map", "through a folder and .."},
      {"@\\out.map", "absolute, backslashes"},
      {"@/out.map", "absolute, slashes"},
      {"soft.map", "a symbolic link to it"},
      {"hard.map", "a hard link to it"},
  };
  // The other spelling is tried on both sides, once for the file being read and once for the file
  // to be written, because the table has to recognise the file from either.
  for (const bool output_by_row : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(output_by_row ? "written as " : "read as ") + row.note);
      Workspace w;
      w.put("out.map", "keep\r\n");
      std::filesystem::create_directory(w.dir / "sub");
      // The link's target is relative and is resolved from the folder that holds the link, so it
      // means the out.map beside it.
      std::filesystem::create_symlink("out.map", w.dir / "soft.map");
      std::filesystem::create_hard_link(w.dir / "out.map", w.dir / "hard.map");
      std::string slashes = w.dir.path().string();
      std::string backslashes = slashes;
      std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
      std::string name = row.name;
      // Dropping just the "@" keeps the separator after it, so the folder name and the rest join
      // without another one.
      if (name.starts_with("@\\")) name = backslashes + name.substr(1);
      if (name.starts_with("@/")) name = slashes + name.substr(1);

      w.open_map(output_by_row ? "out.map" : name, 1);
      // soft.map is a symbolic link, which as a work file is otherwise refused with
      // path_file_access_error. file_already_open here means that the check against open files
      // comes first.
      EXPECT_EQ(failure_of([&] { w.open_work(output_by_row ? name : "out.map", 2); }),
                error::file_already_open);
      w.files.close_all();  // would write out channel 2, had it opened
      EXPECT_EQ(w.get("out.map"), "keep\r\n");
      EXPECT_EQ(w.names(), (std::set<std::string>{"hard.map", "out.map", "soft.map", "sub"}));
    }
  }
}

// Where the file system tells letter case apart, these are two files with their own contents, so
// comparing files by identity would let the second open pass; the refusal has to come from the
// names.
TEST(Open, TakesOneCanonicalNameForOneFile) {
  Workspace w;
  w.put("out.map", "keep\r\n");
  w.put("OUT.MAP", "twin\r\n");
  w.open_map("out.map", 1);
  // Two host files, one canonical name: the tool cannot tell them apart.
  EXPECT_EQ(failure_of([&] { w.open_work("OUT.MAP", 2); }), error::file_already_open);
  EXPECT_EQ(w.get("OUT.MAP"), "twin\r\n");

  // A file open for writing counts as well.
  w.open_work("new.map", 3);
  // new.map has no name on disk before it is closed, so the clash can be found only by comparing
  // with the names of the open channels.
  EXPECT_EQ(failure_of([&] { w.open_work("NEW.MAP", 4); }), error::file_already_open);
  w.files.close_all();
  EXPECT_EQ(w.get("OUT.MAP"), "twin\r\n");
  EXPECT_TRUE(w.has("new.map")) << "named when it is closed";
}

// An extension that is too long is cut to three characters, whereas a name over eight characters
// gains a period. "FOO.MAP " thus becomes FOO.MAP, which also finds foo.map in lower case.
TEST(Open, DropsExtensionCharactersAfterTheThird) {
  Workspace w;
  w.put("foo.map", "foo\r\n");
  w.open_map("FOO.MAP ", 1);  // the blank is a fourth extension character
  EXPECT_EQ(read_one(w.files, 1), "foo");
}

// Two readers of one file are allowed, while a writer next to a reader is refused. Channel 2 still
// gives "a" after channel 1 has reached its end, so the position belongs to the channel.
TEST(Open, ReadsOneFileOnTwoChannels) {
  Workspace w;
  w.put("in.map", "a\r\nb\r\n");
  w.open_map("in.map", 1);
  w.open_map("IN.MAP", 2);
  EXPECT_EQ(read_one(w.files, 1), "a");
  EXPECT_EQ(read_one(w.files, 1), "b");
  EXPECT_TRUE(w.files.at_end(1));
  EXPECT_EQ(read_one(w.files, 2), "a") << "each channel reads on its own";
  w.files.close_all();
  EXPECT_FALSE(w.files.any_open());
}

TEST(Open, RefusesFilesItMustNotTouch) {
  // setup picks what is placed in the folder before the open. Root may write to a file without
  // write permission, so for that row the refusal cannot be left to the system and must come from
  // the file's permission bits.
  const struct {
    const char* setup;  // "link", "read-only" or "directory"
    bool output;
    std::string_view name;
    const char* note;
  } rows[] = {
      {"link", true, "out.map", "an out.map that is a symbolic link"},
      {"link", true, "OUT.MAP", "the link in another letter case"},
      {"read-only", true, "out.map", "a read-only file, also for root"},
      {"directory", false, "maps", "a directory for reading"},
      {"directory", true, "maps", "a directory for writing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("target.txt", "target\r\n");
    const std::string setup = row.setup;
    if (setup == "link") std::filesystem::create_symlink("target.txt", w.dir / "out.map");
    if (setup == "read-only") {
      w.put("out.map", "keep\r\n");
      w.make_read_only("out.map");
    }
    if (setup == "directory") std::filesystem::create_directory(w.dir / "maps");

    EXPECT_EQ(failure_of([&] {
                if (row.output) {
                  w.open_work(row.name, 2);
                } else {
                  w.open_map(row.name, 1);
                }
              }),
              error::path_file_access_error);
    EXPECT_EQ(w.files.any_open(), row.output) << "only the map stays open";
    // A work file that had been opened after all would be written out here, so the contents are
    // checked after it.
    w.files.close_all();
    EXPECT_EQ(w.get("target.txt"), "target\r\n") << "nothing written through the link";
    if (setup == "link") {
      // Taking the name by a rename would replace the link itself and leave target.txt as it was,
      // so the target's content alone would not show the damage.
      EXPECT_TRUE(std::filesystem::is_symlink(w.dir / "out.map"));
    }
    if (setup == "read-only") {
      EXPECT_EQ(w.get("out.map"), "keep\r\n");
    }
  }
}

TEST(Open, RefusesADeviceAsTheMap) {
  // A device would never end, and its bits say nothing about who may read a
  // map: only a plain file is read, and nothing is made.
  for (const char* name : {"/dev/null", "\\DEV\\NULL"}) {
    SCOPED_TRACE(name);
    Workspace w;
    // path_file_access_error, and not file_not_found, also shows that the spelling with
    // backslashes and capitals was resolved to the device.
    EXPECT_EQ(failure_of([&] { w.open_map(name, 1); }), error::path_file_access_error);
    EXPECT_FALSE(w.files.any_open());
    EXPECT_TRUE(w.names().empty());
  }
}

TEST(Open, GivesTheWorkFileTheMapsPermissionsBeforeAnythingIsWritten) {
  namespace fs = std::filesystem;
  // The work file takes the map's bits, even where an older out.map was more open: 0666 becomes
  // 0640. A write bit for the owner is added only if nobody has one, so 0440 becomes 0640, while
  // 0460 stays because the group may write.
  const struct {
    const char* note;
    fs::perms map;
    std::optional<fs::perms> old_work;  // an out.map left by an earlier run
    fs::perms expected;
  } rows[] = {
      {"a private map, out.map made new", fs::perms(0600), std::nullopt, fs::perms(0600)},
      {"a group's map, out.map reused", fs::perms(0640), fs::perms(0666), fs::perms(0640)},
      {"the owner may not write, the group may: the map's bits", fs::perms(0460), std::nullopt,
       fs::perms(0460)},
      {"no one may write: out.map must stay writable", fs::perms(0440), std::nullopt,
       fs::perms(0640)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("e1m1.map", "old\r\n");
    fs::permissions(w.dir / "e1m1.map", row.map, fs::perm_options::replace);
    if (row.old_work) {
      w.put("out.map", "someone else's map\r\n");
      fs::permissions(w.dir / "out.map", *row.old_work, fs::perm_options::replace);
    }
    w.open_map("e1m1.map", 1);
    const Place& work = w.open_work("out.map", 2).place();
    ASSERT_TRUE(work.opened);
    // Read from the open work file before a line is written, so the content is not exposed under
    // wider bits for a moment; the check after the close covers the name it ends up under.
    EXPECT_EQ(fs::perms(work.opened->attributes.permissions), row.expected);
    w.files.close_all();
    EXPECT_EQ(fs::status(w.dir / "out.map").permissions(), row.expected);
  }

  // Refused, the work file stays the run's own, and never replaces the map.
  Workspace w;
  w.put("e1m1.map", "old\r\n");
  fs::permissions(w.dir / "e1m1.map", fs::perms(0640), fs::perm_options::replace);
  w.host.fail(Operation::give_attributes, Refusal::access_denied);
  Place& map = w.open_map("e1m1.map", 1);
  WorkFile& work = w.open_work("out.map", 2);
  w.files.write_line(2, "new");
  w.files.close_all();
  // The refused attributes raise nothing at the open, the write or the close, which would fail the
  // test as they are not wrapped in failure_of. The error comes up here, before the map is
  // replaced. commit runs after close_all, so the work file and the map's place must outlive their
  // channels.
  EXPECT_EQ(failure_of([&] { work.commit(map); }), error::path_file_access_error);
  EXPECT_EQ(w.get("e1m1.map"), "old\r\n");
}

TEST(Open, RefusesToWriteTheConsolesFile) {
  // As in `nudgit e1m1.map > out.map`: the console would be mixed into it.
  Workspace w;
  w.put("out.map", "");
  // The stream is tied to out.map by the file's identity, so the file has to exist first, hence
  // the put above. The table then treats it as open although no channel holds it.
  w.host.streams[1] = {true, w.host.identity((w.dir / "out.map").string())};
  EXPECT_EQ(failure_of([&] { w.open_work("out.map", 2); }), error::file_already_open);
}

// --- Refusals of the host ---

// Where a refusal is injected, and what makes the table meet it.
enum class Step {
  open_read,       // open_map
  may_replace,     // making the work file where out.map exists: may it be replaced
  create_private,  // making the work file: the file made
  read_at_end,     // at_end reads the first block
  read_line,       // read_line reads the first block
  write,           // write_line's first write-out
  take_name,       // the work file takes its name before its first write-out
  sync,            // close_all of the work file
  close,           // close_all of the work file
};

// Indexed by the value of a Step, so the names must stay in the order of the enumerators; a step
// added in the middle there needs its name at the same place here.
constexpr const char* step_names[] = {
    "open_read", "may_replace", "create_private", "read_at_end", "read_line",
    "write",     "take_name",   "sync",           "close",
};

// Injects the refusal, runs the step and returns the number raised; checks
// what each step must leave behind.
ErrorNumber provoke(Step step, Refusal refusal) {
  Workspace w;
  w.put("in.map", "line\r\n");
  // Shared by the two steps in which making the work file fails. The map is opened before the
  // refusal is set, so that the refusal can meet only the work file. The write to channel 2 then
  // raises the error of a free channel, which shows that the failed open kept nothing.
  const auto make_fails = [&](Operation operation) {
    w.open_map("in.map", 1);
    w.host.fail(operation, refusal);
    const ErrorNumber number = failure_of([&] { w.open_work("out.map", 2); });
    EXPECT_EQ(failure_of([&] { w.files.write_line(2, "x"); }), error::bad_file_name_or_number)
        << "a failing open leaves its channel free";
    w.files.close_all();
    return number;
  };
  switch (step) {
    case Step::open_read: {
      w.host.fail(Operation::open_read_at, refusal);
      const ErrorNumber number = failure_of([&] { w.open_map("in.map", 1); });
      EXPECT_FALSE(w.files.any_open()) << "a failing open leaves its channel free";
      return number;
    }
    case Step::may_replace: {
      // The host is asked whether a file may be replaced only where there is one, so without this
      // file the refusal would not be met.
      w.put("out.map", "old");
      const ErrorNumber number = make_fails(Operation::may_replace_at);
      EXPECT_EQ(w.get("out.map"), "old");
      EXPECT_EQ(w.names(), (std::set<std::string>{"in.map", "out.map"}));
      return number;
    }
    case Step::create_private: {
      const ErrorNumber number = make_fails(Operation::create_private);
      EXPECT_EQ(w.names(), std::set<std::string>{"in.map"}) << "nothing is made";
      return number;
    }
    case Step::read_at_end:
    case Step::read_line: {
      w.open_map("in.map", 1);
      // Set after the open and before the first read. A refusal strikes once, which is why the
      // reads that follow succeed. For the read_line step at_end must not be asked first, as it
      // would use the refusal up.
      w.host.fail(Operation::read, refusal);
      const ErrorNumber number = failure_of([&] {
        if (step == Step::read_at_end) {
          w.files.at_end(1);
        } else {
          read_one(w.files, 1);
        }
      });
      // The channel stays open, and the next read tries again.
      EXPECT_FALSE(w.files.at_end(1));
      EXPECT_EQ(read_one(w.files, 1), "line");
      return number;
    }
    case Step::write:
    case Step::take_name:
      w.open_work("out.map", 2);
      // The line of 600 bytes is longer than a block, so write_line has to take the name and write
      // during the call itself.
      w.host.fail(step == Step::write ? Operation::write : Operation::rename_at, refusal);
      return failure_of([&] { w.files.write_line(2, std::string(600, 'x')); });
    case Step::sync:
    case Step::close: {
      w.open_work("out.map", 2);
      // Three bytes with the ending stay in the buffer, so the host does its first work on them
      // inside close_all, where the refusal is waiting.
      w.files.write_line(2, "x");
      w.host.fail(step == Step::sync ? Operation::sync : Operation::close, refusal);
      const ErrorNumber number = failure_of([&] { w.files.close_all(); });
      EXPECT_EQ(failure_of([&] { w.files.write_line(2, "y"); }), error::bad_file_name_or_number)
          << "a failing channel is freed";
      EXPECT_EQ(w.get("out.map"), "x\r\n") << "written out before the failure";
      return number;
    }
  }
  // Each step above returns by itself. No row of the table expects 0, so reaching this would show
  // as a failed row.
  return 0;
}

TEST(HostRefusals, EachBecomesItsErrorNumber) {
  using enum Refusal;
  // The number depends on the step as well as on the refusal. `other` becomes 53 when opening the
  // map, 67 when making the work file and 75 when reading, writing or closing; `no_space` is 67
  // while the file is made but 61 once data is being written. The numbers are spelled out here, so
  // a change to the named constants would be noticed.
  const struct {
    Step step;
    Refusal refusal;
    ErrorNumber error;
    const char* note;
  } rows[] = {
      {Step::open_read, not_found, 53, "missing"},
      {Step::open_read, path_not_found, 76, "missing directory"},
      {Step::open_read, access_denied, 75, "access denied"},
      {Step::open_read, locked, 70, "lock violation"},
      {Step::open_read, write_protected, 70, "write-protected medium"},
      {Step::open_read, no_handle, 53, "no free handle"},
      {Step::open_read, device_failure, 57, "device failure"},
      {Step::open_read, other, 53, "any other refusal"},

      {Step::may_replace, path_not_found, 76, "missing directory"},
      {Step::may_replace, access_denied, 75, "access denied"},
      {Step::may_replace, locked, 70, "lock violation"},
      {Step::may_replace, write_protected, 70, "write-protected medium"},
      {Step::may_replace, no_handle, 67, "no free handle"},
      {Step::may_replace, device_failure, 57, "device failure"},
      {Step::may_replace, other, 67, "any other refusal"},

      {Step::create_private, no_space, 67, "directory full"},
      {Step::create_private, other, 67, "no reason given"},
      {Step::create_private, access_denied, 75, "denied for another reason"},
      {Step::create_private, not_found, 53, "reports the file missing"},
      {Step::create_private, path_not_found, 76, "missing directory"},
      {Step::create_private, no_handle, 67, "no free handle"},
      {Step::create_private, locked, 70, "lock violation"},
      {Step::create_private, write_protected, 70, "write-protected medium"},
      {Step::create_private, device_failure, 57, "device failure"},

      {Step::read_at_end, locked, 70, "lock violation"},
      {Step::read_at_end, access_denied, 75, "access denied"},
      {Step::read_at_end, device_failure, 57, "device failure"},
      {Step::read_at_end, other, 75, "any other refusal"},
      {Step::read_line, locked, 70, "lock violation"},
      {Step::read_line, access_denied, 75, "access denied"},
      {Step::read_line, device_failure, 57, "device failure"},
      {Step::read_line, other, 75, "any other refusal"},

      {Step::write, locked, 70, "lock violation"},
      {Step::write, access_denied, 75, "access denied"},
      {Step::write, write_protected, 70, "write-protected medium"},
      {Step::write, device_failure, 57, "device failure"},
      {Step::write, other, 75, "any other refusal"},
      {Step::write, no_space, 61, "disk full"},

      {Step::take_name, locked, 70, "lock violation"},
      {Step::take_name, access_denied, 75, "access denied"},
      {Step::take_name, write_protected, 70, "write-protected medium"},
      {Step::take_name, device_failure, 57, "device failure"},
      {Step::take_name, other, 75, "any other refusal"},

      {Step::sync, device_failure, 57, "device failure"},
      {Step::sync, write_protected, 70, "write-protected medium"},
      {Step::sync, no_space, 61, "the disk filled before the data got there"},
      {Step::sync, other, 75, "any other refusal"},
      {Step::close, device_failure, 57, "device failure"},
      {Step::close, locked, 70, "lock violation"},
      {Step::close, no_space, 61, "the disk filled before the data got there"},
      {Step::close, other, 75, "any other refusal"},

  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(step_names[static_cast<int>(row.step)]) + ", refusal " +
                 std::to_string(static_cast<int>(row.refusal)) + ": " + row.note);
    EXPECT_EQ(provoke(row.step, row.refusal), row.error);
  }
}

// Fewer bytes accepted than offered counts as a full disk even when the host gives no reason, as
// in the third row, where 511 of 512 bytes are taken.
TEST(HostRefusals, AShortWriteClosesTheChannel) {
  const struct {
    bool at_close;  // else the write-out of write_line
    std::size_t accepted;
    Refusal refusal;
    const char* note;
  } rows[] = {
      {false, 100, Refusal::no_space, "part of a block"},
      {false, 0, Refusal::no_space, "nothing of a block"},
      {false, 511, Refusal::none, "short with no reason given"},
      {true, 2, Refusal::no_space, "at close"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("out.map", "old content");
    w.open_work("out.map", 2);
    // The third argument, 0, means that the very first write is hit; the fourth is how many of its
    // bytes still reach the file.
    w.host.fail(Operation::write, row.refusal, 0, row.accepted);
    EXPECT_EQ(failure_of([&] {
                // In the rows that fail during the write-out, write_line raises and the close on
                // the next line is not reached; "abc" fits the buffer, so in the last row the
                // close is what fails.
                w.files.write_line(2, row.at_close ? "abc" : std::string(600, 'x'));
                w.files.close_all();
              }),
              error::disk_full);
    EXPECT_EQ(failure_of([&] { w.files.write_line(2, "y"); }), error::bad_file_name_or_number)
        << "the channel is closed";
    EXPECT_EQ(failure_of([&] { w.files.close_all(); }), 0) << "nothing left to fail";
    const std::string kept = row.at_close ? "abc" : std::string(512, 'x');
    // With 2 bytes accepted at the close, "ab" is left. With 0 accepted the file is empty and does
    // not hold "old content", because the work file had taken the name before the write was tried.
    EXPECT_EQ(w.get("out.map"), kept.substr(0, row.accepted)) << "exactly what was accepted";
    w.open_work("b.map", 2);  // the channel is free again
  }
}

// Unlike a full disk, a denied or locked write leaves the channel usable. Callers cannot count on
// the output being whole afterwards: the block that waited and the rest of its line are gone, and
// later lines follow on without them.
TEST(HostRefusals, AFailedWriteOutKeepsTheChannelOpen) {
  const struct {
    Operation operation;
    Refusal refusal;
    const char* kept;  // what out.map holds at the end
    const char* note;
  } rows[] = {
      {Operation::write, Refusal::access_denied, "z\r\n", "the write"},
      {Operation::write, Refusal::locked, "z\r\n", "the write, locked"},
      // Nothing of the work file was written: it goes, and the name keeps
      // its file.
      {Operation::rename_at, Refusal::other, "old", "the name taken"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("out.map", "old");
    w.open_work("out.map", 2);
    w.host.fail(row.operation, row.refusal);
    EXPECT_NE(failure_of([&] { w.files.write_line(2, std::string(600, 'x')); }), 0);
    EXPECT_TRUE(w.files.any_open());
    // The waiting block is lost, and so is the rest of the line that failed.
    w.files.write_line(2, "z");
    w.files.close_all();
    // Once the write was refused, out.map already belonged to the work file and holds just the
    // later line. Once the rename was refused, the close neither raises nor tries the name again,
    // so the old file stays.
    EXPECT_EQ(w.get("out.map"), row.kept);
    EXPECT_EQ(w.names(), (std::set<std::string>{"in.map", "out.map"}));
  }
}

TEST(HostRefusals, AFailingCloseFreesThatChannelOnly) {
  const struct {
    Operation operation;
    Refusal refusal;
    ErrorNumber error;
    const char* note;
  } rows[] = {
      {Operation::close, Refusal::other, 75, "the close of the input"},
      {Operation::sync, Refusal::device_failure, 57, "the flush of the first output"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("in.map", "x\r\n");
    w.open_map("in.map", 1);
    w.open_work("out.map", 2);
    w.open_work("b.map", 3);
    w.files.write_line(2, "a");
    w.files.write_line(3, "b");
    w.host.fail(row.operation, row.refusal);
    // close_all goes through the channels in ascending order and stops at the first failure. The
    // refused close meets the map on channel 1, while the refused flush meets channel 2, as the
    // map is not flushed; in both rows channel 3 is still open.
    EXPECT_EQ(failure_of([&] { w.files.close_all(); }), row.error);
    EXPECT_TRUE(w.files.any_open());
    EXPECT_FALSE(w.has("b.map")) << "the last channel is not closed yet";

    // The failing channel is free; the ones after it close at the end.
    if (row.operation == Operation::close) {
      // Opening on the same number would raise file_already_open if the failed close had kept the
      // channel.
      w.open_map("in.map", 1);
      EXPECT_FALSE(w.has("out.map"));
    } else {
      w.open_work("c.map", 2);
      EXPECT_EQ(w.get("out.map"), "a\r\n") << "written out before the flush failed";
    }
    // A second call takes up the channels that the first one left, which is how b.map gets its
    // content and its name after a failure further up.
    w.files.close_all();
    EXPECT_FALSE(w.files.any_open());
    EXPECT_EQ(w.get("out.map"), "a\r\n");
    EXPECT_EQ(w.get("b.map"), "b\r\n");
  }
}

TEST(ReadSmallFile, ReadsOnlyAPlainFileWholeWithinItsLimit) {
  // A progs_dump-like layout: the map in mapsrc/, its definitions beside it.
  Workspace w;
  std::filesystem::create_directories(w.dir / "mapsrc");
  std::filesystem::create_directories(w.dir / "fgd_def");
  w.put("fgd_def/x.fgd", "abc");
  const std::string root = w.dir.path().generic_string();
  const std::string mapsrc = root + "/mapsrc";
  using Read = ChannelTable::SmallRead;
  // base is put in front of a relative path, is ignored for an absolute one, and when empty leaves
  // the path to the current directory, which is the Workspace's folder. The limit is inclusive:
  // the three bytes of "abc" pass at 3 and are too large at 2. An empty path counts as missing;
  // joined to the base it would name a folder and be refused.
  const struct {
    const char* note;
    std::string path;
    std::string base;
    std::size_t limit;
    Read outcome;
  } rows[] = {
      {"up and over from the base", "../fgd_def/x.fgd", mapsrc, 3, Read::read},
      {"a Windows editor's separators", "..\\fgd_def\\x.fgd", mapsrc, 3, Read::read},
      {"dots in the middle", "./../fgd_def/./x.fgd", mapsrc, 3, Read::read},
      {"absolute, base ignored", root + "/fgd_def/x.fgd", "/nowhere", 3, Read::read},
      {"relative to the current directory", "fgd_def/x.fgd", "", 3, Read::read},
      {"one byte past the limit", "../fgd_def/x.fgd", mapsrc, 2, Read::too_large},
      {"no such file", "../fgd_def/y.fgd", mapsrc, 3, Read::missing},
      {"no such folder", "../nope/x.fgd", mapsrc, 3, Read::missing},
      {"a folder", "../fgd_def", mapsrc, 3, Read::refused},
      {"no name at all, not the base", "", mapsrc, 3, Read::missing},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ChannelTable::SmallFile file = w.files.read_small_file(row.path, row.base, row.limit);
    EXPECT_EQ(file.outcome, row.outcome) << file.path;
    // Bytes are handed over only with the outcome `read`; a file over the limit gives none of its
    // content, not a first part.
    EXPECT_EQ(file.bytes, row.outcome == Read::read ? "abc" : "");
  }
  // Small files are read without taking a channel, so they cannot collide with the map's or the
  // work file's.
  EXPECT_FALSE(w.files.any_open());
}

TEST(ReadSmallFile, NeverReadsADevice) {
  // A map's key can name any path: a device must not be opened for reading
  // (it could block, never end, or do something when opened).
  Workspace w;
  for (const char* path : {"/dev/zero", "/dev/tty"}) {
    SCOPED_TRACE(path);
    const ChannelTable::SmallFile file = w.files.read_small_file(path, "", 1 << 20);
    // Which outcome it is instead is left open; what counts is that the path was not read and no
    // bytes came back.
    EXPECT_NE(file.outcome, ChannelTable::SmallRead::read);
    EXPECT_TRUE(file.bytes.empty());
  }
}

}  // namespace
}  // namespace nudgit
