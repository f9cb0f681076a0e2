// The real host on this machine, in a scratch folder. What would change the
// test process for good (a file-size limit, a signal, a controlling terminal,
// closed standard streams) happens in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/host.h"
#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"

namespace nudgit::host {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::write_file;

// A small map, as an editor writes it.
constexpr std::string_view map_text = "{\r\n\"classname\" \"worldspawn\"\r\n}\r\n";

// What a name is on disk, without following a link: a refused call must
// leave it as it was.
struct DiskEntry {
  mode_t mode = 0;
  ino_t inode = 0;
  off_t size = 0;
  nlink_t links = 0;
  std::string bytes;  // plain files only
  // Every field counts, so a file replaced by another with the same bytes still differs by its
  // inode, and an added hard link by its link count. Two empty optionals compare equal, which lets
  // a test also check that a missing name stays missing.
  friend bool operator==(const DiskEntry&, const DiskEntry&) = default;
};

// Empty when the name does not exist. Bytes are read for regular files alone: reading a FIFO could
// wait for a writer, and reading a symbolic link would give the target's bytes instead of the
// link's own state.
std::optional<DiskEntry> disk_entry(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  DiskEntry entry{st.st_mode, st.st_ino, st.st_size, st.st_nlink, {}};
  if (S_ISREG(st.st_mode)) entry.bytes = read_file(path);
  return entry;
}

// A failed ASSERT leaves only this helper: the test that called it is marked as failed but runs
// on.
void make_read_only(const fs::path& path) {
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
}

void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because strcpy also writes the terminating null into sun_path. A scratch path
  // that is too long fails here instead of running past the array.
  ASSERT_LT(path.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);  // the socket file stays
}

// Starts `body` in a forked child, which ends with `body`'s result as exit
// status, or by a signal.
pid_t start_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  // _Exit runs no destructors for what the child copied from the parent's stack, such as its
  // ScratchDir, and no exit handlers. An EXPECT that fails in the child is not seen by the parent
  // either, so a body tells its result by the exit code alone.
  if (child == 0) std::_Exit(body());
  return child;
}

// How the child ended, as waitpid tells it.
int wait_for(pid_t child) {
  int status = 0;
  // A failed fork gives -1, which waitpid would take to mean any child. Returned as a status, -1
  // reads on Linux as neither exited nor signalled, so the callers' checks on it fail.
  if (child < 0) return -1;
  // An interrupted wait is begun again. Wait for each child once only: when no such child is left,
  // waitpid keeps failing and the loop does not end.
  while (::waitpid(child, &status, 0) < 0) {
  }
  return status;
}

// Blocks until the child is gone. A child that reports through a pipe must therefore write no more
// than the pipe can hold, since the parent reads only afterwards.
int status_of_child(const std::function<int()>& body) {
  return wait_for(start_child(body));
}

TEST(HostCreatePrivate, WritesWithoutWaiting) {
  const ScratchDir dir;
  Host& host = system_host();
  const Opened folder = host.open_folder(dir.path());
  ASSERT_EQ(folder.refusal, Refusal::none);
  const Created file = host.create_private(folder.handle, "out.map");
  ASSERT_EQ(file.refusal, Refusal::none);
  // Writes must not come back short.
  EXPECT_EQ(::fcntl(file.handle, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(host.write(file.handle, map_text).count, map_text.size());
  EXPECT_EQ(host.close(file.handle), Refusal::none);
  // Read back under file.name, the name the host reports, because the name passed to
  // create_private is not promised to be the one on disk.
  EXPECT_EQ(read_file(dir / file.name), map_text);
  host.close(folder.handle);
}

TEST(HostOpenRead, RefusesWhatIsNoFileToRead) {
  const ScratchDir dir;
  write_file(dir / "e1m1.map", map_text);
  fs::create_directory(dir / "maps");
  struct Row {
    const char* note;
    std::string path;
    Refusal expected;
  };
  // open gives ENOENT both for a missing file and for a missing folder above it, yet the rows want
  // them apart: "e1m2.map" in an existing folder is not_found, while "gone/e1m1.map" is
  // path_not_found, as is a path that runs through a plain file.
  const std::vector<Row> rows = {
      {"directory", dir / "maps", Refusal::access_denied},
      {"missing file", dir / "e1m2.map", Refusal::not_found},
      {"file in a missing directory", dir / "gone" / "e1m1.map", Refusal::path_not_found},
      {"file below a file", dir / "e1m1.map" / "e1m1.map", Refusal::path_not_found},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const Opened opened = system_host().open_read(row.path);
    EXPECT_EQ(opened.refusal, row.expected);
    EXPECT_EQ(opened.handle, -1);
    if (opened.handle >= 0) system_host().close(opened.handle);
  }
}

// A lock on a folder opened for it alone, as each run opens its folder.
Opened lock_folder_at(const fs::path& path) {
  // The folder is opened anew on every call, so two calls in one process compete just as two
  // separate runs would. If the open is refused, that refusal is returned in place of the lock's.
  Host& host = system_host();
  const Opened folder = host.open_folder(path);
  if (folder.refusal != Refusal::none) return folder;
  const Opened lock = host.lock_folder(folder.handle);
  host.close(folder.handle);  // the lock outlives the handle it was taken by
  return lock;
}

TEST(HostLocks, ASecondLockIsRefusedUntilTheFirstIsReleased) {
  const ScratchDir dir;
  write_file(dir / "e1m1.map", map_text);
  Host& host = system_host();
  // Both rows go through the same steps. Each call of lock() starts from a fresh handle, so no row
  // can succeed merely by using the first lock's handle again.
  const struct {
    const char* note;
    std::function<Opened()> lock;
  } rows[] = {
      {"the folder", [&] { return lock_folder_at(dir.path()); }},
      {"the map, by a handle of its own",
       [&] {
         const Opened map = host.open_read(dir / "e1m1.map");
         const Opened lock = host.lock_file(map.handle);
         host.close(map.handle);  // the lock outlives the handle it was taken by
         return lock;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const Opened first = row.lock();
    ASSERT_EQ(first.refusal, Refusal::none);
    // This second try comes from the same process. Locks owned by the process as a whole, like
    // classic fcntl record locks, would be granted again here, and would already have been dropped
    // when the handle they were taken by was closed.
    const Opened second = row.lock();
    EXPECT_EQ(second.refusal, Refusal::locked);
    EXPECT_EQ(second.handle, -1);
    // Another process is refused as well.
    const int status =
        status_of_child([&] { return row.lock().refusal == Refusal::locked ? 0 : 1; });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    host.release_lock(first.handle);
    // Success here shows two things: the refusals above came from the first lock, and the refused
    // tries, in this process and in the child, left nothing locked behind.
    const Opened again = row.lock();
    EXPECT_EQ(again.refusal, Refusal::none);
    host.release_lock(again.handle);
  }
}

TEST(HostLocks, EndWithTheProcessHoweverItEnds) {
  const ScratchDir dir;
  Host& host = system_host();
  // The child writes one byte once it holds the lock, so the parent cannot test the folder too
  // early. The lock is never released by the child's own code: it sleeps in pause until it is
  // killed.
  int ready[2] = {-1, -1};
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = start_child([&] {
    if (lock_folder_at(dir.path()).refusal != Refusal::none) return 2;
    if (::write(ready[1], "l", 1) != 1) return 2;
    ::pause();
    return 3;
  });
  ::close(ready[1]);
  // The parent has closed its own write end by now. If the child gives up without writing, the
  // read then returns 0 at the end of the pipe and the test fails, instead of waiting for a byte
  // that cannot come.
  char mark = 0;
  ASSERT_EQ(::read(ready[0], &mark, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(lock_folder_at(dir.path()).refusal, Refusal::locked);
  ::kill(child, SIGKILL);
  // SIGKILL leaves the child no chance to clean up, so only the system can free the lock. The wait
  // must come before the next lock attempt, because kill may return while the child still exists.
  EXPECT_TRUE(WIFSIGNALED(wait_for(child)));
  const Opened after = lock_folder_at(dir.path());
  EXPECT_EQ(after.refusal, Refusal::none);
  host.release_lock(after.handle);
}

TEST(HostLocks, TheMapsLockStaysWithTheFileNotTheName) {
  // After a swap the name holds another file, which another run may lock.
  const ScratchDir dir;
  write_file(dir / "e1m1.map", map_text);
  write_file(dir / "out.map", "new\r\n");
  Host& host = system_host();
  const Opened map = host.open_read(dir / "e1m1.map");
  const Opened lock = host.lock_file(map.handle);
  ASSERT_EQ(lock.refusal, Refusal::none);
  // The two renames do by hand what a swap does: the locked file moves from e1m1.map to old.map,
  // and the unlocked out.map takes over the name e1m1.map. The first lock must then be met under
  // old.map and not under e1m1.map.
  fs::rename(dir / "e1m1.map", dir / "old.map");
  fs::rename(dir / "out.map", dir / "e1m1.map");
  const Opened fixed = host.open_read(dir / "e1m1.map");
  const Opened fixed_lock = host.lock_file(fixed.handle);
  EXPECT_EQ(fixed_lock.refusal, Refusal::none);
  const Opened old = host.open_read(dir / "old.map");
  EXPECT_EQ(host.lock_file(old.handle).refusal, Refusal::locked);
  for (const Handle handle : {map.handle, fixed.handle, old.handle}) host.close(handle);
  host.release_lock(fixed_lock.handle);
  host.release_lock(lock.handle);
}

// The plain files of a folder, by name, with their bytes.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // is_regular_file follows symbolic links, so a link to a plain file is listed with its
    // target's bytes; subfolders are left out. The map sorts by name, so two listings compare
    // equal whatever order the directory gives.
    if (entry.is_regular_file()) files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

// A folder opened for the folder-relative calls, closed again at the end.
struct OpenFolder {
  Handle handle = -1;
  explicit OpenFolder(const fs::path& path) {
    const Opened opened = system_host().open_folder(path);
    // An ASSERT cannot be used in a constructor, since it returns from the function. After a
    // failed open the test goes on, and the destructor passes over a negative handle.
    EXPECT_EQ(opened.refusal, Refusal::none);
    handle = opened.handle;
  }
  ~OpenFolder() {
    if (handle >= 0) system_host().close(handle);
  }
  // A copy would close the same handle a second time, by when the number might belong to another
  // open file.
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
};

TEST(HostFolders, EveryCallReachesTheFolderOpenedAfterItMoved) {
  // As `mv A A2; mkdir A` while a run waits before its swap: the new A, with
  // files of the same names, must not be touched.
  const ScratchDir dir;
  fs::create_directory(dir / "A");
  write_file(dir / "A" / "e1m1.map", map_text);
  write_file(dir / "A" / "out.map", "fixed\r\n");
  write_file(dir / "A" / "old.map", "old\r\n");
  Host& host = system_host();
  const OpenFolder folder(dir / "A");
  fs::rename(dir / "A", dir / "A2");
  fs::create_directory(dir / "A");
  write_file(dir / "A" / "e1m1.map", "another map\r\n");
  write_file(dir / "A" / "out.map", "another out\r\n");
  write_file(dir / "A" / "old.map", "another old\r\n");
  // Taken after the new folder is filled and before the first call under test, so that any change
  // to it shows in the comparison at the end.
  const std::map<std::string, std::string> newcomer = files_in(dir / "A");

  const std::optional<FileStatus> looked = host.status_at(folder.handle, "e1m1.map");
  ASSERT_TRUE(looked.has_value());
  // The size tells the folders apart: the map that moved to A2 has 32 bytes, the new A's "another
  // map\r\n" has 13.
  EXPECT_EQ(looked->size, map_text.size());
  const Opened map = host.open_read_at(folder.handle, "e1m1.map");
  ASSERT_EQ(map.refusal, Refusal::none);
  char buffer[64] = {};
  // The buffer of 64 bytes is larger than the 32-byte map, so a count of 32 means the whole file
  // came in one read.
  EXPECT_EQ(host.read(map.handle, buffer).count, map_text.size());
  host.close(map.handle);
  const Refusal swapped = host.exchange_at(folder.handle, "out.map", folder.handle, "e1m1.map");
  // Where the file system cannot swap, the same end is reached in two steps. The remove must come
  // first, because Replace::never refuses a name that is taken. Both ways leave "fixed" as
  // e1m1.map, an untouched old.map and no out.map, so one comparison serves for both.
  if (swapped == Refusal::unsupported) {
    EXPECT_EQ(host.remove_at(folder.handle, "e1m1.map"), Refusal::none);
    EXPECT_EQ(host.rename_at(folder.handle, "out.map", folder.handle, "e1m1.map", Replace::never),
              Refusal::none);
  } else {
    EXPECT_EQ(swapped, Refusal::none);
    EXPECT_EQ(host.remove_at(folder.handle, "out.map"), Refusal::none);
  }
  EXPECT_EQ(host.sync_folder(folder.handle), Refusal::none);
  EXPECT_TRUE(host.may_change_folder(folder.handle));

  EXPECT_EQ(files_in(dir / "A2"), (std::map<std::string, std::string>{{"e1m1.map", "fixed\r\n"},
                                                                      {"old.map", "old\r\n"}}));
  EXPECT_EQ(files_in(dir / "A"), newcomer);
}

TEST(HostOpenFolder, RefusesWhatIsNoFolder) {
  const ScratchDir dir;
  write_file(dir / "e1m1.map", map_text);
  // Unlike open_read, open_folder has no not_found for a missing last name: a missing folder, a
  // missing parent and a plain file in the folder's place are all path_not_found.
  for (const fs::path& path : {dir / "gone", dir / "gone" / "deeper", dir / "e1m1.map"}) {
    SCOPED_TRACE(path);
    const Opened opened = system_host().open_folder(path);
    EXPECT_EQ(opened.refusal, Refusal::path_not_found);
    EXPECT_EQ(opened.handle, -1);
  }
}

TEST(HostOpenReadAt, OpensOnlyAPlainFileAndNeverWaits) {
  struct Row {
    const char* note;
    std::function<void(const ScratchDir&)> make_map;  // makes "e1m1.map"
    Refusal expected;
  };
  const std::vector<Row> rows = {
      {"plain file", [](const ScratchDir& dir) { write_file(dir / "e1m1.map", map_text); },
       Refusal::none},
      {"missing", [](const ScratchDir&) {}, Refusal::not_found},
      // Opened for reading without a writer, a FIFO waits for one.
      {"FIFO without a writer",
       [](const ScratchDir& dir) { ASSERT_EQ(::mkfifo((dir / "e1m1.map").c_str(), 0644), 0); },
       Refusal::access_denied},
      // Read, it would never end.
      {"symbolic link to /dev/zero",
       [](const ScratchDir& dir) { fs::create_symlink("/dev/zero", dir / "e1m1.map"); },
       Refusal::access_denied},
      // The caller follows links first, and opens what they lead to.
      {"symbolic link to a plain file",
       [](const ScratchDir& dir) {
         write_file(dir / "real.map", map_text);
         // A relative target is looked up from the folder the link lies in, so "real.map" means
         // the file just written beside it.
         fs::create_symlink("real.map", dir / "e1m1.map");
       },
       Refusal::none},
      {"UNIX socket", [](const ScratchDir& dir) { make_socket(dir / "e1m1.map"); },
       Refusal::access_denied},
      {"directory", [](const ScratchDir& dir) { fs::create_directory(dir / "e1m1.map"); },
       Refusal::access_denied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    row.make_map(dir);
    // Opened after make_map has run, inside the loop, so each row has a scratch folder and handle
    // of its own. Declared after dir, the folder is closed before dir is destroyed.
    const OpenFolder folder(dir.path());
    ::alarm(10);
    const Opened opened = system_host().open_read_at(folder.handle, "e1m1.map");
    ::alarm(0);
    EXPECT_EQ(opened.refusal, row.expected);
    // The check below does two things at once: O_RDONLY is 0 on Linux, so the masked flags equal
    // it only when the handle is read-only and O_NONBLOCK is off.
    if (opened.handle >= 0) {
      // Not waiting applies to the open only.
      EXPECT_EQ(::fcntl(static_cast<int>(opened.handle), F_GETFL) & (O_ACCMODE | O_NONBLOCK),
                O_RDONLY);
      system_host().close(opened.handle);
    }
  }
}

TEST(HostOpenReadAt, ANameSwappedAsItIsOpenedIsOpenedAgain) {
  // Another run swaps its fix into the map's name over and over: each open
  // gives one of the two files whole, or calls the name busy, never
  // "may not be read".
  if (!test::system_host_swaps()) GTEST_SKIP() << "the file system cannot swap";
  const ScratchDir dir;
  write_file(dir / "e1m1.map", "a");
  write_file(dir / "out.map", "b");
  const OpenFolder folder(dir.path());
  std::atomic<bool> done = false;
  // The thread uses folder and done by reference, so it has to be joined before either goes out of
  // scope. Its own results are ignored: only what the opens on the main thread see is checked.
  std::thread swapper([&] {
    while (!done) system_host().exchange_at(folder.handle, "e1m1.map", folder.handle, "out.map");
  });
  std::map<Refusal, int> refusals;
  // Use only EXPECT in this loop. An ASSERT would return while the thread still runs, and
  // destroying a joinable std::thread ends the whole program.
  for (int i = 0; i < 20000; ++i) {
    const Opened opened = system_host().open_read_at(folder.handle, "e1m1.map");
    ++refusals[opened.refusal];
    if (opened.handle < 0) continue;
    char byte = 0;
    EXPECT_EQ(::read(static_cast<int>(opened.handle), &byte, 1), 1);
    EXPECT_TRUE(byte == 'a' || byte == 'b');
    system_host().close(opened.handle);
  }
  done = true;
  swapper.join();
  // Without this, the test would pass even if every one of the 20000 opens called the name busy.
  EXPECT_GT(refusals[Refusal::none], 0);
  for (const auto& [refusal, count] : refusals) {
    EXPECT_TRUE(refusal == Refusal::none || refusal == Refusal::locked)
        << count << " opens refused with " << static_cast<int>(refusal);
  }
}

TEST(HostCreatePrivate, MakesAFreshFileNoOneElseMayOpenWhateverTheUmask) {
  const ScratchDir dir;
  write_file(dir / "out.map", "another user's out.map\r\n");
  Host& host = system_host();
  const OpenFolder folder(dir.path());
  // With the umask cleared nothing is masked off, so the 0600 checked below must be what the host
  // itself asks for. The umask belongs to the whole process and is therefore put back before the
  // first ASSERT can leave the test.
  const mode_t saved = ::umask(0);
  const Created first = host.create_private(folder.handle, "out.map");
  // Same wanted name while both out.map and the first new file exist, so the host has to find
  // another free name.
  const Created second = host.create_private(folder.handle, "out.map");
  ::umask(saved);
  ASSERT_EQ(first.refusal, Refusal::none);
  ASSERT_EQ(second.refusal, Refusal::none);
  EXPECT_NE(first.name, second.name);
  for (const Created* created : {&first, &second}) {
    SCOPED_TRACE(created->name);
    EXPECT_TRUE(created->name.find("out.map") != std::string::npos);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / created->name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask 07777 takes in the setuid, setgid and sticky bits as well, so none of them may be
    // set on the new file.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
  }
  EXPECT_EQ(read_file(dir / "out.map"), "another user's out.map\r\n");

  // The map's bits exactly, its owner and group, all through the handle.
  const FileAttributes like{0464, 65534, 65534};
  const Refusal given = host.give_attributes(first.handle, like);
  // Giving a file to another owner needs root, so the result for any other user is left unchecked
  // here. The attributes given to the second file are the user's own and must work for everyone.
  if (::geteuid() == 0) {
    EXPECT_EQ(given, Refusal::none);
    EXPECT_EQ(host.status(first.handle)->attributes, like);
  }
  const FileAttributes own{0640, static_cast<std::uint32_t>(::geteuid()),
                           static_cast<std::uint32_t>(::getegid())};
  EXPECT_EQ(host.give_attributes(second.handle, own), Refusal::none);
  EXPECT_EQ(host.status(second.handle)->attributes, own);
  // Still writable through the handle, whatever the bits now say.
  EXPECT_EQ(host.write(first.handle, map_text).count, map_text.size());
  host.close(first.handle);
  host.close(second.handle);
}

TEST(HostCreatePrivate, AnotherUserCannotGiveTheFileAway) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to become another user";
  const ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);
  // Giving up root cannot be undone, so it happens in a child. The folder was opened to all with
  // 0777 so that the new user can create a file in it.
  const int status = status_of_child([&] {
    // The group goes first: after setuid the process no longer has the right to change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
    Host& host = system_host();
    const Opened folder = host.open_folder(dir.path());
    const Created created = host.create_private(folder.handle, "out.map");
    if (created.refusal != Refusal::none) return 3;
    // Root's file, as the map it copies would be.
    return host.give_attributes(created.handle, {0644, 0, 0}) == Refusal::access_denied ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(HostMayReplaceAt, OnlyAPlainWritableFileOfOneName) {
  struct Row {
    const char* note;
    std::function<void(const ScratchDir&)> make_out;  // makes "out.map"
    Refusal expected;
  };
  const std::vector<Row> rows = {
      {"none", [](const ScratchDir&) {}, Refusal::not_found},
      {"plain file", [](const ScratchDir& dir) { write_file(dir / "out.map", "old\r\n"); },
       Refusal::none},
      {"read-only file",
       [](const ScratchDir& dir) {
         write_file(dir / "out.map", "old\r\n");
         make_read_only(dir / "out.map");
       },
       Refusal::access_denied},
      {"hard link to the map",
       [](const ScratchDir& dir) { fs::create_hard_link(dir / "e1m1.map", dir / "out.map"); },
       Refusal::access_denied},
      {"symbolic link",
       [](const ScratchDir& dir) { fs::create_symlink("e1m1.map", dir / "out.map"); },
       Refusal::access_denied},
      {"FIFO",
       [](const ScratchDir& dir) { ASSERT_EQ(::mkfifo((dir / "out.map").c_str(), 0644), 0); },
       Refusal::access_denied},
      {"directory", [](const ScratchDir& dir) { fs::create_directory(dir / "out.map"); },
       Refusal::access_denied},
      {"dangling symbolic link",
       [](const ScratchDir& dir) { fs::create_symlink("missing.map", dir / "out.map"); },
       Refusal::access_denied},
      {"UNIX socket", [](const ScratchDir& dir) { make_socket(dir / "out.map"); },
       Refusal::access_denied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const ScratchDir dir;
    // The map must exist before make_out runs, because the hard link row links to it and would
    // fail without it.
    write_file(dir / "e1m1.map", map_text);
    row.make_out(dir);
    const std::optional<DiskEntry> before = disk_entry(dir / "out.map");
    const OpenFolder folder(dir.path());
    // A call that waits (on a FIFO without a reader) would end the test
    // here, not hang it.
    ::alarm(10);
    EXPECT_EQ(system_host().may_replace_at(folder.handle, "out.map"), row.expected);
    ::alarm(0);
    // The call only answers a question, so even the row it allows must leave out.map unchanged,
    // down to inode and link count. In the hard link row the count is 2 both before and after.
    EXPECT_EQ(disk_entry(dir / "out.map"), before);
    EXPECT_EQ(read_file(dir / "e1m1.map"), map_text);
  }
}

TEST(HostRemoveAt, RefusesAReadOnlyFileAndKeepsIt) {
  const ScratchDir dir;
  write_file(dir / "e1m1.map", map_text);
  make_read_only(dir / "e1m1.map");
  const OpenFolder folder(dir.path());
  // unlink asks for write permission on the folder, not on the file, so the system alone would let
  // this removal through. The refusal has to come from a check the host makes on the file's own
  // mode.
  EXPECT_EQ(system_host().remove_at(folder.handle, "e1m1.map"), Refusal::access_denied);
  EXPECT_EQ(read_file(dir / "e1m1.map"), map_text);
}

TEST(HostRenameAt, ReplacesOnlyWhenToldAndOldHandlesKeepTheOldFile) {
  const ScratchDir dir;
  write_file(dir / "new", "new\r\n");
  write_file(dir / "out.map", "old\r\n");
  Host& host = system_host();
  const OpenFolder folder(dir.path());
  // The refused rename must also leave "new" in place: the second rename below moves that same
  // file.
  EXPECT_EQ(host.rename_at(folder.handle, "new", folder.handle, "out.map", Replace::never),
            Refusal::exists);
  EXPECT_EQ(read_file(dir / "out.map"), "old\r\n");
  // Another program holding out.map open never sees what replaces it.
  const Opened old = host.open_read(dir / "out.map");
  ASSERT_EQ(old.refusal, Refusal::none);
  EXPECT_EQ(host.rename_at(folder.handle, "new", folder.handle, "out.map", Replace::existing),
            Refusal::none);
  EXPECT_EQ(read_file(dir / "out.map"), "new\r\n");
  EXPECT_FALSE(fs::exists(dir / "new"));
  char buffer[16] = {};
  // The replaced file has lost its name but lives on while a handle is open. The handle therefore
  // still gives the 5 bytes of "old\r\n", although the name already leads to the new file.
  EXPECT_EQ(std::string_view(buffer, host.read(old.handle, buffer).count), "old\r\n");
  host.close(old.handle);
  EXPECT_EQ(host.rename_at(folder.handle, "gone", folder.handle, "x", Replace::never),
            Refusal::not_found);
}

TEST(HostExchangeAt, SwapsOrSaysItCannotAndRefusesAReadOnlySecond) {
  const ScratchDir dir;
  fs::create_directory(dir / "A");
  fs::create_directory(dir / "B");
  write_file(dir / "A" / "out.map", "fixed\r\n");
  write_file(dir / "B" / "e1m1.map", map_text);
  Host& host = system_host();
  const OpenFolder a(dir / "A");
  const OpenFolder b(dir / "B");
  make_read_only(dir / "B" / "e1m1.map");
  // A rename or exchange in the kernel ignores the mode of the file it displaces, so this refusal
  // is the host's own. It is expected with or without support for swapping, which means the second
  // name is checked before the swap is tried.
  EXPECT_EQ(host.exchange_at(a.handle, "out.map", b.handle, "e1m1.map"), Refusal::access_denied);
  EXPECT_EQ(host.remove_at(b.handle, "e1m1.map"), Refusal::access_denied);
  ::chmod((dir / "B" / "e1m1.map").c_str(), 0644);
  EXPECT_EQ(host.exchange_at(a.handle, "out.map", b.handle, "gone.map"), Refusal::not_found);
  // A missing second name is not_found everywhere, but a missing first name is noticed only by the
  // swap itself. A file system that cannot swap therefore answers unsupported here.
  EXPECT_EQ(host.exchange_at(a.handle, "gone.map", b.handle, "e1m1.map"),
            test::system_host_swaps() ? Refusal::not_found : Refusal::unsupported);
  const Refusal swapped = host.exchange_at(a.handle, "out.map", b.handle, "e1m1.map");
  if (!test::system_host_swaps()) {
    EXPECT_EQ(swapped, Refusal::unsupported);
    return;
  }
  EXPECT_EQ(swapped, Refusal::none);
  EXPECT_EQ(read_file(dir / "B" / "e1m1.map"), "fixed\r\n");
  EXPECT_EQ(read_file(dir / "A" / "out.map"), map_text);
}

TEST(HostStatus, TellsAChangedFileAndALinkAsItself) {
  const ScratchDir dir;
  write_file(dir / "e1m1.map", map_text);
  fs::create_symlink("e1m1.map", dir / "link.map");
  Host& host = system_host();
  const OpenFolder folder(dir.path());
  const Opened map = host.open_read_at(folder.handle, "e1m1.map");
  ASSERT_EQ(map.refusal, Refusal::none);
  const std::optional<FileStatus> opened = host.status(map.handle);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->kind, EntryKind::plain_file);
  EXPECT_EQ(opened->size, map_text.size());
  // Looking through the handle and looking by name must give equal results, since callers can then
  // compare the two to find out whether a name still leads to the file they opened.
  EXPECT_EQ(host.status_at(folder.handle, "e1m1.map"), opened);
  // The link is not followed here, while open_read_at does open the file a link leads to.
  EXPECT_EQ(host.status_at(folder.handle, "link.map")->kind, EntryKind::other);
  EXPECT_FALSE(host.status_at(folder.handle, "gone.map").has_value());
  // An editor writing in place: the same file, of another size and time.
  ::usleep(20'000);
  // File times advance in steps of some milliseconds, so without the pause above the rewrite could
  // carry the same time as the first write. The size drops from 32 bytes to 6.
  write_file(dir / "e1m1.map", "{\r\n}\r\n");
  const std::optional<FileStatus> rewritten = host.status_at(folder.handle, "e1m1.map");
  ASSERT_TRUE(rewritten.has_value());
  // Identity stays with the file while its time changes. A file replaced by rename would differ in
  // identity instead.
  EXPECT_EQ(rewritten->identity, opened->identity);
  EXPECT_NE(rewritten->modified, opened->modified);
  host.close(map.handle);
  // The folder and the map lie on one file system.
  EXPECT_EQ(host.status(folder.handle)->volume, opened->volume);
}

TEST(HostFinalPath, FollowsEveryLinkToTheFolderAndName) {
  const ScratchDir dir;
  fs::create_directory(dir / "real");
  write_file(dir / "real" / "e1m1.map", map_text);
  fs::create_symlink("real/e1m1.map", dir / "one.map");
  // two.map leads to one.map and that to real/e1m1.map, so the answer must name the folder "real",
  // not the one the links lie in. loop.map leads to itself and has no final path.
  fs::create_symlink("one.map", dir / "two.map");
  fs::create_symlink("loop.map", dir / "loop.map");
  // The scratch folder may itself be reached through a symbolic link, so the expected path has to
  // be resolved in the same way before comparing.
  const fs::path real = fs::canonical(dir / "real");
  const std::optional<FinalPath> found = system_host().final_path(dir / "two.map");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->folder, real.string());
  EXPECT_EQ(found->name, "e1m1.map");
  EXPECT_EQ(found->path, (real / "e1m1.map").string());
  EXPECT_FALSE(system_host().final_path(dir / "loop.map").has_value());
  EXPECT_FALSE(system_host().final_path(dir / "gone.map").has_value());
}

TEST(HostConsoleStreams, TellTheFileStandardOutputIsRedirectedTo) {
  const ScratchDir dir;
  write_file(dir / "e1m1.map", map_text);
  const fs::path map = dir / "e1m1.map";
  const int status = status_of_child([&] {
    const int file = ::open(map.c_str(), O_WRONLY | O_APPEND);
    // Descriptor 2 is the one redirected, and it is found again as streams[2]: the three streams
    // are listed in the order of their descriptors. The child takes the redirection so that the
    // test's own messages are not written into the map.
    if (file < 0 || ::dup2(file, STDERR_FILENO) < 0) return 2;
    const std::vector<ConsoleStream> streams = system_host().console_streams();
    const std::optional<FileIdentity> identity = system_host().identity(map.string());
    if (streams.size() != 3 || !identity) return 3;
    return streams[2].disk_file && streams[2].identity == identity ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(HostGiveAttributes, GivesExactlyTheBitsWhateverTheUmask) {
  const ScratchDir dir;
  Host& host = system_host();
  const OpenFolder folder(dir.path());
  const Created created = host.create_private(folder.handle, "out.map");
  ASSERT_EQ(created.refusal, Refusal::none);
  // Under this umask a file created with 0640 or 0664 would end up as 0600. Only setting the mode
  // on the existing file, which the umask does not touch, gives the exact bits.
  const mode_t saved = ::umask(077);
  for (const std::uint32_t permissions : {0640u, 0600u, 0664u}) {
    SCOPED_TRACE(permissions);
    const FileAttributes own{permissions, static_cast<std::uint32_t>(::geteuid()),
                             static_cast<std::uint32_t>(::getegid())};
    EXPECT_EQ(host.give_attributes(created.handle, own), Refusal::none);
    struct stat st {};
    ASSERT_EQ(::stat((dir / created.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, permissions);
  }
  ::umask(saved);
  host.close(created.handle);
}

// A pseudo-terminal pair; the test looks at the settings through the slave,
// which a child takes as its standard input.
struct Terminal {
  int master = -1;
  int slave = -1;
  Terminal() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Terminal() {
    ::close(slave);
    ::close(master);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The parent keeps the slave open for as long as the Terminal lives, so the settings can still
  // be read after the child has ended.
  termios settings() const {
    termios now{};
    EXPECT_EQ(::tcgetattr(slave, &now), 0);
    return now;
  }
};

// Compares the four flag words and the control characters one by one. Comparing the whole struct
// as bytes could also take in padding, which has no defined value.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// With no new action given, sigaction only reports the present one. True means a function is
// installed, not the default and not ignoring.
bool handles_signal(int signal_number) {
  struct sigaction action {};
  ::sigaction(signal_number, nullptr, &action);
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// The child's body: waits for a key with the terminal as standard input,
// after `first` has readied the process (nonzero gives up), and ends with
// `then`'s result.
std::function<int()> waiting_on(const Terminal& terminal, const std::function<int()>& first,
                                const std::function<int()>& then) {
  // The terminal is held by reference and must outlive the child's start; the two functions are
  // copied. Exit codes tell the steps apart: what `first` returns, 2 for a failed dup2, otherwise
  // what `then` returns.
  return [&terminal, first, then] {
    if (const int refused = first(); refused != 0) return refused;
    if (::dup2(terminal.slave, STDIN_FILENO) < 0) return 2;
    system_host().wait_for_key();
    return then();
  };
}

// True once the terminal shows the child waiting (no line editing), false
// when it never does; the child is then killed.
bool shows_waiting(const Terminal& terminal, pid_t child) {
  // 500 looks, 10 ms apart, give the child about 5 seconds. Because it is killed on failure, the
  // callers can stream wait_for(child) into their message without hanging. That part of an ASSERT
  // is evaluated only when it fails, so a good child is still there to be waited for.
  for (int tick = 0; tick < 500; ++tick) {
    if ((terminal.settings().c_lflag & ICANON) == 0) return true;
    ::usleep(10'000);
  }
  ::kill(child, SIGKILL);
  return false;
}

// Types keys until the child ends: one typed before the wait begins is
// discarded.
int type_keys_until_it_ends(const Terminal& terminal, pid_t child) {
  int status = 0;
  for (int tick = 0; tick < 500; ++tick) {
    // WNOHANG gives 0 while the child runs, and then another key is typed. Once the child has
    // ended it is reaped here, so callers must not wait for it again. After about 5 seconds it is
    // killed, and the status then shows a signal instead of an exit.
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    EXPECT_EQ(::write(terminal.master, "k", 1), 1);
    ::usleep(10'000);
  }
  ::kill(child, SIGKILL);
  return wait_for(child);
}

TEST(HostTerminal, AKeyIsTakenWithoutEchoAndTheSettingsComeBack) {
  const Terminal terminal;
  const termios original = terminal.settings();
  // The terminal has to start with line editing on. Otherwise shows_waiting would be true at once,
  // before the child had done anything.
  ASSERT_NE(original.c_lflag & ICANON, 0u);
  // Exit code 2 means that a SIGTERM handler was there before the wait, 4 that one was left behind
  // after it.
  const pid_t child = start_child(waiting_on(
      terminal, [] { return handles_signal(SIGTERM) ? 2 : 0; },
      // The handlers that gave the settings back are gone with the wait.
      [] { return handles_signal(SIGTERM) ? 4 : 0; }));
  ASSERT_TRUE(shows_waiting(terminal, child)) << "status " << wait_for(child);
  const termios waiting = terminal.settings();
  EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO), 0u);
  // ISIG has to stay on, or Ctrl-C would arrive as an ordinary key instead of a signal.
  EXPECT_NE(waiting.c_lflag & ISIG, 0u);
  const int status = type_keys_until_it_ends(terminal, child);
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(same_settings(terminal.settings(), original));
}

TEST(HostTerminal, AnEndingSignalGivesTheSettingsBackAndEndsTheProcess) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal_number));
    const Terminal terminal;
    const termios original = terminal.settings();
    const pid_t child = start_child(waiting_on(
        terminal,
        [] {
          // SIGQUIT writes a core file by default; a limit of 0 keeps the test from leaving one.
          const rlimit no_core{0, 0};
          ::setrlimit(RLIMIT_CORE, &no_core);
          return 0;
        },
        [] { return 3; }));  // the signal did not end the process
    ASSERT_TRUE(shows_waiting(terminal, child)) << "status " << wait_for(child);
    ::kill(child, signal_number);
    const int status = wait_for(child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
    // The process must die of the very signal it was sent, so that its parent, such as a shell,
    // sees the true cause. A handler that restored the terminal and then exited normally would
    // fail here, and one that merely ended the wait would give exit code 3.
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(same_settings(terminal.settings(), original));
  }
}

TEST(HostTerminal, CtrlCWhileWaitingStillInterrupts) {
  const Terminal terminal;
  const termios original = terminal.settings();
  // setsid has to come before TIOCSCTTY, because only a session leader without a controlling
  // terminal can take one. A freshly forked child leads no process group, so setsid is allowed.
  const pid_t child = start_child(waiting_on(
      terminal,
      [&terminal] {
        // The terminal becomes the child's controlling terminal, so that its
        // keys send signals to the child.
        return ::setsid() < 0 || ::ioctl(terminal.slave, TIOCSCTTY, 0) != 0 ? 2 : 0;
      },
      [] { return 3; }));  // no signal came
  ASSERT_TRUE(shows_waiting(terminal, child)) << "status " << wait_for(child);
  // The byte goes in at the master side, as if typed. The terminal turns it into SIGINT for its
  // foreground process group, which works only because the wait leaves ISIG on.
  EXPECT_EQ(::write(terminal.master, "\x03", 1), 1);  // Ctrl-C
  const int status = wait_for(child);
  EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(same_settings(terminal.settings(), original));
}

TEST(HostTerminal, AnIgnoredSignalStaysIgnored) {
  const Terminal terminal;
  const pid_t child = start_child(waiting_on(
      terminal,
      [] {
        // As for a run started in the background by a shell without job control.
        ::signal(SIGINT, SIG_IGN);
        return 0;
      },
      [] {
        struct sigaction action {};
        ::sigaction(SIGINT, nullptr, &action);
        // Looked at after the wait, so a host that set SIGINT back to the default instead of to
        // what it found gives 4.
        return action.sa_handler == SIG_IGN ? 0 : 4;
      }));
  ASSERT_TRUE(shows_waiting(terminal, child)) << "status " << wait_for(child);
  ::kill(child, SIGINT);
  // The child has just been sent SIGINT and still needs a key to end. An exit with 0 shows that
  // the signal neither killed it nor left another action in place.
  const int status = type_keys_until_it_ends(terminal, child);
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostWrite, AFileSizeLimitGivesAShortCountNotTheEndOfTheProcess) {
  const ScratchDir dir;
  write_file(dir / "out.map", "");
  int report[2] = {-1, -1};
  ASSERT_EQ(::pipe(report), 0);
  const int status = status_of_child([&] {
    Host& host = system_host();
    // Set in the child because a lowered hard limit cannot be raised again without privilege. A
    // write that starts at the limit fails and raises SIGXFSZ, whose default action ends the
    // process, so a plain exit shows that the host has dealt with that signal.
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const Opened folder = host.open_folder(dir.path());
    const Created created = host.create_private(folder.handle, "out.map");
    if (created.refusal != Refusal::none) return 2;
    const std::string bytes(4096, 'x');
    const Transfer written = host.write(created.handle, bytes);
    // Only the child knows the name the host chose, so it moves the file to out.map, where the
    // parent can measure it.
    if (host.rename_at(folder.handle, created.name, folder.handle, "out.map", Replace::existing) !=
        Refusal::none) {
      return 2;
    }
    // Both ends are the same program, so the raw bytes of the struct can be passed. They fit in
    // the pipe, and the child can end before the parent reads.
    return ::write(report[1], &written, sizeof written) == sizeof written ? 0 : 2;
  });
  ::close(report[1]);
  Transfer written{};
  // With both write ends closed, a child that failed early gives an end of pipe here and not an
  // endless wait. The status is checked first below, so its exit code is what a failure shows.
  const bool reported = ::read(report[0], &written, sizeof written) == sizeof written;
  ::close(report[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(reported);
  // Of the 4096 bytes asked for, 1000 reach the file and 3096 do not. The count reports what was
  // written even though the refusal is set, and it must agree with the size on disk.
  EXPECT_EQ(written.count, 1000u);
  EXPECT_EQ(written.refusal, Refusal::too_large);
  EXPECT_EQ(fs::file_size(dir / "out.map"), 1000u);
}

TEST(HostStatus, TellsMountedFileSystemsApart) {
  if (NUDGIT_EMULATED) {
    GTEST_SKIP() << "qemu-user passes statx's STATX_MNT_ID bit on but not the mount id: "
                    "every file reports mount 0";
  }
  const ScratchDir dir;
  write_file(dir / "e1m1.map", map_text);
  write_file(dir / "out.map", "");
  Host& host = system_host();
  const OpenFolder folder(dir.path());
  const std::optional<FileStatus> map = host.status_at(folder.handle, "e1m1.map");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(host.status_at(folder.handle, "out.map")->volume, map->volume);
  EXPECT_EQ(host.status(folder.handle)->volume, map->volume);
  // /proc is a mount of its own, so its volume must differ from that of the root folder, while the
  // scratch folder and the two files in it share one.
  const OpenFolder proc("/proc");
  const OpenFolder root("/");
  ASSERT_TRUE(host.status(proc.handle).has_value());
  EXPECT_NE(host.status(proc.handle)->volume, host.status(root.handle)->volume);
  EXPECT_EQ(host.status_at(folder.handle, "e1m2.map"), std::nullopt);
}

// Compares device numbers, not names, so it holds however the descriptor was opened. A closed
// descriptor makes fstat fail and gives false.
bool is_null_device(int fd) {
  struct stat null_device {};
  struct stat st {};
  return ::stat("/dev/null", &null_device) == 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null_device.st_rdev;
}

TEST(HostStart, ClosedStandardStreamsGetTheNullDevice) {
  // The host must start in the child, in a fresh copy of this program.
  // Under qemu-user without binfmt_misc the copy cannot be started (Exec
  // format error); a forked child is fresh enough there, since ctest runs
  // each test in a process of its own that has not started the host.
  GTEST_FLAG_SET(death_test_style, NUDGIT_EMULATED ? "fast" : "threadsafe");
  // A new descriptor takes the lowest free number, so with 0, 1 and 2 closed the map would become
  // standard input unless the host filled those places first. The inner braces matter: _Exit runs
  // no destructors, so the ScratchDir has to go out of scope before it. With standard error
  // closed, the exit code is the only report.
  EXPECT_EXIT(
      {
        // As after `nudgit e1m1.map <&- >&- 2>&-`.
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        bool streams_kept_apart = false;
        {
          Host& host = system_host();
          const ScratchDir dir;
          write_file(dir / "e1m1.map", map_text);
          const Opened map = host.open_read(dir / "e1m1.map");
          streams_kept_apart = is_null_device(STDIN_FILENO) && is_null_device(STDOUT_FILENO) &&
                               is_null_device(STDERR_FILENO) && map.handle > STDERR_FILENO;
          host.close(map.handle);
        }
        std::_Exit(streams_kept_apart ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nudgit::host
