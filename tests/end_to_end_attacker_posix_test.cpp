// Another program, or another user who may rename entries in the folder,
// at work while a run goes on: a link or another file put under out.map or
// the map's name at each step of the replace, a map changed in the window,
// a link the kernel would not follow, access lists and attributes, a map of
// two names, another program's lock, names taken to block the work file.
// The windows are opened deterministically: a host double makes the other
// program's move just before a chosen call of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "tests/support/end_to_end.h"
#include "tests/support/fault_host.h"
#include "tests/support/process.h"
#include "tests/support/sample_maps.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using host::Refusal;
using test::Files;
using test::map_with_items;
using test::map_with_items_fixed;
using test::Operation;
using test::ScratchDir;

bool is_root() {
  return ::geteuid() == 0;
}

// The system's host, with another program's move made just before the
// `skip`-th next call (from 0) of one operation (of a delete, just after).
class Meddled : public test::FaultHost {
 public:
  using FaultHost::FaultHost;

  Operation when = Operation::exchange_at;
  int skip = 0;
  std::function<void()> move;

  // The move is made just after the swap rather than before it.
  bool after_swap = false;

  Refusal exchange_at(host::Handle first_folder, const std::string& first_name,
                      host::Handle second_folder, const std::string& second_name) override {
    const Refusal swapped =
        FaultHost::exchange_at(first_folder, first_name, second_folder, second_name);
    if (after_swap) meddle(Operation::exchange_at);
    return swapped;
  }

  Refusal remove_at(host::Handle folder, const std::string& name) override {
    const Refusal removed = FaultHost::remove_at(folder, name);
    // After it: the moment between a delete and the rename that follows.
    meddle(Operation::remove_at);
    return removed;
  }

 protected:
  std::optional<Refusal> refuse(Operation operation) override {
    if (operation != Operation::remove_at && !(after_swap && operation == Operation::exchange_at)) {
      meddle(operation);
    }
    return FaultHost::refuse(operation);
  }

 private:
  void meddle(Operation operation) {
    if (operation != when || !move) return;
    if (skip-- > 0) return;
    std::exchange(move, nullptr)();
  }
};

// A file of someone else's that the run must never touch.
struct Victim {
  ScratchDir dir;
  fs::path path = dir / "precious.txt";
  Victim() { test::write_file(path, "precious\r\n"); }
  bool untouched() const {
    struct stat st {};
    return test::read_file(path) == "precious\r\n" && ::stat(path.c_str(), &st) == 0;
  }
};

TEST(AttackerInTheFolder, NothingButTheWorkFileTakesTheMapsPlace) {
  // Another user who may rename entries in the folder puts a link (or a
  // second name of another file) under out.map, or an editor saves over
  // the map, at each step of the replace: the swap is checked by identity,
  // undone only where that puts the map that was read back under its name,
  // and nothing the run did not write is deleted or moved again. An
  // editor's save just before the swap lands in out.map, kept and named;
  // where the file system cannot swap, a link put under out.map between the
  // delete and the rename takes the map's name and is named, not moved.
  const struct {
    const char* note;
    bool swap;               // else the delete and the rename
    Operation when;          // the move is made just before this call
    int skip;                // of its calls
    const char* put;         // under out.map: "symlink", "hard link"; or "editor": over the map
    bool map_kept;           // the map's name still holds the map as it was read
    const char* where = "";  // what the diagnostic says is where
  } rows[] = {
      {"a link under out.map before the checks", true, Operation::sync, 0, "symlink", true},
      {"a link under out.map just before the swap", true, Operation::exchange_at, 0, "symlink",
       true},
      {"a second name of another file just before the swap", true, Operation::exchange_at, 0,
       "hard link", true},
      {"an editor's save just before the swap", true, Operation::exchange_at, 0, "editor", false,
       "the map's name holds the fixed map, and out.map a file nudgit did not write"},
      {"no swap: a link under out.map before the delete", false, Operation::sync_folder, 0,
       "symlink", true},
      {"no swap: a link under out.map between the delete and the rename", false,
       Operation::remove_at, 0, "symlink", false,
       "the map's name holds a file nudgit did not write, and out.map nothing"},
  };
  for (const auto& row : rows) {
    if (row.swap && !test::system_host_swaps()) continue;
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    const Victim victim;
    test::write_file(dir / "e1m1.map", map_with_items);
    const std::string edited = test::cat(test::room, "// edited\r\n");
    Meddled host(dir.path().string());
    if (!row.swap) host.fail(Operation::exchange_at, Refusal::unsupported);
    host.when = row.when;
    host.skip = row.skip;
    host.move = [&] {
      if (std::string(row.put) == "editor") {
        test::write_file(dir / "e1m1.map.new", edited);
        fs::rename(dir / "e1m1.map.new", dir / "e1m1.map");
        return;
      }
      fs::rename(dir / "out.map", dir / "moved.map");
      if (std::string(row.put) == "symlink") {
        fs::create_symlink(victim.path, dir / "out.map");
      } else {
        fs::create_hard_link(victim.path, dir / "out.map");
      }
    };
    EXPECT_EQ(run(host, "e1m1.map"), 70);
    EXPECT_EQ(host.move, nullptr) << "the move was made";
    EXPECT_NE(host.errors.find("another program changed the entries of"), std::string::npos)
        << host.errors;
    EXPECT_NE(host.errors.find(row.where), std::string::npos) << host.errors;
    EXPECT_TRUE(victim.untouched());
    if (row.map_kept) {
      EXPECT_FALSE(fs::is_symlink(dir / "e1m1.map"));
      EXPECT_EQ(test::read_file(dir / "e1m1.map"), map_with_items);
    }
    if (std::string(row.put) == "editor") {
      EXPECT_EQ(test::read_file(dir / "out.map"), edited);
    }
  }
}

// The system's host, with another program's move made just before the
// host call of this ordinal (from 0), whatever it is.
class MeddledAtCall : public test::FaultHost {
 public:
  using FaultHost::FaultHost;
  int at = 0;
  std::function<void()> move;

 protected:
  std::optional<Refusal> refuse(Operation operation) override {
    if (seen_++ == at && move) std::exchange(move, nullptr)();
    return FaultHost::refuse(operation);
  }

 private:
  int seen_ = 0;
};

TEST(AttackerInTheFolder, TheWayOutChangesOnlyWhatTheRunKnows) {
  // Another user who may rename entries in the folder renames a name of
  // her own file over out.map, or moves out.map away, just before each
  // host call of a fix and of a way back, swapping or deleting and
  // renaming. Whatever the moment, the map's name holds the map as it was
  // read or the file the run wrote, never hers; her file is never written;
  // and a run that stops tells that another program changed the folder.
  // Her file put there before the work file took the name is kept under
  // it (58).
  // (A swap back that trusted out.map put her file under the map's name.)
  const struct {
    const char* note;
    bool swap;
    bool undo;
  } setups[] = {
      {"fix, swapped", true, false},
      {"fix, deleted and renamed", false, false},
      {"way back, swapped", true, true},
      {"way back, deleted and renamed", false, true},
  };
  const struct {
    const char* note;
    bool hers;  // else out.map is moved away
  } moves[] = {{"her file renamed over out.map", true}, {"out.map moved away", false}};
  int runs = 0, stopped = 0, hers_in_the_gap = 0;
  for (const auto& setup : setups) {
    if (setup.swap && !test::system_host_swaps()) continue;
    const std::string before = setup.undo ? map_with_items_fixed : map_with_items;
    const std::string after = setup.undo ? map_with_items : map_with_items_fixed;
    for (const auto& move : moves) {
      bool moved = true;
      for (int at = 0; moved; ++at) {
        SCOPED_TRACE(std::string(setup.note) + ", " + move.note + ", before call " +
                     std::to_string(at));
        const ScratchDir dir;
        const Victim victim;
        test::write_file(dir / "e1m1.map", before);
        MeddledAtCall host(dir.path().string());
        if (!setup.swap) host.fail(Operation::exchange_at, Refusal::unsupported);
        host.at = at;
        host.move = [&] {
          if (move.hers) {
            fs::create_hard_link(victim.path, dir / "hers.map");
            fs::rename(dir / "hers.map", dir / "out.map");
          } else if (fs::exists(fs::symlink_status(dir / "out.map"))) {
            fs::rename(dir / "out.map", dir / "moved.map");
          }
        };
        const int status = run(host, setup.undo ? "--undo e1m1.map" : "e1m1.map");
        moved = host.move == nullptr;
        EXPECT_TRUE(victim.untouched());
        const std::string now = fs::exists(dir / "e1m1.map") ? test::read_file(dir / "e1m1.map")
                                                             : std::string("(none)");
        // Where the file system cannot swap, the moment between the delete
        // and the rename stays open: what she put under out.map then takes
        // the map's name, and is named, not moved again.
        const bool in_the_gap =
            !setup.swap && status == 70 &&
            host.errors.find("after nudgit deleted the map") != std::string::npos;
        if (!in_the_gap) {
          EXPECT_TRUE(now == before || now == after) << now;
        }
        ++runs;
        stopped += status != 0 ? 1 : 0;
        hers_in_the_gap += in_the_gap && now == "precious\r\n" ? 1 : 0;
        if (status == 0) {
          EXPECT_EQ(now, after);
        }
        if (status == 58) {
          EXPECT_EQ(now, before);
          EXPECT_EQ(test::read_file(dir / "out.map"), "precious\r\n");
        }
        if (status == 70 || status == 58) {
          EXPECT_NE(host.errors.find("another program"), std::string::npos) << host.errors;
        } else {
          EXPECT_TRUE(status == 0 || status == 75) << status << "\n" << host.errors;
        }
      }
    }
  }
  std::cout << "the way out, a move before each call: " << runs << " runs, " << stopped
            << " stopped, " << hers_in_the_gap
            << " with her file under the map's name, moved there between the delete and the "
               "rename\n";
}

TEST(AttackerInTheFolder, ChangesToTheMapDuringTheRunAreKept) {
  // A chmod, a chown or a rewrite that keeps the time of change, made while
  // the run writes out.map: the run stops with 70 and the map stays as the
  // other program left it.
  struct timespec kept_times[2]{};
  const struct {
    const char* note;
    bool needs_root;
    std::function<void(const fs::path&)> change;
    std::function<void(const fs::path&)> check;
  } rows[] = {
      {"chmod 600", false, [](const fs::path& map) { fs::permissions(map, fs::perms(0600)); },
       [](const fs::path& map) { EXPECT_EQ(fs::status(map).permissions(), fs::perms(0600)); }},
      {"chown to another user", true,
       [](const fs::path& map) {
         ASSERT_EQ(::chown(map.c_str(), test::other_user, test::other_user), 0);
       },
       [](const fs::path& map) {
         struct stat st {};
         ASSERT_EQ(::stat(map.c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, test::other_user);
       }},
      {"rewritten in place, its time of change put back", false,
       [&](const fs::path& map) {
         struct stat st {};
         ASSERT_EQ(::stat(map.c_str(), &st), 0);
         std::string same_size = test::read_file(map);
         same_size.replace(same_size.find("worldspawn"), 10, "worldSPAWN");
         test::write_file(map, same_size);
         kept_times[0] = st.st_atim;
         kept_times[1] = st.st_mtim;
         ASSERT_EQ(::utimensat(AT_FDCWD, map.c_str(), kept_times, 0), 0);
       },
       [](const fs::path& map) {
         EXPECT_NE(test::read_file(map).find("worldSPAWN"), std::string::npos);
       }},
  };
  for (const auto& row : rows) {
    if (row.needs_root && !is_root()) continue;
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_file(dir / "e1m1.map", map_with_items);
    fs::permissions(dir / "e1m1.map", fs::perms(0644));
    Meddled host(dir.path().string());
    host.when = Operation::sync;  // out.map's flush, before the replace
    host.move = [&] { row.change(dir / "e1m1.map"); };
    EXPECT_EQ(run(host, "e1m1.map"), 70);
    EXPECT_NE(host.errors.find("another program changed"), std::string::npos) << host.errors;
    row.check(dir / "e1m1.map");
    EXPECT_EQ(test::read_file(dir / "out.map"), map_with_items_fixed);
  }
}

TEST(AttackerInTheFolder, AChmodInsideTheSwapIsKept) {
  // A chmod made after the look before the swap, as inside a slow rename:
  // only a look after the swap sees it, on the old map under out.map. The
  // run swaps back and stops with 70; the map keeps the chmod and its
  // bytes. (Without that look the fixed map took the old bits, exit 0.)
  if (!test::system_host_swaps()) GTEST_SKIP() << "the file system cannot swap";
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "the way back" : "the fix");
    const ScratchDir dir;
    const std::string map = undo ? map_with_items_fixed : map_with_items;
    test::write_file(dir / "e1m1.map", map);
    fs::permissions(dir / "e1m1.map", fs::perms(0644), fs::perm_options::replace);
    Meddled host(dir.path().string());
    host.when = Operation::exchange_at;
    host.move = [&] {
      fs::permissions(dir / "e1m1.map", fs::perms(0600), fs::perm_options::replace);
    };
    EXPECT_EQ(run(host, undo ? "--undo e1m1.map" : "e1m1.map"), 70);
    EXPECT_EQ(host.move, nullptr) << "the chmod was made";
    EXPECT_NE(host.errors.find("another program changed"), std::string::npos) << host.errors;
    EXPECT_EQ(fs::status(dir / "e1m1.map").permissions(), fs::perms(0600));
    EXPECT_EQ(test::read_file(dir / "e1m1.map"), map);
    EXPECT_EQ(test::read_file(dir / "out.map"), undo ? map_with_items : map_with_items_fixed);
  }
}

TEST(AttackerInTheFolder, WhoCannotReachTheMapCannotReadOutMap) {
  // The map lies where only its owner may reach it: in a folder only she
  // may enter, or below one (a private home folder with an open maps
  // folder in it). The run works in a folder everybody may enter: out.map
  // gives no one else anything while it lies there, nor when a run refused
  // leaves it, and the fixed map gets the map's bits in its place. (The
  // folder above was not looked at: out.map gave the map's 0644.)
  const struct {
    const char* note;
    std::optional<Refusal> exchange;  // how the swap is refused, if it is
    int status;
  } rows[] = {
      {"swapped", std::nullopt, 0},
      {"deleted and renamed", Refusal::unsupported, 0},
      {"the swap refused", Refusal::other, 5},
  };
  for (const char* const layout : {"private", "private/maps"}) {
    for (const auto& row : rows) {
      if (!row.exchange && !test::system_host_swaps()) continue;
      SCOPED_TRACE(std::string(layout) + ", " + row.note);
      const ScratchDir dir;
      fs::permissions(dir.path(), fs::perms(0755));
      fs::create_directories(dir / layout);
      fs::permissions(dir / "private", fs::perms(0700));
      if (fs::exists(dir / "private" / "maps")) {
        fs::permissions(dir / "private" / "maps", fs::perms(0755));
      }
      const fs::path map = dir / layout / "e1m1.map";
      test::write_file(map, map_with_items);
      fs::permissions(map, fs::perms(0644));
      Meddled host(dir.path().string());
      if (row.exchange) host.fail(Operation::exchange_at, *row.exchange);
      std::optional<fs::perms> while_written;
      host.when = Operation::sync;  // out.map's flush, before the replace
      host.move = [&] {
        while_written = fs::status(dir / "out.map").permissions();
        // Then the old map, under out.map just after the swap.
        if (!row.exchange) {
          host.when = Operation::exchange_at;
          host.after_swap = true;
          host.move = [&] { while_written = fs::status(dir / "out.map").permissions(); };
        }
      };
      EXPECT_EQ(run(host, std::string(layout) + "/e1m1.map"), row.status) << host.errors;
      ASSERT_TRUE(while_written.has_value());
      EXPECT_EQ(*while_written & fs::perms(077), fs::perms::none);
      if (row.status == 0) {
        EXPECT_EQ(test::read_file(map), map_with_items_fixed);
        EXPECT_EQ(fs::status(map).permissions(), fs::perms(0644));
        EXPECT_FALSE(fs::exists(dir / "out.map"));
      } else {
        EXPECT_EQ(test::read_file(map), map_with_items);
        EXPECT_EQ(fs::status(dir / "out.map").permissions() & fs::perms(077), fs::perms::none);
      }
    }
  }
}

TEST(AttackerInTheFolder, NamesTakenAheadDoNotBlockTheWorkFile) {
  // The names a run of this process would try first, made beforehand.
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", map_with_items);
  const std::string base = ".out.map." + std::to_string(::getpid());
  test::write_file(dir / base, "");
  for (int i = 1; i < 100; ++i) test::write_file(dir / (base + "-" + std::to_string(i)), "");
  test::FaultHost host(dir.path().string());
  EXPECT_EQ(run(host, "e1m1.map"), 0) << host.errors;
  EXPECT_EQ(test::read_file(dir / "e1m1.map"), map_with_items_fixed);
}

TEST(AttackerInTheFolderPosix, ALinkWhoseFileIsSwappedAtTheOpenNamesItsFolder) {
  // The map typed through a link; the folder it leads to shows another file
  // by the time the run looks there, at the entry the link leads to.
  const ScratchDir dir;
  fs::create_directory(dir / "maps");
  test::write_file(dir / "maps" / "e1m1.map", map_with_items);
  fs::create_symlink("maps/e1m1.map", dir / "link.map");
  test::FaultHost host(dir.path().string());
  host.fail_at_entry(Operation::status_at, "e1m1.map", Refusal::other);
  EXPECT_EQ(run(host, "link.map"), 70);
  const std::string folder = fs::canonical(dir / "maps").string();
  EXPECT_EQ(host.errors.rfind("nudgit: link.map: error 70 (Permission denied): another program "
                              "changed the entries of " +
                                  folder + " while nudgit worked there;",
                              0),
            0u)
      << host.errors;
  EXPECT_EQ(test::read_file(dir / "maps" / "e1m1.map"), map_with_items);
  EXPECT_FALSE(fs::exists(dir / "out.map"));
}

TEST(AttackerInTheFolderPosix, ALinkAcrossOwnersIsFollowedOnlyWhereItsOwnerCouldChoose) {
  // Root runs in a folder another user owns (not sticky, where the
  // kernel's rule for links does not reach). Her link onto a file of root's
  // would let her choose what root fixes: refused, nothing read or made.
  // A link is followed where it is root's own, where its owner owns the
  // file it leads to, or where root owns the folder that holds it.
  if (!is_root()) GTEST_SKIP() << "needs root, to make another user's link";
  const struct {
    const char* note;
    bool folder_hers;
    bool link_hers;
    bool file_hers;
    bool followed;
  } rows[] = {
      {"her link in her folder, onto root's file", true, true, false, false},
      {"her link in her folder, onto her own file", true, true, true, true},
      {"root's link in her folder", true, false, false, true},
      {"her link in root's folder", false, true, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    const ScratchDir elsewhere;
    fs::permissions(elsewhere.path(), fs::perms(0755));
    const fs::path file = elsewhere / "e1m1.map";
    test::write_file(file, map_with_items);
    if (row.file_hers) {
      ASSERT_EQ(::chown(file.c_str(), test::other_user, test::other_user), 0);
    }
    fs::permissions(dir.path(), fs::perms(0755));
    if (row.folder_hers) {
      ASSERT_EQ(::chown(dir.path().c_str(), test::other_user, test::other_user), 0);
    }
    fs::create_symlink(file, dir / "e1m1.map");
    if (row.link_hers) {
      ASSERT_EQ(::lchown((dir / "e1m1.map").c_str(), test::other_user, test::other_user), 0);
    }
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
    EXPECT_TRUE(fs::is_symlink(dir / "e1m1.map"));
    if (row.followed) {
      EXPECT_EQ(result.exit_status, 0) << result.errors;
      EXPECT_EQ(test::read_file(file), map_with_items_fixed);
    } else {
      EXPECT_EQ(result.output, std::string(test::banner) + test::trap_lines(75));
      EXPECT_EQ(result.exit_status, 75);
      EXPECT_NE(result.errors.find("is a link that another user made"), std::string::npos)
          << result.errors;
      EXPECT_EQ(test::read_file(file), map_with_items);
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out.map")));
    }
  }
}

TEST(AttackerInTheFolderPosix, AMapThroughABindMountIsNotDeletedWhereItCannotBeRenamedTo) {
  // The map's own folder, mounted a second time: one device, two mounts,
  // and a rename from one to the other is refused. A host that tells mounts
  // apart only by device (the portable one) must find that out before it
  // deletes the map: a file of no bytes renamed across first.
  if (!is_root()) GTEST_SKIP() << "needs root, to bind-mount a folder";
  const ScratchDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory(dir / "bind");
  test::write_file(dir / "real" / "e1m1.map", map_with_items);
  if (::mount((dir / "real").c_str(), (dir / "bind").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{dir / "bind"};
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "the way back" : "the fix");
    const std::string map = undo ? map_with_items_fixed : map_with_items;
    test::write_file(dir / "real" / "e1m1.map", map);
    fs::remove(dir / "real" / "out.map");
    test::FaultHost host((dir / "real").string());
    host.fail(Operation::exchange_at, Refusal::unsupported);
    // As the portable host sees them: one device.
    host.volumes[(dir / "real").string()] = 1;
    host.volumes[(dir / "bind").string()] = 1;
    EXPECT_EQ(run(host, undo ? "--undo ../bind/e1m1.map" : "../bind/e1m1.map"), 74) << host.errors;
    EXPECT_EQ(test::read_file(dir / "real" / "e1m1.map"), map);
    EXPECT_EQ(test::read_file(dir / "real" / "out.map"),
              undo ? map_with_items : map_with_items_fixed);
  }
}

TEST(AttackerInTheFolderPosix, ALinkTheKernelWouldNotFollowIsRefused) {
  // Another user's link in a sticky folder, to a file of root's elsewhere:
  // the kernel refuses to follow it (fs.protected_symlinks), and so does
  // the run, which reads nothing of the file and makes no out.map.
  if (!is_root()) GTEST_SKIP() << "needs root, to make another user's link";
  const fs::path setting = "/proc/sys/fs/protected_symlinks";
  const std::string before = fs::exists(setting) ? test::read_file(setting) : "";
  if (before != "1\n") {
    std::ofstream(setting) << "1\n";
    if (test::read_file(setting) != "1\n") GTEST_SKIP() << "fs.protected_symlinks cannot be set";
  }
  const ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(01777));
  const Victim victim;
  fs::permissions(victim.dir.path(), fs::perms(0700));
  fs::permissions(victim.path, fs::perms(0600));
  fs::create_symlink(victim.path, dir / "e1m1.map");
  ASSERT_EQ(::lchown((dir / "e1m1.map").c_str(), test::other_user, test::other_user), 0);
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  if (before != "1\n") std::ofstream(setting) << before;
  EXPECT_EQ(result.output, std::string(test::banner) + test::trap_lines(75));
  EXPECT_EQ(result.exit_status, 75);
  EXPECT_TRUE(victim.untouched());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out.map")));
}

// An access list in the system's own form: the owner rw, one other user
// read only, the group and the mask read, others nothing.
std::string access_list(unsigned user) {
  std::string bytes;
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    bytes += static_cast<char>(tag & 0xFF);
    bytes += static_cast<char>(tag >> 8);
    bytes += static_cast<char>(perm & 0xFF);
    bytes += static_cast<char>(perm >> 8);
    put32(id);
  };
  put32(2);
  entry(0x01, 6, 0xFFFFFFFF);  // the owner
  entry(0x02, 4, user);        // one user
  entry(0x04, 4, 0xFFFFFFFF);  // the group
  entry(0x10, 4, 0xFFFFFFFF);  // the mask
  entry(0x20, 0, 0xFFFFFFFF);  // others
  return bytes;
}

std::optional<std::string> attribute(const fs::path& path, const char* name) {
  char value[1024];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(size));
}

TEST(AttackerInTheFolderPosix, AccessListsAndAttributesAreKeptExactly) {
  const ScratchDir probe;
  test::write_file(probe / "probe", "");
  if (::setxattr((probe / "probe").c_str(), "system.posix_acl_access",
                 access_list(test::other_user).data(), access_list(test::other_user).size(),
                 0) != 0 ||
      ::setxattr((probe / "probe").c_str(), "user.note", "x", 1, 0) != 0) {
    GTEST_SKIP() << "the scratch folder's file system keeps no access lists or attributes";
  }
  const struct {
    const char* note;
    bool map_list;     // the map has an access list and an attribute
    bool folder_list;  // the current folder has a default access list
  } rows[] = {
      {"the map's access list and attribute", true, false},
      {"a default access list of the folder is not inherited", false, true},
      {"both", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    const fs::path map = dir / "e1m1.map";
    test::write_file(map, map_with_items);
    fs::permissions(map, fs::perms(0640));
    const std::string list = access_list(test::other_user);
    if (row.map_list) {
      ASSERT_EQ(::setxattr(map.c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0);
      ASSERT_EQ(::setxattr(map.c_str(), "user.note", "kept", 4, 0), 0);
    }
    if (row.folder_list) {
      // Another user may read and write whatever is made here.
      std::string open_list = list;
      open_list[4 + 8 + 2] = 6;   // that user: rw
      open_list[4 + 24 + 2] = 6;  // the mask: rw
      ASSERT_EQ(::setxattr(dir.path().c_str(), "system.posix_acl_default", open_list.data(),
                           open_list.size(), 0),
                0);
    }
    const std::optional<std::string> list_before = attribute(map, "system.posix_acl_access");
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(test::read_file(map), map_with_items_fixed);
    EXPECT_EQ(attribute(map, "system.posix_acl_access"), list_before);
    EXPECT_EQ(attribute(map, "user.note"),
              row.map_list ? std::optional<std::string>("kept") : std::nullopt);
    EXPECT_EQ(fs::status(map).permissions(), fs::perms(0640));
  }
}

TEST(AttackerInTheFolderPosix, AMapOfTwoNamesIsWarnedOf) {
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", map_with_items);
  fs::create_hard_link(dir / "e1m1.map", dir / "copy.map");
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  EXPECT_EQ(result.output, test::success_console(2));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.errors.find("nudgit: e1m1.map: warning: 1 other name (hard links) still lead"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(test::read_file(dir / "copy.map"), map_with_items);
}

TEST(AttackerInTheFolderPosix, AnotherProgramsLockIsNotTakenForAnotherRun) {
  // A run marks its lock with a lock on one byte far past any map's end; a
  // reader's lock on the whole file covers that byte too, and is still no
  // run's. (A shared flock with a read lock on the whole file was told as
  // "another nudgit run".)
  const struct {
    const char* note;
    int flock_kind;
    bool whole_file_read_lock;
  } rows[] = {
      {"an exclusive flock", LOCK_EX, false},
      {"a shared flock and a read lock on the whole file", LOCK_SH, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_file(dir / "e1m1.map", map_with_items);
    const int fd = ::open((dir / "e1m1.map").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, row.flock_kind | LOCK_NB), 0);
    if (row.whole_file_read_lock) {
      struct flock whole {};
      whole.l_type = F_RDLCK;
      whole.l_whence = SEEK_SET;
      ASSERT_EQ(::fcntl(fd, F_SETLK, &whole), 0);
    }
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
    ::close(fd);
    EXPECT_EQ(result.exit_status, 70);
    EXPECT_NE(result.errors.find("another program holds a lock on the map"), std::string::npos)
        << result.errors;
    EXPECT_EQ(test::files_below(dir.path()), (Files{{"e1m1.map", map_with_items}}));
  }
}

TEST(AttackerInTheFolderPosix, AnotherUsersLoopNeverGetsAMapReplaced) {
  // Root fixes its own private map in a folder of another user, who swaps
  // out.map for a link to a file of root's and back as fast as she can,
  // with no pause: no run may put her link, or root's other file, in the
  // map's place, nor delete anything but what the run wrote.
  if (!is_root()) GTEST_SKIP() << "needs root, to run a helper as another user";
  const ScratchDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), test::other_user, test::other_user), 0);
  const Victim victim;
  fs::permissions(victim.dir.path(), fs::perms(0755));
  const pid_t attacker = ::fork();
  if (attacker == 0) {
    if (::setgid(test::other_user) != 0 || ::setuid(test::other_user) != 0) std::_Exit(126);
    const std::string out = (dir / "out.map").string();
    const std::string moved = (dir / "moved").string();
    // out.map is now the run's file, now her link, now the run's again:
    // whatever a run looks at, it may swap the other.
    for (;;) {
      if (::rename(out.c_str(), moved.c_str()) == 0) {
        [[maybe_unused]] const int linked = ::symlink(victim.path.c_str(), out.c_str());
        ::rename(moved.c_str(), out.c_str());
      }
    }
  }
  constexpr int runs = 200;
  int replaced = 0, fixed = 0, refused = 0, links_left = 0;
  for (int run = 0; run < runs; ++run) {
    const fs::path map = dir / "e1m1.map";
    std::error_code ignored;
    fs::remove(map, ignored);
    test::write_file(map, map_with_items);
    fs::permissions(map, fs::perms(0600));
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
    // In her own folder she may rename any entry herself, the map's too;
    // what counts is a run that says it fixed the map when its name does
    // not hold the fix, and root's other file changed.
    const bool link = fs::is_symlink(map);
    const bool holds_fix =
        !link && fs::is_regular_file(map) && test::read_file(map) == map_with_items_fixed;
    if (!victim.untouched() || (result.exit_status == 0 && !holds_fix)) {
      ++replaced;
    } else if (result.exit_status == 0) {
      ++fixed;
    } else {
      ++refused;
      if (link) ++links_left;
    }
  }
  ::kill(attacker, SIGKILL);
  ::waitpid(attacker, nullptr, 0);
  std::cout << runs << " runs beside the loop: " << fixed << " fixed, " << refused
            << " refused with 70 (" << links_left
            << " with her link under the map's name, where she put it), " << replaced
            << " maps replaced\n";
  EXPECT_EQ(replaced, 0);
}

}  // namespace
}  // namespace nudgit
