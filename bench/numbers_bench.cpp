#include <benchmark/benchmark.h>

#include <string_view>

#include "runtime/numbers.h"

namespace {

// The coordinate texts a map's origin lines usually hold: whole numbers,
// negative ones, and the occasional half or quarter unit.
void read_coordinate_of(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(nudgit::read_coordinate(text));
  }
}

BENCHMARK_CAPTURE(read_coordinate_of, whole, std::string_view("256"));
BENCHMARK_CAPTURE(read_coordinate_of, negative, std::string_view("-64"));
BENCHMARK_CAPTURE(read_coordinate_of, half, std::string_view("24.5"));
BENCHMARK_CAPTURE(read_coordinate_of, negative_fraction, std::string_view("-1234.75"));

// A whole origin value's three parts, as the relocation reads them per line.
void read_origin_parts(benchmark::State& state) {
  constexpr std::string_view parts[] = {"256", "-64", "24.5"};
  for (auto _ : state) {
    for (std::string_view part : parts) {
      benchmark::DoNotOptimize(part);
      benchmark::DoNotOptimize(nudgit::read_coordinate(part));
    }
  }
  state.SetItemsProcessed(state.iterations() * 3);
}

BENCHMARK(read_origin_parts);

}  // namespace
