// What weighing the evidence costs beside the fix of the same map: the fix
// alone (the scan through the in-memory host), the lines handed to phase one
// (the editor's words and the game), and the walls of phase two, each in
// bytes of map per second; with the moved items, and the most memory the
// walls hold at once.
//
//   evidence_bench [benchmark options]
//
// The map is NUDGIT_BENCH_MAP (one that bench/make_big_map makes, say of
// 100 MB), else e1m1 of the real level sources.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/fresh_map.h"
#include "map/evidence.h"
#include "map/scanner.h"
#include "runtime/channels.h"
#include "runtime/numbers.h"
#include "tests/support/memory_host.h"
#include "tests/support/run_files.h"

namespace {

// Heap bytes in use, and the most since the last reset: each block carries
// its size in front.
std::size_t heap_in_use = 0;
std::size_t heap_peak = 0;
constexpr std::size_t header = alignof(std::max_align_t);

void* counted_new(std::size_t size) {
  void* block = std::malloc(size + header);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  heap_in_use += size;
  heap_peak = std::max(heap_peak, heap_in_use);
  return static_cast<char*>(block) + header;
}

void counted_delete(void* pointer) {
  if (pointer == nullptr) return;
  void* const block = static_cast<char*>(pointer) - header;
  heap_in_use -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  return counted_new(size);
}
void* operator new[](std::size_t size) {
  return counted_new(size);
}
void operator delete(void* pointer) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer) noexcept {
  counted_delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  counted_delete(pointer);
}

namespace {

using nudgit::MovedItem;

const std::string& map_bytes() {
  static const std::string bytes = [] {
    std::filesystem::path path;
    if (const char* big = std::getenv("NUDGIT_BENCH_MAP")) {
      path = big;
    } else {
#ifdef NUDGIT_REAL_MAPS
      path = std::filesystem::path(NUDGIT_REAL_MAPS) / "e1m1.map";
#endif
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "evidence_bench: no map at %s (set NUDGIT_BENCH_MAP)\n",
                   path.string().c_str());
      std::exit(2);
    }
    std::ostringstream read;
    read << in.rdbuf();
    return read.str();
  }();
  return bytes;
}

// The items the fix moves, as the run moves them: the scan's item list.
const std::vector<MovedItem>& moved_items() {
  static const std::vector<MovedItem> items = [] {
    std::vector<MovedItem> noted;
    nudgit::test::MemoryHost host;
    host.add_file("/maps/bench.map", map_bytes());
    nudgit::ChannelTable files(host);
    const auto run_files = nudgit::test::open_for_run(host, files, "bench.map");
    nudgit::ItemList list;
    nudgit::ScanState state;
    state.items = &list;
    nudgit::scan(files, 1, 2, state);
    files.close_all();
    for (const nudgit::ItemRecord& item : list) {
      if (item.fate != nudgit::ItemFate::moved) continue;
      const nudgit::Coordinates& before = *item.origin;
      const nudgit::Coordinates& after = *item.new_origin;
      noted.push_back({item.origin_line,
                       item.kind,
                       {before[0], before[1], before[2]},
                       {after[0], after[1], after[2]}});
    }
    return noted;
  }();
  return items;
}

// Each line of the map, CR LF taken off, with its number.
template <typename Take>
void each_line(std::string_view map, Take&& take) {
  std::uint64_t number = 0;
  while (!map.empty()) {
    const std::size_t end = map.find("\r\n");
    take(++number, map.substr(0, end));
    map.remove_prefix(end == std::string_view::npos ? map.size() : end + 2);
  }
}

void fix(benchmark::State& state) {
  nudgit::bench::time_scan(state, map_bytes());
}

void words(benchmark::State& state) {
  const std::string& bytes = map_bytes();
  for (auto _ : state) {
    nudgit::EditorWords reader;
    each_line(bytes,
              [&](std::uint64_t number, std::string_view line) { reader.read_line(number, line); });
    benchmark::DoNotOptimize(reader.editor());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Splitting the lines alone, to take from the figure of the walls.
void lines(benchmark::State& state) {
  const std::string& bytes = map_bytes();
  for (auto _ : state) {
    std::size_t count = 0;
    each_line(bytes, [&](std::uint64_t, std::string_view line) { count += line.size(); });
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void walls(benchmark::State& state) {
  const std::string& bytes = map_bytes();
  const std::vector<MovedItem>& items = moved_items();
  nudgit::Evidence evidence;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use;
    heap_peak = heap_in_use;
    {
      nudgit::EvidenceReader reader;
      for (const MovedItem& item : items) reader.note_moved_item(item);
      each_line(bytes, [&](std::uint64_t number, std::string_view line) {
        reader.read_line(number, line);
      });
      evidence = reader.weigh();
    }
    peak = heap_peak - before;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["moved"] = static_cast<double>(items.size());
  state.counters["into"] = static_cast<double>(evidence.into_walls);
  state.counters["out"] = static_cast<double>(evidence.out_of_walls);
  state.counters["peak_KiB"] = static_cast<double>(peak) / 1024;
}

BENCHMARK(fix)->Unit(benchmark::kMillisecond);
BENCHMARK(lines)->Unit(benchmark::kMillisecond);
BENCHMARK(words)->Unit(benchmark::kMillisecond);
BENCHMARK(walls)->Unit(benchmark::kMillisecond);

}  // namespace
