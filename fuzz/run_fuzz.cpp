// A whole run over arbitrary map bytes, through the in-memory host. A model
// of the run, written from the line rules and the scan rules alone, says
// what the run must print and leave: every output line is its input line,
// except the origins of item entities, rebuilt; the run ends with success,
// the refusal of a fixed map, or one of the numbers the scan can raise.
// The check on the same bytes writes nothing; after a fix, the way back
// gives the map with every origin the fix moved at its old place, written
// as the fix writes origins: the map itself where its item coordinates were
// whole numbers with single spaces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "host/batching_host.h"
#include "map/item_classes.h"
#include "runtime/errors.h"
#include "runtime/numbers.h"
#include "tests/support/memory_host.h"

namespace {

constexpr std::string_view map_path = "/maps/e1m1.map";
constexpr std::string_view work_path = "/maps/out.map";
// The run works in the map's folder.
constexpr std::string_view folder = "/maps";
constexpr std::string_view marker = "//entities fixed using Nudgit 1.0";
constexpr std::size_t too_long = 32767;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "run fuzz: %s\n", what);
  std::abort();
}

// What the model expects of one run.
struct Expected {
  int status = 0;  // 0, or the error number
  bool already_fixed = false;
  bool not_text = false;  // refused before anything is made: data after a Ctrl-Z, no 8-bit text
  std::string output;     // what out.map holds, or the map after success
  // The map after a fix and the way back: the output without the marker
  // lines, each origin moved written at its old place.
  std::string restored;
  int count = 0;
  int moved = 0;
};

struct Failed {
  int number;
};

// Splits at the first space and drops every double quote.
std::string unquoted(std::string_view text) {
  std::string result;
  for (const char c : text) {
    if (c != '"') result += c;
  }
  return result;
}
std::string first_word(std::string_view text) {
  return unquoted(text.substr(0, text.find(' ')));
}
std::string rest_after_space(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) throw Failed{nudgit::error::illegal_function_call};
  return unquoted(text.substr(space + 1));
}

// The number conversions have a fuzz target of their own; here they only
// supply the coordinate, and their failure.
int coordinate(std::string_view text) {
  try {
    return nudgit::read_coordinate(text);
  } catch (const nudgit::Failure& failure) {
    throw Failed{failure.number};
  }
}

int moved(int value, int offset) {
  const int result = value + offset;
  if (result < -32768 || result > 32767) throw Failed{nudgit::error::overflow};
  return result;
}

struct Item {
  std::string_view classname;
  int offset;
};
constexpr Item items[] = {{"item_cells", -16},
                          {"item_rockets", -8},
                          {"item_shells", -16},
                          {"item_spikes", -16},
                          {"item_health", -16}};

// Written apart from the tool, and held to its one table.
constexpr bool same_as_the_tools_table() {
  if (std::size(items) != nudgit::item_classes.size()) return false;
  for (std::size_t i = 0; i < std::size(items); ++i) {
    if (items[i].classname != nudgit::item_classes[i].classname ||
        items[i].offset != nudgit::item_classes[i].offset) {
      return false;
    }
  }
  return true;
}
static_assert(same_as_the_tools_table(), "the model's item classes differ from the tool's");

// The key line rules: a classname line may name an item; an origin line is
// read in any entity and rebuilt in an item entity, where it must hold three
// numbers.
// Which way the origins go: the fix, or the way back (--undo).
enum class Way { fix, back };

void key_line(std::string& line, std::string& restored, const Item*& item, int& count, Way way) {
  const std::string key = first_word(line);
  if (key == "classname") {
    const std::string value = rest_after_space(line);
    for (const Item& candidate : items) {
      if (candidate.classname == value) {
        item = &candidate;
        ++count;
        break;
      }
    }
    return;
  }
  if (key != "origin") return;
  const std::string value = rest_after_space(line);
  const int x = coordinate(first_word(value));
  const std::string after_x = rest_after_space(value);
  const int y = coordinate(first_word(after_x));
  const std::string z_text = rest_after_space(after_x);
  const int z = coordinate(z_text);
  if (item == nullptr) return;
  // An item's origin must be three numbers: each text, but for blanks at
  // its ends, one number without a blank inside; x and y not empty.
  const auto one_number = [](const std::string& text, bool may_be_empty) {
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) return may_be_empty;
    const std::size_t last = text.find_last_not_of(" \t\n\r");
    return text.substr(first, last - first + 1).find_first_of(" \t\n\r") == std::string::npos;
  };
  if (!one_number(first_word(value), false) || !one_number(first_word(after_x), false) ||
      !one_number(z_text, true)) {
    throw Failed{nudgit::error::illegal_function_call};
  }
  const int offset = way == Way::fix ? item->offset : -item->offset;
  line = "\"origin\" \"" + std::to_string(moved(x, offset)) + " " +
         std::to_string(moved(y, offset)) + " " + std::to_string(z) + "\"";
  restored = "\"origin\" \"" + std::to_string(x) + " " + std::to_string(y) + " " +
             std::to_string(z) + "\"";
}

// A map whose first line ending (NULs aside, up to a Ctrl-Z) is a lone LF,
// within the length limit, is an LF map.
bool is_lf_map(std::string_view input) {
  std::size_t before = 0;
  for (const char c : input) {
    if (c == '\x1a' || c == '\r') return false;
    if (c == '\n') return before < too_long;
    if (c != '\0') ++before;
  }
  return false;
}

// Reads lines by the line rules. In a CR LF map: CR ends a line and takes an
// LF after it, but a CR right after an LF of the line belongs to it. In an
// LF map: LF ends a line, with a CR right before it (no NUL between) as part
// of the ending; any other CR is a byte of the line. In both, NUL is dropped
// and the first Ctrl-Z ends the input. `ending` is what the line is written
// back with.
class LineReader {
 public:
  LineReader(std::string_view bytes, bool lf_map)
      : bytes_(bytes.substr(0, bytes.find('\x1a'))), lf_map_(lf_map) {}
  bool at_end() const { return position_ == bytes_.size(); }
  std::string next(std::string& ending) {
    if (lf_map_) return next_lf(ending);
    ending = "\r\n";
    std::string line;
    bool after_line_feed = false;
    while (position_ < bytes_.size()) {
      const char c = bytes_[position_++];
      if (c == '\r' && !after_line_feed) {
        if (position_ < bytes_.size() && bytes_[position_] == '\n') ++position_;
        return line;
      }
      after_line_feed = c == '\n';
      if (c == '\0') continue;
      line += c;
      if (line.size() >= too_long) throw Failed{nudgit::error::illegal_function_call};
    }
    return line;
  }

 private:
  std::string next_lf(std::string& ending) {
    std::string line;
    bool pending_cr = false;
    const auto add = [&](char c) {
      line += c;
      if (line.size() >= too_long) throw Failed{nudgit::error::illegal_function_call};
    };
    while (position_ < bytes_.size()) {
      const char c = bytes_[position_++];
      if (c == '\n') {
        ending = pending_cr ? "\r\n" : "\n";
        return line;
      }
      if (pending_cr) add('\r');
      pending_cr = c == '\r';
      if (c != '\0' && c != '\r') add(c);
    }
    if (pending_cr) add('\r');
    ending = "\n";  // a last line gains one
    return line;
  }

  std::string_view bytes_;
  bool lf_map_;
  std::size_t position_ = 0;
};

// Data after the first Ctrl-Z, which the line rules would lose: anything
// but blanks, line ends, NULs and more Ctrl-Z bytes.
bool data_after_end(std::string_view input) {
  const std::size_t end = input.find('\x1a');
  if (end == std::string_view::npos) return false;
  return input.find_first_not_of(std::string_view(" \t\r\n\x1a\0", 6), end) !=
         std::string_view::npos;
}

// No 8-bit text, which dropping its NULs would ruin: a UTF-16 byte-order
// mark first, or more than 16 NULs before the last byte of the text (up to
// its first Ctrl-Z) that is neither a NUL nor a blank nor a line end.
bool no_8_bit_text(std::string_view input) {
  if (input.starts_with("\xff\xfe") || input.starts_with("\xfe\xff")) return true;
  const std::string_view text = input.substr(0, input.find('\x1a'));
  const std::size_t last = text.find_last_not_of(std::string_view(" \t\r\n\0", 5));
  if (last == std::string_view::npos) return false;
  return std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(last), '\0') > 16;
}

// The marker as a fixed map saved again may show it: a UTF-8 byte-order mark
// before it on the first line, blanks around it.
bool is_marker(std::string_view line, int number) {
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (number == 1 && line.starts_with(byte_order_mark)) line.remove_prefix(byte_order_mark.size());
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  return line.substr(first, line.find_last_not_of(" \t") + 1 - first) == marker;
}

std::string trimmed(const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// The way back drops the marker line when it is the first line, and an
// empty line after it, and writes no marker lines.
Expected model(std::string_view input, Way way = Way::fix) {
  Expected expected;
  if (data_after_end(input) || no_8_bit_text(input)) {
    expected.not_text = true;
    expected.status = nudgit::error::path_file_access_error;
    return expected;
  }
  const bool lf_map = is_lf_map(input);
  const std::string marker_ending = lf_map ? "\n" : "\r\n";
  if (way == Way::fix) expected.output = std::string(marker) + marker_ending + marker_ending;
  int number = 0;
  bool marker_dropped = false;
  LineReader reader(input, lf_map);
  std::string ending;
  bool in_entity = false;
  bool in_brush = false;  // kept from entity to entity, as the scan keeps it
  const Item* item = nullptr;
  try {
    while (!reader.at_end()) {
      std::string line = reader.next(ending);
      std::string restored = line;
      ++number;
      if (way == Way::back && !in_entity &&
          ((number == 1 && is_marker(line, 1)) ||
           (number == 2 && marker_dropped && line.empty()))) {
        marker_dropped = true;
        continue;
      }
      if (!in_entity) {
        expected.output += line + ending;
        expected.restored += line + ending;
        if (is_marker(line, number)) {
          expected.already_fixed = true;
          return expected;
        }
        in_entity = trimmed(line) == "{";
        continue;
      }
      if (line == "{") {
        in_brush = true;
      } else if (line == "}" && in_brush) {
        in_brush = false;
        item = nullptr;
      } else if (line == "}") {
        item = nullptr;
        in_entity = false;
      } else {
        key_line(line, restored, item, expected.count, way);
        if (restored != line) ++expected.moved;
      }
      expected.output += line + ending;
      expected.restored += restored + ending;
    }
  } catch (const Failed& failed) {
    expected.status = failed.number;
  }
  return expected;
}

const std::string title =
    "----- Nudgit 1.0 by Zorp -----\r\n"
    "moves certain Quake entities so they are positioned as you'd expect\r\n";
const std::string banner = title + "---- Reading Entities ----\r\n";

std::string expected_console(const Expected& expected) {
  if (expected.status != 0) {
    // A file that is no text map is refused before its entities are read.
    return (expected.not_text ? title : banner) + "********** ERROR ***********\r\n " +
           std::to_string(expected.status) + " - doh, something went wrong, exiting\r\n";
  }
  if (expected.already_fixed) {
    return banner + "********** ERROR ***********\r\nmap already fixed, exiting\r\n";
  }
  return banner + "fixed " + std::to_string(expected.count) +
         " entities\r\n---- Writing Map ----\r\nall done :)\r\n";
}

// A line of standard error that is a diagnostic: "nudgit: e1m1.map: error"
// or "nudgit: e1m1.map:LINE: error". Warnings may quote the map's own words,
// ": error " among them.
bool has_diagnostic(std::string_view errors) {
  constexpr std::string_view start = "nudgit: e1m1.map";
  while (!errors.empty()) {
    std::string_view line = errors.substr(0, errors.find('\n'));
    errors.remove_prefix(std::min(errors.size(), line.size() + 1));
    if (!line.starts_with(start)) continue;
    line.remove_prefix(start.size());
    if (line.starts_with(':')) {
      line.remove_prefix(1);
      while (!line.empty() && line.front() >= '0' && line.front() <= '9') line.remove_prefix(1);
    }
    if (line.starts_with(": error ")) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  nudgit::test::MemoryHost host{std::string(folder)};
  host.add_file(map_path, input);

  const int status = nudgit::run(host, "e1m1.map");
  const Expected expected = model(input);

  // The numbers a scan can raise over any bytes: a line too long or a key
  // line without its space (5), a coordinate out of range (6), a bad type
  // suffix (13), and memory (14); and the refusal of data after a Ctrl-Z (75).
  if (status != 0 && status != 5 && status != 6 && status != 13 && status != 14 && status != 75) {
    finding("an error number the scan cannot raise");
  }
  if (status == 14) return 0;  // the model has no memory limit
  if (status != expected.status) finding("the exit status differs from the model's");
  if (host.console != expected_console(expected)) finding("the console differs from the model's");
  // Standard error: one diagnostic for a failure, as its last line, after
  // any warnings (NUL bytes dropped); the refusal's line for a fixed map;
  // only warnings after a success.
  const std::string diagnostic = "error " + std::to_string(status) + " (";
  const std::size_t last_start =
      host.errors.size() < 2 ? 0 : host.errors.rfind('\n', host.errors.size() - 2) + 1;
  const std::string_view last_line = std::string_view(host.errors).substr(last_start);
  if (status != 0 &&
      (!last_line.starts_with("nudgit: e1m1.map") ||
       last_line.find(diagnostic) == std::string::npos || !last_line.ends_with('\n') ||
       has_diagnostic(host.errors.substr(0, last_start)))) {
    finding("a failure without its one diagnostic");
  }
  if (status == 0 && has_diagnostic(host.errors)) {
    finding("a diagnostic after a run that did not fail");
  }

  const std::optional<std::string> map = host.file(map_path);
  const std::optional<std::string> work = host.file(work_path);
  if (!map) finding("the map is gone");
  if (expected.status == 0 && !expected.already_fixed) {
    if (*map != expected.output) finding("the fixed map differs from the model's");
    if (work) finding("out.map is left behind after success");
  } else {
    if (*map != input) finding("a failed or refused run changed the map");
    if (expected.not_text) {
      if (work) finding("a file that is no text map got an out.map");
    } else if (!work || *work != expected.output) {
      finding("out.map differs from the model's");
    }
  }

  // The tool's own host moves the blocks in large calls (here three blocks
  // a call): over it, with the disk full at a place the bytes choose, the
  // run leaves what a run that writes block by block leaves.
  {
    const std::size_t limit = size == 0 ? 0 : data[size / 2] * (size + 1100) / 255;
    nudgit::test::MemoryHost by_block{std::string(folder)}, large{std::string(folder)};
    by_block.add_file(map_path, input);
    large.add_file(map_path, input);
    by_block.file_size_limit = limit;
    large.file_size_limit = limit;
    nudgit::host::BatchingHost batching(large, 3 * 512);
    const int block_status = nudgit::run(by_block, "e1m1.map");
    if (nudgit::run(batching, "e1m1.map") != block_status || large.console != by_block.console ||
        large.errors != by_block.errors || large.files() != by_block.files()) {
      finding("large calls leave otherwise than blocks when the disk fills");
    }
  }

  // The check writes nothing, and fails where the fix fails (but on a map
  // already fixed, which it reads the other way, or past the marker line).
  nudgit::test::MemoryHost checked{std::string(folder)};
  checked.add_file(map_path, input);
  const int check_status = nudgit::run(checked, "--check e1m1.map");
  if (checked.file(map_path) != input || checked.file(work_path)) finding("the check wrote");
  // The check's own statuses: 0 the fix looks right, 1 advised against or
  // no map, 2 no evidence either way.
  const bool verdict = check_status == 0 || check_status == 1 || check_status == 2;
  if (expected.not_text && check_status != 1) finding("the check takes a file that is no map");
  const bool marker_first = is_marker(input.substr(0, input.find_first_of("\r\n")), 1);
  if (!marker_first && !expected.already_fixed && !expected.not_text && expected.status != 0 &&
      check_status != 14 && check_status != expected.status) {
    finding("the check fails otherwise than the fix");
  }
  if (expected.status == 0 && !expected.already_fixed && !verdict && check_status != 14) {
    finding("the check fails where the fix does not");
  }

  if (expected.status != 0 || expected.already_fixed) return 0;
  host.console.clear();
  host.errors.clear();
  const int undo_status = nudgit::run(host, "--undo e1m1.map");
  if (undo_status == 14) return 0;
  // The fix drops bytes the line rules drop (a NUL), which can leave a line
  // the way back refuses: it must fail exactly where the model's does.
  const Expected back = model(expected.output, Way::back);
  // A marker line further on (one the fix passed, as a NUL it dropped stood
  // in it) makes the way back refuse the map, with 1 and nothing changed.
  const int back_status = back.already_fixed ? 1 : back.status;
  if (undo_status != back_status) finding("the way back fails otherwise than the model's");
  if (back_status != 0) {
    if (host.file(map_path) != expected.output) finding("a refused way back changed the map");
    return 0;
  }
  if (host.file(map_path) != back.output) finding("the way back differs from the model's");
  // Where the fix changed nothing but the origins it moved, each written
  // as the fix writes them, the way back gives the map itself.
  if (expected.restored == input && host.file(map_path) != input) {
    finding("the way back after a fix is not the map");
  }
  if (host.file(work_path)) finding("out.map is left behind after the way back");
  const std::string told = "moved back " + std::to_string(back.moved) + " origin";
  if (host.errors.find(told) == std::string::npos) finding("the way back miscounts");
  return 0;
}
