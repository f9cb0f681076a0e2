#include "map/scanner.h"

#include "map/editor_words.h"

namespace nudgit::scanning {

namespace {

// The most lines the head of a map holds for its reader.
constexpr std::uint64_t head_lines = 4096;

}  // namespace

// The head ends with the first brace line that closes a block, or after
// head_lines lines.
void watch_head(std::string_view line, ScanState& state) {
  state.head->read_line(state.line_number, line);
  if ((state.levels.in_entity && line == "}") || state.line_number >= head_lines) {
    state.head = nullptr;
  }
}

}  // namespace nudgit::scanning
