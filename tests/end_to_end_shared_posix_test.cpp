// End-to-end cases of a shared machine, a busy folder and an editor at work:
// other users, other programs and folders that move while a run goes on.
// The other-user cases run as root and drop a helper process, or the tool
// itself, to an unprivileged user; the cases that pause a run before its
// swap do it with strace.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/fault_host.h"
#include "tests/support/process.h"
#include "tests/support/sample_maps.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;
using test::Files;
using test::map_with_items;
using test::map_with_items_fixed;
using test::ScratchDir;

const fs::path strace = "/usr/bin/strace";

std::string banner() {
  return std::string(test::banner);
}

// What a run prints that stops with `number` just before the map moves.
std::string stopped_before_the_swap(int number) {
  return test::opened() + test::count_line(2) + std::string(test::writing) +
         test::trap_lines(number);
}

struct Stat {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

Stat stat_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_mode, st.st_uid, st.st_gid};
}

bool is_root() {
  return ::geteuid() == 0;
}

// The names in a folder, whatever they are.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Another user's loop that opens out.map by its name, often, and every other
// name in a folder now and then, without pause; it counts the handles it
// obtains.
class OtherUsersReader {
 public:
  explicit OtherUsersReader(const fs::path& folder) {
    if (::pipe(told_) != 0) ADD_FAILURE() << "no pipe";
    pid_ = ::fork();
    if (pid_ != 0) {
      ::close(told_[1]);
      return;
    }
    ::close(told_[0]);
    if (::setgid(test::other_user) != 0 || ::setuid(test::other_user) != 0) std::_Exit(126);
    const auto try_open = [&](const fs::path& path) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd < 0) return;
      [[maybe_unused]] const ssize_t told = ::write(told_[1], "x", 1);
      ::close(fd);
    };
    while (true) {
      for (int i = 0; i < 200; ++i) try_open(folder / "out.map");
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(folder, ignored)) try_open(entry.path());
    }
  }
  OtherUsersReader(const OtherUsersReader&) = delete;
  OtherUsersReader& operator=(const OtherUsersReader&) = delete;
  ~OtherUsersReader() { stop(); }

  // Stops the loop; the handles it obtained.
  long stop() {
    if (pid_ <= 0) return handles_;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
    ::fcntl(told_[0], F_SETFL, O_NONBLOCK);
    char buffer[256];
    for (ssize_t n; (n = ::read(told_[0], buffer, sizeof buffer)) > 0;) handles_ += n;
    ::close(told_[0]);
    return handles_;
  }

 private:
  int told_[2] = {-1, -1};
  pid_t pid_ = 0;
  long handles_ = 0;
};

bool strace_works() {
  if (!fs::exists(strace)) return false;
  const ScratchDir dir;
  return test::run_process(strace, {"-f", "-qq", "-o", "/dev/null", "/bin/true"}, dir.path())
             .exit_status == 0;
}

TEST(SharedMachinePosix, NoOtherUserOpensAPrivateMapsWorkFile) {
  // Another user's loop opens every name in the folder while private maps
  // are fixed there with umask 000: out.map and any other name the run
  // makes must give it nothing, at any moment.
  if (!is_root()) GTEST_SKIP() << "needs root, to run a helper as another user";
  const ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  OtherUsersReader reader(dir.path());
  constexpr int runs = 100;
  int fixed = 0;
  for (int run = 0; run < runs; ++run) {
    // Made private from the start, as the watcher looks on.
    const mode_t saved = ::umask(077);
    test::write_file(dir / "e1m1.map", map_with_items);
    ::umask(saved);
    test::ProcessOptions options;
    options.umask = 0;
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"}, options);
    if (result.exit_status == 0 && test::read_file(dir / "e1m1.map") == map_with_items_fixed) {
      ++fixed;
    }
    EXPECT_EQ(stat_of(dir / "e1m1.map").mode & 07777, 0600u);
  }
  const long handles = reader.stop();
  EXPECT_EQ(fixed, runs);
  EXPECT_EQ(handles, 0) << "handles another user obtained";
}

TEST(SharedMachinePosix, NoOtherUserReadsAMapItCannotReachThroughOutMap) {
  // The map (0644) lies where another user cannot reach it: in a folder
  // only its owner may enter, or in an open folder below a private home.
  // Run from a folder everybody may enter, 100 times each, while the other
  // user's loop opens out.map and every other name there without pause:
  // neither the work file nor the old map under out.map after the swap
  // gives that user a handle. (The old map sat there with its 0644 until a
  // later chmod; the work file had the map's 0644 below a private home.)
  if (!is_root()) GTEST_SKIP() << "needs root, to run a helper as another user";
  for (const char* const layout : {"private", "private/maps"}) {
    SCOPED_TRACE(layout);
    const ScratchDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directories(dir / layout);
    fs::permissions(dir / "private", fs::perms(0700));
    if (fs::exists(dir / "private" / "maps")) {
      fs::permissions(dir / "private" / "maps", fs::perms(0755));
    }
    const fs::path map = dir / layout / "e1m1.map";
    OtherUsersReader reader(dir.path());
    constexpr int runs = 100;
    int fixed = 0;
    for (int run = 0; run < runs; ++run) {
      test::write_file(map, map_with_items);
      fs::permissions(map, fs::perms(0644), fs::perm_options::replace);
      const test::ProcessResult result =
          test::run_nudgit(dir.path(), {std::string(layout) + "/e1m1.map"});
      if (result.exit_status == 0 && test::read_file(map) == map_with_items_fixed) ++fixed;
      EXPECT_EQ(stat_of(map).mode & 07777, 0644u);
    }
    const long handles = reader.stop();
    EXPECT_EQ(fixed, runs);
    EXPECT_EQ(handles, 0) << "handles another user obtained";
    std::cout << layout << ": " << runs << " runs, " << fixed << " fixed, " << handles
              << " handles another user obtained\n";
  }
}

TEST(SharedMachinePosix, AnotherUsersOutMapIsKept) {
  // A run as root in a shared sticky folder, where another user made out.map
  // and holds it open: it is theirs, maybe their map's only copy, so the
  // run refuses before anything is made (58); their handle keeps their
  // file, and never sees the fixed map.
  if (!is_root()) GTEST_SKIP() << "needs root, to run a helper as another user";
  const ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(01777));
  test::write_file(dir / "e1m1.map", map_with_items);
  fs::permissions(dir / "e1m1.map", fs::perms(0600));
  int ready[2], go[2], seen[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(seen), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    if (::setgid(test::other_user) != 0 || ::setuid(test::other_user) != 0) std::_Exit(126);
    ::umask(0);
    const int fd = ::open((dir / "out.map").c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || ::write(fd, "theirs\r\n", 8) != 8 || ::write(ready[1], "r", 1) != 1) {
      std::_Exit(1);
    }
    char byte;
    if (::read(go[0], &byte, 1) != 1) std::_Exit(2);
    char bytes[4096];
    const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
    if (n < 0 || ::write(seen[1], bytes, static_cast<std::size_t>(n)) != n) std::_Exit(3);
    std::_Exit(0);
  }
  ::close(seen[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  std::string through_their_handle;
  char bytes[4096];
  for (ssize_t n; (n = ::read(seen[0], bytes, sizeof bytes)) > 0;) {
    through_their_handle.append(bytes, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(other, &status, 0);
  for (const int fd : {ready[0], ready[1], go[0], go[1], seen[0]}) ::close(fd);

  EXPECT_EQ(result.exit_status, 58) << result.output;
  EXPECT_NE(result.errors.find("out.map is another user's file"), std::string::npos)
      << result.errors;
  EXPECT_EQ(test::read_file(dir / "e1m1.map"), map_with_items);
  EXPECT_EQ(stat_of(dir / "e1m1.map").mode & 07777, 0600u);
  EXPECT_EQ(test::read_file(dir / "out.map"), "theirs\r\n");
  EXPECT_EQ(stat_of(dir / "out.map").owner, test::other_user);
  EXPECT_EQ(through_their_handle, "theirs\r\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SharedMachinePosix, TheFixedMapHasTheMapsOwnerGroupAndExactBits) {
  if (!is_root()) GTEST_SKIP() << "needs root, to give files to other users";
  const struct {
    const char* note;
    mode_t mode;
    uid_t owner;
    gid_t group;
    unsigned umask;
    mode_t expected;
  } rows[] = {
      {"private", 0600, 0, 0, 022, 0600},
      {"another user's, shared with the group", 0640, test::other_user, test::other_user, 077,
       0640},
      // No write bit is added for the owner.
      {"the owner may not write it, the group may", 0464, test::other_user, 0, 000, 0464},
      {"another user's, the group may not read it", 0604, test::other_user, 0, 022, 0604},
      // Set-id and sticky bits are dropped.
      {"set-user-id", 04755, 0, 0, 022, 0755},
      {"set-group-id and sticky", 03644, 0, test::other_user, 022, 0644},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_file(dir / "e1m1.map", map_with_items);
    ASSERT_EQ(::chown((dir / "e1m1.map").c_str(), row.owner, row.group), 0);
    ASSERT_EQ(::chmod((dir / "e1m1.map").c_str(), row.mode), 0);
    test::ProcessOptions options;
    options.umask = row.umask;
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"}, options);
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(test::files_below(dir.path()), (Files{{"e1m1.map", map_with_items_fixed}}));
    const Stat fixed = stat_of(dir / "e1m1.map");
    EXPECT_EQ(fixed.mode & 07777, row.expected);
    EXPECT_EQ(fixed.owner, row.owner);
    EXPECT_EQ(fixed.group, row.group);
  }
}

TEST(SharedMachinePosix, ARunThatCannotGiveTheFixedMapAwayStopsBeforeTheSwap) {
  // Another user than the map's owner may change the map's folder, but
  // cannot give out.map to the map's owner: the map stays as it was.
  if (!is_root()) GTEST_SKIP() << "needs root, to run the tool as another user";
  const ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0777));
  test::write_file(dir / "e1m1.map", map_with_items);
  fs::permissions(dir / "e1m1.map", fs::perms(0666));
  test::ProcessOptions options;
  options.user = test::other_user;
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"}, options);
  EXPECT_EQ(result.output, stopped_before_the_swap(75));
  EXPECT_EQ(result.exit_status, 75);
  EXPECT_EQ(test::files_below(dir.path()),
            (Files{{"e1m1.map", map_with_items}, {"out.map", map_with_items_fixed}}));
  EXPECT_EQ(stat_of(dir / "e1m1.map").owner, 0u);
  // What it could not give away it kept for its own user alone.
  EXPECT_EQ(stat_of(dir / "out.map").owner, test::other_user);
  EXPECT_EQ(stat_of(dir / "out.map").mode & 077, 0u);
}

void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

TEST(BusyFolderPosix, RefusesAMapThatIsNoPlainFileWithoutWaiting) {
  const struct {
    const char* note;
    std::function<void(const fs::path&)> make;  // makes the map
  } rows[] = {
      {"a FIFO nobody writes", [](const fs::path& map) { test::make_fifo(map); }},
      {"a link to /dev/zero", [](const fs::path& map) { fs::create_symlink("/dev/zero", map); }},
      {"a link to /dev/null", [](const fs::path& map) { fs::create_symlink("/dev/null", map); }},
      {"a socket", [](const fs::path& map) { make_socket(map); }},
      {"a folder", [](const fs::path& map) { fs::create_directory(map); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    row.make(dir / "e1m1.map");
    // A run that waits is ended (124) rather than left hanging the test.
    const test::ProcessResult result =
        fs::exists("/usr/bin/timeout")
            ? test::run_process("/usr/bin/timeout", test::with_tool({"10"}, {"e1m1.map"}),
                                dir.path())
            : test::run_nudgit(dir.path(), {"e1m1.map"});
    EXPECT_EQ(result.output, banner() + test::trap_lines(75));
    EXPECT_EQ(result.exit_status, 75);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"e1m1.map"});
  }
}

TEST(BusyFolderPosix, FollowsALinkAndReplacesTheFileItLeadsTo) {
  // As editors save through a link: the file it leads to is fixed in its own
  // folder, and the link stays as it was.
  const struct {
    const char* note;
    const char* target;  // of the link e1m1.map
    const char* real;    // the file at the end of the links
  } rows[] = {
      {"a link beside it", "real.map", "real.map"},
      {"a link into another folder", "maps/real.map", "maps/real.map"},
      {"a link to a link", "second.map", "maps/real.map"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    fs::create_directory(dir / "maps");
    test::write_file(dir / row.real, map_with_items);
    if (std::string(row.target) == "second.map") fs::create_symlink(row.real, dir / "second.map");
    fs::create_symlink(row.target, dir / "e1m1.map");
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
    EXPECT_EQ(result.output, test::success_console(2));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "e1m1.map"));
    EXPECT_EQ(fs::read_symlink(dir / "e1m1.map"), row.target);
    EXPECT_EQ(test::read_file(dir / row.real), map_with_items_fixed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out.map")));
  }
}

TEST(BusyFolderPosix, ALinkToAnotherFileSystemIsRefusedBeforeTheMapMoves) {
  const fs::path other = "/dev/shm";
  struct stat here {
  }, there{};
  const ScratchDir dir;
  if (::stat(other.c_str(), &there) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at " << other;
  }
  const fs::path real = other / ("nudgit-test-" + std::to_string(::getpid()) + ".map");
  test::write_file(real, map_with_items);
  fs::create_symlink(real, dir / "e1m1.map");
  const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"});
  const std::string left = test::read_file(real);
  fs::remove(real);
  EXPECT_EQ(result.output, stopped_before_the_swap(74));
  EXPECT_EQ(result.exit_status, 74);
  EXPECT_EQ(left, map_with_items);
  EXPECT_TRUE(fs::is_symlink(dir / "e1m1.map"));
  EXPECT_EQ(test::read_file(dir / "out.map"), map_with_items_fixed);
}

// Runs the tool in `directory` on `map`, paused for two seconds at its
// first fsync (out.map's, before the map moves), while `meanwhile` runs
// after a short wait.
test::ProcessResult paused_before_the_swap(const fs::path& directory, const std::string& map,
                                           const std::function<void()>& meanwhile) {
  test::ProcessOptions options;
  options.strace = {"-e", "trace=fsync", "-e", "inject=fsync:delay_enter=2000000:when=1"};
  std::future<test::ProcessResult> run =
      std::async(std::launch::async, [&] { return test::run_nudgit(directory, {map}, options); });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  meanwhile();
  return run.get();
}

TEST(BusyFolderPosix, AFolderMovedDuringTheRunNeverRedirectsIt) {
  // `mv A A2; mkdir A` with other files in the new A while the run waits
  // before its swap: the run finishes in A2 and touches nothing in A. The
  // name leads to the new A by then; the folders opened at the start do not.
  if (!strace_works()) GTEST_SKIP() << "needs strace, to pause the run";
  const struct {
    const char* note;
    const char* run_in;  // below the scratch folder
    const char* map;     // as typed there
    const char* work;    // where out.map lies, below the scratch folder
  } rows[] = {
      {"run in A, the map named through the folder above", "A", "../A/e1m1.map", "A2"},
      {"run above A, the map in A", ".", "A/e1m1.map", "."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    fs::create_directory(dir / "A");
    test::write_file(dir / "A" / "e1m1.map", map_with_items);
    const Files newcomer{{"e1m1.map", "another map\r\n"}, {"out.map", "another out.map\r\n"}};
    const test::ProcessResult result = paused_before_the_swap(dir / row.run_in, row.map, [&] {
      fs::rename(dir / "A", dir / "A2");
      fs::create_directory(dir / "A");
      test::write_files(dir / "A", newcomer);
    });
    EXPECT_EQ(result.output, test::success_console(2));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(test::read_file(dir / "A2" / "e1m1.map"), map_with_items_fixed);
    EXPECT_FALSE(fs::exists(dir / row.work / "out.map"));
    EXPECT_EQ(test::files_below(dir / "A"), newcomer);
  }
}

TEST(BusyFolderPosix, AnEditorsSaveDuringTheRunIsKept) {
  // The run would replace the editor's new version with the fix of the old
  // one: it stops instead (70), the map as the editor left it.
  if (!strace_works()) GTEST_SKIP() << "needs strace, to pause the run";
  const std::string edited = test::cat(test::room, "// edited\r\n");
  const struct {
    const char* note;
    std::function<void(const fs::path&)> edit;  // of the map in this folder
  } rows[] = {
      {"saved to a temporary name, then over the map",
       [&](const fs::path& folder) {
         test::write_file(folder / "e1m1.map.tmp", edited);
         fs::rename(folder / "e1m1.map.tmp", folder / "e1m1.map");
       }},
      {"rewritten in place",
       [&](const fs::path& folder) { test::write_file(folder / "e1m1.map", edited); }},
      {"cut short in place",
       [&](const fs::path& folder) { fs::resize_file(folder / "e1m1.map", 100); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_file(dir / "e1m1.map", map_with_items);
    std::string saved;
    const test::ProcessResult result = paused_before_the_swap(dir.path(), "e1m1.map", [&] {
      row.edit(dir.path());
      saved = test::read_file(dir / "e1m1.map");
    });
    EXPECT_EQ(result.output, stopped_before_the_swap(70));
    EXPECT_EQ(result.exit_status, 70);
    EXPECT_EQ(test::read_file(dir / "e1m1.map"), saved);
    EXPECT_NE(saved, map_with_items);
    EXPECT_EQ(test::read_file(dir / "out.map"), map_with_items_fixed);
  }
}

TEST(BusyFolderPosix, AConsoleThatIsTheMapIsRefusedBeforeAnythingIsWritten) {
  // `nudgit e1m1.map >> e1m1.map`: the banner would land in the map.
  const struct {
    const char* note;
    bool output;  // else standard error
  } rows[] = {{"standard output", true}, {"standard error", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    test::write_file(dir / "e1m1.map", map_with_items);
    test::ProcessOptions options;
    (row.output ? options.output_appended_to : options.errors_appended_to) = dir / "e1m1.map";
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"}, options);
    EXPECT_EQ(result.exit_status, 55);
    EXPECT_EQ(test::files_below(dir.path()), (Files{{"e1m1.map", map_with_items}}));
  }
}

TEST(BusyFolderPosix, ACallASignalInterruptedIsMadeAgain) {
  // strace makes the first call of each kind fail with EINTR, as a signal
  // arriving during it would (the loader makes none of these).
  if (!strace_works()) GTEST_SKIP() << "needs strace, to interrupt calls";
  for (const char* call : {"getcwd", "fsync", "renameat", "renameat2", "unlinkat", "fchmod",
                           "fchown", "flock", "statx"}) {
    SCOPED_TRACE(call);
    const ScratchDir dir;
    test::write_file(dir / "e1m1.map", map_with_items);
    // Another user's map, so that root gives the fixed one away (fchown).
    if (is_root()) {
      ASSERT_EQ(::chown((dir / "e1m1.map").c_str(), test::other_user, test::other_user), 0);
    }
    test::ProcessOptions options;
    options.strace = {"-e", std::string("trace=") + call, "-e",
                      std::string("inject=") + call + ":error=EINTR:when=1"};
    const test::ProcessResult result = test::run_nudgit(dir.path(), {"e1m1.map"}, options);
    EXPECT_EQ(result.output, test::success_console(2));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(test::files_below(dir.path()), (Files{{"e1m1.map", map_with_items_fixed}}));
  }
}

}  // namespace
}  // namespace nudgit
