// read_number against a slow, exact reading of the same text: the two must
// give the same double, bit for bit, or the same error number. Two cases
// are let go, as the reading rules leave them open: a prefixed integer
// whose digits carry it past 32 bits, and a text of more than 15
// significant digits whose value lies within 2^-60 of a halfway point, where
// either neighbour is right.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/exact_number.h"
#include "runtime/errors.h"
#include "runtime/numbers.h"

namespace {

using nudgit::fuzz::ExactReading;

struct Outcome {
  bool failed = false;
  double value = 0;
  int number = 0;
};

bool same(const Outcome& got, ExactReading::Kind kind, double value, int number) {
  if (kind == ExactReading::Kind::failure) return got.failed && got.number == number;
  return !got.failed &&
         std::bit_cast<std::uint64_t>(got.value) == std::bit_cast<std::uint64_t>(value);
}

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127 && c != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

void describe(const char* who, bool failed, double value, int number) {
  if (failed) {
    std::fprintf(stderr, "  %s: error %d\n", who, number);
  } else {
    std::fprintf(stderr, "  %s: %.17g (%016llx)\n", who, value,
                 static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Outcome got;
  try {
    got.value = nudgit::read_number(text);
  } catch (const nudgit::Failure& failure) {
    got.failed = true;
    got.number = failure.number;
  }
  if (got.failed && got.number != nudgit::error::overflow &&
      got.number != nudgit::error::type_mismatch) {
    std::fprintf(stderr, "read_number raised %d for \"%s\"\n", got.number, escaped(text).c_str());
    std::abort();
  }

  const ExactReading want = nudgit::fuzz::exact_read_number(text);
  if (want.kind == ExactReading::Kind::free) return 0;
  if (same(got, want.kind, want.value, want.number)) return 0;
  if (want.either && same(got, want.other_kind, want.other_value, 6)) return 0;

  std::fprintf(stderr, "read_number disagrees with the exact reading of \"%s\"\n",
               escaped(text).c_str());
  describe("read_number", got.failed, got.value, got.number);
  describe("exact", want.kind == ExactReading::Kind::failure, want.value, want.number);
  std::abort();
}
