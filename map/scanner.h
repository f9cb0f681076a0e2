// The scan over a map: copies every line, follows entity and brush blocks,
// and hands the key lines of entities to a key line handler.
#pragma once

#include <string_view>

#include "map/relocation.h"
#include "map/scan_state.h"
#include "runtime/channels.h"

namespace nudgit {

// The first line of every map the tool has fixed.
inline constexpr std::string_view marker_line = "//entities fixed using Nudgit 1.0";

enum class ScanEnd {
  input_exhausted,
  already_fixed,  // the marker line was met between entities (and written)
};

// Takes a line inside an entity that is not a brace line, and leaves in it
// the line to write.
using KeyLineHandler = void (*)(Line& line, ScanState& state);

// How the scan takes its lines: whole lines from the input buffer where it
// can, or, for tests that hold the two against each other, every line
// through read_line and write_line.
enum class LineTaking { buffered, one_by_one };

// Copies the input channel to the output channel (or, with no_output, only
// reads it) line by line until the input ends or the marker line is met
// between entities; lines that lie
// whole in the input buffer and that no rule changes go from the input
// block to the output block, with the same bytes and write-outs. Counts
// the lines it takes in the state's line number, and, with the real
// handler, notes what the warnings about unmoved items need. Raises what
// reading, writing and the handler raise; the line being handled when the
// handler raises is not written. The way back (state.direction undo) drops
// the marker line when it is line 1, and an empty line 2 after it.
ScanEnd scan(ChannelTable& files, int input, int output, ScanState& state,
             KeyLineHandler handle = handle_key_line, LineTaking taking = LineTaking::buffered);

}  // namespace nudgit
