#include "map/scanner.h"

#include "map/evidence.h"

namespace nudgit {

namespace {

// Editors indent with spaces or not at all; a tab is part of the line.
std::string_view trim_spaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Between entities: a line that trims to "{" opens one.
bool opens_entity(std::string_view line) {
  return trim_spaces(line) == "{";
}

// What the scan does with a line.
enum class Step { copy, handle, stop_fixed, drop };

// Follows the levels of the map, line by line: the one place that says what
// a line does, for lines passed on from the input buffer and lines read
// alike. Only lines that are copied change the state here.
inline Step follow(std::string_view line, bool& in_entity, ScanState& state) {
  if (!in_entity) {
    if (state.direction == Direction::undo) {
      // The way back drops what the fix put in front: the marker line and
      // the empty line after it.
      if (state.line_number == 1 && line == marker_line) {
        state.marker_dropped = true;
        return Step::drop;
      }
      if (state.line_number == 2 && state.marker_dropped && line.empty()) return Step::drop;
    }
    if (line == marker_line) return Step::stop_fixed;
    if (opens_entity(line)) in_entity = true;
    return Step::copy;
  }
  // Inside an entity brace lines count only when they are exactly "{" or
  // "}"; every other line is a key line.
  if (line == "{") {
    state.in_brush = true;  // a flag, not a depth
    return Step::copy;
  }
  if (line != "}") return Step::handle;
  if (state.in_brush) {
    state.in_brush = false;
  } else {
    in_entity = false;
    end_entity(state);
  }
  state.item_kind = 0;
  return Step::copy;
}

// The most lines the head of a map holds for its reader.
constexpr std::uint64_t head_lines = 4096;

// Hands a line of the map's head to its reader; the head ends with the
// first brace line that closes a block, or after head_lines lines.
void watch_head(std::string_view line, bool in_entity, ScanState& state) {
  state.head->note_line(state.line_number, line);
  if ((in_entity && line == "}") || state.line_number >= head_lines) state.head = nullptr;
}

}  // namespace

ScanEnd scan(ChannelTable& files, int input, int output, ScanState& state, KeyLineHandler handle,
             LineTaking taking) {
  const bool known_handler = handle == handle_key_line;
  const bool buffered_lines = taking == LineTaking::buffered;
  bool in_entity = false;
  Line& line = state.current_line;
  for (;;) {
    // Most lines, plane lines above all, go straight from the input block to
    // the output block.
    if (buffered_lines) {
      files.pass_lines(input, output, [&](std::string_view text) {
        // The head is read line by line below.
        if (state.head != nullptr) return false;
        // Counted as passed; a line left for the handler is counted again
        // when it is taken.
        ++state.line_number;
        // A plane line moves no level, and the handler leaves it alone.
        if (known_handler && text.starts_with('(')) return true;
        const Step step = follow(text, in_entity, state);
        if (step == Step::copy) return true;
        if (step == Step::handle && known_handler && left_alone_by_key_line_handler(text, state)) {
          note_line_left_alone(text, state);
          return true;
        }
        --state.line_number;
        return false;
      });
    }
    if (const auto buffered = buffered_lines ? files.buffered_line(input) : std::nullopt) {
      state.current_end = buffered->end;
      ++state.line_number;
      files.take_line(input, *buffered, line);
    } else {
      if (files.at_end(input)) {
        if (in_entity) end_entity(state);
        return ScanEnd::input_exhausted;
      }
      // Counted first, so that a line too long to read has its number.
      ++state.line_number;
      state.current_end = files.read_line(input, line);
    }
    if (state.head != nullptr) watch_head(line, in_entity, state);
    const Step step = follow(line, in_entity, state);
    if (step == Step::drop) continue;
    if (step == Step::handle) handle(line, state);
    if (output != no_output) files.write_line(output, line, state.current_end);
    if (step == Step::stop_fixed) return ScanEnd::already_fixed;
  }
}

}  // namespace nudgit
