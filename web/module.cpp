// What the page calls in the module: place the dropped map, fix it (or
// undo a fix), and read back the map, the console and the run's report.
// The page's one folder holds the map under its own name when that is a
// short name, else under the alias a long name gets, and the run is given
// that name as a command line would give it, so that every name rule holds
// as it does there.
//
// The report is everything the page tells of the map, made here from the
// run's record (its outcome, items, entity blocks and evidence), so that
// neither this nor the page's script reads the map:
// a JSON object { outcome, items: {...}, evidence: {...} }, and the items
// themselves as a table of numbers beside it (see item_table): a map may
// hold a hundred thousand items, and the page shows a few hundred at once.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/evidence_words.h"
#include "app/options.h"
#include "app/run.h"
#include "host/host_web.h"
#include "map/definitions.h"
#include "map/evidence.h"
#include "map/item_classes.h"
#include "map/items.h"
#include "map/relocation.h"
#include "runtime/names.h"

namespace {

using nudgit::host::web_host;

std::string placed_name;
// The definition files put beside the map, by the names the run is given.
std::vector<std::string> definition_names;
nudgit::RunRecord record;
std::string report;

// The items of the last run's report, n of them, in map order, as one
// block: n classname lines (double), n codes (uint32, see below), then 6n
// coordinates (int16): the origin as read, then where the fix put it.
std::vector<double> item_table;

// An item's code: its kind (0 for none) and fate, the reason it was left
// alone (1 + its index in the report's items.reasons, 0 for none), which of
// its points were read or written, what the walls say of its move, and its
// spot among those that have outlines (1 + the outlines' spot, 0 for none).
namespace code {
constexpr std::uint32_t kind_shift = 0;    // 3 bits
constexpr std::uint32_t fate_shift = 3;    // 2 bits
constexpr std::uint32_t reason_shift = 5;  // 5 bits: at most 2 fates x 8 reasons
constexpr std::uint32_t has_origin = 1u << 10;
constexpr std::uint32_t has_to = 1u << 11;
constexpr std::uint32_t into = 1u << 12;
constexpr std::uint32_t out = 1u << 13;
constexpr std::uint32_t origin_put = 1u << 14;
constexpr std::uint32_t before = 1u << 15;  // its box in a wall where it stood
constexpr std::uint32_t after = 1u << 16;   // and where the fix puts it
constexpr std::uint32_t spot_shift = 17;    // 15 bits
}  // namespace code
static_assert(nudgit::item_classes.size() < 8, "a kind in 3 bits");
static_assert(nudgit::most_outlines < (1u << 15) - 1, "a spot with outlines in 15 bits");

std::string short_form(const std::string& name) {
  // An empty name has no alias; the run then shows its usage text.
  if (name.empty() || nudgit::is_short_name(name)) return name;
  return nudgit::short_aliases({name}).at(name);
}

// Empties the folder and forgets the last map's run, for a new map named
// `name`; returns the name it is placed under, its short form.
const std::string& start_afresh(const char* name) {
  web_host().clear();
  report.clear();
  item_table.clear();
  record = {};
  definition_names.clear();
  placed_name = short_form(name);
  return placed_name;
}

bool map_replaced() {
  return record.outcome == nudgit::Outcome::replaced;
}

// ---- the report, as JSON ------------------------------------------------

// Map text is bytes: each goes out as the character of that code (the page
// reads the report as Latin-1), quotes, backslashes and controls escaped.
void add_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

template <typename Coordinates>
void add_point(std::string& out, const Coordinates& point) {
  out += '[';
  for (std::size_t i = 0; i < point.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(point[i]);
  }
  out += ']';
}

// A coordinate of an outline to a hundredth of a unit, without trailing
// zeros: a picture needs no more, and the report stays small.
void add_number(std::string& out, double value) {
  char text[32];
  const double rounded = std::round(value * 100) / 100;
  std::snprintf(text, sizeof text, "%.2f", rounded == 0 ? 0.0 : rounded);
  std::string_view shown(text);
  while (shown.back() == '0') shown.remove_suffix(1);
  if (shown.back() == '.') shown.remove_suffix(1);
  out += shown;
}

void add_key(std::string& out, std::string_view key) {
  if (out.back() != '{') out += ',';
  add_string(out, key);
  out += ':';
}

// The reason as a name the page chooses its advice by.
std::string_view why_name(nudgit::Unmoved why) {
  using nudgit::Unmoved;
  switch (why) {
    case Unmoved::origin_before_classname:
      return "origin first";
    case Unmoved::origin_after_brush:
      return "origin after brush";
    case Unmoved::no_origin:
      return "no origin";
    case Unmoved::indented:
    case Unmoved::separated_by_tab:
    case Unmoved::separated_by_spaces:
    case Unmoved::not_separated:
    case Unmoved::blanks_after_value:
      break;
  }
  return "line shape";
}

std::string_view fate_name(nudgit::ItemFate fate) {
  switch (fate) {
    case nudgit::ItemFate::moved:
      return "moved";
    case nudgit::ItemFate::not_moved:
      return "not moved";
    case nudgit::ItemFate::not_counted:
      break;
  }
  return "not counted";
}

void add_words(std::string& out, std::string_view key, const nudgit::MapWords& words) {
  add_key(out, key);
  out += "{\"line\":" + std::to_string(words.line) + ",\"text\":";
  add_string(out, words.text);
  out += '}';
}

// The walls' spots that have outlines, in order: an item's spot among them
// is its index here.
std::vector<std::uint32_t> outline_spots;

std::uint32_t outline_spot(std::uint32_t spot) {
  return static_cast<std::uint32_t>(
      std::lower_bound(outline_spots.begin(), outline_spots.end(), spot) - outline_spots.begin());
}

void add_evidence(std::string& out, const nudgit::Evidence& evidence) {
  using nudgit::Verdict;
  out += '{';
  add_key(out, "verdict");
  add_string(out, evidence.verdict == Verdict::fix_looks_right ? "right"
                  : evidence.verdict == Verdict::not_needed    ? "not needed"
                                                               : "none");
  add_key(out, "verdictWords");
  add_string(out, nudgit::verdict_words(evidence.verdict));
  add_key(out, "reasonWords");
  add_string(out, nudgit::reason_words(evidence));
  add_key(out, "intoWalls");
  out += std::to_string(evidence.into_walls);
  add_key(out, "outOfWalls");
  out += std::to_string(evidence.out_of_walls);
  add_key(out, "originsPutInWalls");
  out += std::to_string(evidence.origins_put_in_walls);
  add_key(out, "otherGame");
  out += evidence.game.game == nudgit::Game::other ? "true" : "false";
  if (evidence.game.sign != nudgit::GameSign::none)
    add_words(out, "gameWords", evidence.game.words);
  add_key(out, "editorWords");
  out += '[';
  for (const nudgit::MapWords& words : evidence.editor.words) {
    if (out.back() != '[') out += ',';
    out += "{\"line\":" + std::to_string(words.line) + ",\"text\":";
    add_string(out, words.text);
    out += '}';
  }
  out += ']';
  // What the definitions the run read say, line by line as the check has them.
  add_key(out, "definitions");
  out += '[';
  for (const std::string& line : nudgit::definitions_words(evidence.definitions)) {
    if (out.back() != '[') out += ',';
    add_string(out, line);
  }
  out += ']';
  add_key(out, "cornerEditor");
  out += evidence.editor.draws_by_corner ? "true" : "false";
  // The items' box seen from above, from the origin: x and y low, x and y high.
  add_key(out, "box");
  const bool centred = evidence.box == nudgit::ItemBox::centred;
  const std::array<int, 3>& low = centred ? nudgit::centred_box_lo : nudgit::corner_box_lo;
  const std::array<int, 3>& high = centred ? nudgit::centred_box_hi : nudgit::corner_box_hi;
  add_point(out, std::array<int, 4>{low[0], low[1], high[0], high[1]});
  // What the walls could not weigh, in the check's words.
  add_key(out, "unweighed");
  out += '[';
  for (const std::string& line : nudgit::unweighed_lines(evidence)) {
    if (out.back() != '[') out += ',';
    add_string(out, line);
  }
  out += ']';
  // The solid brushes near the moved items, seen from above (as many as the
  // walls keep, so bounded): each with its spot (numbered from 0 among the
  // spots that have outlines, as the items' codes give it), its brush's line
  // and its corners as x, y, x, y...
  add_key(out, "outlines");
  out += '[';
  for (const nudgit::BrushOutline& outline : evidence.outlines) {
    if (out.back() != '[') out += ',';
    out += "{\"spot\":" + std::to_string(outline_spot(outline.spot)) +
           ",\"line\":" + std::to_string(outline.line) + ",\"corners\":[";
    for (const std::array<double, 2>& corner : outline.corners) {
      if (out.back() != '[') out += ',';
      add_number(out, corner[0]);
      out += ',';
      add_number(out, corner[1]);
    }
    out += "]}";
  }
  out += "]}";
}

// The outcome of the run in one word, for the page to choose its words by.
std::string_view outcome_of(nudgit::Outcome outcome) {
  using nudgit::Outcome;
  switch (outcome) {
    case Outcome::replaced:
      return "fixed";
    case Outcome::already_fixed:
      return "already fixed";
    // The usage text or the help: the name was taken for an option.
    case Outcome::not_run:
      return "not run";
    case Outcome::not_undone:
    case Outcome::checked:
    case Outcome::failed:
      break;
  }
  return "failed";
}

// What the walls say of a moved item, as its code's bits.
std::uint32_t walls_code(const nudgit::WeighedItem& item) {
  std::uint32_t bits = 0;
  if (item.into_wall()) bits |= code::into;
  if (item.out_of_wall()) bits |= code::out;
  if (item.origin_put_in_wall()) bits |= code::origin_put;
  if (item.weighed && item.wall_before) bits |= code::before;
  if (item.weighed && item.wall_after) bits |= code::after;
  if (std::binary_search(outline_spots.begin(), outline_spots.end(), item.spot)) {
    bits |= (outline_spot(item.spot) + 1) << code::spot_shift;
  }
  return bits;
}

// The items into item_table, and into the report what the page reads their
// codes by: their count, the names of their kinds and fates, and the
// reasons they were left alone, each once.
void add_items(std::string& out, const nudgit::ItemList& items, const nudgit::Evidence& evidence) {
  const std::size_t count = items.size();
  // Three 8-byte words an item: its line, then a quarter word of code and
  // six sixteenths of coordinates.
  item_table.assign(3 * count, 0.0);
  auto* const bytes = reinterpret_cast<unsigned char*>(item_table.data());
  unsigned char* const codes = bytes + 8 * count;
  unsigned char* const points = bytes + 12 * count;
  std::vector<std::pair<nudgit::ItemFate, nudgit::Unmoved>> reasons;
  // The weighed items are the moved ones, in the same order.
  auto weighed = evidence.items.begin();
  for (std::size_t i = 0; i < count; ++i) {
    const nudgit::ItemRecord& item = items[i];
    item_table[i] = static_cast<double>(item.classname_line);
    const std::uint32_t kind =
        nudgit::class_of_kind(item.kind) ? static_cast<std::uint32_t>(item.kind) : 0;
    std::uint32_t bits =
        (kind << code::kind_shift) | (static_cast<std::uint32_t>(item.fate) << code::fate_shift);
    if (item.why) {
      const std::pair reason{item.fate, *item.why};
      auto found = std::find(reasons.begin(), reasons.end(), reason);
      if (found == reasons.end()) found = reasons.insert(found, reason);
      bits |= static_cast<std::uint32_t>(found - reasons.begin() + 1) << code::reason_shift;
    }
    std::array<std::int16_t, 6> at{};
    if (item.origin) {
      bits |= code::has_origin;
      std::copy(item.origin->begin(), item.origin->end(), at.begin());
    }
    if (item.new_origin) {
      bits |= code::has_to;
      std::copy(item.new_origin->begin(), item.new_origin->end(), at.begin() + 3);
    }
    if (item.fate == nudgit::ItemFate::moved && weighed != evidence.items.end() &&
        weighed->item.line == item.origin_line) {
      bits |= walls_code(*weighed++);
    }
    std::memcpy(codes + 4 * i, &bits, 4);
    std::memcpy(points + 12 * i, at.data(), 12);
  }
  add_key(out, "items");
  // The name of each kind by its number; 0 and unknown ones, "item".
  out += "{\"count\":" + std::to_string(count) + ",\"kinds\":[";
  for (std::size_t kind = 0; kind <= nudgit::item_classes.size(); ++kind) {
    if (out.back() != '[') out += ',';
    const nudgit::ItemClass* named = nudgit::class_of_kind(static_cast<nudgit::ItemKind>(kind));
    add_string(out, named ? named->classname : "item");
  }
  out += "],\"fates\":[";
  for (const nudgit::ItemFate fate :
       {nudgit::ItemFate::moved, nudgit::ItemFate::not_moved, nudgit::ItemFate::not_counted}) {
    if (out.back() != '[') out += ',';
    add_string(out, fate_name(fate));
  }
  out += "],\"reasons\":[";
  for (const auto& [fate, why] : reasons) {
    if (out.back() != '[') out += ',';
    out += "{\"words\":";
    add_string(out, nudgit::unmoved_reason(fate, why));
    out += ",\"name\":";
    add_string(out, why_name(why));
    out += '}';
  }
  out += "]}";
}

void make_report(int status) {
  const nudgit::ItemList& items = record.items;
  report.clear();
  outline_spots.clear();
  for (const nudgit::BrushOutline& outline : record.evidence.outlines)
    outline_spots.push_back(outline.spot);
  std::sort(outline_spots.begin(), outline_spots.end());
  outline_spots.erase(std::unique(outline_spots.begin(), outline_spots.end()), outline_spots.end());
  report += '{';
  add_key(report, "outcome");
  add_string(report, outcome_of(record.outcome));
  add_key(report, "status");
  report += std::to_string(status);
  add_key(report, "name");
  add_string(report, placed_name);
  // A name the command line takes for one of the tool's options.
  add_key(report, "option");
  report += nudgit::invocation_of(placed_name).mode != nudgit::Mode::fix ? "true" : "false";
  add_items(report, items, record.evidence);
  // A file without an entity block is no map, whatever the run made of it.
  add_key(report, "entityBlock");
  report += record.entities > 0 ? "true" : "false";
  add_key(report, "evidence");
  add_evidence(report, record.evidence);
  // What a failure said went wrong, and the map line it names (0: none).
  add_key(report, "failureLine");
  report += std::to_string(record.failure_line);
  add_key(report, "failureWords");
  add_string(report, record.failure_words);
  // A failure that finds the file no text map, which the page tells as such.
  add_key(report, "noTextMap");
  report += record.failure.cause == nudgit::Cause::not_text_map ? "true" : "false";
  report += '}';
}

int run_with(std::string_view command_line) {
  web_host().console.clear();
  web_host().errors.clear();
  const int status = nudgit::run(web_host(), command_line, record);
  make_report(status);
  return status;
}

}  // namespace

extern "C" {

// Empties the folder and puts an empty map of `size` bytes in it under the
// short form of `name`; returns where the page writes its bytes.
char* nudgit_place(const char* name, std::size_t size) {
  return web_host().place(start_afresh(name), size);
}

// As nudgit_place, but the map's bytes stay with the page, which the
// module asks for as the run reads them (its readBytes), and the work file's
// bytes go to the page as they are written (outputBegins, outputPart):
// the module holds neither map.
void nudgit_place_outside(const char* name, std::size_t size) {
  nudgit::host::WebHost& host = web_host();
  host.place_outside(start_afresh(name), size);
  host.set_output(nudgit::host::WebHost::Output::handed_out);
}

// As nudgit_place, with the work file's bytes handed to the page as above.
char* nudgit_place_handing_out(const char* name, std::size_t size) {
  char* bytes = nudgit_place(name, size);
  web_host().set_output(nudgit::host::WebHost::Output::handed_out);
  return bytes;
}

// The name the map was placed under: what the run is given. For the tests'
// harness only; the page does not call it.
const char* nudgit_placed_name() {
  return placed_name.c_str();
}

// Puts a definition file of `size` bytes beside the placed map, under the
// short form of `name`, for the fix to read as `--defs` names it; returns
// where the page writes its bytes.
char* nudgit_add_definitions(const char* name, std::size_t size) {
  definition_names.push_back(short_form(name));
  return web_host().place(definition_names.back(), size);
}

// Runs the tool on the placed map, with the definition files put beside it;
// the exit status as the tool's.
int nudgit_fix() {
  std::string command_line;
  for (const std::string& name : definition_names) command_line += "--defs " + name + " ";
  return run_with(command_line + placed_name);
}

// Runs the way back from a fix on the placed map, as `nudgit --undo` does.
// What a refused fix left beside it goes first, as it would in a folder
// where the mapper looked before trying again.
int nudgit_undo() {
  nudgit::host::WebHost& host = web_host();
  const nudgit::host::Opened folder = host.open_folder(std::string(nudgit::host::WebHost::folder));
  if (folder.refusal == nudgit::host::Refusal::none) {
    host.remove_at(folder.handle, "out.map");
    host.close(folder.handle);
  }
  return run_with("--undo " + placed_name);
}

// True when the fixed map has taken the placed map's name. For the tests'
// harness only; the page does not call it.
bool nudgit_map_replaced() {
  return map_replaced();
}

// True when the run met the marker line and left the map as it was: the
// page then asks for the way back.
bool nudgit_already_fixed() {
  return record.outcome == nudgit::Outcome::already_fixed;
}

// The map's bytes as they are now (fixed or left alone), or null when the
// folder no longer holds it.
const char* nudgit_map_data() {
  const std::string* bytes = web_host().file(placed_name);
  return bytes ? bytes->data() : nullptr;
}

std::size_t nudgit_map_size() {
  const std::string* bytes = web_host().file(placed_name);
  return bytes ? bytes->size() : 0;
}

const char* nudgit_output_data() {
  return web_host().console.data();
}

std::size_t nudgit_output_size() {
  return web_host().console.size();
}

const char* nudgit_errors_data() {
  return web_host().errors.data();
}

std::size_t nudgit_errors_size() {
  return web_host().errors.size();
}

// The last run's items (see item_table): where they are, and their size
// in bytes (24 an item).
const unsigned char* nudgit_items_data() {
  return reinterpret_cast<const unsigned char*>(item_table.data());
}

std::size_t nudgit_items_size() {
  return item_table.size() * sizeof(double);
}

// The last run's report (see above), Latin-1 JSON.
const char* nudgit_report_data() {
  return report.data();
}

std::size_t nudgit_report_size() {
  return report.size();
}

// The names of the files in the folder, one a line, in byte order. For the
// tests' harness only; the page does not call it.
const char* nudgit_folder_listing() {
  static std::string listing;
  listing.clear();
  for (const nudgit::host::DirectoryEntry& entry :
       web_host().list_directory(std::string(nudgit::host::WebHost::folder))) {
    listing += entry.name + "\n";
  }
  return listing.c_str();
}

// Lets the memory of the last map go.
void nudgit_clear() {
  web_host().clear();
  std::string().swap(report);
  std::vector<double>().swap(item_table);
}
}
