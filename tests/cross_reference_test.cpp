// Holds the tool of a Linux cross build, run under its emulator, against
// the x86-64 build's: on the real level sources and the 10 MB benchmark map
// both leave the same files, print the same and end with the same status.
// Where a processor differs (char signedness, byte order, 32-bit sizes,
// x87 doubles), a fault shows here as a difference.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

struct Outcome {
  test::ProcessResult result;
  std::map<std::string, std::string> files;
};

// Runs `command` and then `arguments` on a copy of `map` in a folder of its own.
Outcome fix_copy(const fs::path& map, std::vector<std::string> command,
                 const std::vector<std::string>& arguments) {
  const ScratchDir dir;
  test::copy_writable(map, dir.path());
  const std::string program = command.front();
  command.erase(command.begin());
  command.insert(command.end(), arguments.begin(), arguments.end());
  Outcome run;
  run.result = test::run_process(program, command, dir.path());
  run.files = test::files_below(dir.path());
  return run;
}

// Every byte but the few that make the lines and fields (LF, CR, Ctrl-Z,
// blanks, the double quote) in each place a byte is classified: in and
// after the numbers of item origins, in class names and other values.
std::string every_byte_map() {
  std::string map = "{\r\n\"classname\" \"worldspawn\"\r\n}\r\n";
  for (int code = 0; code < 256; ++code) {
    const char byte = static_cast<char>(code);
    if (byte == '\n' || byte == '\r' || byte == '\x1a' || byte == ' ' || byte == '\t' ||
        byte == '"') {
      continue;
    }
    const std::string b(1, byte);
    map += "// " + b + "\r\n{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"1" + b + "2 -3" + b +
           " 4" + b + "\"\r\n\"message\" \"" + b + "\"\r\n}\r\n";
    // First in a number too, but for the type marks, which need digits before them.
    const std::string first = byte == '%' || byte == '&' ? "" : b;
    map += "{\r\n\"classname\" \"item_" + b + "\"\r\n\"origin\" \"5" + b + " " + first +
           "6 7\"\r\n}\r\n{\r\n\"classname\" \"item_cells\"\r\n\"origin\" \"" + first +
           "8 9 10\"\r\n}\r\n";
  }
  return map;
}

TEST(CrossReference, FixesMapsAsTheX86_64BuildDoes) {
  const fs::path reference = NUDGIT_REFERENCE_BUILD;
  if (reference.empty()) {
    GTEST_SKIP() << "no x86-64 build to compare with: configure with -DNUDGIT_REFERENCE_BUILD";
  }
  const fs::path native = reference / "nudgit";
  const fs::path make_big_map = reference / "bench" / "make_big_map";
  ASSERT_TRUE(fs::exists(native)) << native;
  ASSERT_TRUE(fs::exists(make_big_map)) << make_big_map << ": the reference needs the benchmarks";
  const fs::path real_maps = NUDGIT_REAL_MAPS;

  const ScratchDir big;
  const test::ProcessResult made = test::run_process(
      make_big_map, {"10M", (big / "big.map").string(), real_maps.string()}, big.path());
  ASSERT_EQ(made.exit_status, 0) << made.errors;

  test::write_file(big / "bytes.map", every_byte_map());

  const fs::path maps[] = {real_maps / "e1m1.map", real_maps / "dm3.map", real_maps / "start.map",
                           big / "big.map", big / "bytes.map"};
  for (const fs::path& map : maps) {
    SCOPED_TRACE(map.filename().string());
    const std::string name = map.filename().string();
    const Outcome expected = fix_copy(map, {native.string()}, {name});
    const Outcome actual = fix_copy(map, test::tool_command(), {name});
    EXPECT_EQ(actual.result.output, expected.result.output);
    EXPECT_EQ(actual.result.errors, expected.result.errors);
    EXPECT_EQ(actual.result.exit_status, expected.result.exit_status);
    ASSERT_EQ(expected.files.size(), 1u);
    // Compared whole, but not printed whole: 10 MB would drown the report.
    EXPECT_TRUE(actual.files == expected.files) << "the fixed maps differ";
    // The map was fixed, not merely left alone alike.
    EXPECT_NE(expected.files.begin()->second, test::read_file(map));
  }
}

}  // namespace
}  // namespace nudgit
