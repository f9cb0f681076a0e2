#include "map/scanner.h"

namespace nudgit {

namespace {

// Editors indent with spaces or not at all; a tab is part of the line.
std::string_view trim_spaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Inside an entity, until its closing brace or the end of the input. Brace
// lines count only when they are exactly "{" or "}".
void scan_entity(FileTable& files, int input, int output, ScanState& state, KeyLineHandler handle) {
  Line& line = state.current_line;
  while (!files.at_end(input)) {
    files.read_line(input, line);
    if (line == "{") {
      state.in_brush = true;
    } else if (line == "}" && state.in_brush) {
      state.in_brush = false;
      state.item_kind = 0;
    } else if (line == "}") {
      state.item_kind = 0;
      files.write_line(output, line);
      return;
    } else {
      handle(line, state);
    }
    files.write_line(output, line);
  }
}

}  // namespace

ScanEnd scan(FileTable& files, int input, int output, ScanState& state, KeyLineHandler handle) {
  Line& line = state.current_line;
  while (!files.at_end(input)) {
    files.read_line(input, line);
    files.write_line(output, line);
    if (line == marker_line) return ScanEnd::already_fixed;
    if (trim_spaces(line) == "{") scan_entity(files, input, output, state, handle);
  }
  return ScanEnd::input_exhausted;
}

}  // namespace nudgit
