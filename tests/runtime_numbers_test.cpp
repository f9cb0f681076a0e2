/*
 * Checks, by tables of inputs and expected results, how decimal and &-prefixed texts become
 * doubles, how doubles round to 16-bit integers, how coordinate texts go through both steps, and
 * how 16-bit integers become text again. The ReadNumber tables mostly go through expect_readings,
 * which compares the error number first and the value only where no error is expected. That
 * comparison cannot see the sign of a zero, so a separate test looks at the sign bit. The rounding
 * and coordinate tests use the same order, error and then value, with row types of their own.
 * plain_coordinate is held against read_coordinate: a text it takes must give the same number
 * there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/numbers.h"
#include "tests/support/failure.h"

namespace nudgit {
namespace {

using namespace std::string_literals;
using test::failure_of;

// Compared with what failure_of returns, so a row marked none also demands that the call finishes
// without an error.
constexpr ErrorNumber none = 0;
constexpr double largest = std::numeric_limits<double>::max();
// 2^-1074, about 4.94e-324: the smallest step above zero, so half of it is the border between a
// tiny value and 0.
constexpr double least_subnormal = std::numeric_limits<double>::denorm_min();

// Control characters spelled out and long texts shortened, for failure labels.
std::string shown(const std::string& text) {
  std::string out;
  // substr stops at the end of a shorter text, so an empty one gives an empty label. The cut is
  // made before the escapes are written, so the label itself can grow past 60 characters.
  for (char c : text.substr(0, 60)) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      // Spelled out because a raw NUL could cut the label short or vanish from the output, hiding
      // what the row tested.
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  // Gives the full length before escaping: 60 characters get no tail, 61 end in "... (61
  // characters)". The window tests need it, since their texts differ mainly in how many zeros
  // follow.
  if (text.size() > 60) out += "... (" + std::to_string(text.size()) + " characters)";
  return out;
}

// The text is a std::string, not a char pointer, so a row can hold a NUL inside and can be built
// from long runs of zeros.
struct ReadRow {
  std::string text;
  double value;  // compared exactly; ignored when an error is expected
  ErrorNumber error;
  const char* note;
};

// Runs each row through read_number under a label with its note and text, so a failure names the
// row and the loop goes on to the next one.
void expect_readings(const std::vector<ReadRow>& rows) {
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.note << ": \"" << shown(row.text) << "\"");
    double value = 0.0;
    // The assignment inside the lambda happens only if read_number returns; on an error value
    // keeps its 0.0, which is why the check below is skipped then.
    EXPECT_EQ(failure_of([&] { value = read_number(row.text); }), row.error);
    if (row.error == none) {
      // Exact comparison, with no tolerance: a result one unit off in the last place fails. It
      // treats -0.0 and 0.0 as equal, so a row expecting 0 says nothing about the sign.
      EXPECT_EQ(value, row.value);
    }
  }
}

// The reading takes the longest usable start of the text and drops the rest without an error. In
// 1E+-3 the plus is taken as the exponent's sign, the minus then stops it before any digit, the
// exponent counts as 0 and the result is 1. A text without digits gives 0 rather than an error.
TEST(ReadNumber, DecimalForms) {
  expect_readings({
      {"128", 128, none, "integer"},
      {"   -64", -64, none, "leading spaces skipped"},
      {"+7", 7, none, "plus sign"},
      {"24.5", 24.5, none, "fraction"},
      {".5", 0.5, none, "point first"},
      {"5.", 5, none, "point last"},
      {"1E3", 1000, none, "E exponent"},
      {"1e3", 1000, none, "lower-case e"},
      {"1D3", 1000, none, "D exponent"},
      {"1d+3", 1000, none, "d with plus"},
      {"25E-1", 2.5, none, "negative exponent"},
      {"1E", 1, none, "letter without digits"},
      {"1E+", 1, none, "letter and sign without digits"},
      {"1EX", 1, none, "letter then a stranger"},
      {"1E+-3", 1, none, "second exponent sign ends it"},
      {"1E00000000000000000000003", 1000, none, "leading zeros in the exponent"},
      {"1+3", 1, none, "a sign without a letter starts no exponent"},
      {"12abc", 12, none, "trailing letters ignored"},
      {"1.2.3", 1.2, none, "second point ends it"},
      {"1,000", 1, none, "comma ends it"},
      {"0x10", 0, none, "x ends it after 0"},
      {"--5", 0, none, "second sign ends it"},
      {"", 0, none, "empty"},
      {"abc", 0, none, "no digits"},
      {"-", 0, none, "sign alone"},
      {".", 0, none, "point alone"},
      {"-E5", 0, none, "sign and exponent without mantissa"},
  });
}

TEST(ReadNumber, Blanks) {
  // The s after the NUL row's literal matters: without it the std::string would be built from a
  // char pointer and stop at the NUL, so the text would be just 12 and the row would pass without
  // testing anything. The CR rows belong together: leading tabs, LFs and spaces are passed over
  // before the reader chooses between prefix and decimal, a CR is not, so a & after it is met in
  // the decimal reading.
  expect_readings({
      {"1 2", 12, none, "space inside joins digits"},
      {"-64 24", -6424, none, "two coordinates read as one"},
      {"16\t32", 1632, none, "tab inside"},
      {"1\r\n2", 12, none, "CR LF inside"},
      {"1 E 3", 1000, none, "blanks around the letter"},
      {"- 5", -5, none, "blank after the sign"},
      {"1 . 5", 1.5, none, "blanks around the point"},
      {"12 x", 12, none, "blank then a stranger"},
      {"\t\n 7", 7, none, "tab, LF, space skipped before"},
      {"\r7", 7, none, "CR is ignored once the decimal reading begins"},
      {"\n&H10", 16, none, "LF skipped, so & is a prefix"},
      {"\r&H10", 0, error::type_mismatch,
       "CR is not skipped: & is the suffix of a decimal without digits"},
      {"12\0 34"s, 12, none, "NUL ends the number"},
      {"&H 10", 0, none, "no blanks inside a prefixed integer"},
      {"&H1 0", 1, none, "a blank ends a prefixed integer"},
      {"& H10", 0, none, "blank after & : octal without digits"},
  });
}

TEST(ReadNumber, BytesFrom128UpAreStrangers) {
  // Neither digits, blanks, signs nor suffixes, whether char is signed
  // (x86) or unsigned (ARM, IBM Z): a stray byte of another code page ends
  // the number or makes it 0.
  expect_readings({
      {"1\xa0"
       "2",
       1, none, "a no-break space is no blank"},
      {"\xa0"
       "7",
       0, none, "nor is it skipped before a number"},
      {"7\xb2", 7, none, "a superscript two is no digit"},
      {"\xb9", 0, none, "nor is a superscript one"},
      {"\xad"
       "5",
       0, none, "a soft hyphen is no sign"},
      {"1\xc5"
       "3",
       1, none, "no exponent letter"},
      {"12\xa5", 12, none, "no suffix"},
      {"&H1\xc1", 1, none, "no hexadecimal digit"},
      {"&\xc8"
       "10",
       0, none, "no base letter: octal, and the byte ends it"},
      {"\xff", 0, none, "the byte that is -1 as a signed char"},
      {"\x80"
       "9",
       0, none, "the byte that is -128 as a signed char"},
  });
}

// Without a suffix the digits form a bit pattern: up to FFFF it is read as 16 bits, so &HFFFF is
// 65535 - 65536 = -1, and beyond that as 32 bits. A minus sign is applied to the 32-bit pattern,
// so &H-FFFFFFFF is -4294967295, which wraps by 2^32 to 1. In &O40000000000 the first ten digits
// give 4 * 8^9 = 536870912; the eleventh would make 2^32 and is left unread.
TEST(ReadNumber, PrefixedIntegers) {
  expect_readings({
      {"&H1F", 31, none, "hexadecimal"},
      {"&h1f", 31, none, "either case"},
      {"&H+1F", 31, none, "plus sign"},
      {"&H7FFF", 32767, none, "largest positive 16-bit"},
      {"&H8000", -32768, none, "16-bit pattern turns negative"},
      {"&HFFFF", -1, none, "16-bit pattern"},
      {"&H10000", 65536, none, "past 16 bits: 32-bit pattern"},
      {"&H80000000", -2147483648.0, none, "32-bit pattern turns negative"},
      {"&HFFFFFFFF", -1, none, "32-bit pattern"},
      {"&H-10", -16, none, "minus sign"},
      {"&H-0", 0, none, "negative zero"},
      {"&H-FFFF", -65535, none, "negative values take the 32-bit reading"},
      {"&H-FFFFFFFF", 1, none, "negation wraps in 32 bits"},
      {"&O17", 15, none, "octal"},
      {"&o17", 15, none, "either case"},
      {"&17", 15, none, "& alone is octal"},
      {"&O19", 1, none, "9 is no octal digit"},
      {"&O37777777777", -1, none, "32-bit octal"},
      {"&0000000000000000000001", 1, none, "leading zeros never overflow"},
      {"&H", 0, none, "prefix without digits"},
      {"&", 0, none, "ampersand alone"},
      {"&B1", 0, none, "B is no base: octal without digits"},
      // The digit that would carry the value past 32 bits ends the number.
      {"&H123456789", 0x12345678, none, "ninth hex digit left unread"},
      {"&HFFFFFFFF0", -1, none, "overflowing zero left unread"},
      {"&H123456789%", 0x12345678, none, "the unread digit stands where a suffix would"},
      {"&O40000000000", 536870912, none, "eleventh octal digit left unread"},
  });
}

// A suffix checks the text as well as the value: a point or an exponent letter fails % and &, even
// where the value is whole, as in 5.% or 1E2&. After a prefix, & tests the signed digits before
// any wrap: &H80000000& is 2147483648, one too many, though the same digits without the suffix
// read as -2147483648. % first applies that same 32-bit limit to the digits, then wants a 16-bit
// result, so &HFFFF% passes as -1 and &HFFFFFFFF% fails.
TEST(ReadNumber, TypeSuffixes) {
  expect_readings({
      {"12%", 12, none, "percent"},
      {"12&", 12, none, "ampersand"},
      {"12!", 12, none, "exclamation"},
      {"12#", 12, none, "hash"},
      {"12 %", 12, none, "blanks before the suffix"},
      {"12%34", 12, none, "text after the suffix ignored"},
      {"12!%", 12, none, "only one character examined"},
      {"0%", 0, none, "zero is an integer text"},
      {"32767%", 32767, none, "% upper limit"},
      {"-32768%", -32768, none, "% lower limit"},
      {"2147483647&", 2147483647, none, "& upper limit"},
      {"-2147483648&", -2147483648.0, none, "& lower limit"},
      {"1.5!", 1.5, none, "! takes a fraction"},
      {"1E400!", 0, error::overflow, "the value is read before the suffix"},
      {"1.5%", 0, error::type_mismatch, "point"},
      {"5.%", 0, error::type_mismatch, "trailing point"},
      {"1.5 %", 0, error::type_mismatch, "blanks before a failing suffix"},
      {"40000%", 0, error::type_mismatch, "beyond 16 bits"},
      {"32768%", 0, error::type_mismatch, "one past the % upper limit"},
      {"-32769%", 0, error::type_mismatch, "one past the % lower limit"},
      {"%", 0, error::type_mismatch, "no digits"},
      {"-%", 0, error::type_mismatch, "sign without digits"},
      {"1E2&", 0, error::type_mismatch, "exponent"},
      {"1E&", 0, error::type_mismatch, "letter without exponent digits"},
      {"2147483648&", 0, error::type_mismatch, "one past the & upper limit"},
      {"-2147483649&", 0, error::type_mismatch, "one past the & lower limit"},
      {"&HFFFF&", 65535, none, "& selects the 32-bit reading"},
      {"&H7FFFFFFF&", 2147483647, none, "largest 32-bit digits under &"},
      {"&H-80000000&", -2147483648.0, none, "smallest 32-bit digits under &"},
      {"&HFFFFFFFF&", 0, error::type_mismatch, "digits beyond 32 signed bits under &"},
      {"&H80000000&", 0, error::type_mismatch, "one past the largest under &"},
      {"&H-80000001&", 0, error::type_mismatch, "one past the smallest under &"},
      {"&H-FFFFFFFF&", 0, error::type_mismatch, "the sign counts, not the wrapped value"},
      {"&HFFFFFFFF%", 0, error::type_mismatch, "digits beyond 32 bits under %, though -1"},
      {"&O37777777777&", 0, error::type_mismatch, "octal digits beyond 32 signed bits"},
      {"&HFFFF%", -1, none, "% tests the 16-bit value"},
      {"&H8000%", -32768, none, "16-bit pattern under %"},
      {"&H1F!", 31, none, "! after a prefixed integer"},
      {"&H10000%", 0, error::type_mismatch, "prefixed value beyond 16 bits"},
      {"&H%", 0, error::type_mismatch, "prefixed without digits, %"},
      {"&H&", 0, error::type_mismatch, "prefixed without digits, &"},
      {"&&", 0, error::type_mismatch, "& alone then the suffix"},
  });
}

// Eighteen significant digits count and later ones are cut, not rounded. The first row has 22
// digits: the first 18 are kept as 123456789012345678 and the four dropped before the point raise
// the exponent by 4, giving 1.23456789012345678e21. In the last row the cut leaves
// 1.79769313486231580e308, below the overflow border, while the uncut text lies above it.
TEST(ReadNumber, SignificantDigits) {
  expect_readings({
      {"1234567890123456789012", 1.23456789012345678e21, none,
       "dropped digits before the point still place it"},
      {"0.1234567890123456789999", 0.123456789012345678, none,
       "dropped digits after the point move nothing"},
      {"0.0000000000000000000001234567890123456789", 1.23456789012345678e-22, none,
       "leading zeros are not significant"},
      // 9007199254740993 lies halfway between two doubles; the 19th digit
      // would tip it up if it were rounded in instead of dropped.
      {"9007199254740993.001", 9007199254740992.0, none, "19th digit dropped, tie to even"},
      {"9007199254740993.01", 9007199254740994.0, none, "18th digit still counts"},
      {"1.797693134862315808e308", largest, none, "dropped 19th digit keeps it in range"},
  });
}

// Only 255 characters are looked at, counted from the first one after the leading blanks, or after
// the prefix. Of 1 and 300 zeros, the 1 and 254 zeros are inside, hence 1e254; a leading CR uses
// up one place and leaves 253 zeros, hence 1e253. With 253 inner blanks, the 1, the blanks and the
// 2 fill the window, so the 3 is lost and 12 remains.
TEST(ReadNumber, CharacterWindow) {
  const std::string zeros300(300, '0');
  expect_readings({
      {"1" + zeros300, 1e254, none, "1 and 300 zeros"},
      {"1" + std::string(254, '0'), 1e254, none, "exactly 255 characters"},
      {"1" + std::string(253, '0') + "%", 0, error::type_mismatch,
       "a suffix as character 255 is examined"},
      {"1" + std::string(254, '0') + "%", 1e254, none, "a suffix as character 256 is ignored"},
      {"   1" + zeros300, 1e254, none, "counted after the leading blanks"},
      {"\r1" + zeros300, 1e253, none, "a leading CR takes a place"},
      {"1" + std::string(253, ' ') + "23", 12, none, "inner blanks take places"},
      {"0." + std::string(252, '0') + "1", 1e-253, none, "last digit inside"},
      {"0." + std::string(253, '0') + "1", 0, none, "last digit outside"},
      {"&H" + std::string(254, '0') + "1", 1, none, "prefixed: counted after &H"},
      {"&H" + std::string(255, '0') + "1", 0, none, "prefixed: digit 256 ignored"},
      {"&" + std::string(254, '0') + "1", 1, none, "prefixed: counted after a lone &"},
  });
}

// Overflow is decided after rounding to the nearest double: the border is the midpoint between the
// largest double and 2^1024, about 1.797693134862315808e308, so texts slightly above the largest
// double still read as it. At the other end the border is half the least subnormal, about
// 2.47e-324, and falling below it is no error.
TEST(ReadNumber, DoubleRange) {
  expect_readings({
      {"1.7976931348623157e308", largest, none, "largest double"},
      {"1.7976931348623158e308", largest, none, "below the midpoint to 2^1024"},
      {"179769313486231580e291", largest, none, "18 digits below the midpoint"},
      {"179769313486231581e291", 0, error::overflow, "18 digits above the midpoint"},
      {"1.7976931348623159e308", 0, error::overflow, "above the midpoint"},
      {"-1.7976931348623159e308", 0, error::overflow, "negative side"},
      {"1.8E308", 0, error::overflow, "table row"},
      {"1E400", 0, error::overflow, "far beyond"},
      {"1E308", 1e308, none, "in range"},
      {"2.2250738585072014e-308", std::numeric_limits<double>::min(), none, "least normal"},
      {"1e-320", 1e-320, none, "subnormal"},
      {"4.9e-324", least_subnormal, none, "least subnormal"},
      {"-4.9e-324", -least_subnormal, none, "negative least subnormal"},
      {"2.4703282292062328e-324", least_subnormal, none, "just above half the least subnormal"},
      {"2.4703282292062327e-324", 0, none, "just below half: silent 0"},
      {"1E-400", 0, none, "far below: silent 0"},
  });
}

// Exponents too long for an integer must stay huge instead of wrapping round: 65536 is 2^16 and
// 4294967296 is 2^32, so a wrapped counter would come back to 0 and read 1. Adding the places of
// the point or of dropped digits to a capped exponent must not wrap it either. A zero mantissa has
// to win over the exponent, or 0E99999 would overflow.
TEST(ReadNumber, ExponentSaturates) {
  expect_readings({
      {"1E32767", 0, error::overflow, "largest exponent"},
      {"1E-32767", 0, none, "smallest exponent"},
      {"1E65536", 0, error::overflow, "a 16-bit wrap would read 1E0"},
      {"1E-65536", 0, none, "a 16-bit wrap would read 1E-0"},
      {"1E4294967296", 0, error::overflow, "a 32-bit wrap would read 1E0"},
      {"1E-4294967296", 0, none, "a 32-bit wrap would read 1E-0"},
      {"1E99999999999999999999", 0, error::overflow, "far past any integer"},
      {"0.000000000001E-99999", 0, none, "point position adds to a saturated exponent"},
      {"1000000000000000000000000E99999", 0, error::overflow,
       "dropped digits add to a saturated exponent"},
      {"0E99999", 0, none, "no nonzero digit: 0 whatever the exponent"},
  });
}

TEST(ReadNumber, SignOfZero) {
  // A mantissa without a nonzero digit reads as 0 without sign; a nonzero
  // value too small for a double keeps its sign, as IEEE rounding gives.
  struct Row {
    const char* text;
    bool negative;
  };
  for (const Row& row : {Row{"-0", false}, Row{"-0.000E5", false}, Row{"-E5", false},
                         Row{"&H-0", false}, Row{"-1E-400", true}}) {
    SCOPED_TRACE(row.text);
    const double value = read_number(row.text);
    EXPECT_EQ(value, 0.0);
    // The sign bit is asked for separately because -0.0 == 0.0 holds, so the comparison above
    // passes for both zeros.
    EXPECT_EQ(std::signbit(value), row.negative);
  }
}

TEST(RoundToInt16, TiesToEvenAndRangeAfterRounding) {
  struct Row {
    double value;
    std::int16_t result;
    ErrorNumber error;
  };
  // Ordered comparisons with NaN are false, so a range check written as "too small or too large"
  // would let it through to the conversion; the row demands an overflow error instead.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  for (const Row& row : {
           Row{0.5, 0, none},
           Row{1.5, 2, none},
           Row{2.5, 2, none},
           Row{-2.5, -2, none},
           Row{-3.5, -4, none},
           Row{100.5, 100, none},
           Row{100.51, 101, none},
           Row{32767.49, 32767, none},
           Row{32767.5, 0, error::overflow},
           Row{-32768.5, -32768, none},
           Row{40000, 0, error::overflow},
           Row{-0.5, 0, none},
           Row{0.49999999999999994, 0, none},  // adding 0.5 and truncating gives 1
           Row{32766.5, 32766, none},
           Row{-32768.51, 0, error::overflow},
           Row{least_subnormal, 0, none},
           Row{largest, 0, error::overflow},
           Row{infinity, 0, error::overflow},
           Row{-infinity, 0, error::overflow},
           Row{nan, 0, error::overflow},
       }) {
    // Seventeen significant digits tell any two doubles apart, so the label does not show
    // 0.49999999999999994 as 0.5, which is another row.
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << row.value);
    std::int16_t result = 0;
    EXPECT_EQ(failure_of([&] { result = round_to_int16(row.value); }), row.error);
    if (row.error == none) {
      EXPECT_EQ(result, row.result);
    }
  }
}

// Both steps in sequence: the text is read as a double, then rounded to 16 bits, and either can
// fail. 40000% already fails in the reading with a type mismatch, whereas 32768 reads well and
// overflows only in the rounding. &HFFFF is -1 after reading and fits; &HFFFF& is 65535 and does
// not.
TEST(ReadCoordinate, OriginParts) {
  struct Row {
    const char* text;
    std::int16_t result;
    ErrorNumber error;
    const char* note;
  };
  for (const Row& row : {
           Row{"256", 256, none, "typical x"},
           Row{"-64", -64, none, "typical y"},
           Row{"24.5", 24, none, "half to even, down"},
           Row{"25.5", 26, none, "half to even, up"},
           Row{"-1234.75", -1235, none, "fraction"},
           Row{"3 4", 34, none, "third part of the origin 1 2 3 4"},
           Row{"&HFFFF", -1, none, "hexadecimal"},
           Row{"32767", 32767, none, "largest"},
           Row{"-32768", -32768, none, "smallest"},
           Row{"32768", 0, error::overflow, "one past the largest"},
           Row{"&HFFFF&", 0, error::overflow, "32-bit reading beyond 16 bits"},
           Row{"1E400", 0, error::overflow, "beyond the double range"},
           Row{"40000%", 0, error::type_mismatch, "suffix fails before rounding"},
           Row{"x", 0, none, "no digits"},
       }) {
    SCOPED_TRACE(testing::Message() << row.note << ": \"" << row.text << "\"");
    std::int16_t result = 0;
    EXPECT_EQ(failure_of([&] { result = read_coordinate(row.text); }), row.error);
    if (row.error == none) {
      EXPECT_EQ(result, row.result);
    }
  }
}

// The function takes an optional minus and one to five digits, within the 16-bit range. Length
// counts, not just value: 00000 is taken, but 000001 is declined although it is 1. Declining is no
// error and means only that the full reading has to decide; 32768 is declined here and gets its
// overflow from read_coordinate.
TEST(PlainCoordinate, TakesThePlainIntegersReadCoordinateTakes) {
  const struct {
    std::string text;
    std::optional<std::int16_t> value;  // nothing: left to read_coordinate
  } rows[] = {
      {"0", 0},      {"7", 7},         {"-7", -7},         {"-0", 0},     {"007", 7},
      {"00000", 0},  {"32767", 32767}, {"-32768", -32768}, {"32768", {}}, {"-32769", {}},
      {"99999", {}}, {"123456", {}},   {"000001", {}},     {"", {}},      {"-", {}},
      {"+5", {}},    {"1.5", {}},      {"1e3", {}},        {"12a", {}},   {" 1", {}},
      {"1 2", {}},   {"&H10", {}},     {"--1", {}},        {"1-", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(shown(row.text));
    // Two empty optionals compare equal and an empty one differs from any number, so this single
    // check covers both taken and declined texts.
    EXPECT_EQ(plain_coordinate(row.text), row.value);
    // What it takes, it reads as the full reading does.
    if (row.value) {
      EXPECT_EQ(read_coordinate(row.text), *row.value);
    }
  }
}

// The values pick out the awkward cases: 0 must still give one digit, 10 and 240 must keep their
// final zero, and -32768 has no positive counterpart in 16 bits, so its digits cannot come from
// negating it within that type.
TEST(Int16Text, SignAndDigits) {
  const struct {
    std::int16_t value;
    const char* plain;
  } rows[] = {
      {240, "240"}, {-80, "-80"},     {0, "0"},           {10, "10"},
      {-1, "-1"},   {32767, "32767"}, {-32768, "-32768"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(int16_plain_text(row.value), row.plain);
  }
}

}  // namespace
}  // namespace nudgit
