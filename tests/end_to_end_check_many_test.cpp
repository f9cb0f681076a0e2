// The check of several maps, run by the built tool on a folder of the real
// maps, their twins (each real map with its items where an editor that
// draws them centred would have put them) and a file that is no map.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The folder: dm3, e1m1 and start, each with its twin NAME_tw.map, made by
// the way back from a fix that was never made (the marker put on a copy),
// and notes.map, which is text.
struct PackFolder : ::testing::Test {
  ScratchDir dir;
  std::map<std::string, std::string> before;

  void SetUp() override {
    for (const char* map : {"dm3", "e1m1", "start"}) {
      const std::string original =
          test::read_file(fs::path(NUDGIT_REAL_MAPS) / (std::string(map) + ".map"));
      test::write_file(dir / (std::string(map) + ".map"), original);
      const std::string twin = std::string(map) + "_tw.map";
      test::write_file(dir / twin, "//entities fixed using Nudgit 1.0\r\n\r\n" + original);
      ASSERT_EQ(test::run_nudgit(dir.path(), {"--undo", twin}).exit_status, 0);
    }
    test::write_file(dir / "notes.map", "Things to do:\r\nthe secret door\r\n");
    before = test::files_below(dir.path());
  }
};

TEST_F(PackFolder, GivesAVerdictLineForEachMapThenTheCounts) {
  const std::vector<std::string> maps = {"dm3.map",   "dm3_tw.map", "e1m1.map",    "e1m1_tw.map",
                                         "notes.map", "start.map",  "start_tw.map"};
  std::vector<std::string> arguments = {"--check"};
  arguments.insert(arguments.end(), maps.begin(), maps.end());
  const test::ProcessResult result = test::run_nudgit(dir.path(), arguments);
  const std::vector<std::string> lines = lines_of(result.output);
  ASSERT_EQ(lines.size(), maps.size() + 1) << result.output;
  // Each map's line says what its own check's report ends with: the
  // verdict and its reason.
  for (std::size_t i = 0; i < maps.size(); ++i) {
    SCOPED_TRACE(maps[i]);
    const std::vector<std::string> own =
        lines_of(test::run_nudgit(dir.path(), {"--check", maps[i]}).output);
    ASSERT_FALSE(own.empty());
    constexpr std::string_view verdict = "verdict: ";
    ASSERT_TRUE(own.back().starts_with(verdict)) << own.back();
    EXPECT_EQ(lines[i], maps[i] + ": " + own.back().substr(verdict.size()));
  }
  EXPECT_TRUE(lines[0].starts_with("dm3.map: no evidence either way"));
  EXPECT_TRUE(lines[1].starts_with("dm3_tw.map: the fix looks right: "));
  EXPECT_TRUE(lines[2].starts_with("e1m1.map: the map looks like it does not need the fix: "));
  EXPECT_TRUE(lines[3].starts_with("e1m1_tw.map: the fix looks right: "));
  EXPECT_EQ(lines[4], "notes.map: not a map: it holds no entity block");
  EXPECT_EQ(lines.back(),
            "7 maps: 2 the fix looks right, 2 against the fix or no map, 3 no "
            "evidence either way, 0 not checked");
  // The worst: e1m1 advises against the fix.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(test::files_below(dir.path()), before);

  // The tool's own wildcard (as on Windows, where no shell expands it)
  // gives the same lines, the maps in byte order.
  const test::ProcessResult expanded = test::run_nudgit(dir.path(), {"--check", "*.MAP"});
  EXPECT_EQ(expanded.output, result.output);
  EXPECT_EQ(expanded.exit_status, 1);
  // ? stands for one character, in any letter case.
  const std::vector<std::string> dm3 =
      lines_of(test::run_nudgit(dir.path(), {"--check", "D?3*.map"}).output);
  ASSERT_EQ(dm3.size(), 3u);
  EXPECT_EQ(dm3[0], lines[0]);
  EXPECT_EQ(dm3[1], lines[1]);

  // A fixed map says so first: its verdict weighs the fix made.
  ASSERT_EQ(test::run_nudgit(dir.path(), {"dm3.map"}).exit_status, 0);
  const std::vector<std::string> fixed =
      lines_of(test::run_nudgit(dir.path(), {"--check", "dm3.map", "start.map"}).output);
  ASSERT_EQ(fixed.size(), 3u);
  EXPECT_TRUE(fixed[0].starts_with("dm3.map: already fixed (nudgit --undo takes it back); "))
      << fixed[0];
  EXPECT_TRUE(fixed[1].starts_with("start.map: no evidence either way")) << fixed[1];
  ASSERT_EQ(test::run_nudgit(dir.path(), {"--undo", "dm3.map"}).exit_status, 0);

  // --verbose: each map's report before its verdict line.
  const test::ProcessResult verbose =
      test::run_nudgit(dir.path(), {"--check", "--verbose", "dm3.map", "start.map"});
  const std::vector<std::string> verbose_lines = lines_of(verbose.output);
  ASSERT_FALSE(verbose_lines.empty());
  EXPECT_TRUE(verbose_lines.front().starts_with("dm3.map: 40 items of the five classes"))
      << verbose_lines.front();
  EXPECT_EQ(
      verbose_lines.back(),
      lines_of(test::run_nudgit(dir.path(), {"--check", "dm3.map", "start.map"}).output).back());
  EXPECT_EQ(test::files_below(dir.path()), before);
}

TEST_F(PackFolder, TheWorstStatusIsAFailureAndALongNameIsCheckedByItsAlias) {
  fs::copy_file(dir / "e1m1_tw.map", dir / "ad_sepulcher.map");
  const test::ProcessResult result =
      test::run_nudgit(dir.path(), {"--check", "ad_sepulcher.map", "missing.map", "dm3.map"});
  const std::vector<std::string> lines = lines_of(result.output);
  ASSERT_EQ(lines.size(), 4u) << result.output;
  EXPECT_TRUE(lines[0].starts_with("ad_sepulcher.map: the fix looks right: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("missing.map: error 53 (File not found): ")) << lines[1];
  EXPECT_EQ(lines[3],
            "3 maps: 1 the fix looks right, 0 against the fix or no map, 1 no evidence either "
            "way, 1 not checked");
  EXPECT_EQ(result.exit_status, 53);
  // A word after a map's extension is another map, not a part the 8.3 rule
  // drops.
  const test::ProcessResult two = test::run_nudgit(dir.path(), {"--check", "dm3.map", "start"});
  EXPECT_EQ(lines_of(two.output).size(), 3u) << two.output;
  EXPECT_EQ(two.exit_status, 53);
  // A file the fix would cut short is no map: its line says why.
  test::write_file(dir / "cut.map", std::string("{\r\n}\r\n\x1a") + "kept after the end");
  const test::ProcessResult cut = test::run_nudgit(dir.path(), {"--check", "cut.map", "dm3.map"});
  ASSERT_FALSE(lines_of(cut.output).empty());
  EXPECT_TRUE(lines_of(cut.output)
                  .front()
                  .starts_with("cut.map: not a map: it holds data after a "
                               "Ctrl-Z"))
      << cut.output;
  EXPECT_EQ(cut.exit_status, 1);
  // A wildcard that matches no file is refused as a missing map.
  const test::ProcessResult none = test::run_nudgit(dir.path(), {"--check", "*.bsp", "dm3.map"});
  ASSERT_FALSE(lines_of(none.output).empty());
  EXPECT_EQ(lines_of(none.output).front(),
            "*.bsp: error 53 (File not found): no plain file matches it");
  EXPECT_EQ(none.exit_status, 53);
  // A name with spaces that is one map is that map.
  fs::copy_file(dir / "dm3.map", dir / "my dm3.map");
  const test::ProcessResult one = test::run_nudgit(dir.path(), {"--check", "my dm3.map"});
  EXPECT_TRUE(one.output.starts_with("my dm3.map: 40 items of the five classes")) << one.output;
}

}  // namespace
}  // namespace nudgit
