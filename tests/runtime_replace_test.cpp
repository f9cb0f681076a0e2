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

// --- Deleting ---

TEST(DeleteFiles, DeletesOnlyTheFileTheNameLeadsTo) {
  const struct {
    std::string_view name;
    std::string_view deleted;
    const char* note;
  } rows[] = {
      {"e1m1.map", "e1m1.map", "the twin spelled as typed"},
      {"E1M1.MAP", "E1M1.MAP", "the other twin spelled as typed"},
      {"E1m1.Map", "E1M1.MAP", "neither: the one open_input reads"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("e1m1.map", "lower\r\n");
    w.put("E1M1.MAP", "upper\r\n");
    w.files.open_input(row.name, 1);
    const Line read = read_one(w.files, 1);
    w.files.close_all();

    w.replace.delete_files(row.name);
    EXPECT_FALSE(w.has(row.deleted));
    EXPECT_EQ(w.names().size(), 1u) << "the other twin stays";
    EXPECT_EQ(read, row.deleted == "e1m1.map" ? "lower" : "upper");
  }
}

TEST(DeleteFiles, RefusesMissingReadOnlyAndOpenFiles) {
  const struct {
    std::string_view name;
    bool open_first;
    ErrorNumber error;
    const char* note;
  } rows[] = {
      {"nope.map", false, error::file_not_found, "no such file"},
      {"nodir\\x.map", false, error::file_not_found, "no such directory"},
      {"maps", false, error::file_not_found, "a directory is not a plain file"},
      {"*.txt", false, error::file_not_found, "a wildcard that matches nothing"},
      {"*.hid", false, error::file_not_found, "a dotfile is never found"},
      {".e1m1.hid", false, error::bad_file_name, "and cannot be named"},
      {"ro.map", false, error::path_file_access_error, "read-only, also for root"},
      {"open.map", true, error::file_already_open, "open on a channel"},
      {"OPEN.MAP", true, error::file_already_open, "open, named in other case"},
      {"d:\\open.map", false, error::device_unavailable, "another drive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("ro.map", "ro\r\n");
    w.make_read_only("ro.map");
    w.put("open.map", "open\r\n");
    w.put(".e1m1.hid", "hidden\r\n");
    std::filesystem::create_directory(w.dir / "maps");
    if (row.open_first) w.files.open_input("open.map", 1);
    EXPECT_EQ(failure_of([&] { w.replace.delete_files(row.name); }), row.error);
    EXPECT_EQ(w.names(), (std::set<std::string>{".e1m1.hid", "maps", "open.map", "ro.map"}));
  }
}

TEST(DeleteFiles, DeletesEveryPlainFileAWildcardMatches) {
  Workspace w;
  w.put("a.map", "");
  w.put("B.MAP", "");
  w.put("c.txt", "");
  w.put(".d.map", "");
  std::filesystem::create_directory(w.dir / "e.map");
  w.replace.delete_files("*.MAP");
  EXPECT_EQ(w.names(), (std::set<std::string>{".d.map", "c.txt", "e.map"}));
}

TEST(DeleteFiles, AWildcardStopsAtAFileItMayNotDelete) {
  const struct {
    bool read_only;  // else open
    ErrorNumber error;
  } rows[] = {{true, error::path_file_access_error}, {false, error::file_already_open}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.read_only ? "read-only" : "open");
    Workspace w;
    w.put("a.map", "");
    w.put("b.map", "");
    if (row.read_only) w.make_read_only("b.map");
    if (!row.read_only) w.files.open_input("b.map", 1);
    EXPECT_EQ(failure_of([&] { w.replace.delete_files("?.map"); }), row.error);
    // Matches go in name order; the one deleted before the refusal stays deleted.
    EXPECT_EQ(w.names(), std::set<std::string>{"b.map"});
  }
}

// --- Renaming ---

TEST(RenameFile, MovesAFileIntoAnotherDirectory) {
  Workspace w;
  w.put("out.map", "new\r\n");
  std::filesystem::create_directory(w.dir / "Maps");
  w.replace.rename_file("out.map", "maps\\e1m1.map");
  EXPECT_FALSE(w.has("out.map"));
  EXPECT_EQ(test::read_file(w.dir / "Maps" / "e1m1.map"), "new\r\n");
}

TEST(RenameFile, RefusesAndLeavesBothFilesAlone) {
  const struct {
    std::string_view old_name, new_name;
    const char* open_first;  // opened for reading before the rename, if any
    ErrorNumber error;
    const char* note;
  } rows[] = {
      {"out.map", "e1m1.map", nullptr, error::file_already_exists, "the new name exists"},
      {"out.map", "E1M1.MAP", nullptr, error::file_already_exists, "exists in another case"},
      {"nope.map", "x.map", nullptr, error::file_not_found, "no such old file"},
      {"out.map", "nodir\\x.map", nullptr, error::path_not_found, "no directory for the new"},
      {"nodir\\out.map", "x.map", nullptr, error::path_not_found, "no directory for the old"},
      {"out.map", "x.map", "out.map", error::file_already_open, "the old file is open"},
      {"OUT.MAP", "x.map", "out.map", error::file_already_open, "open, in other case"},
      {"out.map", "E1M1.map", "e1m1.map", error::file_already_open, "the new name is open"},
      {"out.map", "*.map", nullptr, error::bad_file_name, "a wildcard in the new name"},
      {"o?t.map", "x.map", nullptr, error::bad_file_name, "a wildcard in the old name"},
      {"out.map", "D:\\x.map", nullptr, error::device_unavailable, "another drive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("out.map", "new\r\n");
    w.put("e1m1.map", "old\r\n");
    if (row.open_first) w.files.open_input(row.open_first, 1);
    EXPECT_EQ(failure_of([&] { w.replace.rename_file(row.old_name, row.new_name); }), row.error);
    EXPECT_EQ(w.names(), (std::set<std::string>{"e1m1.map", "out.map"}));
    EXPECT_EQ(w.get("out.map"), "new\r\n");
    EXPECT_EQ(w.get("e1m1.map"), "old\r\n");
  }
}

TEST(RenameFile, TakesTheSpellingOfTheFileItReplaces) {
  const struct {
    std::string_view deleted;  // the map on disk, deleted first; empty for none
    std::string_view expected;
    const char* note;
  } rows[] = {
      {"e1m1.map", "e1m1.map", "a replaced map keeps its name on disk"},
      {"E1m1.Map", "E1m1.Map", "in any spelling"},
      {"", "E1M1.MAP", "with nothing replaced, the name as typed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("out.map", "new\r\n");
    if (!row.deleted.empty()) {
      w.put(row.deleted, "old\r\n");
      w.replace.delete_files("E1M1.MAP");
    }
    w.replace.rename_file("out.map", "E1M1.MAP");
    EXPECT_EQ(w.names(), std::set<std::string>{std::string(row.expected)});
    EXPECT_EQ(w.get(row.expected), "new\r\n");
  }

  // A twin that differs only in letter case does not stand in the way.
  Workspace w;
  w.put("out.map", "new\r\n");
  w.put("e1m1.map", "old\r\n");
  w.put("E1M1.MAP", "twin\r\n");
  w.replace.delete_files("e1m1.map");
  w.replace.rename_file("out.map", "E1M1.MAP");
  EXPECT_EQ(w.names(), (std::set<std::string>{"E1M1.MAP", "e1m1.map"}));
  EXPECT_EQ(w.get("e1m1.map"), "new\r\n");
  EXPECT_EQ(w.get("E1M1.MAP"), "twin\r\n");
}

TEST(RequireRenamable, RefusesWhatTheRenameCouldNotDo) {
  ScratchDir dir;
  test::write_file(dir / "e1m1.map", "");
  test::write_file(dir / "out.map", "");
  std::filesystem::create_directory(dir / "mnt");
  test::write_file(dir / "mnt" / "e2m1.map", "");
  // A link here to a file there: its entry, which a rename moves, lies here.
  std::filesystem::create_symlink(dir / "mnt" / "e2m1.map", dir / "link.map");
  std::filesystem::create_directory(dir / "fixed");
  test::write_file(dir / "fixed" / "e3m1.map", "");
  std::filesystem::create_directory(dir / "folder.map");
  FaultHost host(dir.path().string());
  host.volumes[(dir / "mnt").string()] = 4711;
  host.volumes[(dir / "mnt" / "e2m1.map").string()] = 4711;
  host.fixed_directories.insert((dir / "fixed").string());
  ChannelTable channels(host);
  Replacement files(host, channels);
  const struct {
    std::string_view old_name, new_name;
    ErrorNumber error;
    const char* note;
  } rows[] = {
      {"out.map", "E1M1.MAP", 0, "one file system"},
      {"mnt\\e2m1.map", "out.map", error::rename_across_disks, "two file systems"},
      {"out.map", "MNT/E2M1.MAP", error::rename_across_disks, "either way round"},
      {"nope.map", "mnt\\e2m1.map", 0, "a missing file lies nowhere"},
      {"link.map", "out.map", 0, "a link lies where its entry is"},
      {"folder.map", "e1m1.map", error::path_file_access_error, "only a plain file replaces one"},
      {"out.map", "fixed\\e3m1.map", error::path_file_access_error, "a directory not to change"},
      {"fixed\\e3m1.map", "out.map", error::path_file_access_error, "either way round"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(failure_of([&] { files.require_renamable(row.old_name, row.new_name); }), row.error);
  }
}

TEST(ReplaceFile, PutsTheNewFileInTheOldOnesPlace) {
  const struct {
    const char* note;
    bool no_swap;  // the host cannot swap: delete, then rename
  } rows[] = {{"swapped, then the old map removed", false}, {"deleted, then renamed", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Workspace w;
    w.put("e1m1.map", "old\r\n");
    w.put("out.map", "new\r\n");
    // A private map, and its copy as the work file was made: with its bits.
    for (const char* name : {"e1m1.map", "out.map"}) {
      std::filesystem::permissions(w.dir / name, std::filesystem::perms(0640));
    }
    if (row.no_swap) w.host.fail(Operation::exchange_at, Refusal::unsupported);
    w.replace.replace_file("out.map", "E1M1.MAP");
    EXPECT_EQ(w.names(), (std::set<std::string>{"e1m1.map"}));  // keeps its spelling
    EXPECT_EQ(w.get("e1m1.map"), "new\r\n");
    EXPECT_EQ(std::filesystem::status(w.dir / "e1m1.map").permissions(),
              std::filesystem::perms(0640));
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
    w.replace.replace_file("out.map", "maps/e1m1.map");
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
      {"the map is open", [](Workspace& w) { w.files.open_input("e1m1.map", 1); }, "out.map",
       "e1m1.map", error::file_already_open},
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
    EXPECT_EQ(failure_of([&] { w.replace.replace_file(row.old_name, row.new_name); }), row.error);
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
  w.files.open_input(map_name, 1);
  w.files.open_output("out.map", 2);
  w.files.write_line(2, "new");
  w.files.close_all();
  w.replace.replace_file("out.map", map_name);
  EXPECT_EQ(w.names(), (std::set<std::string>{"out.mapxyz"}));
  EXPECT_EQ(w.get("out.mapxyz"), "new\r\n");
}

// --- Refusals of the host ---

TEST(HostRefusals, OfDeleteAndRenameBecomeTheirErrorNumbers) {
  using enum Refusal;
  const struct {
    Operation operation;  // remove_file: delete_files; rename_file: rename_file
    Refusal refusal;
    ErrorNumber error;
    const char* note;
  } rows[] = {
      {Operation::remove_file, access_denied, 75, "read-only"},
      {Operation::remove_file, not_found, 53, "missing"},
      {Operation::remove_file, path_not_found, 53, "missing directory"},
      {Operation::remove_file, locked, 70, "lock violation"},
      {Operation::remove_file, write_protected, 70, "write-protected medium"},
      {Operation::remove_file, device_failure, 57, "device failure"},
      {Operation::remove_file, other, 53, "any other refusal"},

      {Operation::rename_file, not_found, 53, "missing"},
      {Operation::rename_file, path_not_found, 76, "missing directory"},
      {Operation::rename_file, access_denied, 75,
       "not permitted: the host tells it from an existing name"},
      {Operation::rename_file, exists, 58, "the new name exists"},
      {Operation::rename_file, cross_device, 74, "another file system"},
      {Operation::rename_file, no_space, 5, "anything else"},
      {Operation::rename_file, no_handle, 5, "anything else"},
      {Operation::rename_file, other, 5, "anything else"},
      {Operation::rename_file, locked, 70, "lock violation"},
      {Operation::rename_file, write_protected, 70, "write-protected medium"},
      {Operation::rename_file, device_failure, 57, "device failure"},
  };
  for (const auto& row : rows) {
    const bool rename = row.operation == Operation::rename_file;
    SCOPED_TRACE(std::string(rename ? "rename_file" : "remove_file") + ", refusal " +
                 std::to_string(static_cast<int>(row.refusal)) + ": " + row.note);
    Workspace w;
    w.put("in.map", "line\r\n");
    w.host.fail(row.operation, row.refusal);
    EXPECT_EQ(failure_of([&] {
                if (rename) {
                  w.replace.rename_file("in.map", "new.map");
                } else {
                  w.replace.delete_files("in.map");
                }
              }),
              row.error);
    EXPECT_TRUE(w.has("in.map"));
  }
}

}  // namespace
}  // namespace nudgit
