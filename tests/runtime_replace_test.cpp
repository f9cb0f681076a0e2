#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"
#include "runtime/replace.h"
#include "tests/support/failure.h"
#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/workspace.h"

namespace nudgit {
namespace {

using host::Refusal;
using test::failure_of;
using test::FaultHost;
using test::Operation;
using test::read_one;
using test::ScratchDir;
using test::Workspace;

// A name as the command line gives it to the run: upper-cased.
std::string upper(std::string_view name) {
  std::string upper_cased(name);
  for (char& c : upper_cased) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper_cased;
}

// --- What counts as a whole map ---

// The same answer however the text is cut into the pieces a write hands
// over: whole, at every split in two, and a byte at a time.
TEST(WholeMap, IsTheSameAnswerWhereverTheTextIsCut) {
  struct Case {
    std::string_view text;
    bool whole;
    bool in_block;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"{\r\n\"classname\" \"worldspawn\"\r\n{\r\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) x 0 0 0 1 "
       "1\r\n}\r\n}\r\n",
       true, false},
      {"{\n\"a\" \"b\"\n}\n", true, false},
      {"{\r\"a\" \"b\"\r}", true, false},
      {" \t{\t\r\n \0}  \r\n"sv, true, false},
      {"{\r\n{\r\n}\r\n", false, true},
      {"{\r\n}\r\n{\r\n\"a\" \"b\"\r\n", false, true},
      {"{x\r\n}\r\n", false, false},
      {"{ }\r\n", false, false},
      {"// { only a comment\r\n}\r\n", false, false},
      {"{\r\n}\r\n\x1a{\r\n", true, false},
      {"{\r\n\x1a}\r\n", false, true},
      {"", false, false},
      {"no map at all", false, false},
      {"\0\0\0"sv, false, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(row.text)));
    std::vector<std::vector<std::string_view>> cuts = {{row.text}};
    for (std::size_t at = 1; at < row.text.size(); ++at)
      cuts.push_back({row.text.substr(0, at), row.text.substr(at)});
    std::vector<std::string_view> bytes;
    for (std::size_t at = 0; at < row.text.size(); ++at) bytes.push_back(row.text.substr(at, 1));
    cuts.push_back(bytes);
    for (const std::vector<std::string_view>& pieces : cuts) {
      WholeMapTest test;
      for (const std::string_view piece : pieces) test.feed(piece);
      WholeMapTest other = test;
      EXPECT_EQ(test.whole(), row.whole) << "in " << pieces.size() << " pieces";
      EXPECT_EQ(other.ends_in_block(), row.in_block) << "in " << pieces.size() << " pieces";
    }
  }
}

// --- Which file is replaced ---

TEST(ReplaceFile, ReplacesOnlyTheFileTheNameLeadsTo) {
  // Twins that differ only in letter case: the one the map's name opened is
  // replaced, the other stays, on both ways of replacing.
  const struct {
    std::string_view name;
    std::string_view replaced;
    const char* note;
  } rows[] = {
      {"e1m1.map", "e1m1.map", "the twin spelled as typed"},
      {"E1M1.MAP", "E1M1.MAP", "the other twin spelled as typed"},
      {"E1m1.Map", "E1M1.MAP", "neither: the one open_map reads"},
  };
  for (const bool no_swap : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.note) + (no_swap ? ", deleted and renamed" : ", swapped"));
      Workspace w;
      w.put("e1m1.map", "lower\r\n");
      w.put("E1M1.MAP", "upper\r\n");
      Place map = w.files.place(upper(row.name), row.name);
      w.files.open_map(map, 1);
      const Line read = read_one(w.files, 1);
      w.files.close_all();
      w.put("out.map", "new\r\n");
      std::filesystem::permissions(w.dir / "out.map",
                                   std::filesystem::status(w.dir / row.replaced).permissions());
      if (no_swap) w.host.fail(Operation::exchange_at, Refusal::unsupported);
      w.replace_by_names("out.map", upper(row.name));
      EXPECT_EQ(read, row.replaced == "e1m1.map" ? "lower" : "upper");
      EXPECT_EQ(w.get(row.replaced), "new\r\n");
      EXPECT_EQ(w.names(), (std::set<std::string>{"e1m1.map", "E1M1.MAP"}))
          << "the other twin stays";
    }
  }
}

TEST(ReplaceFile, RefusesNamesAndFilesAndDeletesNothing) {
  // What the old delete and rename refused by name, the replace refuses,
  // with nothing deleted or moved: a wildcard (which the run's opens refuse
  // too), a dotfile, a folder, another drive. (A work file that is the map
  // open is refused before it is made: the channels' tests.)
  const struct {
    std::string_view old_name, new_name;
    const char* open_first;  // opened for reading first, if any
    ErrorNumber error;
    const char* note;
  } rows[] = {
      {"out.map", "nope.map", nullptr, error::file_not_found, "no such map"},
      {"out.map", "nodir\\x.map", nullptr, error::path_not_found, "no such directory"},
      {"out.map", "maps", nullptr, error::path_file_access_error,
       "a directory is not a plain file"},
      {"out.map", "*.map", nullptr, error::bad_file_name, "a wildcard in the map's name"},
      {"out.map", "?.map", nullptr, error::bad_file_name, "another wildcard"},
      {"o?t.map", "e1m1.map", nullptr, error::bad_file_name, "a wildcard in the work file's"},
      {"out.map", ".e1m1.hid", nullptr, error::bad_file_name, "a dotfile cannot be named"},
      {"out.map", "ro.map", nullptr, error::path_file_access_error, "read-only, also for root"},
      {"nope.map", "e1m1.map", nullptr, error::file_not_found, "no such work file"},
      {"nodir\\out.map", "e1m1.map", nullptr, error::path_not_found, "no work file's directory"},
      {"out.map", "d:\\open.map", nullptr, error::device_unavailable, "another drive"},
      {"out.map", "D:\\x.map", nullptr, error::device_unavailable, "another drive, typed so"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("out.map", "new\r\n");
    w.put("e1m1.map", "old\r\n");
    w.put("ro.map", "ro\r\n");
    w.make_read_only("ro.map");
    w.put("open.map", "open\r\n");
    w.put(".e1m1.hid", "hidden\r\n");
    std::filesystem::create_directory(w.dir / "maps");
    const std::set<std::string> before = w.names();
    if (row.open_first) {
      Place open = w.files.place(upper(row.open_first), row.open_first);
      w.files.open_map(open, 1);
    }
    EXPECT_EQ(failure_of([&] { w.replace_by_names(row.old_name, row.new_name); }), row.error);
    EXPECT_EQ(w.names(), before);
    EXPECT_EQ(w.get("out.map"), "new\r\n");
    EXPECT_EQ(w.get("e1m1.map"), "old\r\n");
  }
}

TEST(ReplaceFile, RefusesBeforeTheDeleteWhatTheRenameCouldNotDo) {
  // Where the host cannot swap, everything the rename after the delete
  // would refuse is refused before the delete: two file systems (74), a
  // folder that may not be changed (75), a work file that is no plain file
  // (75). A link's entry, which a rename moves, lies where the link is.
  const struct {
    std::string_view old_name, new_name;
    ErrorNumber error;
    const char* note;
  } rows[] = {
      {"mnt\\e2m1.map", "e1m1.map", error::rename_across_disks, "two file systems"},
      {"out.map", "MNT/E2M1.MAP", error::rename_across_disks, "either way round"},
      {"folder.map", "e1m1.map", error::path_file_access_error, "only a plain file replaces one"},
      {"out.map", "fixed\\e3m1.map", error::path_file_access_error, "a directory not to change"},
      {"fixed\\out.map", "e1m1.map", error::path_file_access_error, "either way round"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("e1m1.map", "old\r\n");
    w.put("out.map", "new\r\n");
    std::filesystem::create_directory(w.dir / "mnt");
    w.put("mnt/e2m1.map", "old\r\n");
    std::filesystem::create_directory(w.dir / "fixed");
    w.put("fixed/e3m1.map", "old\r\n");
    w.put("fixed/out.map", "new\r\n");
    std::filesystem::create_directory(w.dir / "folder.map");
    w.host.volumes[(w.dir / "mnt").string()] = 4711;
    w.host.volumes[(w.dir / "mnt" / "e2m1.map").string()] = 4711;
    w.host.fixed_directories.insert((w.dir / "fixed").string());
    w.host.fail(Operation::exchange_at, Refusal::unsupported);
    EXPECT_EQ(failure_of([&] { w.replace_by_names(row.old_name, row.new_name); }), row.error);
    EXPECT_EQ(w.get("e1m1.map"), "old\r\n");
    EXPECT_EQ(w.get("mnt/e2m1.map"), "old\r\n");
    EXPECT_EQ(w.get("fixed/e3m1.map"), "old\r\n");
  }

  // A link here to a file there: the link's entry lies here, and it stays;
  // the file it leads to is replaced in its own folder.
  Workspace w;
  std::filesystem::create_directory(w.dir / "maps");
  w.put("maps/real.map", "old\r\n");
  w.put("out.map", "new\r\n");
  std::filesystem::create_symlink(w.dir / "maps" / "real.map", w.dir / "link.map");
  w.host.fail(Operation::exchange_at, Refusal::unsupported);
  w.replace_by_names("out.map", "link.map");
  EXPECT_TRUE(std::filesystem::is_symlink(w.dir / "link.map"));
  EXPECT_EQ(w.get("maps/real.map"), "new\r\n");
}

TEST(ReplaceFile, PutsTheNewFileInTheOldOnesPlace) {
  const struct {
    const char* note;
    bool no_swap;  // the host cannot swap: delete, then rename
  } rows[] = {{"swapped, then the old map removed", false}, {"deleted, then renamed", true}};
  for (const auto& row : rows) {
    for (const char* spelled : {"e1m1.map", "E1m1.Map"}) {
      SCOPED_TRACE(std::string(row.note) + ", the map spelled " + spelled);
      Workspace w;
      w.put(spelled, "old\r\n");
      w.put("out.map", "new\r\n");
      // A private map, and its copy as the work file was made: with its bits.
      for (const char* name : {spelled, "out.map"}) {
        std::filesystem::permissions(w.dir / name, std::filesystem::perms(0640));
      }
      if (row.no_swap) w.host.fail(Operation::exchange_at, Refusal::unsupported);
      w.replace_by_names("out.map", "E1M1.MAP");
      EXPECT_EQ(w.names(), (std::set<std::string>{spelled}));  // keeps its spelling
      EXPECT_EQ(w.get(spelled), "new\r\n");
      EXPECT_EQ(std::filesystem::status(w.dir / spelled).permissions(),
                std::filesystem::perms(0640));
    }
    // Into another folder, named in another letter case and with "\\".
    Workspace w;
    std::filesystem::create_directory(w.dir / "Maps");
    w.put("Maps/e1m1.map", "old\r\n");
    w.put("out.map", "new\r\n");
    if (row.no_swap) w.host.fail(Operation::exchange_at, Refusal::unsupported);
    w.replace_by_names("out.map", "maps\\e1m1.map");
    EXPECT_FALSE(w.has("out.map"));
    EXPECT_EQ(test::read_file(w.dir / "Maps" / "e1m1.map"), "new\r\n");
  }
}

TEST(ReplaceFile, FlushesTheFoldersAfterEachStep) {
  // A power cut after the run must not bring the old map back, nor leave
  // neither: each folder whose entries changed reaches the disk.
  const struct {
    const char* note;
    bool no_swap;
  } rows[] = {{"swapped, then the old map removed", false}, {"deleted, then renamed", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    std::filesystem::create_directory(w.dir / "maps");
    w.put("maps/e1m1.map", "old\r\n");
    w.put("out.map", "new\r\n");
    if (row.no_swap) w.host.fail(Operation::exchange_at, Refusal::unsupported);
    w.replace_by_names("out.map", "maps/e1m1.map");
    const std::string maps = (w.dir / "maps").generic_string();
    const std::string here = w.dir.path().generic_string();
    // The map's folder as its final path gives it: Windows spells it with
    // "\\".
    for (std::string& folder : w.host.synced_folders)
      std::replace(folder.begin(), folder.end(), '\\', '/');
    // This one first, so that out.map's name is on the disk before the map
    // moves.
    if (row.no_swap || !test::system_host_swaps()) {
      EXPECT_EQ(w.host.synced_folders, (std::vector<std::string>{here, maps, here}));
    } else {
      // Both folders after the swap, this one again after the removal.
      EXPECT_EQ(w.host.synced_folders, (std::vector<std::string>{here, maps, here, here}));
    }
    EXPECT_EQ(w.get("maps/e1m1.map"), "new\r\n");
  }
}

TEST(ReplaceFile, RefusesAndLeavesBothFilesAlone) {
  const struct {
    const char* note;
    std::function<void(Workspace&)> prepare;
    std::string_view old_name, new_name;
    ErrorNumber error;
  } rows[] = {
      {"the map is missing", [](Workspace&) {}, "out.map", "nope.map", error::file_not_found},
      {"the work file is missing", [](Workspace&) {}, "nope.map", "e1m1.map",
       error::file_not_found},
      {"the map is read-only", [](Workspace& w) { w.make_read_only("e1m1.map"); }, "out.map",
       "e1m1.map", error::path_file_access_error},
      {"the work file is no plain file",
       [](Workspace& w) { std::filesystem::create_directory(w.dir / "folder.map"); }, "folder.map",
       "e1m1.map", error::path_file_access_error},
      {"the swap meets another file system",
       [](Workspace& w) { w.host.fail(Operation::exchange_at, Refusal::cross_device); }, "out.map",
       "e1m1.map", error::rename_across_disks},
      // The fixed map takes the map's place only with the map's owner,
      // group and bits.
      {"the work file has other bits than the map",
       [](Workspace& w) { w.make_read_only("out.map"); }, "out.map", "e1m1.map",
       error::path_file_access_error},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("e1m1.map", "old\r\n");
    w.put("out.map", "new\r\n");
    row.prepare(w);
    EXPECT_EQ(failure_of([&] { w.replace_by_names(row.old_name, row.new_name); }), row.error);
    EXPECT_EQ(w.get("e1m1.map"), "old\r\n");
    EXPECT_EQ(w.get("out.map"), "new\r\n");
  }
}

TEST(ReplaceFile, ReachesTheFileTheNameOpened) {
  // Typed through the absolute path, OUT.MAPXY finds out.mapxyz by its short
  // form; the work file made since shares that form and sorts first, but
  // the name still means the file that was read.
  Workspace w;
  w.put("out.mapxyz", "old\r\n");
  const std::string map_name = (w.dir / "out.mapxy").string();
  w.open_map(map_name, 1);
  w.open_work("out.map", 2);
  w.files.write_line(2, "new");
  w.files.close_all();
  w.replace_by_names("out.map", map_name);
  EXPECT_EQ(w.names(), (std::set<std::string>{"out.mapxyz"}));
  EXPECT_EQ(w.get("out.mapxyz"), "new\r\n");
}

// --- Refusals of the host ---

TEST(HostRefusals, OfDeleteAndRenameBecomeTheirErrorNumbers) {
  // Where the host cannot swap: the delete of the map, and the rename of the
  // work file to its name after it.
  using enum Refusal;
  const struct {
    Operation operation;  // remove_at: the delete; rename_at: the rename
    Refusal refusal;
    ErrorNumber error;
    const char* note;
  } rows[] = {
      {Operation::remove_at, access_denied, 75, "read-only"},
      {Operation::remove_at, not_found, 70, "missing: another program moved it"},
      {Operation::remove_at, path_not_found, 53, "missing directory"},
      {Operation::remove_at, locked, 70, "lock violation"},
      {Operation::remove_at, write_protected, 70, "write-protected medium"},
      {Operation::remove_at, device_failure, 57, "device failure"},
      {Operation::remove_at, other, 53, "any other refusal"},
      {Operation::remove_at, no_space, 61, "a full disk, not any other refusal"},

      {Operation::rename_at, not_found, 70, "missing: another program moved it"},
      {Operation::rename_at, path_not_found, 76, "missing directory"},
      {Operation::rename_at, access_denied, 75,
       "not permitted: the host tells it from an existing name"},
      {Operation::rename_at, exists, 58, "the new name exists"},
      {Operation::rename_at, cross_device, 74, "another file system"},
      {Operation::rename_at, no_space, 61, "a full disk, not anything else"},
      {Operation::rename_at, too_large, 61, "a file system's size limit, as a full disk"},
      {Operation::rename_at, no_handle, 5, "anything else"},
      {Operation::rename_at, other, 5, "anything else"},
      {Operation::rename_at, locked, 70, "lock violation"},
      {Operation::rename_at, write_protected, 70, "write-protected medium"},
      {Operation::rename_at, device_failure, 57, "device failure"},
  };
  for (const auto& row : rows) {
    const bool rename = row.operation == Operation::rename_at;
    SCOPED_TRACE(std::string(rename ? "rename_at" : "remove_at") + ", refusal " +
                 std::to_string(static_cast<int>(row.refusal)) + ": " + row.note);
    Workspace w;
    w.put("in.map", "line\r\n");
    w.put("out.map", "new\r\n");
    std::filesystem::permissions(w.dir / "out.map",
                                 std::filesystem::status(w.dir / "in.map").permissions());
    w.host.fail(Operation::exchange_at, Refusal::unsupported);
    w.host.fail(row.operation, row.refusal);
    EXPECT_EQ(failure_of([&] { w.replace_by_names("out.map", "in.map"); }), row.error);
    // A refused delete leaves the map; a refused rename, after it, leaves
    // the fixed map in out.map.
    EXPECT_EQ(w.has("in.map"), !rename);
    EXPECT_EQ(w.get("out.map"), "new\r\n");
  }
}

}  // namespace
}  // namespace nudgit
