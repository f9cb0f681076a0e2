// What the page calls in the module: place the dropped map, fix it (or
// undo a fix), and read back the map, the console and the run's report.
// The page's one folder holds the map under its own name when that is a
// short name, else under the alias a long name gets, and the run is given
// that name as a command line would give it, so that every name rule holds
// as it does there.
//
// The report is everything the page tells of the map, made here from the
// tool's own item list and evidence, so that the page's script reads no map:
// a JSON object { outcome, items: [...], evidence: {...} }.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/options.h"
#include "app/run.h"
#include "host/host_web.h"
#include "map/evidence.h"
#include "map/item_classes.h"
#include "map/items.h"
#include "map/relocation.h"
#include "runtime/names.h"

namespace {

using nudgit::host::web_host;

std::string placed_name;
// The file placed, to tell it from the fixed map that takes its name.
std::optional<nudgit::host::FileIdentity> placed_file;
std::string report;

std::string placed_path() {
  return std::string(nudgit::host::WebHost::folder) + "/" + placed_name;
}

std::string short_form(const std::string& name) {
  // An empty name has no alias; the run then shows its usage text.
  if (name.empty() || nudgit::is_short_name(name)) return name;
  return nudgit::short_aliases({name}).at(name);
}

bool map_replaced() {
  const auto now = web_host().identity(placed_path());
  return now.has_value() && now != placed_file;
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

void add_key(std::string& out, std::string_view key) {
  if (out.back() != '{') out += ',';
  add_string(out, key);
  out += ':';
}

// The reason the tool gives on standard error, in the same words.
std::string why_words(const nudgit::ItemRecord& item) {
  using nudgit::Unmoved;
  nudgit::ItemWarning warning;
  warning.line = item.classname_line;
  warning.kind = item.kind;
  warning.counted = item.fate != nudgit::ItemFate::not_counted;
  warning.why = *item.why;
  const bool shape = warning.why != Unmoved::origin_before_classname &&
                     warning.why != Unmoved::origin_after_brush &&
                     warning.why != Unmoved::no_origin;
  // A counted item is left unmoved by its origin line's shape.
  warning.origin_line = warning.counted && shape;
  const std::string words = nudgit::warning_words(warning);
  const std::size_t colon = words.find(": ");
  return colon == std::string::npos ? words : words.substr(colon + 2);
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
  add_key(out, "cornerEditor");
  out += evidence.editor.draws_by_corner ? "true" : "false";
  // The moved items that meet a wall, by their origin line.
  add_key(out, "walls");
  out += '[';
  for (const nudgit::WeighedItem& item : evidence.items) {
    if (!item.into_wall() && !item.out_of_wall() && !item.origin_put_in_wall()) continue;
    if (out.back() != '[') out += ',';
    out += "{\"line\":" + std::to_string(item.item.line) +
           ",\"into\":" + (item.into_wall() ? "true" : "false") +
           ",\"out\":" + (item.out_of_wall() ? "true" : "false") +
           ",\"origin\":" + (item.origin_put_in_wall() ? "true" : "false") + '}';
  }
  out += "]}";
}

// The walls the moved items meet, from the map as it is in the folder now
// (the fixed map, whose brushes are the dropped map's): its lines numbered
// as the dropped map's, the marker line and the empty line after it first.
nudgit::Evidence weigh(const nudgit::ItemList& items, std::string_view map, bool fixed) {
  nudgit::EvidenceReader reader;
  for (const nudgit::ItemRecord& item : items) {
    if (item.fate != nudgit::ItemFate::moved || !item.origin || !item.new_origin) continue;
    nudgit::MovedItem moved;
    moved.line = item.origin_line;
    moved.kind = item.kind;
    for (std::size_t i = 0; i < 3; ++i) {
      moved.before[i] = (*item.origin)[i];
      moved.after[i] = (*item.new_origin)[i];
    }
    reader.note_moved_item(moved);
  }
  // The marker line is line -1 and the empty line 0; neither holds a wall.
  std::int64_t number = fixed ? -1 : 1;
  for (std::size_t start = 0; start < map.size(); ++number) {
    std::size_t end = map.find('\n', start);
    if (end == std::string_view::npos) end = map.size();
    std::string_view line = map.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number >= 1) reader.read_wall_line(static_cast<std::uint64_t>(number), line);
    start = end + 1;
  }
  return reader.weigh();
}

// The outcome of the run in one word, for the page to choose its words by.
std::string_view outcome_of(int status, bool replaced) {
  const std::string& output = web_host().output;
  if (replaced) return "fixed";
  if (output.find("\r\nmap already fixed, exiting\r\n") != std::string::npos)
    return "already fixed";
  if (status != 0) return "failed";
  // The usage text or the help: the name was taken for an option.
  return "not run";
}

// Whether the map holds an entity block at all: a line that, its spaces
// trimmed, is "{", as the scan enters an entity. A file without one is no
// map, whatever the run made of it.
bool holds_entity_block(std::string_view map) {
  for (std::size_t start = 0; start < map.size();) {
    std::size_t end = map.find('\n', start);
    if (end == std::string_view::npos) end = map.size();
    std::string_view line = map.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(' ');
    const std::size_t last = line.find_last_not_of(' ');
    if (first != std::string_view::npos && first == last && line[first] == '{') return true;
    start = end + 1;
  }
  return false;
}

void make_report(int status, bool replaced, const nudgit::ItemList& items) {
  report.clear();
  report += '{';
  add_key(report, "outcome");
  add_string(report, outcome_of(status, replaced));
  add_key(report, "status");
  report += std::to_string(status);
  add_key(report, "name");
  add_string(report, placed_name);
  // A name the command line takes for one of the tool's options.
  add_key(report, "option");
  report += nudgit::invocation_of(placed_name).mode != nudgit::Mode::fix ? "true" : "false";
  add_key(report, "items");
  report += '[';
  for (const nudgit::ItemRecord& item : items) {
    if (report.back() != '[') report += ',';
    report += '{';
    add_key(report, "line");
    report += std::to_string(item.classname_line);
    add_key(report, "class");
    const nudgit::ItemClass* kind = nudgit::class_of_kind(item.kind);
    add_string(report, kind ? kind->classname : "item");
    add_key(report, "fate");
    add_string(report, fate_name(item.fate));
    add_key(report, "originLine");
    report += std::to_string(item.origin_line);
    add_key(report, "originText");
    add_string(report, item.origin_text);
    if (item.origin) {
      add_key(report, "origin");
      add_point(report, *item.origin);
    }
    if (item.new_origin) {
      add_key(report, "to");
      add_point(report, *item.new_origin);
    }
    if (item.why) {
      add_key(report, "why");
      add_string(report, why_words(item));
      add_key(report, "whyName");
      add_string(report, why_name(*item.why));
    }
    report += '}';
  }
  report += ']';
  const std::string* map = web_host().file(placed_name);
  add_key(report, "entityBlock");
  report += map != nullptr && holds_entity_block(*map) ? "true" : "false";
  add_key(report, "evidence");
  add_evidence(report, weigh(items, map ? std::string_view(*map) : std::string_view(), replaced));
  report += '}';
}

int run_with(std::string_view command_line) {
  nudgit::ItemList items;
  web_host().output.clear();
  web_host().errors.clear();
  const int status = nudgit::run(web_host(), command_line, &items);
  make_report(status, map_replaced(), items);
  return status;
}

}  // namespace

extern "C" {

// Empties the folder and puts an empty map of `size` bytes in it under the
// short form of `name`; returns where the page writes its bytes.
char* nudgit_place(const char* name, std::size_t size) {
  nudgit::host::WebHost& host = web_host();
  host.clear();
  report.clear();
  placed_name = short_form(name);
  char* bytes = host.place(placed_name, size);
  placed_file = host.identity(placed_path());
  return bytes;
}

// The name the map was placed under: what the run is given.
const char* nudgit_placed_name() {
  return placed_name.c_str();
}

// Runs the tool on the placed map; the exit status as the tool's.
int nudgit_fix() {
  return run_with(placed_name);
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
  placed_file = web_host().identity(placed_path());
  return run_with("--undo " + placed_name);
}

// True when the fixed map has taken the placed map's name.
bool nudgit_map_replaced() {
  return map_replaced();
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
  return web_host().output.data();
}

std::size_t nudgit_output_size() {
  return web_host().output.size();
}

const char* nudgit_errors_data() {
  return web_host().errors.data();
}

std::size_t nudgit_errors_size() {
  return web_host().errors.size();
}

// The last run's report (see above), Latin-1 JSON.
const char* nudgit_report_data() {
  return report.data();
}

std::size_t nudgit_report_size() {
  return report.size();
}

// The names of the files in the folder, one a line, in byte order.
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
}
}
