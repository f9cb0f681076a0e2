#include "map/scanner.h"

#include "map/evidence.h"

namespace nudgit::scanning {

namespace {

// The most lines the head of a map holds for its reader.
constexpr std::uint64_t head_lines = 4096;

}  // namespace

// The head ends with the first brace line that closes a block, or after
// head_lines lines.
void watch_head(std::string_view line, bool in_entity, ScanState& state) {
  state.head->note_line(state.line_number, line);
  if ((in_entity && line == "}") || state.line_number >= head_lines) state.head = nullptr;
}

}  // namespace nudgit::scanning
