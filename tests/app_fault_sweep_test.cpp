// Fails the host calls of a whole run, one at a time and in turn, with every
// refusal each call can meet, and checks what every such run leaves behind:
// the map untouched, or completely fixed, or (only when the rename after the
// delete fails, where the system cannot swap) absent with out.map holding
// the complete fixed map; and a console and exit status that tell the truth.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "host/batching_host.h"
#include "runtime/errors.h"
#include "tests/support/console_text.h"
#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using host::Refusal;
using test::FaultHost;
using test::Operation;
using test::ScratchDir;

// A room with one brush and two items, over two 512-byte blocks long, so
// that the map is read and out.map written more than once.
std::string room(std::string_view shells_origin, std::string_view rockets_origin) {
  std::string map = "{\r\n\"classname\" \"worldspawn\"\r\n{\r\n";
  for (int i = 0; i < 16; ++i) {
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about
    // "a" + b at -O3 on 32-bit x86.
    map.append("( -256 -256 ").append(std::to_string(i));
    map += " ) ( -256 256 0 ) ( 256 256 0 ) floor1 0 0 0 1 1\r\n";
  }
  map += "}\r\n}\r\n";
  map += "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"" + std::string(shells_origin) +
         "\"\r\n}\r\n";
  map += "{\r\n\"classname\" \"item_rockets\"\r\n\"origin\" \"" + std::string(rockets_origin) +
         "\"\r\n}\r\n";
  return map;
}
const std::string original = room("256 -64 24", "-128 32 16");
const std::string fixed = test::fixed_map(room("240 -80 24", "-136 24 16"));

// A private map: its fixed copy, and out.map, must never be readable by
// anyone else.
constexpr fs::perms map_permissions = fs::perms(0640);

constexpr Refusal every_refusal[] = {
    Refusal::not_found,       Refusal::path_not_found, Refusal::access_denied, Refusal::locked,
    Refusal::write_protected, Refusal::exists,         Refusal::no_space,      Refusal::no_handle,
    Refusal::cross_device,    Refusal::device_failure, Refusal::other,         Refusal::unsupported,
};

// Only these say that the file system cannot do what was asked.
bool can_meet(Operation operation, Refusal refusal) {
  if (refusal != Refusal::unsupported) return true;
  return operation == Operation::exchange_at || operation == Operation::lock_folder ||
         operation == Operation::lock_file;
}

struct Row {
  Refusal refusal;
  int number;
};

// The number of the failure table for a refusal; a device or medium failure
// is 57, a read-only file system and a lock 70, unless the rows say else.
int number_for(Refusal refusal, std::initializer_list<Row> rows, int otherwise) {
  for (const Row& row : rows) {
    if (row.refusal == refusal) return row.number;
  }
  if (refusal == Refusal::device_failure) return 57;
  if (refusal == Refusal::write_protected || refusal == Refusal::locked) return 70;
  return otherwise;
}

// How the run's host moves the blocks of the map and the work file: each in
// a call of its own, or several at once, as the tool's own host does.
enum class Calls { by_block, large };

// What the run must end with when the `call`-th call (from 0) of an
// operation is refused and nothing else is, for a map of `kept` bits.
int expected_number(Operation operation, int call, Refusal refusal, fs::perms kept, Calls calls) {
  switch (operation) {
    case Operation::open_folder:
    case Operation::open_read_at:
      return number_for(refusal, {{Refusal::path_not_found, 76}, {Refusal::access_denied, 75}}, 53);
    case Operation::may_replace_at:
      // No out.map yet: nothing stands in the way.
      if (refusal == Refusal::not_found) return 0;
      [[fallthrough]];
    case Operation::create_private:
      return number_for(
          refusal,
          {{Refusal::path_not_found, 76}, {Refusal::access_denied, 75}, {Refusal::not_found, 53}},
          67);
    case Operation::give_attributes:
      // The run goes on with a private work file, which may not replace
      // the map, unless the file system keeps no more of the map than it.
      return test::fresh_work_file_permissions() == kept ? 0 : 75;
    case Operation::copy_extended:
      // The map's access list and attributes not given: the replace
      // refuses the work file before the swap.
      return 75;
    case Operation::write:
      // A large write refused is written again block by block, and the
      // blocks, each a call of its own, pass.
      if (calls == Calls::large) return 0;
      return number_for(refusal, {{Refusal::no_space, 61}}, 75);
    case Operation::close:
      // After the map and out.map, the folders are closed once all is done.
      if (call >= 2) return 0;
      [[fallthrough]];
    case Operation::read:
    case Operation::rewind:  // after the look past the map's text
    case Operation::sync:
    case Operation::sync_folder:
      return number_for(refusal, {{Refusal::no_space, 61}}, 75);
    case Operation::remove_at:
      // The names were looked at just before: one gone was moved away by
      // another program.
      return number_for(
          refusal,
          {{Refusal::access_denied, 75}, {Refusal::not_found, 70}, {Refusal::no_space, 61}}, 53);
    case Operation::rename_at:
      // The first names the work file out.map at its first write-out; a
      // file found under that name then is another program's, and kept.
      if (call == 0) {
        return number_for(refusal, {{Refusal::no_space, 61}, {Refusal::exists, 58}}, 75);
      }
      return number_for(refusal,
                        {{Refusal::not_found, 70},
                         {Refusal::path_not_found, 76},
                         {Refusal::exists, 58},
                         {Refusal::access_denied, 75},
                         {Refusal::cross_device, 74},
                         {Refusal::no_space, 61}},
                        5);
    case Operation::exchange_at:
      // Where it cannot swap, the run deletes and renames instead.
      return number_for(refusal,
                        {{Refusal::unsupported, 0},
                         {Refusal::not_found, 70},
                         {Refusal::path_not_found, 76},
                         {Refusal::access_denied, 75},
                         {Refusal::cross_device, 74},
                         {Refusal::no_space, 61}},
                        5);
    case Operation::lock_folder:
    case Operation::lock_file:
      // A file system without locks is no reason to refuse the run.
      return number_for(refusal,
                        {{Refusal::unsupported, 0},
                         {Refusal::not_found, 53},
                         {Refusal::path_not_found, 76},
                         {Refusal::access_denied, 75},
                         {Refusal::no_handle, 67}},
                        70);
    default:
      return -1;
  }
}

// The numbers a run may end with when a question finds no answer: the
// names cannot be formed without the current folder (68), a file not
// found is 53 (where what the map is cannot be learned, too), a folder on
// the way not found 76, a folder that may not be changed 75, a map whose
// name no longer shows the file that was read 70; an answer that only
// guards a rare case (another mount, the console's files) lets the run pass.
const std::map<Operation, std::set<int>> question_numbers = {
    // The look at the console before the banner asks first; without an
    // answer there the run asks again.
    {Operation::working_directory, {0, 68}},
    {Operation::list_directory, {0, 53, 76}},
    {Operation::identity, {0}},
    {Operation::entry_kind, {0, 53}},
    {Operation::final_path, {0, 53}},
    {Operation::status, {0, 53}},
    {Operation::status_at, {53, 70}},
    {Operation::may_change_folder, {75}},
};

std::string report_start(int number) {
  return "\r\n" + std::string(error_text(static_cast<ErrorNumber>(number))) + " in line ";
}

struct Left {
  std::optional<std::string> map, work;
  fs::perms map_permissions{}, work_permissions{};
  std::set<std::string> names;
  std::vector<fs::perms> unnamed_permissions;  // of work files left without their name
};

// Where the map lies: beside out.map, or in a folder of its own, where
// the run flushes and checks two folders.
// Or in a folder of its own that only its owner may enter, run from one
// that everybody may: the run withholds the bits of the group and others
// from out.map and from the old map before the swap, and gives them back.
enum class Place { here, subfolder, private_subfolder };

std::string map_name(Place place) {
  return place == Place::here ? "e1m1.map" : "maps/e1m1.map";
}

Left what_is_left(const ScratchDir& dir, Place place) {
  Left left;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    // A work file that could not take its name, nor be removed: empty,
    // and open to no one the map is not.
    if (name.starts_with(".out.map.")) {
      EXPECT_EQ(test::read_file(entry.path()), "");
      left.unnamed_permissions.push_back(fs::status(entry.path()).permissions());
      continue;
    }
    left.names.insert(name);
  }
  if (const fs::path map = dir / map_name(place); fs::exists(map)) {
    left.map = test::read_file(map);
    left.map_permissions = fs::status(map).permissions();
  }
  if (fs::exists(dir / "out.map")) {
    left.work = test::read_file(dir / "out.map");
    left.work_permissions = fs::status(dir / "out.map").permissions();
  }
  return left;
}

struct Tally {
  int calls = 0;   // host calls of a run that passes
  int points = 0;  // calls failed, each with its kinds
  int runs = 0;
  std::set<std::pair<int, int>> kinds;  // (operation, refusal) pairs met
  int window = 0;                       // runs that left the map only in out.map
  int fatal = 0;                        // runs that ended in the fatal report
};

enum class Mode { swap, no_swap };

// The fix, or the way back from it (--undo), which must be as safe.
enum class Way { fix, back };

// What the map holds before the run, and after a run that did its work.
const std::string& map_before(Way way) {
  return way == Way::fix ? original : fixed;
}
const std::string& map_after(Way way) {
  return way == Way::fix ? fixed : original;
}

std::string success_console(Way way) {
  if (way == Way::fix) return test::success_console(2);
  return std::string(test::banner) + std::string(test::reading) + std::string(test::writing) +
         std::string(test::all_done);
}

// One run with the `call`-th host call failed; returns the operation hit.
std::optional<Operation> run_failing(Mode mode, Place place, int call, Refusal refusal,
                                     bool from_then_on, Tally& tally, Way way, Calls calls) {
  const std::string& original = map_before(way);
  const std::string& fixed = map_after(way);
  ScratchDir dir;
  if (place != Place::here) fs::create_directory(dir / "maps");
  if (place == Place::private_subfolder) {
    fs::permissions(dir.path(), fs::perms(0755), fs::perm_options::replace);
    fs::permissions(dir / "maps", fs::perms(0700), fs::perm_options::replace);
  }
  // Where folders keep no such bits (Windows), it is a folder like another.
  const bool withheld = place == Place::private_subfolder &&
                        fs::status(dir / "maps").permissions() == fs::perms(0700);
  test::write_file(dir / map_name(place), original);
  fs::permissions(dir / map_name(place), map_permissions, fs::perm_options::replace);
  // As the file system keeps them: Windows keeps only whether it is read-only.
  const fs::perms kept_permissions = fs::status(dir / map_name(place)).permissions();
  FaultHost host(dir.path().string());
  if (mode == Mode::no_swap) host.fail(Operation::exchange_at, Refusal::unsupported);
  host.fail_call(call, refusal, from_then_on);

  // Two blocks a call: the room takes three.
  std::optional<host::BatchingHost> batching;
  host::Host& top =
      calls == Calls::large ? batching.emplace(host, 2 * 512) : static_cast<host::Host&>(host);

  int status = -1;
  EXPECT_NO_THROW(status = run(top, (way == Way::back ? "--undo " : "") + map_name(place)));
  ++tally.runs;
  const std::optional<Operation> hit = host.failed_operation;
  if (!hit) {
    tally.calls = host.all_calls();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host.console, success_console(way));
  } else {
    tally.kinds.insert({static_cast<int>(*hit), static_cast<int>(refusal)});
    const bool question = test::is_question(*hit);
    SCOPED_TRACE("operation " + std::to_string(static_cast<int>(*hit)) + ", its call " +
                 std::to_string(host.failed_call));
    if (!from_then_on) {
      // Withheld, the map is opened, looked at and given fewer bits before
      // the swap, given them back where there is none, and the fixed map in
      // its place is given them: a failure there stops the run with 75 or
      // lets it go on.
      const bool giving_back =
          withheld && ((*hit == Operation::open_read_at && host.failed_call >= 1) ||
                       *hit == Operation::status || *hit == Operation::give_attributes);
      if (question) {
        EXPECT_TRUE(question_numbers.at(*hit).contains(status) ||
                    (giving_back && (status == 75 || status == 0)))
            << "status " << status;
      } else if (withheld && *hit == Operation::give_attributes && host.failed_call == 0) {
        // The work file left private is all it may be while it lies here.
        EXPECT_EQ(
            status,
            test::fresh_work_file_permissions() == (kept_permissions & fs::perms(0700)) ? 0 : 75);
      } else if (!(giving_back && (status == 75 || status == 0))) {
        EXPECT_EQ(status,
                  expected_number(*hit, host.failed_call, refusal, kept_permissions, calls));
      }
    }
    if (status == 0) {
      EXPECT_EQ(host.console, success_console(way));
    } else if (host.console.ends_with(test::trap_lines(status))) {
      EXPECT_TRUE(host.console.starts_with(test::banner));
    } else {
      // Failed again while the run was ending: the report of the first
      // failure it could not trap, and the exit status is its number.
      ++tally.fatal;
      EXPECT_NE(host.console.find(report_start(status)), std::string::npos) << host.console;
    }
  }
  EXPECT_EQ(host.locks_held, 0) << "every lock is released at the end";

  const Left left = what_is_left(dir, place);
  // One diagnostic for each failure, in words, and true to what was left.
  if (status == 0) {
    EXPECT_EQ(host.errors, way == Way::fix ? "nudgit: " + map_name(place) +
                                                 ": see what the fix did with nudgit --check " +
                                                 map_name(place) +
                                                 ", and undo it with nudgit "
                                                 "--undo " +
                                                 map_name(place) + "\n"
                                           : "nudgit: " + map_name(place) +
                                                 ": moved back 2 origins; the fix rounded "
                                                 "coordinates to whole numbers, so a fractional "
                                                 "one comes back whole\n");
  } else {
    const std::string diagnostic =
        "nudgit: " + map_name(place) + ": error " + std::to_string(status) + " (" +
        std::string(error_text(static_cast<ErrorNumber>(status))) + "): ";
    // The exit status is the number of the trap, or of the first fatal
    // report after it.
    EXPECT_NE(("\n" + host.errors).find("\n" + diagnostic), std::string::npos) << host.errors;
    EXPECT_EQ(host.errors.back(), '\n');
  }
  const std::string unchanged =
      way == Way::fix ? "your map is unchanged; the fixed map is in out.map"
                      : "your map is unchanged; the map with the fix undone is in out.map";
  if (host.errors.find(unchanged) != std::string::npos) {
    EXPECT_EQ(left.map, original) << host.errors;
    EXPECT_EQ(left.work, fixed) << host.errors;
  }
  const std::set<std::string> both{"e1m1.map", "out.map"}, map_only{"e1m1.map"},
      work_only{"out.map"};
  if (left.map == original) {
    EXPECT_TRUE(left.names == map_only || left.names == both);
    EXPECT_NE(status, 0);
  } else if (left.map == fixed) {
    EXPECT_TRUE(left.names == map_only || (left.names == both && left.work == original));
  } else if (!left.map) {
    // Deleted, and the rename refused: the one window a delete and a rename leave.
    ++tally.window;
    EXPECT_TRUE(mode == Mode::no_swap || !test::system_host_swaps());
    EXPECT_EQ(hit, Operation::rename_at);
    EXPECT_EQ(left.names, work_only);
    EXPECT_EQ(left.work, fixed);
  } else {
    ADD_FAILURE() << "the map holds neither the original nor the fixed map";
  }
  if (left.map && withheld && left.map == fixed && status != 0) {
    // In its place, the fixed map was not given the bits back: never more
    // than the map had.
    EXPECT_EQ(left.map_permissions & ~kept_permissions, fs::perms::none);
  } else if (left.map) {
    EXPECT_EQ(left.map_permissions, kept_permissions);
  }
  for (const fs::perms unnamed : left.unnamed_permissions) {
    EXPECT_EQ(unnamed & ~kept_permissions, fs::perms::none);
  }
  if (left.work && !left.work->empty()) {
    // What the run could not give the map's owner stays private to it.
    if (withheld) {
      EXPECT_EQ(left.work_permissions & ~kept_permissions & fs::perms(0777), fs::perms::none);
      if (left.work == fixed) {
        EXPECT_EQ(left.work_permissions & fs::perms(077), fs::perms::none);
      }
    } else if (hit != Operation::give_attributes) {
      EXPECT_EQ(left.work_permissions, kept_permissions);
    } else {
      EXPECT_EQ(left.work_permissions & fs::perms(077), fs::perms::none);
    }
  }
  return hit;
}

// Fails the 1st, 2nd, ... host call in turn with every refusal it can meet,
// until a run passes with nothing left to fail.
Tally sweep(Mode mode, bool from_then_on, Place place = Place::here, Way way = Way::fix,
            Calls calls = Calls::by_block) {
  Tally tally;
  for (int call = 1;; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    const std::optional<Operation> hit =
        run_failing(mode, place, call, every_refusal[0], from_then_on, tally, way, calls);
    if (!hit) break;
    ++tally.points;
    if (test::is_question(*hit)) continue;  // it has one way to fail
    for (const Refusal refusal : every_refusal) {
      if (refusal == every_refusal[0] || !can_meet(*hit, refusal)) continue;
      SCOPED_TRACE("refusal " + std::to_string(static_cast<int>(refusal)));
      run_failing(mode, place, call, refusal, from_then_on, tally, way, calls);
    }
    if (::testing::Test::HasFailure() || call > 500) break;
  }
  return tally;
}

void print(std::string_view what, const Tally& tally) {
  std::cout << what << ": " << tally.calls << " host calls in a run, " << tally.points
            << " points failed, " << tally.kinds.size() << " (operation, refusal) pairs, "
            << tally.runs << " runs; " << tally.window << " left the map only in out.map, "
            << tally.fatal << " ended in the fatal report\n";
}

TEST(FaultSweep, EveryHostCallFailedInTurnWithOneSwap) {
  if (!test::system_host_swaps()) {
    std::cout << "this build or file system cannot swap two files: the run deletes and renames\n";
  }
  const Tally once = sweep(Mode::swap, false);
  print(test::system_host_swaps() ? "one swap, one failing call" : "no swap, one failing call",
        once);
  EXPECT_GT(once.points, 20);
  const Tally later = sweep(Mode::swap, true);
  print(test::system_host_swaps() ? "one swap, every call failing from one on"
                                  : "no swap, every call failing from one on",
        later);
}

TEST(FaultSweep, EveryHostCallFailedInTurnWithDeleteAndRename) {
  const Tally once = sweep(Mode::no_swap, false);
  print("delete and rename, one failing call", once);
  EXPECT_GT(once.window, 0) << "the rename was failed too";
  const Tally later = sweep(Mode::no_swap, true);
  print("delete and rename, every call failing from one on", later);
  EXPECT_GT(later.fatal, 0) << "failures while the run ends were met";
}

TEST(FaultSweep, EveryHostCallFailedInTurnForAMapInAnotherFolder) {
  for (const Mode mode : {Mode::swap, Mode::no_swap}) {
    const char* what = mode == Mode::swap && test::system_host_swaps()
                           ? "a map in another folder, one swap, one failing call"
                           : "a map in another folder, delete and rename, one failing call";
    print(what, sweep(mode, false, Place::subfolder));
    print(std::string(what) + ", its folder private", sweep(mode, false, Place::private_subfolder));
  }
}

// The way back goes through the same opens, locks, work file and replace:
// every failure leaves the fixed map, or the map with the fix undone.
TEST(FaultSweep, EveryHostCallFailedInTurnOnTheWayBack) {
  for (const Mode mode : {Mode::swap, Mode::no_swap}) {
    for (const bool from_then_on : {false, true}) {
      const Tally tally = sweep(mode, from_then_on, Place::here, Way::back);
      print(
          std::string("the way back, ") +
              (mode == Mode::swap && test::system_host_swaps() ? "one swap" : "delete and rename") +
              (from_then_on ? ", every call failing from one on" : ", one failing call"),
          tally);
      EXPECT_GT(tally.points, 20);
    }
  }
}

// The tool's own host reads ahead and writes behind in large calls: each of
// them failed in turn, and the block writes that find where a large one
// stopped.
TEST(FaultSweep, EveryHostCallFailedInTurnWithLargeCalls) {
  for (const Way way : {Way::fix, Way::back}) {
    for (const Mode mode : {Mode::swap, Mode::no_swap}) {
      for (const bool from_then_on : {false, true}) {
        const Tally tally = sweep(mode, from_then_on, Place::here, way, Calls::large);
        print(std::string("large calls, ") + (way == Way::fix ? "the fix, " : "the way back, ") +
                  (mode == Mode::swap && test::system_host_swaps() ? "one swap"
                                                                   : "delete and rename") +
                  (from_then_on ? ", every call failing from one on" : ", one failing call"),
              tally);
        EXPECT_GT(tally.points, 20);
      }
    }
  }
}

}  // namespace
}  // namespace nudgit
