// Throughput of the whole copy: reading a map line by line, handling its key
// lines and writing the work file, on the real file system.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "host/host.h"
#include "map/scanner.h"
#include "runtime/files.h"

namespace {

// A map of the usual shape: brush entities with plane lines, and point
// entities of which some are items.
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

std::string map_bytes() {
#ifdef NUDGIT_REAL_MAPS
  std::ifstream real(std::filesystem::path(NUDGIT_REAL_MAPS) / "e1m1.map", std::ios::binary);
  if (real) {
    std::ostringstream bytes;
    bytes << real.rdbuf();
    return bytes.str();
  }
#endif
  return synthetic_map(2000);
}

void BM_ScanMap(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("nudgit-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directory(dir);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const std::string bytes = map_bytes();
  std::ofstream(dir / "bench.map", std::ios::binary) << bytes;

  for (auto _ : state) {
    nudgit::FileTable files(nudgit::host::system_host());
    files.open_input("bench.map", 1);
    files.open_output("out.map", 2);
    nudgit::ScanState scan_state;
    benchmark::DoNotOptimize(nudgit::scan(files, 1, 2, scan_state));
    files.close_all();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));

  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ScanMap)->Unit(benchmark::kMillisecond);

}  // namespace
