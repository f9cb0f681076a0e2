// Runs the built tool on maps with the names today's editors give them:
// long, mixed in letter case, in folders of long names. Each is typed as a
// mapper would type it, by its short alias where it has no short name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "host/host.h"
#include "tests/support/end_to_end.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

using test::ScratchDir;
using Files = std::map<std::string, std::string>;
using Arguments = std::vector<std::string>;

// One item that moves, and a map with none, to tell which file was fixed.
constexpr std::string_view shells =
    "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"256 -64 24\"\r\n}\r\n";
constexpr std::string_view shells_moved =
    "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"240 -80 24\"\r\n}\r\n";
constexpr std::string_view no_items =
    "{\r\n\"classname\" \"worldspawn\"\r\n}\r\n{\r\n\"classname\" \"info_player_start\"\r\n"
    "\"origin\" \"0 0 24\"\r\n}\r\n";

const std::string item_map(shells);
const std::string other_map(no_items);
const std::string fixed = test::fixed_map(shells_moved);

std::string failure_console(int number) {
  return std::string(test::banner) + test::trap_lines(number);
}

TEST(EndToEndNames, FixesALongNamedMapThroughItsAlias) {
  const struct {
    const char* note;
    Files before;
    Arguments arguments;
    Files after;
  } rows[] = {
      {"the first of two long names of one base",
       {{"ad_sepulcher.map", item_map}, {"ad_sepulcher2.map", other_map}},
       {"ad_sep~1.map"},
       {{"ad_sepulcher.map", fixed}, {"ad_sepulcher2.map", other_map}}},
      {"the second, typed in capitals",
       {{"ad_sepulcher.map", other_map}, {"ad_sepulcher2.map", item_map}},
       {"AD_SEP~2.MAP"},
       {{"ad_sepulcher.map", other_map}, {"ad_sepulcher2.map", fixed}}},
      {"a name with spaces and a second period",
       {{"Jam 9 - Mapper.v2.map", item_map}},
       {"JAM9-M~1.MAP"},
       {{"Jam 9 - Mapper.v2.map", fixed}}},
      {"a file really named like an alias comes first",
       {{"ad_sep~1.map", item_map}, {"ad_sepulcher.map", other_map}},
       {"AD_SEP~1.MAP"},
       {{"ad_sep~1.map", fixed}, {"ad_sepulcher.map", other_map}}},
      {"a long-named folder",
       {{"My Maps Folder/e1m1.map", item_map}},
       {"mymaps~1/e1m1.map"},
       {{"My Maps Folder/e1m1.map", fixed}}},
      {"a long-named map in a long-named folder, backslash between",
       {{"My Maps Folder/jam9_mapper.map", item_map}},
       {"MYMAPS~1\\JAM9_M~1.MAP"},
       {{"My Maps Folder/jam9_mapper.map", fixed}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_files(dir.path(), row.before);
    const test::ProcessResult result = test::run_nudgit(dir.path(), row.arguments);
    EXPECT_EQ(result.output, test::success_console(1));
    EXPECT_EQ(result.exit_status, 0);
    // The map keeps its long name; no file of the alias's name is left.
    EXPECT_EQ(test::files_below(dir.path()), row.after);
  }
}

TEST(EndToEndNames, RefusesAnAliasThatNamesNothing) {
  const struct {
    const char* note;
    Files before;
    std::string name;
    int number;
  } rows[] = {
      {"one number past the last", {{"ad_sepulcher.map", item_map}}, "ad_sep~2.map", 53},
      {"a short name has no alias", {{"e1m1.map", item_map}}, "e1m1~1.map", 53},
      {"an alias of no folder", {{"My Maps Folder/e1m1.map", item_map}}, "mymaps~2/e1m1.map", 76},
      {"a long name is still refused", {{"ad_sepulcher.map", item_map}}, "ad_sepulcher.map", 64},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_files(dir.path(), row.before);
    const test::ProcessResult result = test::run_nudgit(dir.path(), {row.name});
    EXPECT_EQ(result.output, failure_console(row.number));
    EXPECT_EQ(test::files_below(dir.path()), row.before);
  }
}

// The alias a refusal hints at keeps the folders as typed: typed as told,
// it fixes the map refused, not one of the same name in the current folder.
TEST(EndToEndNames, TheHintedNameFixesTheMapRefused) {
  const struct {
    const char* note;
    std::string typed;
    std::string hint;
    std::string fixed_file;
  } rows[] = {
      {"a folder", "maps/ad_sepulcher.map", "MAPS/AD_SEP~1.MAP", "maps/ad_sepulcher.map"},
      {"a long-named folder typed in full", "My Maps Folder/ad_sepulcher.map",
       "MY MAPS FOLDER/AD_SEP~1.MAP", "My Maps Folder/ad_sepulcher.map"},
      {"a long-named folder", "deep_folder.maps/e1m1.map", "DEEP_F~1.MAP/E1M1.MAP",
       "deep_folder.maps/e1m1.map"},
      {"a folder whose name a shell would split and expand", "my $d/ad_sepulcher.map",
       "MY $D/AD_SEP~1.MAP", "my $d/ad_sepulcher.map"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    Files before{
        {"ad_sepulcher.map", item_map}, {"e1m1.map", item_map}, {row.fixed_file, item_map}};
    test::write_files(dir.path(), before);
    const test::ProcessResult refused = test::run_nudgit(dir.path(), {row.typed});
    EXPECT_EQ(refused.exit_status, 64);
    // As this system's shell takes it as one word.
    const std::string hint = "; type it as " + shell_word(row.hint, host::system_host().habits());
    ASSERT_NE(refused.errors.find(hint), std::string::npos) << refused.errors;
    EXPECT_EQ(test::files_below(dir.path()), before);
    const test::ProcessResult hinted = test::run_nudgit(dir.path(), {row.hint});
    EXPECT_EQ(hinted.exit_status, 0) << hinted.errors;
    Files after = before;
    after[row.fixed_file] = fixed;
    EXPECT_EQ(test::files_below(dir.path()), after);
  }
}

// A map dropped onto the program comes as its whole path, long names and
// all: it is taken as typed, and the alias its refusal names, the folders
// kept, reaches it from anywhere.
TEST(EndToEndNames, AWholePathIsTakenAsTyped) {
  const ScratchDir dir;
  const Files before{{"maps/ad_sepulcher.map", item_map}, {"ad_sepulcher.map", item_map}};
  test::write_files(dir.path(), before);
  std::filesystem::create_directory(dir / "elsewhere");
  const std::string folder =
      (dir / "maps").string() + std::string(1, std::filesystem::path::preferred_separator);
  const test::ProcessResult refused =
      test::run_nudgit(dir / "elsewhere", {folder + "ad_sepulcher.map"});
  EXPECT_EQ(refused.exit_status, 64);
  const std::string told = "; type it as ";
  const std::size_t at = refused.errors.find(told);
  ASSERT_NE(at, std::string::npos) << refused.errors;
  std::string hint = refused.errors.substr(at + told.size());
  hint = hint.substr(0, hint.find_first_of("\r\n"));
  EXPECT_TRUE(hint.ends_with("AD_SEP~1.MAP")) << hint;
  EXPECT_EQ(hint.size(), folder.size() + std::string("AD_SEP~1.MAP").size()) << hint;
  const test::ProcessResult hinted = test::run_nudgit(dir / "elsewhere", {hint});
  EXPECT_EQ(hinted.exit_status, 0) << hinted.errors;
  Files after = before;
  after["maps/ad_sepulcher.map"] = fixed;
  EXPECT_EQ(test::files_below(dir.path()), after);
}

// A name whose last component is empty or "." names a folder, whatever
// its canonical form drops: the map of the name before it is not opened.
TEST(EndToEndNames, RefusesANameThatEndsInAFolder) {
  const Files before{{"e1m1.map", item_map}, {"maps/e1m2.map", item_map}};
  for (const char* name : {"e1m1.map/", "e1m1.map\\", "e1m1.map/.", "maps\\e1m2.map\\."}) {
    SCOPED_TRACE(name);
    const ScratchDir dir;
    test::write_files(dir.path(), before);
    const test::ProcessResult result = test::run_nudgit(dir.path(), {name});
    EXPECT_EQ(result.output, failure_console(53));
    EXPECT_EQ(result.exit_status, 53);
    EXPECT_EQ(test::files_below(dir.path()), before);
  }
}

// A wildcard refuses a name only in the component that is left last.
TEST(EndToEndNames, LooksForAWildcardInTheLastComponentLeft) {
  const struct {
    std::string name;
    int number;
  } rows[] = {
      {"*/.", 53},      // the name */: no such folder
      {"x/*/.", 53},    // x/*/
      {"y/*/.", 76},    // no folder y on the way
      {"x/*.map", 64},  // a wildcard, last
  };
  const Files before{{"x/e1m1.map", item_map}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ScratchDir dir;
    test::write_files(dir.path(), before);
    const test::ProcessResult result = test::run_nudgit(dir.path(), {row.name});
    EXPECT_EQ(result.output, failure_console(row.number));
    EXPECT_EQ(test::files_below(dir.path()), before);
  }
}

// The folders' own names would take the map's canonical name past 128
// characters; in short form it fits, from inside and from outside.
TEST(EndToEndNames, FixesAMapInADeepFolderOfLongNames) {
  const std::string folders =
      "My Quake Maps/Episode One/Base Levels Collection/Work In Progress Folder/"
      "Final Versions Of Everything";
  const std::string aliases = "myquak~1/episod~1/basele~1/workin~1/finalv~1";
  const struct {
    const char* note;
    std::string where;  // below the scratch folder; the run starts there
    std::string name;   // the scratch folder's path stands for $ (typed as it is)
  } rows[] = {
      {"relative, from the map's folder", folders, "e1m1.map"},
      {"relative, by the aliases", "", aliases + "/e1m1.map"},
      {"absolute, by the aliases", "", "$/" + aliases + "/e1m1.map"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_files(dir.path(), {{folders + "/e1m1.map", item_map}});
    std::string name = row.name;
    if (name.starts_with('$')) name.replace(0, 1, dir.path().generic_string());
    const test::ProcessResult result =
        test::run_nudgit(row.where.empty() ? dir.path() : dir / row.where, {name});
    EXPECT_EQ(result.output, test::success_console(1));
    EXPECT_EQ(test::files_below(dir.path()), (Files{{folders + "/e1m1.map", fixed}}));
  }
}

TEST(EndToEndNames, PrefersTheSpellingTypedBetweenCasedTwins) {
  const struct {
    const char* note;
    std::string name;
    std::string fixed_one;
  } rows[] = {
      {"lower case", "e1m1.map", "e1m1.map"},
      {"capitals", "E1M1.MAP", "E1M1.MAP"},
      {"mixed", "E1m1.Map", "E1m1.Map"},
      // No twin spelled so: the one in capitals, as before.
      {"spelled like neither", "e1M1.map", "E1M1.MAP"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    Files files{{"e1m1.map", item_map}, {"E1M1.MAP", item_map}, {"E1m1.Map", item_map}};
    test::write_files(dir.path(), files);
    const test::ProcessResult result = test::run_nudgit(dir.path(), {row.name});
    EXPECT_EQ(result.output, test::success_console(1));
    files[row.fixed_one] = fixed;
    EXPECT_EQ(test::files_below(dir.path()), files);
  }
}

}  // namespace
}  // namespace nudgit
