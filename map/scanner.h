// The scan over a map: copies every line, follows entity and brush blocks,
// and hands the key lines of entities to a rule for them.
#pragma once

#include <cstdint>
#include <string_view>

#include "map/levels.h"
#include "map/relocation.h"
#include "map/scan_state.h"
#include "runtime/channels.h"

namespace nudgit {

// The marker line, also as an editor may save a fixed map again: with a
// UTF-8 byte-order mark in front (only the file's first line has one), or
// with blanks (spaces, tabs) around it. The marker written stays exact.
inline bool is_marker(std::string_view line, std::uint64_t line_number) {
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (line_number == 1 && line.starts_with(byte_order_mark)) {
    line.remove_prefix(byte_order_mark.size());
  }
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  return line.substr(first, line.find_last_not_of(" \t") + 1 - first) == marker_line;
}

enum class ScanEnd {
  input_exhausted,
  already_fixed,  // the marker line was met between entities (and written)
};

// How the scan takes its lines: whole lines from the input buffer where it
// can, or, for tests that hold the two against each other, every line
// through read_line and write_line.
enum class LineTaking { buffered, one_by_one };

// Copies the input channel to the output channel (or, with no_output, only
// reads it) line by line until the input ends or the marker line is met
// between entities; lines that lie whole in the input buffer and that no
// rule changes go from the input block to the output block, with the same
// bytes and write-outs. Counts the lines it takes in the state's line
// number. Hands each line inside an entity that is not a brace line to the
// rule for key lines: first where it stands in the input
// (Rule::handle_where_it_stands, which handles it there or says it must be
// taken), else taken into the state's current line (Rule::handle, which
// leaves there the line to write); Rule::leaves_alone(line) says by a
// line's first bytes that the rule would do nothing with it.
// ItemRelocation is the tool's rule; a test may bring its own. Raises what reading, writing and the
// rule raise; the line being handled when the rule raises is not written. The way back
// (state.direction undo) drops the marker line when it is line 1, and an
// empty line 2 after it.
template <typename Rule = ItemRelocation>
ScanEnd scan(ChannelTable& files, int input, int output, ScanState& state,
             LineTaking taking = LineTaking::buffered);

namespace scanning {

// What the scan does with a line.
enum class Step { copy, handle, stop_fixed, drop };

// Follows the levels of the map, line by line, by the one tracker of them
// (state.levels): the one place that says what a line does, for lines
// passed on from the input buffer and lines read alike. Only lines that are
// copied change the state here.
inline Step follow(std::string_view line, ScanState& state) {
  if (!state.levels.in_entity) {
    if (state.direction == Direction::undo) {
      // The way back drops what the fix put in front: the marker line and
      // the empty line after it.
      if (state.line_number == 1 && is_marker(line, 1)) {
        state.marker_dropped = true;
        return Step::drop;
      }
      if (state.line_number == 2 && state.marker_dropped && line.empty()) return Step::drop;
    }
    if (is_marker(line, state.line_number)) return Step::stop_fixed;
  }
  switch (state.levels.follow(line)) {
    case LineRole::key:
    case LineRole::brush_line:
      return Step::handle;
    case LineRole::brush_ends:
      state.item_kind = 0;
      return Step::copy;
    case LineRole::entity_ends:
      end_entity(state);
      state.item_kind = 0;
      return Step::copy;
    default:
      return Step::copy;
  }
}

// Hands a line of the map's head to its reader (state.head), up to the end
// of its first block.
void watch_head(std::string_view line, ScanState& state);

}  // namespace scanning

template <typename Rule>
ScanEnd scan(ChannelTable& files, int input, int output, ScanState& state, LineTaking taking) {
  using scanning::Step;
  const bool buffered_lines = taking == LineTaking::buffered;
  Line& line = state.current_line;
  for (;;) {
    // Most lines, plane lines above all, go straight from the input block to
    // the output block.
    // The head is read line by line below.
    if (buffered_lines && state.head == nullptr) {
      files.pass_lines(input, output, [&](std::string_view text) {
        // Counted as passed; a line left for the rule is counted again when
        // it is taken.
        ++state.line_number;
        // Inside an entity a line of more than one byte is a key line: most
        // are plane lines, which the rule's first-byte test leaves alone.
        if (state.levels.in_entity && text.size() != 1 && Rule::leaves_alone(text)) return true;
        const Step step = scanning::follow(text, state);
        if (step == Step::copy) return true;
        if (step == Step::handle && Rule::handle_where_it_stands(text, state)) return true;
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
        if (state.levels.in_entity) end_entity(state);
        return ScanEnd::input_exhausted;
      }
      // Counted first, so that a line too long to read has its number.
      ++state.line_number;
      state.current_end = files.read_line(input, line);
    }
    if (state.head != nullptr) scanning::watch_head(line, state);
    const Step step = scanning::follow(line, state);
    if (step == Step::drop) continue;
    if (step == Step::handle) Rule::handle(line, state);
    if (output != no_output) files.write_line(output, line, state.current_end);
    if (step == Step::stop_fixed) return ScanEnd::already_fixed;
  }
}

}  // namespace nudgit
