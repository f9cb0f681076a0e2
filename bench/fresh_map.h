// The tool's work timed on a map in the in-memory host, the map copied in
// afresh (untimed) each time round, since a run writes over it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "map/scanner.h"
#include "runtime/channels.h"
#include "tests/support/memory_host.h"
#include "tests/support/run_files.h"

namespace nudgit::bench {

// Times `work` on a host that holds the map as bench.map, in bytes of map
// per second.
template <typename Work>
void time_on_fresh_map(benchmark::State& state, const std::string& bytes, Work&& work) {
  for (auto _ : state) {
    state.PauseTiming();
    test::MemoryHost host;
    host.add_file("/maps/bench.map", bytes);
    state.ResumeTiming();
    work(host);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The scan alone, as the fix makes it: reading lines, handling key lines,
// writing the work file.
inline void time_scan(benchmark::State& state, const std::string& bytes) {
  time_on_fresh_map(state, bytes, [](test::MemoryHost& host) {
    ChannelTable files(host);
    const auto run_files = test::open_for_run(host, files, "bench.map");
    ScanState scan_state;
    benchmark::DoNotOptimize(scan(files, 1, 2, scan_state));
    files.close_all();
  });
}

}  // namespace nudgit::bench
