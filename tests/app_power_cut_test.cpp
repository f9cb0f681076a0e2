// Cuts the power after every host call of a whole run, on a host that keeps
// what the disk would hold (tests/support/power_cut_host.h), and checks every
// state the disk may then be in: the map holds the original or the whole
// fixed map, or, in the window between the delete and the rename where the
// file system cannot swap, is absent with out.map holding the whole fixed map.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/run.h"
#include "host/batching_host.h"
#include "tests/support/console_text.h"
#include "tests/support/power_cut_host.h"

namespace nudgit {
namespace {

// A room over two 512-byte blocks long, so that out.map takes more than
// one write and some of its bytes can be lost.
std::string room(std::string_view origin) {
  std::string map = "{\r\n\"classname\" \"worldspawn\"\r\n{\r\n";
  for (int i = 0; i < 16; ++i) {
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about
    // "a" + b at -O3 on 32-bit x86.
    map.append("( -256 -256 ").append(std::to_string(i));
    map += " ) ( -256 256 0 ) ( 256 256 0 ) floor1 0 0 0 1 1\r\n";
  }
  map += "}\r\n}\r\n{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"" + std::string(origin) +
         "\"\r\n}\r\n";
  return map;
}

TEST(PowerCut, EverySurvivingStateHoldsTheMapWholeOrFixed) {
  const std::string original = room("256 -64 24");
  const std::string fixed = test::fixed_map(room("240 -80 24"));
  const struct {
    const char* note;
    bool swaps;
    const char* name;      // as typed, from the working directory /maps
    const char* map_path;  // where it lies
  } rows[] = {
      {"one swap, the map beside out.map", true, "e1m1.map", "/maps/e1m1.map"},
      {"one swap, the map in another folder", true, "\\maps\\e1m1.map", "/maps/e1m1.map"},
      {"delete and rename, the map beside out.map", false, "e1m1.map", "/maps/e1m1.map"},
      {"delete and rename, the map in another folder", false, "\\maps\\e1m1.map", "/maps/e1m1.map"},
      // Two folders: the rename's reach is proven before the delete.
      {"one swap, the map in a folder below", true, "sub/e1m1.map", "/maps/sub/e1m1.map"},
      {"delete and rename, the map in a folder below", false, "sub/e1m1.map", "/maps/sub/e1m1.map"},
  };
  // The tool's own host moves blocks in large calls; these move two at once.
  const struct {
    const char* note;
    std::size_t piece;  // 0: each block its own call
  } calls[] = {{"block by block", 0}, {"two blocks a call", 1024}};
  const std::string work_path = "/maps/out.map";
  for (const auto& row : rows) {
    for (const auto& call : calls) {
      SCOPED_TRACE(row.note);
      SCOPED_TRACE(call.note);
      test::PowerCutHost host;
      host.swaps = row.swaps;
      host.add_file(row.map_path, original, 0640);
      host.settle();
      std::optional<host::BatchingHost> batching;
      host::Host& top =
          call.piece == 0 ? static_cast<host::Host&>(host) : batching.emplace(host, call.piece);
      ASSERT_EQ(run(top, row.name), 0) << host.console;
      ASSERT_EQ(host.file(row.map_path), fixed);

      std::size_t states = 0, absent = 0;
      bool deleted = false;  // the map's name has been deleted, not swapped
      for (std::size_t cut = 0; cut <= host.cut_points(); ++cut) {
        SCOPED_TRACE("cut after " + host.call(cut));
        if (cut > 0 && host.call(cut).starts_with("remove") &&
            host.call(cut).ends_with(row.map_path)) {
          deleted = true;
        }
        for (const test::PowerCutHost::Disk& disk : host.survivors(cut)) {
          ++states;
          const auto map = disk.find(row.map_path);
          if (map != disk.end()) {
            EXPECT_TRUE(map->second == original || map->second == fixed) << map->second.size();
            continue;
          }
          ++absent;
          EXPECT_TRUE(deleted && !row.swaps) << "the map is gone";
          const auto work = disk.find(work_path);
          EXPECT_TRUE(work != disk.end() && work->second == fixed) << "out.map is not the fix";
        }
      }
      std::cout << row.note << ", " << call.note << ": " << host.cut_points() + 1 << " cuts, "
                << states << " surviving states, " << absent << " with the map only in out.map\n";
      EXPECT_EQ(absent > 0, !row.swaps);
    }
  }
}

}  // namespace
}  // namespace nudgit
