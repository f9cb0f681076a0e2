// Runs the built tool on real level sources and checks the result against
// an expectation worked out here from the input map alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// The real maps hold CR LF lines, integer coordinates and one space between
// a quoted key and its quoted value, as editors write them.
const struct RealMap {
  const char* name;
  int item_classnames;  // as counted when the maps were prepared
} real_maps[] = {{"e1m1.map", 25}, {"dm3.map", 40}, {"start.map", 16}};

// The map's lines without their CR LF; the map ends with a line end.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find("\r\n");
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
  }
  return lines;
}

// The value of a line `"key" "value"`, or nothing when the line is not one
// with this key.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "a" + b.
  std::string head(1, '"');
  head.append(key).append("\" \"");
  if (!line.starts_with(head) || !line.ends_with("\"") || line.size() <= head.size()) return {};
  return line.substr(head.size(), line.size() - head.size() - 1);
}

// How far the origin of an item of this class moves on x and y; 0 for any
// other class.
int offset_of(std::string_view classname) {
  if (classname == "item_rockets") return -8;
  for (const std::string_view item : {"item_cells", "item_shells", "item_spikes", "item_health"})
    if (classname == item) return -16;
  return 0;
}

// "X Y Z" with x and y moved by `offset`.
std::string moved_origin(std::string_view value, int offset) {
  int xyz[3];
  const char* at = value.data();
  const char* const end = value.data() + value.size();
  for (int& coordinate : xyz) {
    while (at < end && *at == ' ') ++at;
    const auto [next, error] = std::from_chars(at, end, coordinate);
    EXPECT_EQ(error, std::errc()) << "origin value " << value;
    at = next;
  }
  EXPECT_EQ(at, end) << "origin value " << value;
  return std::to_string(xyz[0] + offset) + " " + std::to_string(xyz[1] + offset) + " " +
         std::to_string(xyz[2]);
}

struct Expectation {
  std::string map;  // the fixed map, marker line and empty line included
  int count = 0;    // item classname lines
  int moved = 0;    // origin lines rewritten
  // Each item counted but not moved: its classname line and why.
  std::vector<std::pair<int, std::string>> unmoved;
};

// Follows entities and brushes as the map's structure has them: an item's
// class applies to origin lines after its classname line until a brush of
// the entity ends or the entity does.
Expectation expect_fixed(std::string_view input) {
  Expectation expected;
  std::string body;
  enum class Level { top, entity, brush } level = Level::top;
  int offset = 0;
  int number = 0;
  // The entity's item: its classname line and class, and its origin lines.
  int item_line = 0;
  std::string item;
  bool moved = false, origin_before = false, origin_after = false;
  for (const std::string_view line : split_lines(input)) {
    ++number;
    std::string out(line);
    switch (level) {
      case Level::top: {
        const auto first = line.find_first_not_of(' ');
        const auto last = line.find_last_not_of(' ');
        if (first != std::string_view::npos && line.substr(first, last - first + 1) == "{")
          level = Level::entity;
        break;
      }
      case Level::entity:
        if (line == "{") {
          level = Level::brush;
        } else if (line == "}") {
          level = Level::top;
          offset = 0;
          if (item_line != 0 && !moved) {
            expected.unmoved.emplace_back(
                item_line, item + " not moved: " +
                               (origin_before  ? "its origin line comes before its classname line"
                                : origin_after ? "its origin line follows a brush block"
                                               : "it has no origin line"));
          }
          item_line = 0;
          moved = origin_before = origin_after = false;
        } else if (const auto classname = value_of(line, "classname")) {
          if (const int d = offset_of(*classname); d != 0) {
            offset = d;
            ++expected.count;
            if (item_line == 0) {
              item_line = number;
              item = *classname;
            }
          }
        } else if (const auto origin = value_of(line, "origin"); origin && offset != 0) {
          out = "\"origin\" \"" + moved_origin(*origin, offset) + "\"";
          ++expected.moved;
          moved = true;
        } else if (origin) {
          (item_line == 0 ? origin_before : origin_after) = true;
        }
        break;
      case Level::brush:
        if (line == "}") {
          level = Level::entity;
          offset = 0;
        }
        break;
    }
    body += out + "\r\n";
  }
  expected.map = test::fixed_map(body);
  return expected;
}

// Empty when the texts are equal; otherwise the first line where they part.
std::string first_difference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return "";
  const auto wanted = split_lines(expected);
  const auto got = split_lines(actual);
  for (std::size_t i = 0; i < wanted.size() || i < got.size(); ++i) {
    const std::string_view w = i < wanted.size() ? wanted[i] : "(end)";
    const std::string_view g = i < got.size() ? got[i] : "(end)";
    if (w != g)
      return "line " + std::to_string(i + 1) + ": expected [" + std::string(w) + "], got [" +
             std::string(g) + "]";
  }
  return "the same lines, different line ends (" + std::to_string(expected.size()) + " and " +
         std::to_string(actual.size()) + " bytes)";
}

fs::path real_maps_folder() {
  return NUDGIT_REAL_MAPS;
}

// The names in `folder`.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(EndToEndRealMaps, MovesTheItemOrigins) {
  ASSERT_TRUE(fs::is_directory(real_maps_folder())) << "no real maps in " << real_maps_folder();
  for (const RealMap& real : real_maps) {
    SCOPED_TRACE(real.name);
    // Copied as a user would: the originals are read-only.
    const ScratchDir dir;
    test::copy_writable(real_maps_folder() / real.name, dir.path());
    const std::string map = test::read_file(dir / real.name);
    ASSERT_FALSE(map.empty());

    const Expectation expected = expect_fixed(map);
    EXPECT_EQ(expected.count, real.item_classnames);
    EXPECT_GT(expected.moved, 0);  // else the run below would show nothing

    const test::ProcessResult result = test::run_nudgit(dir.path(), {real.name});
    EXPECT_EQ(result.output, test::success_console(expected.count));
    EXPECT_EQ(result.exit_status, 0);
    std::string warnings;
    for (const auto& [line, words] : expected.unmoved) {
      warnings += "nudgit: " + std::string(real.name) + ":" + std::to_string(line) +
                  ": warning: " + words + "\n";
    }
    EXPECT_EQ(result.errors, warnings + test::pointer_line(real.name));
    EXPECT_EQ(first_difference(expected.map, test::read_file(dir / real.name)), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{real.name});  // no out.map left
  }
}

// The count line says 16 on start.map, but 14 of its items carry their
// origin before their classname: the warnings name each one's line.
TEST(EndToEndRealMaps, NamesTheItemsItCountedButDidNotMove) {
  ASSERT_TRUE(fs::is_directory(real_maps_folder())) << "no real maps in " << real_maps_folder();
  const ScratchDir dir;
  test::copy_writable(real_maps_folder() / "start.map", dir.path());
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"start.map"});
  EXPECT_EQ(result.output, test::success_console(16));
  const struct {
    int line;
    const char* item;
  } rows[] = {
      {10976, "item_spikes"},  {10986, "item_rockets"}, {11001, "item_rockets"},
      {11016, "item_shells"},  {11026, "item_spikes"},  {11031, "item_health"},
      {11036, "item_health"},  {11041, "item_health"},  {11736, "item_cells"},
      {11847, "item_rockets"}, {11852, "item_cells"},   {11869, "item_shells"},
      {11874, "item_spikes"},  {11879, "item_health"},
  };
  std::string warnings;
  for (const auto& row : rows) {
    warnings += "nudgit: start.map:" + std::to_string(row.line) + ": warning: " + row.item +
                " not moved: its origin line comes before its classname line\n";
  }
  EXPECT_EQ(result.errors, warnings + test::pointer_line("start.map"));
}

// An item origin given a fourth number, deep in a real map:
// the run stops there, names the line and leaves the map as it was.
TEST(EndToEndRealMaps, NamesTheLineOfABrokenOrigin) {
  ASSERT_TRUE(fs::is_directory(real_maps_folder())) << "no real maps in " << real_maps_folder();
  std::string map = test::read_file(real_maps_folder() / "e1m1.map");
  // Line 9977 is the origin line of an item_spikes.
  const std::string origin = "\r\n\"origin\" \"272 2352 64\"\r\n";
  const auto at = map.find(origin);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::count(map.begin(), map.begin() + static_cast<std::ptrdiff_t>(at), '\n'), 9975);
  map.insert(at + origin.size() - 3, " 1");
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", map);
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_EQ(result.output,
            std::string(test::banner) + std::string(test::reading) + test::trap_lines(5));
  EXPECT_EQ(result.errors,
            "nudgit: e1m1.map:9977: error 5 (Illegal function call): the origin of an item must "
            "be three numbers separated by single spaces: \"origin\" \"272 2352 64 1\"\n");
  EXPECT_EQ(test::read_file(dir / "e1m1.map"), map);
}

TEST(EndToEndRealMaps, CopiesAMapWithoutItemsUnchanged) {
  ASSERT_TRUE(fs::is_directory(real_maps_folder())) << "no real maps in " << real_maps_folder();
  for (const RealMap& real : real_maps) {
    SCOPED_TRACE(real.name);
    std::string map = test::read_file(real_maps_folder() / real.name);
    ASSERT_FALSE(map.empty());
    // Renaming every item class leaves nothing to move or count.
    for (auto at = map.find("item_"); at != std::string::npos; at = map.find("item_", at))
      map.replace(at, 5, "itex_");

    const ScratchDir dir;
    test::write_file(dir / real.name, map);
    const test::ProcessResult result = test::run_nudgit(dir.path(), {real.name});
    EXPECT_EQ(result.output, test::success_console(0));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.errors, test::pointer_line(real.name));
    EXPECT_EQ(first_difference(test::fixed_map(map), test::read_file(dir / real.name)), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{real.name});  // no out.map left
  }
}

// The verdict line of a check's report.
std::string verdict_of(const test::ProcessResult& result) {
  const std::size_t at = result.output.find("\r\nverdict: ");
  if (at == std::string::npos) return "(no verdict)";
  const std::size_t start = at + 2;
  return result.output.substr(start, result.output.find("\r\n", start) - start);
}

// The check's exit status for its verdict: 0 only where the fix looks
// right, 1 where it advises against it, 2 for no evidence either way.
int status_of(const std::string& verdict) {
  if (verdict.starts_with("verdict: the fix looks right")) return 0;
  if (verdict.starts_with("verdict: the map looks like")) return 1;
  return 2;
}

// A fix, then the way back, gives the map's own bytes, since its item
// coordinates are whole numbers with single spaces; the check writes
// nothing, before the fix or after it. The maps were made with an editor
// that places these items by their corner: the check must not call the
// fix right. Their twins, every origin the fix moves first moved the other
// way, are what an editor that draws the items centred would have saved:
// for them the fix must not look wrong.
TEST(EndToEndRealMaps, FixThenUndoGivesBackTheMapAndTheCheckWritesNothing) {
  ASSERT_TRUE(fs::is_directory(real_maps_folder())) << "no real maps in " << real_maps_folder();
  for (const RealMap& real : real_maps) {
    SCOPED_TRACE(real.name);
    const ScratchDir dir;
    test::copy_writable(real_maps_folder() / real.name, dir.path());
    const std::string original = test::read_file(dir / real.name);
    const auto check = [&] {
      const test::ProcessResult result = test::run_nudgit(dir.path(), {"--check", real.name});
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{real.name});
      EXPECT_EQ(result.errors, "");
      return result;
    };

    const test::ProcessResult before = check();
    EXPECT_EQ(test::read_file(dir / real.name), original);
    EXPECT_NE(verdict_of(before), "verdict: the fix looks right");
    EXPECT_EQ(before.exit_status, status_of(verdict_of(before)));

    EXPECT_EQ(test::run_nudgit(dir.path(), {real.name}).exit_status, 0);
    const std::string fixed = test::read_file(dir / real.name);
    const test::ProcessResult after = check();
    EXPECT_EQ(test::read_file(dir / real.name), fixed);
    EXPECT_TRUE(after.output.starts_with(std::string(real.name) + ": already fixed"));

    const test::ProcessResult undo = test::run_nudgit(dir.path(), {"--undo", real.name});
    EXPECT_EQ(undo.exit_status, 0);
    EXPECT_EQ(undo.output, std::string(test::banner) + std::string(test::reading) +
                               std::string(test::writing) + std::string(test::all_done));
    EXPECT_NE(undo.errors.find(": moved back "), std::string::npos);
    EXPECT_EQ(first_difference(original, test::read_file(dir / real.name)), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{real.name});

    // The twin: the way back applied to the map as if it had been fixed.
    test::write_file(dir / real.name, test::fixed_map(original));
    EXPECT_EQ(test::run_nudgit(dir.path(), {"--undo", real.name}).exit_status, 0);
    const test::ProcessResult twin = check();
    EXPECT_NE(verdict_of(twin), "verdict: the map looks like it does not need the fix");
    EXPECT_EQ(twin.exit_status, status_of(verdict_of(twin)));
  }
}

}  // namespace
}  // namespace nudgit
