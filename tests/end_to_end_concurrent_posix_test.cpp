// Starts two runs of the built tool at once, as `make -j` does: two maps in
// one folder (one out.map for both), and one map from two folders. Nothing
// may be lost or fixed twice, and each run's report must be true.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "tests/support/end_to_end.h"
#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// A run started and not yet waited for; its console goes to a file.
class Started {
 public:
  Started(const fs::path& directory, const std::string& map_name, const fs::path& console)
      : console_(console) {
    std::vector<std::string> words = test::tool_command();
    words.push_back(map_name);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
      ::dup2(in, STDIN_FILENO);
      ::dup2(out, STDOUT_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }

  test::ProcessResult wait() {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0) {
    }
    test::ProcessResult result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = test::read_file(console_);
    return result;
  }

 private:
  fs::path console_;
  pid_t child_ = -1;
};

// A map of about 1.7 MB, so that two runs started together overlap; its
// items' x and y give the count.
std::string map_of(int items, bool fixed) {
  std::string map = fixed ? test::fixed_map("") : "";
  map += "{\r\n\"classname\" \"worldspawn\"\r\n";
  for (int i = 0; i < 30000; ++i) {
    map += "{\r\n( " + std::to_string(i) + " 0 0 ) ( 0 1 0 ) ( 0 0 1 ) base 0 0 0 1 1\r\n}\r\n";
  }
  map += "}\r\n";
  for (int i = 0; i < items; ++i) {
    map += std::string("{\r\n\"classname\" \"item_cells\"\r\n\"origin\" \"") +
           (fixed ? "-16 -16" : "0 0") + " 0\"\r\n}\r\n";
  }
  return map;
}

// The runs are started this far apart, so that the second one meets the
// first at every stage of its run.
std::chrono::microseconds stagger(int round) {
  return std::chrono::microseconds(round % 15 * 800);
}

TEST(ConcurrentPosix, ARunMeetingAHeldLockTouchesNothing) {
  // The holder's out.map, half written, must stay as it is: the refused run
  // neither creates, opens for writing nor cuts it.
  const std::string map = map_of(2, false);
  const std::string holders_work = "//entities fixed using Nudgit 1.0\r\n\r\n{\r\n";
  const struct {
    const char* note;
    bool hold_map;  // else the folder of out.map
  } rows[] = {{"another run holds this folder", false}, {"another run holds the map", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_file(dir / "e1m1.map", map);
    test::write_file(dir / "out.map", holders_work);
    host::Host& host = host::system_host();
    host::Opened map_handle{};
    host::Opened held{};
    host::Opened folder{};
    if (row.hold_map) {
      map_handle = host.open_read((dir / "e1m1.map").string());
      held = host.lock_file(map_handle.handle);
    } else {
      folder = host.open_folder(dir.path().string());
      held = host.lock_folder(folder.handle);
    }
    ASSERT_EQ(held.refusal, host::Refusal::none);
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
    EXPECT_EQ(result.exit_status, 70);
    EXPECT_EQ(result.output, std::string(test::banner) + test::trap_lines(70));
    EXPECT_EQ(test::files_below(dir.path()),
              (std::map<std::string, std::string>{{"e1m1.map", map}, {"out.map", holders_work}}));
    host.release_lock(held.handle);
    if (row.hold_map) host.close(map_handle.handle);
    if (!row.hold_map) host.close(folder.handle);
    // Released, the lock is there for the next run.
    EXPECT_EQ(test::run_nudgit(dir.path(), {"e1m1.map"}).exit_status, 0);
    EXPECT_EQ(test::read_file(dir / "e1m1.map"), map_of(2, true));
  }
}

TEST(ConcurrentPosix, TwoMapsInOneFolder) {
  const std::string a = map_of(3, false), a_fixed = map_of(3, true);
  const std::string b = map_of(5, false), b_fixed = map_of(5, true);
  const std::string refused = std::string(test::banner) + test::trap_lines(70);
  std::map<std::string, int> seen;
  constexpr int rounds = 30;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const ScratchDir dir, consoles;
    test::write_file(dir / "a.map", a);
    test::write_file(dir / "b.map", b);
    Started first(dir.path(), "a.map", consoles / "a");
    std::this_thread::sleep_for(stagger(round));
    Started second(dir.path(), "b.map", consoles / "b");
    const test::ProcessResult results[] = {first.wait(), second.wait()};

    const struct {
      const char* name;
      const std::string &before, &after;
      int count;
    } maps[] = {{"a.map", a, a_fixed, 3}, {"b.map", b, b_fixed, 5}};
    std::string outcome;
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(maps[i].name);
      const std::string now = test::read_file(dir / maps[i].name);
      if (results[i].exit_status == 0) {
        EXPECT_EQ(results[i].output, test::success_console(maps[i].count));
        EXPECT_EQ(now, maps[i].after);
        outcome += "fixed ";
      } else {
        // Refused before it created or wrote anything.
        EXPECT_EQ(results[i].exit_status, 70);
        EXPECT_EQ(results[i].output, refused);
        EXPECT_EQ(now, maps[i].before);
        outcome += "refused ";
      }
    }
    // The run that went on removed out.map; the refused one never made one.
    EXPECT_FALSE(fs::exists(dir / "out.map"));
    EXPECT_EQ(test::files_below(dir.path()).size(), 2u);
    ++seen[outcome];
  }
  std::cout << rounds << " rounds of two maps in one folder:";
  for (const auto& [outcome, count] : seen) std::cout << " " << count << " x " << outcome << ";";
  std::cout << "\n";
}

TEST(ConcurrentPosix, OneMapFromTwoFolders) {
  const std::string map = map_of(4, false), fixed = map_of(4, true);
  const std::string success = test::success_console(4);
  const std::string refused = std::string(test::banner) + test::trap_lines(70);
  const std::string already_fixed =
      std::string(test::banner) + std::string(test::reading) + std::string(test::refusal);
  // Where nothing can swap, the second run may look for the map between
  // the first one's delete and rename: it does not find it.
  const std::string missing = std::string(test::banner) + test::trap_lines(53);
  // The second run names the map directly, or through a link, as an
  // editor's project folder might: the link leads to the same file.
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "the second through a link" : "both by the map's name");
    std::map<std::string, int> seen;
    constexpr int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const ScratchDir dir, consoles;
      for (const char* folder : {"maps", "x", "y"}) fs::create_directory(dir / folder);
      test::write_file(dir / "maps" / "e1m1.map", map);
      if (through_link) fs::create_symlink("../maps/e1m1.map", dir / "y" / "link.map");
      Started first(dir / "x", "../maps/e1m1.map", consoles / "x");
      std::this_thread::sleep_for(stagger(round));
      Started second(dir / "y", through_link ? "link.map" : "../maps/e1m1.map", consoles / "y");
      const test::ProcessResult results[] = {first.wait(), second.wait()};

      // Fixed once, never twice, never lost.
      EXPECT_EQ(test::read_file(dir / "maps" / "e1m1.map"), fixed);
      int fixers = 0;
      std::string outcome;
      for (int i = 0; i < 2; ++i) {
        const char* folder = i == 0 ? "x" : "y";
        SCOPED_TRACE(folder);
        const test::ProcessResult& result = results[i];
        const bool has_work = fs::exists(dir / folder / "out.map");
        if (result.output == success) {
          EXPECT_EQ(result.exit_status, 0);
          EXPECT_FALSE(has_work);
          ++fixers;
          outcome += "fixed ";
        } else if (result.output == already_fixed) {
          // It read the map the other run had fixed.
          EXPECT_EQ(result.exit_status, 0);
          EXPECT_EQ(test::read_file(dir / folder / "out.map"), test::fixed_map(test::marker_line));
          outcome += "found-it-fixed ";
        } else if (result.output == refused) {
          EXPECT_EQ(result.exit_status, 70);
          EXPECT_FALSE(has_work);
          outcome += "refused ";
        } else if (result.output == missing && !test::system_host_swaps()) {
          EXPECT_EQ(result.exit_status, 53);
          EXPECT_FALSE(has_work);
          outcome += "missed-it ";
        } else {
          ADD_FAILURE() << "exit " << result.exit_status << ", console:\n" << result.output;
        }
      }
      EXPECT_EQ(fixers, 1);
      if (through_link) {
        EXPECT_TRUE(fs::is_symlink(dir / "y" / "link.map"));
      }
      ++seen[outcome];
    }
    std::cout << rounds << " rounds of one map from two folders"
              << (through_link ? ", one through a link:" : ":");
    for (const auto& [outcome, count] : seen) std::cout << " " << count << " x " << outcome << ";";
    std::cout << "\n";
  }
}

}  // namespace
}  // namespace nudgit
