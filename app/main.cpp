#include <string_view>
#include <vector>

#include "app/run.h"
#include "host/host.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return nudgit::run_program(nudgit::host::system_host(), nudgit::command_line_text(arguments));
}
