// Kills the built tool with SIGKILL at points spread over a whole run on a
// map of a few megabytes, every kind of system call and so every phase
// included, and checks what each kill leaves on the real file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/fault_host.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const fs::path strace = "/usr/bin/strace";

// About 2 MB: a worldspawn of many one-plane brushes, items among them.
std::string big_map(bool fixed) {
  std::string map;
  if (fixed) map = test::fixed_map("");
  map += "{\r\n\"classname\" \"worldspawn\"\r\n";
  for (int i = 0; i < 30000; ++i) {
    const std::string n = std::to_string(i);
    map += "{\r\n( " + n + " 0 0 ) ( 0 " + n + " 0 ) ( 0 0 " + n + " ) base 0 0 0 1 1\r\n}\r\n";
  }
  map += "}\r\n";
  for (int i = 0; i < 200; ++i) {
    map += "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"" +
           std::to_string(fixed ? i * 8 - 16 : i * 8) + " " + (fixed ? "-80" : "-64") +
           " 24\"\r\n}\r\n";
  }
  return map;
}

constexpr fs::perms map_permissions = fs::perms(0640);

// The system calls of a run, as strace lists them: for each, how many the
// program loader and the start-up made before the tool's first own call
// (it sets SIGXFSZ aside first), and how many there were in all.
struct Calls {
  int before = 0, total = 0;
};

std::map<std::string, Calls> system_calls_of_a_run(const std::string& map) {
  const ScratchDir dir, trace;
  test::write_file(dir / "e1m1.map", map);
  const test::ProcessResult traced = test::run_process(
      strace, test::with_tool({"-f", "-qq", "-o", (trace / "calls").string()}, {"e1m1.map"}),
      dir.path());
  EXPECT_EQ(traced.exit_status, 0) << traced.errors;
  std::map<std::string, Calls> calls;
  bool started = false;
  std::istringstream lines(test::read_file(trace / "calls"));
  for (std::string line; std::getline(lines, line);) {
    // "1234  openat(..." with -f, or "openat(..."; resumed calls and
    // signals are not calls of their own.
    const std::size_t start = line.find_first_not_of("0123456789 ");
    if (start == std::string::npos || line.compare(start, 5, "<... ") == 0) continue;
    const std::size_t paren = line.find('(', start);
    if (paren == std::string::npos) continue;
    const std::string name = line.substr(start, paren - start);
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        })) {
      continue;
    }
    if (line.find("SIGXFSZ", paren) != std::string::npos) started = true;
    Calls& counted = calls[name];
    ++counted.total;
    if (!started) ++counted.before;
  }
  EXPECT_TRUE(started) << "the tool's start was not found in the trace";
  return calls;
}

// Up to `most` invocation numbers from `first` to `last`, evenly spread,
// both ends included.
std::vector<int> spread(int first, int last, int most) {
  std::vector<int> points;
  const int count = last - first + 1;
  if (count <= most) {
    for (int n = first; n <= last; ++n) points.push_back(n);
    return points;
  }
  for (int i = 0; i < most; ++i) points.push_back(first + (count - 1) * i / (most - 1));
  return points;
}

// Runs the tool under strace, killed at the `when`-th call of `name`, and
// checks what it leaves; returns what that was.
std::string kill_once(const std::string& name, int when, const std::string& original,
                      const std::string& fixed, bool swaps) {
  const ScratchDir dir;
  test::write_file(dir / "e1m1.map", original);
  fs::permissions(dir / "e1m1.map", map_permissions, fs::perm_options::replace);
  test::run_process(
      strace,
      test::with_tool({"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
                       "inject=" + name + ":signal=SIGKILL:when=" + std::to_string(when)},
                      {"e1m1.map"}),
      dir.path());

  std::map<std::string, std::string> files = test::files_below(dir.path());
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // Killed between making the work file and naming it out.map: a file of
    // a name of its own is left, empty, and open to no one the map is not.
    if (name.starts_with(".out.map.")) {
      EXPECT_EQ(files[name], "");
      EXPECT_EQ(fs::status(entry.path()).permissions() & ~map_permissions, fs::perms::none);
      files.erase(name);
      continue;
    }
    names.insert(name);
  }
  const auto map = files.find("e1m1.map");
  const auto work = files.find("out.map");
  const std::set<std::string> map_only{"e1m1.map"}, both{"e1m1.map", "out.map"};
  if (map != files.end() && map->second == original) {
    EXPECT_TRUE(names == map_only || names == both);
    EXPECT_EQ(fs::status(dir / "e1m1.map").permissions(), map_permissions);
    if (work != files.end() && !work->second.empty()) {
      EXPECT_EQ(fs::status(dir / "out.map").permissions(), map_permissions);
    }
    // What a kill leaves does not stand in the way of the next run, but
    // for a whole map in out.map (the whole fix, or a copy cut between two
    // entities), which the next run keeps until it is moved away.
    bool whole_kept = false;
    if (work != files.end()) {
      const test::ProcessResult kept = test::run_nudgit(dir.path(), {"e1m1.map"});
      if (work->second == fixed || kept.exit_status == 58) {
        EXPECT_EQ(kept.exit_status, 58) << kept.errors;
        EXPECT_NE(kept.errors.find("holds a whole map"), std::string::npos) << kept.errors;
        EXPECT_EQ(test::read_file(dir / "out.map"), work->second);
        EXPECT_EQ(test::read_file(dir / "e1m1.map"), original);
        fs::remove(dir / "out.map");
        whole_kept = true;
      } else {
        EXPECT_EQ(kept.exit_status, 0) << kept.errors;
        EXPECT_EQ(test::read_file(dir / "e1m1.map"), fixed);
        EXPECT_FALSE(fs::exists(dir / "out.map"));
        return "the map untouched, out.map beside it";
      }
    }
    const test::ProcessResult again = test::run_nudgit(dir.path(), {"e1m1.map"});
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(test::read_file(dir / "e1m1.map"), fixed);
    EXPECT_FALSE(fs::exists(dir / "out.map"));
    if (whole_kept) return "the map untouched, a whole map in out.map, kept by the next run";
    return work == files.end() ? "the map untouched" : "the map untouched, out.map beside it";
  }
  if (map != files.end() && map->second == fixed) {
    EXPECT_TRUE(names == map_only || names == both);
    EXPECT_EQ(fs::status(dir / "e1m1.map").permissions(), map_permissions);
    if (work == files.end()) return "the map fixed";
    EXPECT_EQ(work->second, original);
    return "the map fixed, the old one in out.map";
  }
  if (map == files.end() && !swaps) {
    // Killed between the delete and the rename, where nothing can swap.
    EXPECT_EQ(names, std::set<std::string>{"out.map"});
    EXPECT_TRUE(work != files.end() && work->second == fixed);
    EXPECT_EQ(fs::status(dir / "out.map").permissions(), map_permissions);
    return "the map only in out.map, fixed";
  }
  ADD_FAILURE() << "the map is lost or holds neither the original nor the fixed map";
  return "lost";
}

TEST(KillPosix, EveryKillLeavesTheMapWholeOrFixed) {
  if (!fs::exists(strace)) GTEST_SKIP() << "no " << strace << ": the kill test needs it";
  {
    const ScratchDir dir;
    const test::ProcessResult probe =
        test::run_process(strace, {"-f", "-qq", "-o", "/dev/null", "/bin/true"}, dir.path());
    if (probe.exit_status != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.errors;
  }
  const std::string original = big_map(false);
  const std::string fixed = big_map(true);
  ASSERT_GT(original.size(), 1'500'000u);
  // A sanitized tool cannot look for leaks while it is traced.
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS",
           (std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=0").c_str(),
           1);
  const std::map<std::string, Calls> calls = system_calls_of_a_run(original);
  for (const char* expected : {"read", "write", "fsync", "unlinkat", "flock", "fchmod"}) {
    EXPECT_TRUE(calls.contains(expected)) << expected;
  }
  EXPECT_TRUE(calls.contains("renameat") || calls.contains("renameat2"));
  const bool swaps = test::system_host_swaps();

  // One kill before the tool starts; then the tool's own calls, of which
  // reads and writes fill the run: up to eight points over each kind.
  struct Kill {
    std::string name;
    int when, count;
  };
  std::vector<Kill> kills{{"execve", 1, 1}};
  for (const auto& [name, counted] : calls) {
    if (counted.total == counted.before) continue;
    for (const int when : spread(counted.before + 1, counted.total, 8)) {
      kills.push_back({name, when, counted.total});
    }
  }
  // Traced runs are slow; a few at a time, each in its own folder.
  std::map<std::string, int> left;
  std::mutex tally;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < kills.size(); i = next++) {
      const Kill& kill = kills[i];
      SCOPED_TRACE(kill.name + " #" + std::to_string(kill.when) + " of " +
                   std::to_string(kill.count));
      const std::string what = kill_once(kill.name, kill.when, original, fixed, swaps);
      const std::lock_guard<std::mutex> hold(tally);
      ++left[what];
    }
  };
  if (NUDGIT_EMULATED) {
    // Under qemu-user a child forked while other threads of the test run
    // now and then hangs before its exec: one at a time there.
    work();
  } else {
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 6; ++worker) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
  }

  const auto tool_kinds = std::count_if(calls.begin(), calls.end(), [](const auto& entry) {
    return entry.second.total > entry.second.before;
  });
  std::cout << kills.size() << " kills over " << tool_kinds << " kinds of system call ("
            << original.size() << " bytes of map):";
  for (const auto& [what, count] : left) std::cout << " " << count << " " << what << ";";
  std::cout << "\n";
  // Every phase was met: before out.map, while it is written, after the swap.
  EXPECT_GT(left["the map untouched"], 0);
  EXPECT_GT(left["the map untouched, out.map beside it"], 0);
  EXPECT_GT(left["the map fixed"], 0);
  EXPECT_EQ(left["lost"], 0);
}

}  // namespace
}  // namespace nudgit
