// The map and its work file opened as a run opens them, for tests and
// benchmarks that scan a map from one file into another.
#pragma once

#include <string_view>

#include "runtime/channels.h"

namespace nudgit::test {

// Opens the map for reading on channel 1 and the work file beside it on
// channel 2, through their places.
inline void open_for_run(ChannelTable& files, std::string_view map_name = "in.map",
                         std::string_view work_name = "out.map") {
  Place map = files.place(map_name);
  files.open_map(map, 1);
  Place work = files.place(work_name);
  files.open_work_file(work, 2, map);
}

}  // namespace nudgit::test
