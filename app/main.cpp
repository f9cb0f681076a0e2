#include <string_view>
#include <vector>

#include "app/run.h"
#include "host/batching_host.h"
#include "host/host.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  // The map and the work file move in large calls, block by block to the run.
  nudgit::host::BatchingHost host(nudgit::host::system_host());
  return nudgit::run_program(host, nudgit::command_line_text(arguments));
}
