#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "app/check.h"
#include "app/run.h"
#include "runtime/errors.h"
#include "tests/support/console_text.h"
#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

using host::Refusal;
using test::banner;
using test::FaultHost;
using test::Operation;
using test::reading;
using test::ScratchDir;
using test::trap_lines;
using test::writing;

// A map small enough to stay in one output block: nothing reaches the disk
// before the close.
constexpr std::string_view small_map =
    "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"256 -64 24\"\r\n}\r\n";
constexpr std::string_view small_fixed =
    "//entities fixed using Nudgit 1.0\r\n\r\n"
    "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"240 -80 24\"\r\n}\r\n";

std::string report_line(std::string_view text) {
  return "\r\n" + std::string(text) +
         " in line No line number in module NUDGIT   at address 0000:0000\r\n";
}

// The check's report writes its numbers without std::to_string: the signs
// and the ends of the range must come out as that writes them.
TEST(CoordinatesWords, WritesEachNumberWholeWithItsSign) {
  const struct {
    Coordinates at;
    std::string_view words;
  } rows[] = {
      {{0, 0, 0}, "0 0 0"},
      {{-32768, 32767, -1}, "-32768 32767 -1"},
      {{240, -80, 10}, "240 -80 10"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.words));
    EXPECT_EQ(coordinates_words(row.at), row.words);
  }
}

TEST(InputName, CutsAndUpperCasesTheCommandLine) {
  const struct {
    std::string_view command_line, name;
  } rows[] = {
      {"e1m1.map", "E1M1.MAP"},
      {"   maps/e1m1.map", "MAPS/E1M1.MAP"},           // leading spaces skipped
      {"\tx.map", "\tX.MAP"},                          // a leading tab stays
      {"a.map b.map", "A.MAP B.MAP"},                  // one name, inner space kept
      {"x.map  ", "X.MAP  "},                          // trailing spaces kept
      {"x.map\rjunk", "X.MAP"},                        // cut at CR
      {std::string_view("x.map\0junk", 10), "X.MAP"},  // cut at NUL
      {"\xe9t\xe9.map", "\xe9T\xe9.MAP"},              // only a to z change
      {"   ", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.command_line));
    EXPECT_EQ(input_name(row.command_line), row.name);
  }
  // The spelling typed is kept beside it, cut alike.
  EXPECT_EQ(typed_input_name("  My Map.map\rjunk"), "My Map.map");
  EXPECT_EQ(typed_input_name("   "), "");
  const std::string_view arguments[] = {"a.map", "b.map"};
  EXPECT_EQ(command_line_text(arguments), "a.map b.map");
  EXPECT_EQ(command_line_text({}), "");
}

// A run in a scratch folder holding one map, with refusals injected.
struct RunFixture : ::testing::Test {
  ScratchDir dir;
  FaultHost host{dir.path().string()};

  int run_on(std::string_view map) {
    test::write_file(dir / "e1m1.map", map);
    return run(host, "e1m1.map");
  }
};

TEST_F(RunFixture, ReplacesTheMap) {
  EXPECT_EQ(run_on(small_map), 0);
  EXPECT_EQ(host.console, test::success_console(1));
  EXPECT_EQ(test::read_file(dir / "e1m1.map"), small_fixed);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.map"));
  // The replacement reached stable storage before the map was deleted.
  EXPECT_EQ(host.calls(Operation::sync), 1);
}

// Every step of the run that can fail ends in the trap with the step's
// number and leaves the files as the step's place in the run says.
TEST_F(RunFixture, TrapsEveryFailingStep) {
  enum class Left {
    map_only,
    map_and_partial_out,
    fixed_in_out_and_map,
    fixed_in_map_old_in_out,
    fixed_in_out_only,
  };
  const struct {
    const char* note;
    Operation operation;
    Refusal refusal;
    bool no_swap;  // the host cannot swap two files: delete, then rename
    int number;
    bool counted;  // the count line was printed
    Left left;
  } rows[] = {
      {"the map cannot be opened", Operation::open_read_at, Refusal::access_denied, false, 75,
       false, Left::map_only},
      {"the work file cannot be created", Operation::create_private, Refusal::no_space, false, 67,
       false, Left::map_only},
      // Read whole before anything is made, for data after a Ctrl-Z.
      {"the map cannot be read", Operation::read, Refusal::device_failure, false, 57, false,
       Left::map_only},
      {"the work file cannot be written at the close", Operation::write, Refusal::other, false, 75,
       false, Left::map_and_partial_out},
      {"the work file cannot be flushed", Operation::sync, Refusal::device_failure, false, 57,
       false, Left::map_and_partial_out},
      {"the map may not be replaced", Operation::exchange_at, Refusal::access_denied, false, 75,
       true, Left::fixed_in_out_and_map},
      {"the map lies on another file system", Operation::exchange_at, Refusal::cross_device, false,
       74, true, Left::fixed_in_out_and_map},
      {"the old map cannot be removed after the swap", Operation::remove_at, Refusal::other, false,
       53, true, Left::fixed_in_map_old_in_out},
      {"without a swap, the map cannot be deleted", Operation::remove_at, Refusal::locked, true, 70,
       true, Left::fixed_in_out_and_map},
      {"without a swap, the work file cannot be renamed", Operation::rename_at, Refusal::other,
       true, 5, true, Left::fixed_in_out_only},
      // Its first write-out, at the close here, names it out.map.
      {"the work file cannot take its name", Operation::rename_at, Refusal::locked, false, 70,
       false, Left::map_only},
      {"the map cannot be looked at once open", Operation::status, Refusal::other, false, 53, false,
       Left::map_only},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScratchDir scratch;
    FaultHost faulty(scratch.path().string());
    test::write_file(scratch / "e1m1.map", small_map);
    if (row.no_swap) faulty.fail(Operation::exchange_at, Refusal::unsupported);
    // Without a swap, the rename meant is the one after the delete; the
    // first names out.map.
    if (row.operation == Operation::rename_at && row.no_swap) {
      faulty.fail_after(Operation::remove_at, row.operation, row.refusal);
    } else {
      faulty.fail(row.operation, row.refusal);
    }

    EXPECT_EQ(run(faulty, "e1m1.map"), row.number);

    std::string expected(banner);
    if (row.operation != Operation::open_read_at && row.operation != Operation::create_private &&
        row.operation != Operation::status && row.operation != Operation::read) {
      expected += reading;
    }
    if (row.counted) expected += "fixed 1 entities\r\n" + std::string(writing);
    expected += trap_lines(row.number);
    EXPECT_EQ(faulty.console, expected);

    const bool has_map = std::filesystem::exists(scratch / "e1m1.map");
    // Where the host cannot swap, the removal that fails is the map's delete.
    const Left left = !test::system_host_swaps() && row.left == Left::fixed_in_map_old_in_out
                          ? Left::fixed_in_out_and_map
                          : row.left;
    switch (left) {
      case Left::map_only:
        EXPECT_EQ(test::read_file(scratch / "e1m1.map"), small_map);
        EXPECT_FALSE(std::filesystem::exists(scratch / "out.map"));
        break;
      case Left::map_and_partial_out:
        EXPECT_EQ(test::read_file(scratch / "e1m1.map"), small_map);
        EXPECT_TRUE(std::filesystem::exists(scratch / "out.map"));
        break;
      case Left::fixed_in_out_and_map:
        EXPECT_EQ(test::read_file(scratch / "e1m1.map"), small_map);
        EXPECT_EQ(test::read_file(scratch / "out.map"), small_fixed);
        break;
      case Left::fixed_in_map_old_in_out:
        EXPECT_EQ(test::read_file(scratch / "e1m1.map"), small_fixed);
        EXPECT_EQ(test::read_file(scratch / "out.map"), small_map);
        break;
      case Left::fixed_in_out_only:
        EXPECT_FALSE(has_map);
        EXPECT_EQ(test::read_file(scratch / "out.map"), small_fixed);
        break;
    }
  }
}

// A look that fails just after the map took the fixed map's place is not a
// name found empty, nor another program's doing: the run says the look
// failed, with the refusal's number, claims nothing of what either name
// holds, and moves nothing back.
TEST(Run, AFailedLookAfterTheSwapClaimsNothing) {
  const struct {
    const char* note;
    bool no_swap;  // the host cannot swap: delete, then rename
    Refusal refusal;
    int number;
    std::string_view words;
  } rows[] = {
      {"after the swap", false, Refusal::other, 53,
       "error 53 (File not found): nudgit swapped the map and out.map, but could not look at {map} "
       "after it; what each name holds is not known; check both, and move out.map away before "
       "nudgit runs in this folder again"},
      {"after the swap, a device failure", false, Refusal::device_failure, 57,
       "error 57 (Device I/O error): nudgit swapped the map and out.map, but could not look at "
       "{map} after it; what each name holds is not known; check both, and move out.map away "
       "before nudgit runs in this folder again"},
      {"after the delete and the rename", true, Refusal::other, 53,
       "error 53 (File not found): nudgit deleted the map to give out.map its name, but could not "
       "look at {map} after it; what it holds is not known; check it, and move out.map away if it "
       "is there before nudgit runs in this folder again"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    if (!row.no_swap && !test::system_host_swaps()) continue;
    ScratchDir scratch;
    FaultHost faulty(scratch.path().string());
    test::write_file(scratch / "e1m1.map", small_map);
    if (row.no_swap) {
      faulty.fail(Operation::exchange_at, Refusal::unsupported);
      faulty.fail_after(Operation::remove_at, Operation::status_at, row.refusal);
    } else {
      faulty.fail_after(Operation::exchange_at, Operation::status_at, row.refusal);
    }
    EXPECT_EQ(run(faulty, "e1m1.map"), row.number);
    std::string words(row.words);
    words.replace(words.find("{map}"), 5, (scratch / "e1m1.map").make_preferred().string());
    EXPECT_EQ(faulty.errors, "nudgit: e1m1.map: " + words + "\n");
    EXPECT_EQ(test::read_file(scratch / "e1m1.map"), small_fixed);
    if (row.no_swap) {
      EXPECT_FALSE(std::filesystem::exists(scratch / "out.map"));
    } else {
      EXPECT_EQ(test::read_file(scratch / "out.map"), small_map);
    }
  }
}

// A look that fails before the map is touched is not another program's
// doing either: the run says which name it could not look at, with the
// refusal's number, and that the map is unchanged. (It was 70, "another
// program changed the map" or "the entries of the folder".)
TEST(Run, AFailedLookBeforeTheSwapBlamesNoOtherProgram) {
  const std::string before_swap =
      " just before the fixed map was to take the map's place; your map is unchanged; the fixed "
      "map is in out.map: delete it before nudgit runs in this folder again";
  const struct {
    const char* note;
    bool no_swap;
    Operation after;  // the look is the first after this
    Operation look;   // at a name, or at the handle of a file made
    Refusal refusal;
    int number;
    std::string words;  // after the number's text; {map} and {out} for the paths
    bool fixed_in_out;  // else nothing was made
  } rows[] = {
      {"the look at the map after its lock", false, Operation::lock_file, Operation::status_at,
       Refusal::other, 53,
       "nudgit could not look at {map}; nothing was made; your map is unchanged", false},
      {"the look at the work file just made", false, Operation::create_private, Operation::status,
       Refusal::other, 53,
       "nudgit could not look at {out}; nothing was made; your map is unchanged", false},
      {"the look at out.map before the swap", false, Operation::sync, Operation::status_at,
       Refusal::device_failure, 57, "nudgit could not look at {out}" + before_swap, true},
      {"the look at the map before the swap", false, Operation::sync_folder, Operation::status_at,
       Refusal::other, 53, "nudgit could not look at {map}" + before_swap, true},
      {"the look at the map before the delete", true, Operation::may_change_folder,
       Operation::status_at, Refusal::device_failure, 57,
       "nudgit could not look at {map}" + before_swap, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScratchDir scratch;
    FaultHost faulty(scratch.path().string());
    test::write_file(scratch / "e1m1.map", small_map);
    if (row.no_swap) faulty.fail(Operation::exchange_at, Refusal::unsupported);
    faulty.fail_after(row.after, row.look, row.refusal);
    EXPECT_EQ(run(faulty, "e1m1.map"), row.number);
    std::string words = "error " + std::to_string(row.number) + " (" +
                        std::string(error_text(static_cast<ErrorNumber>(row.number))) +
                        "): " + row.words;
    for (const auto& [key, name] : {std::pair{"{map}", "e1m1.map"}, {"{out}", "out.map"}}) {
      if (const auto at = words.find(key); at != std::string::npos) {
        words.replace(at, 5, (scratch / name).make_preferred().string());
      }
    }
    EXPECT_EQ(faulty.errors, "nudgit: e1m1.map: " + words + "\n");
    EXPECT_EQ(test::read_file(scratch / "e1m1.map"), small_map);
    if (row.fixed_in_out) {
      EXPECT_EQ(test::read_file(scratch / "out.map"), small_fixed);
    } else {
      EXPECT_FALSE(std::filesystem::exists(scratch / "out.map"));
    }
  }
}

// A map in a folder that keeps others out, fixed from an open folder: the
// fixed map is made without the bits that folder keeps out, and gets them
// in the map's place. A flush or a look that fails after the map took its
// place leaves it fixed with all its bits. (Where the system cannot swap,
// the bits were given only after the last flush, so a failed one left the
// map 0600 and said only "a device or the disk failed"; a failed look just
// after the swap left it 0600 too.)
TEST(Run, AFailureAfterTheMapTookItsPlaceLeavesItWithItsBits) {
  const std::string flush_words =
      "error 57 (Device I/O error): the map was fixed, but the folder {dir} could not be "
      "flushed to the disk after it; your map is fixed, with its permissions; out.map is gone";
  const struct {
    const char* note;
    bool no_swap;
    Operation after, failed;  // the first call of `failed` after one of `after`
    Refusal refusal;
    int number;
    std::string words;   // after "nudgit: maps/e1m1.map: "
    const char* folder;  // {dir}, below the scratch folder
    bool old_in_out;     // out.map holds the old map, else nothing
  } rows[] = {
      // The first flush after the last delete: of the probe where nothing
      // swaps, of the old map after the swap.
      {"the flush after the swap and the old map's delete", false, Operation::remove_at,
       Operation::sync_folder, Refusal::device_failure, 57, flush_words, "", false},
      {"the flush after the delete and the rename", true, Operation::remove_at,
       Operation::sync_folder, Refusal::device_failure, 57, flush_words, "/maps", false},
      {"the look just after the swap", false, Operation::exchange_at, Operation::status_at,
       Refusal::other, 53,
       "error 53 (File not found): nudgit swapped the map and out.map, but could not look at "
       "{dir}/e1m1.map after it; what each name holds is not known; check both, and move out.map "
       "away before nudgit runs in this folder again",
       "/maps", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    if (!row.no_swap && !test::system_host_swaps()) continue;
    ScratchDir scratch;
    namespace fs = std::filesystem;
    fs::create_directory(scratch / "maps");
    fs::permissions(scratch.path(), fs::perms(0755), fs::perm_options::replace);
    fs::permissions(scratch / "maps", fs::perms(0700), fs::perm_options::replace);
    if (fs::status(scratch / "maps").permissions() != fs::perms(0700)) {
      GTEST_SKIP() << "folders keep no such bits here";
    }
    test::write_file(scratch / "maps" / "e1m1.map", small_map);
    fs::permissions(scratch / "maps" / "e1m1.map", fs::perms(0644), fs::perm_options::replace);
    FaultHost faulty(scratch.path().string());
    if (row.no_swap) faulty.fail(Operation::exchange_at, Refusal::unsupported);
    faulty.fail_after(row.after, row.failed, row.refusal);
    EXPECT_EQ(run(faulty, "maps/e1m1.map"), row.number);
    std::string words = row.words;
    words.replace(words.find("{dir}"), 5,
                  fs::path(scratch.path().string() + row.folder).make_preferred().string());
    EXPECT_EQ(faulty.errors, "nudgit: maps/e1m1.map: " + words + "\n");
    EXPECT_EQ(test::read_file(scratch / "maps" / "e1m1.map"), small_fixed);
    EXPECT_EQ(fs::status(scratch / "maps" / "e1m1.map").permissions(), fs::perms(0644));
    if (row.old_in_out) {
      EXPECT_EQ(test::read_file(scratch / "out.map"), small_map);
    } else {
      EXPECT_FALSE(fs::exists(scratch / "out.map"));
    }
  }
}

// Where nothing swaps, the empty file renamed into the map's folder to test
// the rename, and not deleted there, is named for the user to delete (it
// was left unmentioned).
TEST(Run, AProbeThatCannotBeDeletedIsNamed) {
  ScratchDir scratch;
  std::filesystem::create_directory(scratch / "maps");
  test::write_file(scratch / "maps" / "e1m1.map", small_map);
  FaultHost faulty(scratch.path().string());
  faulty.fail(Operation::exchange_at, Refusal::unsupported);
  faulty.fail(Operation::remove_at, Refusal::device_failure);
  EXPECT_EQ(run(faulty, "maps/e1m1.map"), 57);
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(scratch / "maps")) {
    if (entry.path().filename() != "e1m1.map") left = entry.path().filename().string();
  }
  ASSERT_TRUE(left.starts_with(".out.map.") && left.ends_with(".to")) << left;
  EXPECT_EQ(faulty.errors,
            "nudgit: maps/e1m1.map: error 57 (Device I/O error): the fixed map could not take the "
            "map's place: nudgit could not delete " +
                (scratch / "maps" / left).make_preferred().string() +
                ", the empty file it renamed there to test the rename; your map is unchanged; the "
                "fixed map is in out.map: delete it and that empty file\n");
  EXPECT_EQ(test::read_file(scratch / "maps" / "e1m1.map"), small_map);
  EXPECT_EQ(test::read_file(scratch / "out.map"), small_fixed);
}

// A current folder that cannot be listed is not one without the map: the
// run stops with the listing's refusal before anything is made, and an
// older out.map is left as it was. Every listing is refused, the lenient
// ones too (the folders above, listed only for their short names).
TEST(Run, AFolderThatCannotBeListedStopsBeforeAnythingIsMade) {
  const struct {
    const char* note;
    Refusal refusal;
    int number;
    std::string_view words;
  } rows[] = {
      {"its reading refused", Refusal::access_denied, 75,
       "error 75 (Path/File access error): {dir} may not be read"},
      {"the disk failed", Refusal::device_failure, 57,
       "error 57 (Device I/O error): a device or the disk failed"},
  };
  const struct {
    const char* arguments;
    std::string_view map;
  } ways[] = {{"e1m1.map", small_map}, {"--undo e1m1.map", small_fixed}};
  for (const auto& way : ways) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(way.arguments) + ": " + row.note);
      ScratchDir scratch;
      FaultHost faulty(scratch.path().string());
      test::write_file(scratch / "e1m1.map", way.map);
      test::write_file(scratch / "out.map", "old");
      for (int skip = 0; skip < 8; ++skip) {
        faulty.fail(Operation::list_directory, row.refusal, skip);
      }
      EXPECT_EQ(run(faulty, way.arguments), row.number);
      std::string words(row.words);
      if (const auto at = words.find("{dir}"); at != std::string::npos) {
        words.replace(at, 5, std::filesystem::path(scratch.path()).make_preferred().string());
      }
      EXPECT_EQ(faulty.errors, "nudgit: e1m1.map: " + words + "\n");
      EXPECT_EQ(test::read_file(scratch / "e1m1.map"), way.map);
      EXPECT_EQ(test::read_file(scratch / "out.map"), "old");
    }
  }
}

// A map saved as UTF-16 (Notepad's "Unicode"), little-endian or big, with
// its byte-order mark or without.
std::string utf16(std::string_view text, bool big_endian, bool mark) {
  std::string wide = !mark ? "" : big_endian ? "\xfe\xff" : "\xff\xfe";
  for (const char c : text) {
    if (big_endian) wide += '\0';
    wide += c;
    if (!big_endian) wide += '\0';
  }
  return wide;
}

TEST(Run, RefusesAFileThatIsNoTextMapBeforeAnythingIsMade) {
  // A compiled level, an archive or a program named like a map: the line
  // rules would keep what stands before its first Ctrl-Z and lose the rest
  // for good. What follows a text map's Ctrl-Z as padding is no data; a
  // file that is text but no map keeps its outcome, and the way back takes
  // it back. (Fixtures: the first bytes of an ELF program and of a gzip
  // file, each with a Ctrl-Z among them, as in every such file tried.)
  // A file that is no 8-bit text, UTF-16 or a program without a Ctrl-Z,
  // would lose its NUL bytes for good: refused too; a few stray NULs in a
  // text map, and NULs that pad its end, are dropped as the line rules
  // drop them. (They were all dropped, and the file rewritten, exit 0.)
  const std::string old_out = "an older out.map\r\n";
  const std::string no_8_bit =
      "error 75 (Path/File access error): {map} looks like no 8-bit text map: ";
  const std::string no_8_bit_end =
      ", and the fix would drop its NUL bytes for good; nothing was changed; save it as 8-bit "
      "text (ANSI or UTF-8), or give nudgit the .map file";
  const struct {
    const char* note;
    std::string bytes;
    std::string_view mode;  // "" for the fix
    bool refused;
    std::string errors;  // a line on standard error, after the map's name
  } rows[] = {
      {"a program",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\x1a\x3e\0\x01\0\x10",
                   16),
       "", true,
       "error 75 (Path/File access error): {map} looks like no text map: it holds data after a "
       "Ctrl-Z (byte 26), which nudgit would lose; nothing was changed; give nudgit the .map "
       "file"},
      {"a gzip'd map", std::string("\x1f\x8b\x08\0\x1a\xc4\x5e\x00\x03\xed\x9d", 11), "", true,
       "looks like no text map"},
      {"a map and another after a Ctrl-Z", std::string(small_map) + "\x1a" + std::string(small_map),
       "", true, "looks like no text map"},
      {"the way back, over data after a Ctrl-Z", std::string(small_fixed) + "\x1a{", "--undo ",
       true, "looks like no text map"},
      {"padding after the Ctrl-Z",
       std::string(small_map) + "\x1a\r\n \t\x1a" + std::string(4, '\0'), "", false, ""},
      {"a Ctrl-Z at the very end", std::string(small_map) + "\x1a", "", false, ""},
      {"NULs in the text, dropped",
       std::string("{\r\n\0\"classname\" \"item_shells\"\0\r\n}\r\n", 35), "", false,
       "warning: 2 NUL bytes dropped, as the line rules drop them"},
      {"UTF-16, little-endian", utf16(small_map, false, true), "", true,
       no_8_bit + "it begins with a UTF-16 or UTF-32 byte-order mark (text saved as Unicode)" +
           no_8_bit_end},
      {"UTF-16, big-endian", utf16(small_map, true, true), "", true,
       "it begins with a UTF-16 or UTF-32 byte-order mark"},
      // The NULs after its last "}", CR and LF pad its end.
      {"UTF-16 without its mark", utf16(small_map, false, false), "", true,
       no_8_bit + "it holds " + std::to_string(small_map.size() - 3) + " NUL bytes amid its text" +
           no_8_bit_end},
      {"the way back, over UTF-16", utf16(small_fixed, false, true), "--undo ", true,
       "it begins with a UTF-16 or UTF-32 byte-order mark (text saved as Unicode), and the way "
       "back would drop its NUL bytes for good"},
      {"UTF-32, little-endian", std::string("\xff\xfe\0\0{\0\0\0\r\0\0\0\n\0\0\0", 16), "", true,
       "it begins with a UTF-16 or UTF-32 byte-order mark"},
      {"a program without a Ctrl-Z",
       std::string("\x7f"
                   "ELF\x02\x01\x01") +
           std::string(17, '\0') + "\x3e",
       "", true, "it holds 17 NUL bytes amid its text"},
      {"16 stray NULs amid the text, dropped",
       std::string("{\r\n") + std::string(16, '\0') + std::string(small_map.substr(3)), "", false,
       "warning: 16 NUL bytes dropped, as the line rules drop them"},
      {"NULs padding the end, dropped", std::string(small_map) + std::string(1000, '\0'), "", false,
       "warning: 1000 NUL bytes dropped, as the line rules drop them"},
      {"NULs padding the end, then a line end and a blank, dropped",
       std::string(small_map) + std::string(100, '\0') + "\r\n ", "", false,
       "warning: 100 NUL bytes dropped, as the line rules drop them"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScratchDir dir;
    test::write_file(dir / "e1m1.map", row.bytes);
    test::write_file(dir / "out.map", old_out);
    FaultHost host(dir.path().string());
    const int status = run(host, std::string(row.mode) + "e1m1.map");
    std::string errors = row.errors;
    if (const std::size_t at = errors.find("{map}"); at != std::string::npos) {
      errors.replace(at, 5, (dir / "e1m1.map").string());
    }
    EXPECT_NE(host.errors.find(errors), std::string::npos) << host.errors;
    if (row.refused) {
      EXPECT_EQ(status, 75);
      EXPECT_EQ(host.console, std::string(banner) + trap_lines(75));
      EXPECT_EQ(test::read_file(dir / "e1m1.map"), row.bytes);
      EXPECT_EQ(test::read_file(dir / "out.map"), old_out) << "not even out.map is touched";
    } else {
      EXPECT_EQ(status, 0) << host.errors;
      EXPECT_EQ(test::read_file(dir / "e1m1.map").substr(0, 37),
                "//entities fixed using Nudgit 1.0\r\n\r\n");
    }
  }
  // The check calls each such file no map, and advises against the fix.
  const struct {
    const char* note;
    std::string bytes;
    const char* says;
  } checked[] = {
      {"data after a Ctrl-Z", std::string(small_map) + "\x1a\x8b",
       "e1m1.map: not a map: it holds data after a Ctrl-Z (byte 26), which the fix would lose; "
       "nudgit refuses it\r\n"},
      {"UTF-16", utf16(small_map, false, true),
       "e1m1.map: not a map: it begins with a UTF-16 or UTF-32 byte-order mark (text saved as "
       "Unicode), and "
       "the fix would drop its NUL bytes for good; nudgit refuses it\r\n"},
      {"NULs amid the text", std::string(small_map) + std::string(20, '\0') + "x",
       "e1m1.map: not a map: it holds 20 NUL bytes amid its text, and the fix would drop its NUL "
       "bytes for good; nudgit refuses it\r\n"},
      {"no entity block", "just some words\r\n",
       "verdict: not a map: it holds no entity block\r\n"},
      {"nothing at all", "", "verdict: not a map: it holds no entity block\r\n"},
  };
  for (const auto& row : checked) {
    SCOPED_TRACE(std::string("--check, ") + row.note);
    ScratchDir dir;
    test::write_file(dir / "e1m1.map", row.bytes);
    FaultHost host(dir.path().string());
    EXPECT_EQ(run(host, "--check e1m1.map"), 1) << host.errors;
    EXPECT_NE(host.console.find(row.says), std::string::npos) << host.console;
    EXPECT_EQ(test::read_file(dir / "e1m1.map"), row.bytes);
  }
  // A text file with no entity block, or none at all, is fixed with 0
  // entities as specified, and the way back gives it back byte for byte.
  for (const std::string text : {"", "just some words\r\n"}) {
    SCOPED_TRACE(text.empty() ? "an empty file" : "a text without an entity block");
    ScratchDir dir;
    test::write_file(dir / "e1m1.map", text);
    FaultHost host(dir.path().string());
    EXPECT_EQ(run(host, "e1m1.map"), 0) << host.errors;
    EXPECT_NE(host.console.find("fixed 0 entities"), std::string::npos);
    FaultHost back(dir.path().string());
    EXPECT_EQ(run(back, "--undo e1m1.map"), 0) << back.errors;
    EXPECT_EQ(test::read_file(dir / "e1m1.map"), text);
  }
}

TEST(Run, KnowsAFixedMapSavedAgainWithAByteOrderMarkOrBlanks) {
  // An editor that saves the fixed map again may put a UTF-8 byte-order
  // mark in front, or blanks around the marker: the fix still refuses it
  // (else the items would move twice), the check calls it fixed, and the
  // way back takes the fix back.
  const std::string body(small_fixed.substr(small_fixed.find('{')));
  for (const std::string marker :
       {"\xEF\xBB\xBF//entities fixed using Nudgit 1.0", " //entities fixed using Nudgit 1.0",
        "//entities fixed using Nudgit 1.0\t", "\t//entities fixed using Nudgit 1.0  "}) {
    SCOPED_TRACE(spelled(marker));
    const std::string saved = marker + "\r\n\r\n" + body;
    ScratchDir dir;
    test::write_file(dir / "e1m1.map", saved);
    FaultHost fix(dir.path().string());
    EXPECT_EQ(run(fix, "e1m1.map"), 0);
    EXPECT_NE(fix.console.find("map already fixed, exiting"), std::string::npos) << fix.console;
    EXPECT_EQ(test::read_file(dir / "e1m1.map"), saved);
    FaultHost check(dir.path().string());
    run(check, "--check e1m1.map");
    EXPECT_NE(check.console.find("already fixed"), std::string::npos) << check.console;
    FaultHost back(dir.path().string());
    EXPECT_EQ(run(back, "--undo e1m1.map"), 0) << back.errors;
    EXPECT_EQ(test::read_file(dir / "e1m1.map"), small_map);
  }
}

// Where the system cannot swap and the rename after the delete fails,
// out.map holds the map's only copy: the next run in that folder, on any
// map (as a loop over the folder's maps goes on to the next), keeps it and
// refuses before anything is made. (It took out.map for its work file and
// the map was lost.)
TEST(Run, TheMapsOnlyCopyInOutMapOutlivesTheNextRun) {
  const struct {
    const char* note;
    Refusal refusal;
    int number;
  } rows[] = {
      {"the disk failed", Refusal::device_failure, 57},
      {"refused otherwise", Refusal::other, 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScratchDir scratch;
    test::write_file(scratch / "e1m1.map", small_map);
    test::write_file(scratch / "e2m1.map", small_map);
    FaultHost faulty(scratch.path().string());
    faulty.fail(Operation::exchange_at, Refusal::unsupported);
    // The first rename names the work file out.map; the second gives it
    // the map's name.
    faulty.fail(Operation::rename_at, row.refusal, 1);
    ASSERT_EQ(run(faulty, "e1m1.map"), row.number) << faulty.errors;
    ASSERT_FALSE(std::filesystem::exists(scratch / "e1m1.map"));
    ASSERT_EQ(test::read_file(scratch / "out.map"), small_fixed);

    FaultHost next(scratch.path().string());
    EXPECT_EQ(run(next, "e2m1.map"), 58);
    EXPECT_EQ(next.console, std::string(banner) + trap_lines(58));
    EXPECT_NE(next.errors.find("out.map holds a whole map"), std::string::npos) << next.errors;
    EXPECT_EQ(test::read_file(scratch / "out.map"), small_fixed);
    EXPECT_EQ(test::read_file(scratch / "e2m1.map"), small_map);
  }
}

// Where the map is deleted before its replacement takes the name, a map
// whose braces do not pair up is not deleted: left as the only copy in
// out.map, the next run would not keep it. The swap takes it as before.
TEST(Run, DeletesNoMapWhoseBracesDoNotPairUp) {
  const std::string stray = std::string(small_map) + "{\r\n";               // a stray { line last
  const std::string cut = std::string(small_map, 0, small_map.size() - 3);  // its last } gone
  const struct {
    const char* note;
    std::string map;
    const char* mode;
    const char* what;  // what out.map holds, in the words
  } rows[] = {
      {"a stray { line", stray, "", "the fixed map"},
      {"the last } missing", cut, "", "the fixed map"},
      {"the way back, a stray { line", std::string(small_fixed) + "{\r\n", "--undo ",
       "the map with the fix undone"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScratchDir scratch;
    test::write_file(scratch / "e1m1.map", row.map);
    test::write_file(scratch / "e2m1.map", small_map);
    FaultHost faulty(scratch.path().string());
    faulty.fail(Operation::exchange_at, Refusal::unsupported);
    EXPECT_EQ(run(faulty, std::string(row.mode) + "e1m1.map"), 75);
    EXPECT_NE(faulty.errors.find("its { and } lines do not pair up"), std::string::npos)
        << faulty.errors;
    EXPECT_NE(
        faulty.errors.find(std::string("your map is unchanged; ") + row.what + " is in out.map"),
        std::string::npos)
        << faulty.errors;
    EXPECT_EQ(test::read_file(scratch / "e1m1.map"), row.map);
    // out.map is only a copy: the next run may replace it.
    FaultHost next(scratch.path().string());
    EXPECT_EQ(run(next, "e2m1.map"), 0) << next.errors;

    if (!test::system_host_swaps()) continue;
    FaultHost swapping(scratch.path().string());
    EXPECT_EQ(run(swapping, std::string(row.mode) + "e1m1.map"), 0) << swapping.errors;
    EXPECT_NE(test::read_file(scratch / "e1m1.map"), row.map);
  }
}

// Where the host cannot swap, what would stop the rename stops the run
// before the delete, so the map is never left only in out.map.
TEST(Run, RefusesBeforeTheDeleteWhatTheRenameCouldNotDo) {
  const struct {
    const char* note;
    bool map_elsewhere;  // the map's folder lies on another mounted file system
    bool folder_fixed;   // the map's folder may not be changed
    int number;
  } rows[] = {
      {"another file system", true, false, 74},
      {"a folder that may not be changed", false, true, 75},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScratchDir dir;
    std::filesystem::create_directory(dir / "maps");
    test::write_file(dir / "maps" / "e1m1.map", small_map);
    FaultHost host(dir.path().string());
    host.fail(Operation::exchange_at, Refusal::unsupported);
    if (row.map_elsewhere) host.volumes[(dir / "maps").string()] = 4711;
    if (row.folder_fixed) host.fixed_directories.insert((dir / "maps").string());

    EXPECT_EQ(run(host, "maps/e1m1.map"), row.number);
    EXPECT_EQ(host.console, std::string(banner) + std::string(reading) + "fixed 1 entities\r\n" +
                                std::string(writing) + trap_lines(row.number));
    EXPECT_EQ(test::read_file(dir / "maps" / "e1m1.map"), small_map);
    EXPECT_EQ(test::read_file(dir / "out.map"), small_fixed);
  }
}

// Run by another user than the map's owner, the run cannot give the fixed
// map away: it stops before the swap, where the work file as made differs
// from the map (it has more bits than read-only to differ in).
TEST(Run, StopsBeforeTheSwapWhereTheFixedMapCannotHaveTheMapsAttributes) {
  ScratchDir scratch;
  test::write_file(scratch / "e1m1.map", small_map);
  std::filesystem::permissions(scratch / "e1m1.map", std::filesystem::perms(0640));
  const bool differs = test::fresh_work_file_permissions() !=
                       std::filesystem::status(scratch / "e1m1.map").permissions();
  FaultHost host(scratch.path().string());
  host.fail(Operation::give_attributes, Refusal::access_denied);
  const int number = differs ? 75 : 0;
  EXPECT_EQ(run(host, "e1m1.map"), number);
  if (!differs) return;
  EXPECT_EQ(host.console, std::string(banner) + std::string(reading) + "fixed 1 entities\r\n" +
                              std::string(writing) + trap_lines(75));
  EXPECT_EQ(test::read_file(scratch / "e1m1.map"), small_map);
  EXPECT_EQ(test::read_file(scratch / "out.map"), small_fixed);
}

// Standard output or error redirected into the map: nothing may be
// written to them, not even the refusal. Where the system cannot tell which
// file a redirect goes to, its final path decides, or its index alone (all
// Wine tells of a Unix shell's redirect), and a file that cannot be told
// apart is refused.
TEST(Run, RefusesAConsoleThatIsTheMapBeforeWritingAnything) {
  ScratchDir scratch;
  test::write_file(scratch / "other.map", small_map);
  host::Host& real = host::system_host();
  // What the system tells of the stream's file.
  enum class Told { identity, final_path, index_alone, nothing };
  const struct {
    const char* note;
    std::size_t stream;  // 1 standard output, 2 standard error
    Told told;
    const char* file;  // the stream's
    int number;
    // The map cannot be looked at as the run starts, as when another run
    // has just deleted it to rename its fix in.
    bool map_unseen = false;
  } rows[] = {
      {"output is the map", 1, Told::identity, "e1m1.map", 55},
      {"errors go to the map, known by its final path", 2, Told::final_path, "e1m1.map", 55},
      {"output is a file that cannot be told", 1, Told::nothing, "e1m1.map", 55},
      {"output is another file", 1, Told::identity, "other.map", 0},
      {"errors go to another file, known by its final path", 2, Told::final_path, "other.map", 0},
      {"output is the map, known by its index alone", 1, Told::index_alone, "e1m1.map", 55},
      {"output is a log file, known by its index alone", 1, Told::index_alone, "other.map", 0},
      {"output is another file, the map unseen for a moment", 1, Told::identity, "other.map", 0,
       true},
      {"output cannot be told, the map unseen for a moment", 1, Told::nothing, "e1m1.map", 55,
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // Written anew: a fixed map is another file than the map it replaced.
    test::write_file(scratch / "e1m1.map", small_map);
    const std::string path = real.final_path((scratch / row.file).string())->path;
    host::ConsoleStream console{true};
    switch (row.told) {
      case Told::identity:
        console.identity = real.identity(path);
        break;
      case Told::final_path:
        console.final_path = path;
        break;
      case Told::index_alone:
        console.file_index = real.identity(path)->inode;
        break;
      case Told::nothing:
        break;
    }
    FaultHost host(scratch.path().string());
    host.streams[row.stream] = console;
    if (row.map_unseen) host.fail(Operation::identity, Refusal::other);
    EXPECT_EQ(run(host, "e1m1.map"), row.number);
    if (row.number == 0) {
      EXPECT_EQ(test::read_file(scratch / "e1m1.map"), small_fixed);
      continue;
    }
    // The stream that is not the map still tells why.
    const std::string diagnostic =
        "nudgit: e1m1.map: error 55 (File already open): the console output goes into the map "
        "itself; send it elsewhere; nothing was written\n";
    if (row.stream == 1) {
      EXPECT_EQ(host.console, "");
      EXPECT_EQ(host.errors, diagnostic);
    } else {
      EXPECT_EQ(host.console, std::string(banner) + trap_lines(55));
      EXPECT_EQ(host.errors, "");
    }
    EXPECT_EQ(test::read_file(scratch / "e1m1.map"), small_map);
    EXPECT_FALSE(std::filesystem::exists(scratch / "out.map"));
  }
}

// A long-named map found by its alias keeps its name, also where the host
// cannot swap and the map is deleted and the work file renamed in its place.
TEST(Run, ReplacesAMapNamedByItsAlias) {
  for (const bool swap : {true, false}) {
    SCOPED_TRACE(swap ? "swapped" : "deleted and renamed");
    ScratchDir dir;
    test::write_file(dir / "ad_sepulcher.map", small_map);
    FaultHost host(dir.path().string());
    if (!swap) host.fail(Operation::exchange_at, Refusal::unsupported);

    EXPECT_EQ(run(host, "ad_sep~1.map"), 0);
    EXPECT_EQ(test::read_file(dir / "ad_sepulcher.map"), small_fixed);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST_F(RunFixture, FailureWhileEndingGivesTheFatalReport) {
  // The bad origin line is trapped; the ending then finds the disk full
  // while it writes out the lines before it.
  host.fail(Operation::write, Refusal::no_space);
  EXPECT_EQ(run_on("{\r\n\"origin\" \"1 2\"\r\n}\r\n"), 61);
  EXPECT_EQ(host.console,
            std::string(banner) + std::string(reading) + trap_lines(5) + report_line("Disk full"));
  // A diagnostic for each.
  EXPECT_EQ(host.errors,
            "nudgit: e1m1.map:2: error 5 (Illegal function call): the origin holds fewer than "
            "three numbers separated by spaces: \"origin\" \"1 2\"\n"
            "nudgit: e1m1.map: error 61 (Disk full): the disk that holds " +
                (dir / "out.map").make_preferred().string() +
                " is full; make room on it and run nudgit again\n");
}

TEST_F(RunFixture, FailureOfTheLastCloseGivesTheFatalReport) {
  // After the refusal of a fixed map nothing can be trapped any more.
  host.fail_at_entry(Operation::close, "out.map", Refusal::other);
  EXPECT_EQ(run_on("//entities fixed using Nudgit 1.0\r\n"), 75);
  EXPECT_EQ(host.console, std::string(banner) + std::string(reading) + std::string(test::refusal) +
                              report_line("Path/File access error"));
  EXPECT_EQ(test::read_file(dir / "e1m1.map"), "//entities fixed using Nudgit 1.0\r\n");
}

TEST_F(RunFixture, FatalReportClosesTheRestAndReportsEachFailure) {
  // Both channels fail to close while the run ends after the refusal: one
  // report each, and the first number is the exit status.
  host.fail_at_entry(Operation::close, "e1m1.map", Refusal::other);
  host.fail_at_entry(Operation::close, "out.map", Refusal::device_failure);
  EXPECT_EQ(run_on("//entities fixed using Nudgit 1.0\r\n"), 75);
  EXPECT_EQ(host.console, std::string(banner) + std::string(reading) + std::string(test::refusal) +
                              report_line("Path/File access error") +
                              report_line("Device I/O error"));
}

TEST(Run, FatalReportWaitsForAKeyOnlyAtATerminal) {
  const struct {
    bool terminal;
    std::string_view tail;
    int keys;
  } rows[] = {
      {true, "\r\nHit any key to return to system\r\n", 1},
      {false, "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.terminal ? "at a terminal" : "redirected");
    ScratchDir scratch;
    FaultHost faulty(scratch.path().string());
    faulty.terminal = row.terminal;
    test::write_file(scratch / "e1m1.map", "{\r\n\"origin\" \"1 2\"\r\n}\r\n");
    faulty.fail(Operation::write, Refusal::no_space);
    EXPECT_EQ(run(faulty, "e1m1.map"), 61);
    EXPECT_TRUE(faulty.console.ends_with(report_line("Disk full") + std::string(row.tail)));
    EXPECT_EQ(faulty.keys_awaited, row.keys);
  }
}

// Every failure a run can meet gets one line on standard error that says,
// in the mapper's words, what went wrong and where; the console stays as
// it was.
TEST(Run, TellsWhatWentWrongAndWhere) {
  const std::string shells = "{\r\n\"classname\" \"item_shells\"\r\n";
  // Where the map is deleted before the rename (also where nothing swaps),
  // only a map whose braces pair up gets that far.
  const std::string whole_shells = shells + "}\r\n";
  const struct {
    const char* note;
    std::string typed;  // the map's name as typed
    std::string map;    // written as e1m1.map, or under the name typed for out.map and a long name
    std::function<void(FaultHost&, const ScratchDir&)> faults;
    int number;
    std::string diagnostic;  // after "nudgit: ", its LF left out
    // Where the system cannot swap and the delete comes first, if other.
    std::string without_swap = {};
  } rows[] = {
      // A map line: its number, and its text.
      {"an item origin not three numbers",
       "e1m1.map",
       shells + "\"origin\"  \"128 -64 16\"\r\n}\r\n",
       {},
       5,
       "e1m1.map:3: error 5 (Illegal function call): the origin of an item must be three "
       "numbers separated by single spaces: \"origin\"  \"128 -64 16\""},
      {"an origin of two numbers, in any entity",
       "e1m1.map",
       "// x\r\n{\r\n\"origin\" \"1 2\"\r\n}\r\n",
       {},
       5,
       "e1m1.map:3: error 5 (Illegal function call): the origin holds fewer than three numbers "
       "separated by spaces: \"origin\" \"1 2\""},
      {"a line over 32,766 bytes",
       "e1m1.map",
       "{\r\n" + std::string(40000, 'x') + "\r\n}\r\n",
       {},
       5,
       "e1m1.map:2: error 5 (Illegal function call): the line is 32,767 bytes or longer, the "
       "longest is 32,766; if the map ends its lines in LF alone, convert it to CR LF"},
      {"a coordinate out of range",
       "e1m1.map",
       shells + "\"origin\" \"1 2 40000\"\r\n}\r\n",
       {},
       6,
       "e1m1.map:3: error 6 (Overflow): a coordinate lies outside -32768 to 32767: \"origin\" "
       "\"1 2 40000\""},
      {"a type mark, a tab and a control byte shown",
       "e1m1.map",
       shells + "\"origin\" \"1\t2 2.5% 3\x01\"\r\n}\r\n",
       {},
       13,
       "e1m1.map:3: error 13 (Type mismatch): a coordinate ends in a type mark (% or &) that does "
       "not suit its value: \"origin\" \"1\\t2 2.5% 3\\x01\""},
      // The name: which rule refuses it, and what to type instead.
      {"a long name whose file is there",
       "ad_sepulcher.map",
       shells,
       {},
       64,
       "ad_sepulcher.map: error 64 (Bad file name): AD_SEPULCHER.MAP is longer than 8 characters "
       "and a 3-character extension; type it as AD_SEP~1.MAP"},
      {"a long name in a folder typed in other letters", "D1/ad_sepulcher.map", shells,
       [](FaultHost&, const ScratchDir& dir) {
         std::filesystem::create_directory(dir / "d1");
         test::write_file(dir / "d1" / "ad_sepulcher.map", "");
       },
       64,
       "D1/ad_sepulcher.map: error 64 (Bad file name): AD_SEPULCHER.MAP is longer than 8 "
       "characters and a 3-character extension; type it as D1/AD_SEP~1.MAP"},
      {"a long name in a folder typed by its alias", "mymaps~1/ad_sepulcher.map", shells,
       [](FaultHost&, const ScratchDir& dir) {
         std::filesystem::create_directory(dir / "My Maps");
         test::write_file(dir / "My Maps" / "ad_sepulcher.map", "");
       },
       64,
       "mymaps~1/ad_sepulcher.map: error 64 (Bad file name): AD_SEPULCHER.MAP is longer than 8 "
       "characters and a 3-character extension; type it as MYMAPS~1/AD_SEP~1.MAP"},
      {"a long name whose file is not there",
       "sepulchers.map",
       shells,
       {},
       64,
       "sepulchers.map: error 64 (Bad file name): SEPULCHERS.MAP is longer than 8 characters and "
       "a 3-character extension"},
      {"a second period",
       "e1m1.old.map",
       shells,
       {},
       64,
       "e1m1.old.map: error 64 (Bad file name): E1M1.OLD.MAP holds a second period"},
      {"a refused character",
       "e1m1+.map",
       shells,
       {},
       64,
       "e1m1+.map: error 64 (Bad file name): E1M1+.MAP holds +, a character no name may hold"},
      {"a part beginning with a period",
       ".e1m1",
       shells,
       {},
       64,
       ".e1m1: error 64 (Bad file name): .E1M1 begins with a period"},
      {"above the root",
       "../../../../../../../../../../../../e1m1.map",
       shells,
       {},
       64,
       "../../../../../../../../../../../../e1m1.map: error 64 (Bad file name): the name leads "
       "above the root of the drive"},
      {"a drive that does not exist",
       "q:e1m1.map",
       shells,
       {},
       68,
       "q:e1m1.map: error 68 (Device unavailable): there is no drive Q:"},
      {"a wildcard",
       "e1m?.map",
       shells,
       {},
       64,
       "e1m?.map: error 64 (Bad file name): E1M?.MAP holds a wildcard (* or ?)"},
      {"a device name",
       "kybd:e1m1",
       shells,
       {},
       68,
       "kybd:e1m1: error 68 (Device unavailable): KYBD:E1M1 names a device, not a file"},
      // Files: which one, which folder, who holds it. {dir} is the folder
      // of the run, as the host names it ("/" between folders).
      {"a map that is not there",
       "e2m1.map",
       shells,
       {},
       53,
       "e2m1.map: error 53 (File not found): {dir}/e2m1.map not found"},
      {"a folder that is not there",
       "maps/e1m1.map",
       shells,
       {},
       76,
       "maps/e1m1.map: error 76 (Path not found): the folder {dir}/maps does not exist"},
      {"the map is out.map",
       "out.map",
       shells,
       {},
       55,
       "out.map: error 55 (File already open): out.map, the work file, is the map itself; rename "
       "the map, or run nudgit from another folder"},
      {"out.map is where the console goes", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir& dir) {
         test::write_file(dir / "out.map", "");
         host.streams[1] = {true, host.identity((dir / "out.map").string())};
       },
       55,
       "e1m1.map: error 55 (File already open): out.map is where the console output goes; send "
       "the console output elsewhere"},
      {"out.map is where the console goes, known by its index alone", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir& dir) {
         test::write_file(dir / "out.map", "");
         host.streams[1] = {true, std::nullopt, std::nullopt,
                            host.identity((dir / "out.map").string())->inode};
       },
       55,
       "e1m1.map: error 55 (File already open): out.map is where the console output goes; send "
       "the console output elsewhere"},
      {"the map cannot be read", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::open_read_at, Refusal::access_denied);
       },
       75, "e1m1.map: error 75 (Path/File access error): {dir}/e1m1.map may not be read"},
      {"the map is a folder", "e1m1.map", shells,
       [](FaultHost&, const ScratchDir& dir) {
         std::filesystem::remove(dir / "e1m1.map");
         std::filesystem::create_directory(dir / "e1m1.map");
       },
       75,
       "e1m1.map: error 75 (Path/File access error): {dir}/e1m1.map is a folder, not a map; name "
       "a map in it (nudgit e1m1.map/e1m1.map), or check every map in it with nudgit --check "
       "e1m1.map/*.map"},
      {"the name ends in a separator",
       "e1m1.map/",
       shells,
       {},
       53,
       "e1m1.map/: error 53 (File not found): the name ends in a separator or \".\", so it "
       "names a folder, not a map; type the map's name without it"},
      // The look at the map's name just before the swap, which follows the
      // flush of out.map's folder.
      // The map's name found empty (a failed look is not another program).
      {"another program changed the map", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail_after(Operation::sync_folder, Operation::status_at, Refusal::not_found);
       },
       70,
       "e1m1.map: error 70 (Permission denied): another program changed {dir}/e1m1.map while "
       "nudgit read it; your map is as that program left it; out.map holds the fix of the version "
       "read; delete out.map, and run nudgit again"},
      // The look at the map's name just after the lock on the map is taken.
      {"another run put its fix in the map's place first", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail_after(Operation::lock_file, Operation::status_at, Refusal::not_found);
       },
       70,
       "e1m1.map: error 70 (Permission denied): a new file took the place of {dir}/e1m1.map "
       "just as nudgit opened it: another nudgit run or another program saved it; nothing was "
       "written; run nudgit again"},
      {"no free file handle to open the map", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::open_read_at, Refusal::no_handle);
       },
       53,
       "e1m1.map: error 53 (File not found): no file handle is free to open {dir}/e1m1.map; "
       "close other programs, or allow more open files, and run nudgit again"},
      {"a name that would drive the terminal is spelled out",
       "e\x1b[31m.map",
       shells,
       {},
       64,
       "e\\x1B[31m.map: error 64 (Bad file name): E\\x1B[31M.MAP holds \\x1B, a character no "
       "name may hold"},
      {"another program holds the map", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::open_read_at, Refusal::locked);
       },
       70,
       "e1m1.map: error 70 (Permission denied): another program holds {dir}/e1m1.map; close "
       "that program and run nudgit again"},
      {"another run fixes the map", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) { host.fail(Operation::lock_file, Refusal::locked); },
       70,
       "e1m1.map: error 70 (Permission denied): another nudgit run is fixing this map; wait for "
       "it to end"},
      {"another run works in the folder", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::lock_folder, Refusal::locked);
       },
       70,
       "e1m1.map: error 70 (Permission denied): another nudgit run works in this folder; wait "
       "for it to end, or run nudgit from another folder"},
      {"no room for out.map", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::create_private, Refusal::no_space);
       },
       67,
       "e1m1.map: error 67 (Too many files): no free file handle, or no room in the folder for "
       "out.map"},
      {"a full disk", "e1m1.map", shells + "\"origin\" \"1 2 3\"\r\n}\r\n",
       [](FaultHost& host, const ScratchDir&) { host.fail(Operation::write, Refusal::no_space); },
       61,
       "e1m1.map: error 61 (Disk full): the disk that holds {dir}/out.map is full; make room on "
       "it and run nudgit again"},
      // Not a full disk: freeing room would not help.
      {"a file size limit", "e1m1.map", shells + "\"origin\" \"1 2 3\"\r\n}\r\n",
       [](FaultHost& host, const ScratchDir&) { host.fail(Operation::write, Refusal::too_large); },
       61,
       "e1m1.map: error 61 (Disk full): {dir}/out.map would grow past the largest file allowed; "
       "raise the file size limit, or run nudgit where larger files are allowed"},
      {"the map lies on another file system", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::exchange_at, Refusal::cross_device);
       },
       74,
       "e1m1.map: error 74 (Rename across disks): the map is on another file system than the "
       "current folder; your map is unchanged; the fixed map is in out.map: delete it, and run "
       "nudgit from the map's folder"},
      {"a read-only map", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::exchange_at, Refusal::access_denied);
       },
       75,
       "e1m1.map: error 75 (Path/File access error): {dir}/e1m1.map may not be replaced; your map "
       "is unchanged; the fixed map is in out.map: delete it before nudgit runs in this folder "
       "again"},
      {"the swap fails", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::exchange_at, Refusal::other);
       },
       5,
       "e1m1.map: error 5 (Illegal function call): the fixed map could not take the map's place; "
       "your map is unchanged; the fixed map is in out.map: delete it before nudgit runs in this "
       "folder again"},
      {"the old map cannot be deleted after the swap", "e1m1.map", whole_shells,
       [](FaultHost& host, const ScratchDir&) { host.fail(Operation::remove_at, Refusal::other); },
       53,
       "e1m1.map: error 53 (File not found): the map was fixed, but its last step failed; your "
       "map is fixed; out.map holds the old map",
       "e1m1.map: error 53 (File not found): the fixed map could not take the map's place; your "
       "map is unchanged; the fixed map is in out.map: delete it before nudgit runs in this folder "
       "again"},
      {"without a swap, the rename after the delete fails", "e1m1.map", whole_shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::exchange_at, Refusal::unsupported);
         // The rename after the delete; the first names the work file out.map.
         host.fail_after(Operation::remove_at, Operation::rename_at, Refusal::other);
       },
       5,
       "e1m1.map: error 5 (Illegal function call): the map was deleted, but out.map could not "
       "take its name; the fixed map is in out.map, its only copy: rename it to {dir}/e1m1.map "
       "(nudgit keeps it until then)"},
      // A full disk is 61 at every step, not the step's catch-all (5, 53).
      {"without a swap, the rename after the delete finds the disk full", "e1m1.map", whole_shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::exchange_at, Refusal::unsupported);
         host.fail_after(Operation::remove_at, Operation::rename_at, Refusal::no_space);
       },
       61,
       "e1m1.map: error 61 (Disk full): the map was deleted, but out.map could not take its "
       "name; the fixed map is in out.map, its only copy: rename it to {dir}/e1m1.map (nudgit "
       "keeps it until then)"},
      {"the old map's delete after the swap finds the disk full", "e1m1.map", whole_shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::remove_at, Refusal::no_space);
       },
       61,
       "e1m1.map: error 61 (Disk full): the map was fixed, but its last step failed; your map is "
       "fixed; out.map holds the old map",
       "e1m1.map: error 61 (Disk full): the fixed map could not take the map's place; your map is "
       "unchanged; the fixed map is in out.map: delete it before nudgit runs in this folder again"},
      {"the swap finds the disk full", "e1m1.map", shells,
       [](FaultHost& host, const ScratchDir&) {
         host.fail(Operation::exchange_at, Refusal::too_large);
       },
       61,
       "e1m1.map: error 61 (Disk full): the fixed map could not take the map's place; your map is "
       "unchanged; the fixed map is in out.map: delete it before nudgit runs in this folder again"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScratchDir scratch;
    FaultHost faulty(scratch.path().string());
    const bool named_as_typed = row.typed == "ad_sepulcher.map" || row.typed == "out.map";
    test::write_file(scratch / (named_as_typed ? row.typed : "e1m1.map"), row.map);
    if (row.faults) row.faults(faulty, scratch);
    EXPECT_EQ(run(faulty, row.typed), row.number);
    EXPECT_TRUE(faulty.console.ends_with(trap_lines(row.number)));
    std::string diagnostic =
        !test::system_host_swaps() && !row.without_swap.empty() ? row.without_swap : row.diagnostic;
    if (const auto at = diagnostic.find("{dir}"); at != std::string::npos) {
      // The path as the system's users type it: "\" between folders on
      // Windows.
      const std::size_t end = diagnostic.find_first_of(" ;", at);
      const std::string rest =
          diagnostic.substr(at + 5, end == std::string::npos ? end : end - at - 5);
      diagnostic.replace(
          at, end == std::string::npos ? end : end - at,
          std::filesystem::path(scratch.path().generic_string() + rest).make_preferred().string());
    }
    EXPECT_EQ(faulty.errors, "nudgit: " + diagnostic + "\n");
  }
}

// Where the system spells paths otherwise (Windows), the paths a diagnostic
// names are spelled its way; the name as typed and the map's lines stay as
// they are.
TEST(Run, SpellsPathsAsTheSystemsUsersTypeThem) {
  struct BackslashHost : FaultHost {
    using FaultHost::FaultHost;
    std::string path_for_people(std::string path) override {
      std::replace(path.begin(), path.end(), '/', '\\');
      return path;
    }
  };
  const std::string shells = "{\r\n\"classname\" \"item_shells\"\r\n";
  const struct {
    const char* note;
    std::string typed;
    std::string diagnostic;  // {dir}: the folder of the run, spelled with "\"
  } rows[] = {
      {"a map that is not there", "d1/../e2m1.map",
       "d1/../e2m1.map: error 53 (File not found): {dir}\\e2m1.map not found"},
      {"a folder that is not there", "maps/e1m1.map",
       "maps/e1m1.map: error 76 (Path not found): the folder {dir}\\maps does not exist"},
      {"a map line", "e1m1.map",
       "e1m1.map:3: error 5 (Illegal function call): the origin holds fewer than three numbers "
       "separated by spaces: \"origin\" \"1/2 3\""},
      {"a part of the name", "d1/e1m1+.map",
       "d1/e1m1+.map: error 64 (Bad file name): E1M1+.MAP holds +, a character no name may hold"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    ScratchDir scratch;
    std::filesystem::create_directory(scratch / "d1");
    test::write_file(scratch / "e1m1.map", shells + "\"origin\" \"1/2 3\"\r\n}\r\n");
    BackslashHost host(scratch.path().string());
    run(host, row.typed);
    std::string dir = scratch.path().generic_string();
    std::replace(dir.begin(), dir.end(), '/', '\\');
    std::string diagnostic = row.diagnostic;
    if (const auto at = diagnostic.find("{dir}"); at != std::string::npos) {
      diagnostic.replace(at, 5, dir);
    }
    EXPECT_EQ(host.errors, "nudgit: " + diagnostic + "\n");
  }
}

TEST_F(RunFixture, UsageTouchesNoFile) {
  EXPECT_EQ(run(host, "   "), 0);
  EXPECT_EQ(host.console, std::string(banner) + std::string(test::usage));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace nudgit
