/*
 * Runs each case twice, on a real scratch folder through FaultHost and then through MemoryHost,
 * and compares exit status, console text and the files left behind. Both hosts start from the same
 * row, and both results are gathered into a Files map keyed by relative path, so they compare
 * directly. No row states an expected result: the two runs are only held against each other.
 */
#include "tests/support/memory_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/run.h"
#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

namespace fs = std::filesystem;

struct File {
  std::string bytes;
  std::uint32_t permissions = 0644;
  // Map equality uses this, so a changed permission fails a case just as a changed byte does.
  friend bool operator==(const File&, const File&) = default;
};
using Files = std::map<std::string, File>;  // by path below the working folder

constexpr std::string_view item_map =
    "{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"256 -64 24\"\r\n}\r\n";

// The fuzz targets and benchmarks drive whole runs through the in-memory
// host: it must leave what the system's host leaves, and print the same, or
// what they show says nothing about the tool on a real disk.
TEST(MemoryHost, RunsAsTheSystemDoes) {
  const struct {
    // Only shown in the failure trace; the numbers in these notes are not checked.
    const char* note;
    Files files;
    std::string_view command_line;
  } rows[] = {
      {"an item map is fixed", {{"e1m1.map", {std::string(item_map)}}}, "e1m1.map"},
      {"an empty map", {{"e1m1.map", {""}}}, "e1m1.map"},
      {"a fixed map is refused",
       {{"e1m1.map", {"//entities fixed using Nudgit 1.0\r\n\r\n" + std::string(item_map)}}},
       "e1m1.map"},
      {"an origin out of range: 6",
       {{"e1m1.map", {"{\r\n\"classname\" \"item_cells\"\r\n\"origin\" \"-32760 0 0\"\r\n}\r\n"}}},
       "e1m1.map"},
      {"a read-only map stays: 75", {{"e1m1.map", {std::string(item_map), 0444}}}, "e1m1.map"},
      {"a missing map: 53", {{"e1m1.map", {std::string(item_map)}}}, "e2m1.map"},
      {"a missing folder: 76", {}, "maps\\e1m1.map"},
      {"a map in a folder, another case",
       {{"maps/Start.map", {std::string(item_map), 0600}}},
       "maps/start.map"},
      {"a longer old out.map is replaced",
       {{"e1m1.map", {std::string(item_map)}}, {"out.map", {std::string(2000, 'x')}}},
       "e1m1.map"},
      {"a read-only out.map: 75",
       {{"e1m1.map", {std::string(item_map)}}, {"out.map", {"old", 0444}}},
       "e1m1.map"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);

    test::ScratchDir dir;
    for (const auto& [path, file] : row.files) {
      fs::create_directories((dir / path).parent_path());
      test::write_file(dir / path, file.bytes);
      // Set once the file exists, and explicitly, so that the process's umask cannot alter the
      // mode being compared.
      fs::permissions(dir / path, static_cast<fs::perms>(file.permissions));
    }
    test::FaultHost system(dir.path().string());
    const int system_status = run(system, row.command_line);
    Files system_files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (!entry.is_regular_file()) continue;
      // Keys use forward slashes and drop the scratch folder, as in "maps/Start.map", to match the
      // keys made from the memory host.
      system_files[entry.path().lexically_relative(dir.path()).generic_string()] = {
          test::read_file(entry.path()),
          static_cast<std::uint32_t>(entry.status().permissions() & fs::perms::mask)};
    }

    test::MemoryHost memory("/maps");
    for (const auto& [path, file] : row.files) {
      memory.add_file("/maps/" + path, file.bytes, file.permissions);
    }
    const int memory_status = run(memory, row.command_line);
    Files memory_files;
    for (const auto& [path, bytes] : memory.files()) {
      // Drops the six characters of "/maps/", so "/maps/e1m1.map" becomes "e1m1.map"; this relies
      // on every listed path having that prefix and a permissions value.
      memory_files[path.substr(std::string("/maps/").size())] = {bytes, *memory.permissions(path)};
    }

    EXPECT_EQ(memory_status, system_status);
    EXPECT_EQ(memory.console, system.console);
    EXPECT_EQ(memory_files, system_files);
  }
}

}  // namespace
}  // namespace nudgit
