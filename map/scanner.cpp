#include "map/scanner.h"

namespace nudgit {

namespace {

// Editors indent with spaces or not at all; a tab is part of the line.
std::string_view trim_spaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What a line inside an entity does. Brace lines count only when they are
// exactly "{" or "}"; every other line is a key line.
enum class EntityLine { key_line, brace, entity_end };

EntityLine follow_entity_line(std::string_view line, ScanState& state) {
  if (line == "{") {
    state.in_brush = true;
    return EntityLine::brace;
  }
  if (line != "}") return EntityLine::key_line;
  if (!state.in_brush) {
    state.item_kind = 0;
    return EntityLine::entity_end;
  }
  state.in_brush = false;
  state.item_kind = 0;
  return EntityLine::brace;
}

// Inside an entity, until its closing brace or the end of the input. A line
// that lies whole in the input buffer and that the handler would leave alone
// goes straight from the input to the output; every other line is read,
// handled and written.
void scan_entity(FileTable& files, int input, int output, ScanState& state, KeyLineHandler handle) {
  const bool known_handler = handle == handle_key_line;
  Line& line = state.current_line;
  while (!files.at_end(input)) {
    if (const auto buffered = files.buffered_line(input)) {
      const EntityLine kind = follow_entity_line(buffered->text, state);
      if (kind != EntityLine::key_line ||
          (known_handler && left_alone_by_key_line_handler(buffered->text))) {
        files.pass_line(input, output, *buffered);
        if (kind == EntityLine::entity_end) return;
        continue;
      }
    }
    state.current_end = files.read_line(input, line);
    const EntityLine kind = follow_entity_line(line, state);
    if (kind == EntityLine::key_line) handle(line, state);
    files.write_line(output, line, state.current_end);
    if (kind == EntityLine::entity_end) return;
  }
}

// Between entities: comments, blank lines and the marker of a fixed map.
bool opens_entity(std::string_view line) {
  return trim_spaces(line) == "{";
}

}  // namespace

ScanEnd scan(FileTable& files, int input, int output, ScanState& state, KeyLineHandler handle) {
  Line& line = state.current_line;
  while (!files.at_end(input)) {
    if (const auto buffered = files.buffered_line(input);
        buffered && buffered->text != marker_line && !opens_entity(buffered->text)) {
      files.pass_line(input, output, *buffered);
      continue;
    }
    state.current_end = files.read_line(input, line);
    files.write_line(output, line, state.current_end);
    if (line == marker_line) return ScanEnd::already_fixed;
    if (opens_entity(line)) scan_entity(files, input, output, state, handle);
  }
  return ScanEnd::input_exhausted;
}

}  // namespace nudgit
