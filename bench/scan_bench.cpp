// Throughput of the tool's own work, with no system call and no disk: maps
// are read from and written to the in-memory host. The scan alone (reading
// lines, handling key lines, writing the work file) and the whole run
// (banner to replace) are measured in bytes of map per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/run.h"
#include "bench/fresh_map.h"
#include "tests/support/memory_host.h"

namespace {

// A map of the usual shape when the real ones are not at hand: brush
// entities with plane lines, and point entities of which some are items.
std::string synthetic_map(int entities) {
  std::ostringstream map;
  for (int i = 0; i < entities; ++i) {
    map << "{\r\n\"classname\" \"" << (i % 4 == 0 ? "item_shells" : "func_wall") << "\"\r\n";
    if (i % 4 == 0) {
      map << "\"origin\" \"" << i << " " << -i << " 24\"\r\n";
    } else {
      for (int b = 0; b < 3; ++b) {
        map << "{\r\n";
        for (int p = 0; p < 6; ++p) {
          map << "( 448 -320 64 ) ( 448 -384 64 ) ( 384 -384 64 ) city4_2 0 0 0 1.000000 "
                 "1.000000\r\n";
        }
        map << "}\r\n";
      }
    }
    map << "}\r\n";
  }
  return map.str();
}

// A real level source by name, or the synthetic map.
std::string map_bytes(const std::string& name) {
#ifdef NUDGIT_REAL_MAPS
  std::ifstream real(std::filesystem::path(NUDGIT_REAL_MAPS) / name, std::ios::binary);
  if (real) {
    std::ostringstream bytes;
    bytes << real.rdbuf();
    return bytes.str();
  }
#endif
  return synthetic_map(4000);
}

void scan_only(benchmark::State& state, const std::string& name) {
  nudgit::bench::time_scan(state, map_bytes(name));
}

void whole_run(benchmark::State& state, const std::string& name) {
  nudgit::bench::time_on_fresh_map(state, map_bytes(name), [](nudgit::test::MemoryHost& host) {
    benchmark::DoNotOptimize(nudgit::run(host, "bench.map"));
  });
}

BENCHMARK_CAPTURE(scan_only, e1m1, std::string("e1m1.map"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan_only, dm3, std::string("dm3.map"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan_only, start, std::string("start.map"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_run, e1m1, std::string("e1m1.map"))->Unit(benchmark::kMillisecond);

}  // namespace
