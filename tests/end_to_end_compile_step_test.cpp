// The compile step: the ready profile for TrenchBroom's compile dialog, run
// task by task as the editor runs it, on a map as the editor exports it;
// and the entity file a compiler's extract tool writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// A brush of six axial faces, as TrenchBroom exports one: LF lines, each
// brush after a "// brush N" comment.
std::string box_brush(int number, int x0, int y0, int z0, int x1, int y1, int z1) {
  const auto point = [](int x, int y, int z) {
    return "( " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " ) ";
  };
  const std::string end = "WALL 0 0 0 1 1\n";
  return "// brush " + std::to_string(number) + "\n{\n" + point(x0, y1, z1) + point(x0, y0, z1) +
         point(x0, y0, z0) + end + point(x1, y0, z1) + point(x1, y1, z1) + point(x1, y1, z0) + end +
         point(x0, y0, z1) + point(x1, y0, z1) + point(x1, y0, z0) + end + point(x1, y1, z1) +
         point(x0, y1, z1) + point(x0, y1, z0) + end + point(x0, y0, z1) + point(x0, y1, z1) +
         point(x1, y1, z1) + end + point(x1, y1, z0) + point(x0, y1, z0) + point(x0, y0, z0) + end +
         "}\n";
}

// The export of a sealed room (inside 0 0 0 to 256 256 256) holding one
// item_shells: no header comments, "// entity N" lines, LF, the editor's
// own _tb_ keys kept.
std::string exported_room(const std::string& item_origin) {
  return "// entity 0\n{\n\"classname\" \"worldspawn\"\n\"wad\" \"gfx/base.wad\"\n"
         "\"_tb_def\" \"external:defs/centred.fgd\"\n" +
         box_brush(0, -32, -32, -32, 288, 288, 0) + box_brush(1, -32, -32, 256, 288, 288, 288) +
         box_brush(2, -32, -32, 0, 0, 288, 256) + box_brush(3, 256, -32, 0, 288, 288, 256) +
         box_brush(4, 0, -32, 0, 256, 0, 256) + box_brush(5, 0, 256, 0, 256, 288, 256) +
         "}\n// entity 1\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"128 128 24\"\n}\n"
         "// entity 2\n{\n\"classname\" \"item_shells\"\n\"origin\" \"" +
         item_origin + "\"\n}\n";
}

// One task of a profile: each "key": value of its line.
using Task = std::map<std::string, std::string>;

// The profile's tasks in order and its working folder. The profile keeps
// one task a line, so a line's pairs are its task's.
struct Profile {
  std::string workdir;
  std::vector<Task> tasks;
};

Profile read_profile() {
  Profile profile;
  std::istringstream in(test::read_file(NUDGIT_PROFILES));
  const std::regex pair(R"re("(\w+)"\s*:\s*(?:"((?:[^"\\]|\\.)*)"|(true|false)))re");
  for (std::string line; std::getline(in, line);) {
    Task task;
    for (auto at = std::sregex_iterator(line.begin(), line.end(), pair);
         at != std::sregex_iterator(); ++at) {
      task[(*at)[1]] = (*at)[2].matched ? (*at)[2].str() : (*at)[3].str();
    }
    if (task.contains("workdir")) profile.workdir = task["workdir"];
    if (task.contains("type")) profile.tasks.push_back(task);
  }
  return profile;
}

// ${NAME} replaced by the value the editor gives it; a tool's own variable
// (${qbsp}) stays as it is.
std::string substituted(std::string text, const std::map<std::string, std::string>& variables) {
  for (const auto& [name, value] : variables) {
    const std::string variable = "${" + name + "}";
    for (std::size_t at = text.find(variable); at != std::string::npos;
         at = text.find(variable, at + value.size())) {
      text.replace(at, variable.size(), value);
    }
  }
  return text;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// What a run of the profile did: the exit status of each nudgit task, and
// the other tools' parameters as they would have been run, until a task
// the editor stops on.
struct Compile {
  std::vector<int> nudgit_statuses;
  std::vector<std::string> other_tools;
};

// Runs the profile as the editor's compile dialog does, for the map
// `maps/ad_sepulcher.map`, whose export is `exported`.
Compile run_profile(const ScratchDir& dir, const std::string& exported) {
  const fs::path maps = dir / "maps";
  const std::map<std::string, std::string> variables = {
      {"MAP_DIR_PATH", maps.string()},
      {"MAP_BASE_NAME", "ad_sepulcher"},
      {"MAP_FULL_NAME", "ad_sepulcher.map"},
  };
  const Profile profile = read_profile();
  std::map<std::string, std::string> with_work = variables;
  with_work["WORK_DIR_PATH"] = substituted(profile.workdir, variables);
  const fs::path work = with_work["WORK_DIR_PATH"];
  Compile compile;
  for (Task task : profile.tasks) {
    if (task["type"] == "export") {
      test::write_file(substituted(task["target"], with_work), exported);
      continue;
    }
    const std::string parameters = substituted(task["parameters"], with_work);
    if (task["tool"] != "nudgit") {
      compile.other_tools.push_back(task["tool"] + " " + parameters);
      continue;
    }
    const int status = test::run_nudgit(work, words(parameters)).exit_status;
    compile.nudgit_statuses.push_back(status);
    if (status != 0 && task["treatNonZeroResultCodeAsError"] == "true") break;
  }
  return compile;
}

TEST(CompileStep, TheProfileFixesTheExportedCopyWhereTheCheckFindsTheFixRight) {
  const struct {
    const char* note;
    std::string item_origin;
    std::vector<int> statuses;  // of the check, then of the fix
    bool compiled;
    std::string export_after;
  } rows[] = {
      {"the fix brings the item out of a wall: checked, fixed, compiled",
       "232 128 24",
       {0, 0},
       true,
       "//entities fixed using Nudgit 1.0\n\n" + exported_room("216 112 24")},
      {"the fix would push it into one: the check stops the compile",
       "8 128 24",
       {1},
       false,
       exported_room("8 128 24")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    const std::string source = exported_room(row.item_origin);
    fs::create_directory(dir / "maps");
    // The source map, as the editor keeps it: a long name, never touched.
    test::write_file(dir / "maps" / "ad_sepulcher.map", "// Game: Quake\n" + source);
    const Compile compile = run_profile(dir, source);
    EXPECT_EQ(compile.nudgit_statuses, row.statuses);
    if (row.compiled) {
      EXPECT_EQ(compile.other_tools,
                (std::vector<std::string>{"${qbsp} nudge.map ad_sepulcher.bsp",
                                          "${vis} ad_sepulcher.bsp", "${light} ad_sepulcher.bsp"}));
    } else {
      EXPECT_TRUE(compile.other_tools.empty());
    }
    EXPECT_EQ(test::read_file(dir / "maps" / "nudge.map"), row.export_after);
    EXPECT_EQ(test::read_file(dir / "maps" / "ad_sepulcher.map"), "// Game: Quake\n" + source);
  }
}

// `bsputil --extract-entities e1m1.bsp` writes the entities of a compiled
// map to e1m1.ent: entity blocks alone, LF lines, no brushes. The fix moves
// its items as in a map; the check, with no walls to weigh, finds no
// evidence either way unless the editor's words or the game speak.
TEST(CompileStep, FixesAnEntityFileAsAMap) {
  const std::string entities =
      "{\n\"classname\" \"worldspawn\"\n\"message\" \"The Slipgate Complex\"\n\"wad\" "
      "\"gfx/base.wad\"\n}\n{\n\"classname\" \"item_rockets\"\n\"origin\" \"-128 -64 16\"\n}\n"
      "{\n\"model\" \"*1\"\n\"classname\" \"func_door\"\n}\n";
  const std::string fixed =
      "//entities fixed using Nudgit 1.0\n\n{\n\"classname\" \"worldspawn\"\n\"message\" \"The "
      "Slipgate Complex\"\n\"wad\" \"gfx/base.wad\"\n}\n{\n\"classname\" \"item_rockets\"\n"
      "\"origin\" \"-136 -72 16\"\n}\n{\n\"model\" \"*1\"\n\"classname\" \"func_door\"\n}\n";
  const ScratchDir dir;
  test::write_file(dir / "e1m1.ent", entities);
  const test::ProcessResult check = test::run_nudgit(dir.path(), {"--check", "e1m1.ent"});
  EXPECT_NE(check.output.find("verdict: no evidence either way"), std::string::npos)
      << check.output;
  EXPECT_EQ(test::read_file(dir / "e1m1.ent"), entities);
  const test::ProcessResult fix = test::run_nudgit(dir.path(), {"e1m1.ent"});
  EXPECT_EQ(fix.exit_status, 0) << fix.errors;
  EXPECT_EQ(test::read_file(dir / "e1m1.ent"), fixed);
}

}  // namespace
}  // namespace nudgit
