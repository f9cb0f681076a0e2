// The map and its work file opened as a run opens them, for tests and
// benchmarks that scan a map from one file into another.
#pragma once

#include <memory>
#include <string_view>

#include "runtime/channels.h"
#include "runtime/replace.h"

namespace nudgit::test {

// The work file of a scan, kept for as long as its channel is open.
struct RunFiles {
  RunFiles(host::Host& host, ChannelTable& files, std::string_view work_name)
      : locks(host, files), work(host, files, locks, files.place(work_name)) {}
  Locks locks;
  WorkFile work;
};

// Opens the map for reading on channel 1 and the work file beside it on
// channel 2, through their places. The result outlives the channels.
[[nodiscard]] inline std::unique_ptr<RunFiles> open_for_run(
    host::Host& host, ChannelTable& files, std::string_view map_name = "in.map",
    std::string_view work_name = "out.map") {
  Place map = files.place(map_name);
  files.open_map(map, 1);
  auto run = std::make_unique<RunFiles>(host, files, work_name);
  run->work.make(2, map);
  return run;
}

}  // namespace nudgit::test
