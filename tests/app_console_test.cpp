/*
 * Pins the bytes a Console hands to its host for numbers, text items and lines, on a terminal and
 * in redirected output. The table tests run a callable on a fresh Console over a recording host,
 * then compare the joined writes with the expected string. Two tests also look at how the bytes
 * are divided into writes. A Console carries state from one item to the next, such as the column
 * and a CR just printed, so the order of calls inside a row matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "host/host.h"
#include "tests/support/fault_host.h"

using namespace std::string_view_literals;

namespace nudgit {
namespace {

// Records each write that reaches standard output; standard output is a
// terminal or a redirected file as the test says.
class ConsoleHost : public test::FaultHost {
 public:
  // The flag is assigned in the body because it belongs to the base class, which an initializer
  // list here cannot reach.
  explicit ConsoleHost(bool is_terminal) : FaultHost("/") { terminal = is_terminal; }

  // Joins the writes with nothing between, so a comparison does not depend on how the console
  // divided its output.
  std::string output() const {
    std::string all;
    for (const std::string& write : writes) all += write;
    return all;
  }

  // One entry for each call of write_console, in order and unmerged; the tests that look at the
  // division into writes rely on that.
  std::vector<std::string> writes;

  // Copies the bytes, since the view may not outlive the call, and always reports success.
  host::Refusal write_console(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return host::Refusal::none;
  }
};

constexpr bool to_terminal = true;
constexpr bool to_file = false;

// A new host and console for each call keep the column and a pending CR of one row out of the
// next. The output is read while the console still exists, so bytes held back until its destructor
// would be missed.
std::string printed(bool is_terminal, const std::function<void(Console&)>& print) {
  ConsoleHost host(is_terminal);
  Console console(host);
  print(console);
  return host.output();
}

TEST(SingleText, SevenDigitForm) {
  struct Row {
    float value;
    std::string_view expected;
    std::string_view note;
  };
  // Below one, the place of the last digit decides the notation, once trailing zeros are gone:
  // 1.2e-6 ends at 10^-7 and stays plain, 1.5e-7 ends at 10^-8 and takes an exponent. 0.05 stays
  // plain because its zeros do not count.
  const Row rows[] = {
      {0.0f, "0", "zero is a single digit"},
      {-0.0f, "0", "negative zero too"},
      {3.0f, "3", "the count of three items"},
      {-3.0f, "3", "no sign: that is the sign position's job"},
      {1000000.0f, "1000000", "trailing zeros written back as zeros"},
      {9999999.0f, "9999999", "largest whole value in plain notation"},
      {10000000.0f, "1E+07", "eight digits switch to exponent notation"},
      {12345670.0f, "1.234567E+07", "seven digits shifted one place: exponent"},
      {12345678.0f, "1.234568E+07", "8th digit 8 rounds up"},
      {16777216.0f, "1.677722E+07", "where adding 1 stops changing the count"},
      {1234566.5f, "1234567", "a tie rounds up, not to even"},
      {8388607.5f, "8388608", "a tie carries through the digits"},
      {123456.7f, "123456.7", "123456.703125: digits after the 8th do not count"},
      {0.5f, ".5", "no 0 before the point"},
      {1.5f, "1.5", "point inside the digits"},
      {0.05f, ".05", "zeros after the point"},
      {0.1f, ".1", "0.100000001490116: rounds to one digit"},
      {1.0f / 3.0f, ".3333333", "8th digit 4 rounds down"},
      {2.0f / 3.0f, ".6666667", "8th digit 8 rounds up"},
      {0.01f, ".01", "0.00999999977648258: carry out of the first digit"},
      {1e-6f, ".000001", "9.99999997475243e-7: carry lifts it into plain notation"},
      {0.1234567f, ".1234567", "seven digits after the point: plain"},
      {1.2e-6f, ".0000012", "lowest exponent -7 with two digits: plain"},
      {1e-7f, ".0000001", "lowest exponent -7 with one digit: plain"},
      {1.5e-7f, "1.5E-07", "same first digit place, exponent -8: exponent notation"},
      {1.2345678e-7f, "1.234568E-07", "exponent notation with seven digits"},
      {1e-8f, "1E-08", "9.99999993922529e-9: carry, still exponent notation"},
      {std::numeric_limits<float>::max(), "3.402823E+38", "largest single value"},
      {std::numeric_limits<float>::denorm_min(), "1.401298E-45", "smallest single value"},
  };
  for (const Row& row : rows) {
    // Names the row in a failure; EXPECT then lets the remaining rows run.
    SCOPED_TRACE(row.note);
    EXPECT_EQ(single_text(row.value), row.expected);
  }
}

TEST(ConsoleNumber, ItemIsSignPositionTextAndSpace) {
  struct Row {
    std::function<void(Console&)> print;
    std::string_view expected;
    std::string_view note;
  };
  // Two edges of the sign: the lowest integer has no positive counterpart in 32 bits, so negating
  // it to get its digits would overflow, and -0.0f has its sign bit set yet is not less than zero,
  // so it takes the space.
  const Row rows[] = {
      {[](Console& c) { c.number(std::int32_t{53}); }, " 53 ", "error number 53"},
      {[](Console& c) { c.number(std::int32_t{0}); }, " 0 ", "zero takes a space"},
      {[](Console& c) { c.number(std::int32_t{-7}); }, "-7 ", "negative takes the minus"},
      {[](Console& c) { c.number(std::numeric_limits<std::int32_t>::min()); }, "-2147483648 ",
       "lowest integer"},
      {[](Console& c) { c.number(std::numeric_limits<std::int32_t>::max()); }, " 2147483647 ",
       "highest integer"},
      {[](Console& c) { c.number(3.0f); }, " 3 ", "single value"},
      {[](Console& c) { c.number(0.0f); }, " 0 ", "single zero"},
      {[](Console& c) { c.number(-0.0f); }, " 0 ", "negative zero is zero: a space"},
      {[](Console& c) { c.number(-0.5f); }, "-.5 ", "negative fraction"},
      {[](Console& c) { c.number(10000000.0f); }, " 1E+07 ", "count of ten million"},
      {[](Console& c) { c.number(-1.5e-7f); }, "-1.5E-07 ", "negative in exponent notation"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(printed(to_file, row.print), row.expected);
  }
}

TEST(ConsoleLine, ItemsJoinWithNothingBetween) {
  struct Row {
    std::function<void(Console&)> print;
    std::string_view expected;
    std::string_view note;
  };
  // The spaces around a number come from its own item: "fixed", " 3 " and "entities" join as
  // "fixed 3 entities".
  const Row rows[] = {
      {[](Console& c) {
         c.text("fixed");
         c.number(3.0f);
         c.text("entities");
         c.end_line();
       },
       "fixed 3 entities\r\n", "count line"},
      {[](Console& c) {
         c.number(std::int32_t{53});
         c.text("- doh, something went wrong, exiting");
         c.end_line();
       },
       " 53 - doh, something went wrong, exiting\r\n", "failure trap's second line"},
      {[](Console& c) {
         c.line("----- Nudgit 1.0 by Zorp -----");
         c.line("");
       },
       "----- Nudgit 1.0 by Zorp -----\r\n\r\n", "whole lines, an empty one last"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(printed(to_file, row.print), row.expected);
    // Both outputs agree here because no text holds a CR, LF or NUL of its own.
    EXPECT_EQ(printed(to_terminal, row.print), row.expected);
  }
}

TEST(ConsoleLine, ReachesTheHostWhole) {
  ConsoleHost host(to_file);
  Console console(host);
  console.line("---- Reading Entities ----");
  // Compares the writes, not their joined output, which would hide a line end sent in a second
  // write.
  EXPECT_EQ(host.writes, std::vector<std::string>{"---- Reading Entities ----\r\n"});
}

TEST(ConsoleText, RedirectedOutputEndsEveryLineWithCrLf) {
  struct Row {
    std::vector<std::string_view> items;
    std::string_view redirected;
    std::string_view terminal;
    std::string_view note;
  };
  // The sv suffix keeps text after an embedded NUL, where a plain literal would end. The split
  // pair needs the CR remembered across calls; a dropped NUL still clears that memory, so CR NUL
  // LF gives two line ends.
  const Row rows[] = {
      {{"a\rb"}, "a\r\nb", "a\rb", "lone CR"},
      {{"a\nb"}, "a\r\nb", "a\nb", "lone LF"},
      {{"a\r\nb"}, "a\r\nb", "a\r\nb", "CR LF stays one pair"},
      {{"a\0b"sv}, "ab", "a\0b"sv, "NUL dropped"},
      {{"\n\r"}, "\r\n\r\n", "\n\r", "LF CR is two lone ends"},
      {{"\r\r\n"}, "\r\n\r\n", "\r\r\n", "lone CR, then a pair"},
      {{"a\r", "\nb"}, "a\r\nb", "a\r\nb", "a pair split over two items"},
      {{"a\r\0\nb"sv}, "a\r\n\r\nb", "a\r\0\nb"sv, "a NUL between CR and LF splits them"},
      {{"\0"sv}, "", "\0"sv, "an item of a NUL only"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const auto print = [&row](Console& c) {
      for (std::string_view item : row.items) c.text(item);
    };
    EXPECT_EQ(printed(to_file, print), row.redirected);
    EXPECT_EQ(printed(to_terminal, print), row.terminal);
  }
}

// The text's CR is followed by the CR of the line's own end, not by an LF, so it counts as a lone
// one: redirected output gets two pairs.
TEST(ConsoleText, LineEndAfterLoneCr) {
  const auto print = [](Console& c) { c.line("a\r"); };
  EXPECT_EQ(printed(to_file, print), "a\r\n\r\n");
  EXPECT_EQ(printed(to_terminal, print), "a\r\r\n");
}

TEST(ConsoleNumber, StartsNewLineWhenPastColumn80) {
  const std::string x77(77, 'x');
  const std::string x78(78, 'x');
  const std::string x79(79, 'x');
  // The expected text is an owned string because rows build it by concatenation; a view of such a
  // temporary would dangle.
  struct Row {
    std::function<void(Console&)> print;
    std::string expected;
    std::string_view note;
  };
  // A number breaks the line when the column plus its whole item, trailing space included, passes
  // 80: 77 + 3 = 80 fits, 78 + 3 = 81 does not.
  const Row rows[] = {
      {[&](Console& c) {
         c.text(x77);
         c.number(std::int32_t{5});
       },
       x77 + " 5 ", "column 77 + 3 fills the line exactly"},
      {[&](Console& c) {
         c.text(x78);
         c.number(std::int32_t{5});
       },
       x78 + "\r\n 5 ", "column 78 + 3 passes 80"},
      {[&](Console& c) {
         c.text(x77.substr(0, 40));
         c.text(x77.substr(40));
         c.text("x");
         c.number(std::int32_t{5});
       },
       x78 + "\r\n 5 ", "column counted across text items"},
      {[&](Console& c) {
         for (int i = 0; i < 27; ++i) c.number(std::int32_t{5});
       },
       [] {
         // 26 items of three columns reach 78; the 27th would end at 81.
         std::string all;
         for (int i = 0; i < 26; ++i) all += " 5 ";
         return all + "\r\n 5 ";
       }(),
       "number items advance the column: 26 fit, the 27th breaks"},
      {[&](Console& c) {
         c.text(std::string(66, 'x'));
         c.number(std::numeric_limits<float>::max());
       },
       std::string(66, 'x') + " 3.402823E+38 ", "14-byte single item fits at column 66"},
      {[&](Console& c) {
         c.text(std::string(67, 'x'));
         c.number(std::numeric_limits<float>::max());
       },
       std::string(67, 'x') + "\r\n 3.402823E+38 ", "and breaks at column 67"},
      {[&](Console& c) {
         // 1 + 79 fills the line, and the column must stay 80: wrapped to 0, it would let the
         // number follow without a break.
         c.text("x");
         c.text(x79);
         c.number(std::int32_t{5});
       },
       "x" + x79 + "\r\n 5 ", "a full line of text is not empty"},
      {[&](Console& c) {
         // Without the reset, 79 + 3 = 82 would put a second line end before the number.
         c.line(x79);
         c.number(std::int32_t{5});
       },
       x79 + "\r\n 5 ", "end_line empties the line: no break"},
      {[&](Console& c) {
         c.text(x79 + "\r");
         c.number(std::int32_t{5});
       },
       x79 + "\r 5 ", "a CR in the text empties the line"},
      {[&](Console& c) {
         // Only the 78 characters after the LF count, and 78 + 3 = 81 breaks.
         c.text(x79 + "\n" + x78);
         c.number(std::int32_t{5});
       },
       x79 + "\n" + x78 + "\r\n 5 ", "an LF resets the column, which then counts on"},
      {[&](Console& c) {
         c.text(std::string(100, 'x'));
         c.text("x");
       },
       std::string(101, 'x'), "text items never break"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(printed(to_terminal, row.print), row.expected);
  }
}

}  // namespace
}  // namespace nudgit

namespace nudgit {
namespace {

// A report of many lines goes out in a few large writes, with the bytes
// each line would have had on its own, to a terminal and to a file alike.
TEST(ConsoleLines, WritesManyLinesInBlocksWithTheBytesOfEachLine) {
  std::vector<std::string> report;
  for (int i = 0; i < 5000; ++i) report.push_back("  line " + std::to_string(i) + ": item_shells");
  report.push_back("");
  report.push_back("lone \r and \n in a line");
  for (const bool terminal : {to_terminal, to_file}) {
    SCOPED_TRACE(terminal ? "a terminal" : "a file");
    // The reference: the same report printed line by line on a console of its own.
    const std::string one_by_one = printed(terminal, [&](Console& console) {
      for (const std::string& line : report) console.line(line);
    });
    ConsoleHost host(terminal);
    Console console(host);
    console.lines(report);
    EXPECT_EQ(host.output(), one_by_one);
    // The report is about 129,000 bytes in 5,002 lines, so four writes leave no room for one per
    // line. The bound holds the number of blocks down without fixing their size.
    EXPECT_LE(host.writes.size(), 4u);
  }
}

}  // namespace
}  // namespace nudgit
