#include <gtest/gtest.h>

#include "map/scanner.h"
#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

using test::FaultHost;
using test::ScratchDir;

// Marks every line that reaches it, so a test sees which lines the scanner
// took for key lines. "set" sets item kind 1; "kind?" reports the kind.
void marking_handler(Line& line, ScanState& state) {
  if (line == "set") state.item_kind = 1;
  if (line == "kind?") line = "kind " + std::to_string(state.item_kind);
  line.insert(0, "K:");
}

struct Scanned {
  std::string output;
  ScanEnd end;
};

Scanned scan_bytes(std::string_view input) {
  ScratchDir dir;
  test::write_file(dir / "in.map", input);
  FaultHost host(dir.path().string());
  FileTable files(host);
  files.open_input("in.map", 1);
  files.open_output("out.map", 2);
  ScanState state;
  const ScanEnd end = scan(files, 1, 2, state, marking_handler);
  files.close_all();
  return {test::read_file(dir / "out.map"), end};
}

TEST(Scan, FollowsEntitiesAndBrushes) {
  const struct {
    const char* note;
    std::string_view input;
    std::string_view output;
  } rows[] = {
      {"empty input", "", ""},
      {"top-level lines are copied, not handled", "// comment\r\n\r\n", "// comment\r\n\r\n"},
      {"entity key lines are handled", "{\r\n\"a\" \"b\"\r\n}\r\n", "{\r\nK:\"a\" \"b\"\r\n}\r\n"},
      {"a brace between spaces opens an entity and keeps its spaces", "  {  \r\nx\r\n}\r\n",
       "  {  \r\nK:x\r\n}\r\n"},
      {"a tab before the brace does not open one", "\t{\r\nx\r\n", "\t{\r\nx\r\n"},
      {"an indented brace inside is a key line", "{\r\n }\r\nx\r\n}\r\ny\r\n",
       "{\r\nK: }\r\nK:x\r\n}\r\ny\r\n"},
      {"brush blocks: plane lines are handled", "{\r\n{\r\n( 1 2 3 )\r\n}\r\n}\r\nz\r\n",
       "{\r\n{\r\nK:( 1 2 3 )\r\n}\r\n}\r\nz\r\n"},
      {"a brace inside a brush is a flag, not a depth", "{\r\n{\r\n{\r\n}\r\nx\r\n}\r\ny\r\n",
       "{\r\n{\r\n{\r\n}\r\nK:x\r\n}\r\ny\r\n"},
      {"the end of a brush clears the item kind", "{\r\nset\r\nkind?\r\n{\r\n}\r\nkind?\r\n}\r\n",
       "{\r\nK:set\r\nK:kind 1\r\n{\r\n}\r\nK:kind 0\r\n}\r\n"},
      {"the end of an entity clears it too", "{\r\nset\r\n}\r\n{\r\nkind?\r\n}\r\n",
       "{\r\nK:set\r\n}\r\n{\r\nK:kind 0\r\n}\r\n"},
      {"an entity without key lines", "{\r\n}\r\nx\r\n", "{\r\n}\r\nx\r\n"},
      {"a map that ends inside an entity", "{\r\nx\r\n{\r\n", "{\r\nK:x\r\n{\r\n"},
      {"the marker inside an entity is a key line",
       "{\r\n//entities fixed using Nudgit 1.0\r\n}\r\n",
       "{\r\nK://entities fixed using Nudgit 1.0\r\n}\r\n"},
      {"the marker with a trailing space is not the marker",
       "//entities fixed using Nudgit 1.0 \r\n", "//entities fixed using Nudgit 1.0 \r\n"},
      {"lines ending in LF alone are one line", "{\n\"a\" \"b\"\n}\n", "{\n\"a\" \"b\"\n}\n\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const Scanned scanned = scan_bytes(row.input);
    EXPECT_EQ(scanned.output, row.output);
    EXPECT_EQ(scanned.end, ScanEnd::input_exhausted);
  }
}

TEST(Scan, StopsAtTheMarkerAfterWritingIt) {
  const Scanned scanned = scan_bytes("//entities fixed using Nudgit 1.0\r\n{\r\nx\r\n}\r\n");
  EXPECT_EQ(scanned.end, ScanEnd::already_fixed);
  EXPECT_EQ(scanned.output, "//entities fixed using Nudgit 1.0\r\n");
}

TEST(Scan, LeavesTheLineThatFailsUnwritten) {
  ScratchDir dir;
  test::write_file(dir / "in.map", "{\r\nok\r\nbad\r\nnever\r\n}\r\n");
  FaultHost host(dir.path().string());
  FileTable files(host);
  files.open_input("in.map", 1);
  files.open_output("out.map", 2);
  ScanState state;
  const KeyLineHandler failing = [](Line& line, ScanState&) {
    if (line == "bad") raise_failure(error::illegal_function_call);
  };
  EXPECT_THROW(scan(files, 1, 2, state, failing), Failure);
  files.close_all();
  EXPECT_EQ(test::read_file(dir / "out.map"), "{\r\nok\r\n");
}

}  // namespace
}  // namespace nudgit
