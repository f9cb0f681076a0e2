#include "app/check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "app/evidence_words.h"
#include "map/item_classes.h"
#include "map/relocation.h"
#include "runtime/errors.h"

namespace nudgit {

namespace {

Origin origin_of(const Coordinates& at) {
  return {at[0], at[1], at[2]};
}

// "120, 455, 980", at most `shown` of them, then how many more.
std::string line_list(const std::vector<std::uint64_t>& lines) {
  constexpr std::size_t shown = 40;
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < shown; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(lines[i]);
  }
  // With 43 lines the text holds the first 40 numbers and then " and 3 more".
  if (lines.size() > shown) text += " and " + std::to_string(lines.size() - shown) + " more";
  return text;
}

std::string items_count(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

// What the walls say of a moved item, in the game's terms: ", into a wall,
// where the game would remove this item".
std::string_view walls_of(const WeighedItem& item) {
  if (!item.weighed) return ", not weighed against the walls";
  if (item.into_wall()) return ", into a wall: there the game would remove this item";
  if (item.out_of_wall()) return ", out of a wall: as it stands, the game would remove this item";
  if (item.origin_put_in_wall()) {
    return item.origin_after == Contact::inside ? ", its origin point into a wall"
                                                : ", its origin point onto a wall's face";
  }
  return "";
}

// Appends a number as std::to_string writes it, without a string of its own
// (the report writes several a line, for every item).
template <typename Number>
void append_number(std::string& text, Number number) {
  std::array<char, 24> digits;  // to_chars fills what is used
  char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  text.append(digits.data(), end);
}

void append_coordinates(std::string& text, const Coordinates& at) {
  append_number(text, at[0]);
  text += ' ';
  append_number(text, at[1]);
  text += ' ';
  append_number(text, at[2]);
}

// A byte that a report shows as it is: not a control byte.
bool plain_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 32 && byte != 127;
}

// Made in one string: the report has a line per item, so its pieces are
// appended rather than joined through temporaries. Every byte of it is
// plain: what comes from the map is spelled out here.
std::string item_line(const ItemRecord& item, bool fixed, const WeighedItem* weighed) {
  const ItemClass* const item_class = class_of_kind(item.kind);
  std::string text;
  text.reserve(160);
  text += "  line ";
  append_number(text, item.classname_line);
  text += ": ";
  text += item_class != nullptr ? item_class->classname : "item";
  if (item.origin_line != 0) {
    // Its first 80 bytes, control bytes spelled out, as a diagnostic shows a line.
    text += ", origin \"";
    text += shown_text(item.origin_text);
    text += "\" on line ";
    append_number(text, item.origin_line);
    if (item.origin) {
      text += ", read as ";
      append_coordinates(text, *item.origin);
    }
  }
  // What the fix does, or did, with it: "moves to 240 -80 24", or why it
  // does not.
  text += ": ";
  if (item.fate == ItemFate::moved && item.new_origin) {
    text += fixed ? "--undo moves it back to " : "moves to ";
    append_coordinates(text, *item.new_origin);
  } else {
    text += unmoved_words(item.fate, item.why.value_or(Unmoved::no_origin));
  }
  if (weighed != nullptr) text += walls_of(*weighed);
  return text;
}

}  // namespace

std::string coordinates_words(const Coordinates& at) {
  std::string text;
  append_coordinates(text, at);
  return text;
}

Evidence gather_evidence(ChannelTable& files, int input, const ItemList& items, MapState map,
                         const DefinitionsOf& definitions, std::uint64_t* entities,
                         Outlines outlines) {
  const bool fixed = map == MapState::fixed;
  EvidenceReader reader(outlines);
  for (const ItemRecord& item : items) {
    if (item.fate != ItemFate::moved || !item.origin || !item.new_origin) continue;
    // On a fixed map the origin read is where the fix put the item.
    const Origin read = origin_of(*item.origin);
    const Origin other = origin_of(*item.new_origin);
    reader.note_moved_item(
        {item.origin_line, item.kind, fixed ? other : read, fixed ? read : other});
  }
  std::uint64_t number = 0;
  const auto take = [&](std::string_view text) { reader.read_line(++number, text); };
  Line line;
  for (;;) {
    files.pass_lines(input, no_output, [&](std::string_view text) {
      take(text);
      return true;
    });
    if (files.at_end(input)) break;
    files.read_line(input, line);
    take(line);
  }
  if (entities != nullptr) *entities = reader.entities();
  if (!definitions) return reader.weigh();
  return reader.weigh(definitions(reader.editor()));
}

namespace {

// Hands each line of the report on as it is made, its control bytes
// spelled out; most lines hold none, and stay as they are.
struct ReportSink {
  const std::function<void(std::string&&)>& take;

  void push_back(std::string line) const {
    if (!std::all_of(line.begin(), line.end(), plain_byte)) {
      line = spelled(line);
    }
    take(std::move(line));
  }

  // A line made only of plain bytes: an item's line, whose one text from
  // the map (its origin) is spelled out already.
  void push_plain(std::string line) const { take(std::move(line)); }
};

}  // namespace

std::vector<std::string> report_lines(const CheckReport& report) {
  std::vector<std::string> lines;
  write_report(report, [&](std::string&& line) { lines.push_back(std::move(line)); });
  return lines;
}

void write_report(const CheckReport& report, const std::function<void(std::string&&)>& line) {
  const ReportSink lines{line};
  const Evidence& evidence = report.evidence;
  std::size_t moved = 0;
  for (const ItemRecord& item : report.items) moved += item.fate == ItemFate::moved ? 1 : 0;

  std::string head(report.name);
  if (report.fixed) {
    head += ": already fixed (its first line is the marker line); nudgit --undo would move " +
            items_count(moved) + " back and drop the marker line";
  } else {
    head += ": " + items_count(report.items.size()) + " of the five classes; the fix would move " +
            std::to_string(moved);
  }
  lines.push_back(head);
  if (report.refused) {
    lines.push_back("  the marker line stands at line " + std::to_string(report.marker_line) +
                    ": the fix refuses the map there, and --undo takes only a map that begins "
                    "with it; the items end there");
  }
  // The weighed items are the moved ones, in the same order.
  auto weighed = evidence.items.begin();
  for (const ItemRecord& item : report.items) {
    const WeighedItem* walls = nullptr;
    if (item.fate == ItemFate::moved && weighed != evidence.items.end() &&
        weighed->item.line == item.origin_line) {
      walls = &*weighed++;
    }
    lines.push_plain(item_line(item, report.fixed, walls));
  }

  lines.push_back("evidence:");
  const std::string would = report.fixed ? "the fix moved " : "the fix would move ";
  std::vector<std::uint64_t> into;
  std::vector<std::uint64_t> out;
  std::vector<std::uint64_t> origins;
  for (const WeighedItem& item : evidence.items) {
    if (item.into_wall()) into.push_back(item.item.line);
    if (item.out_of_wall()) out.push_back(item.item.line);
    if (item.origin_put_in_wall()) origins.push_back(item.item.line);
  }
  const auto them = [](std::size_t count) { return std::string(count == 1 ? "it" : "them"); };
  lines.push_back("  " + would + items_count(into.size()) + " into a wall" +
                  (into.empty() ? ""
                                : ", where the game would remove " + them(into.size()) +
                                      " (origin lines " + line_list(into) + ")"));
  lines.push_back("  " + would + items_count(out.size()) + " out of a wall" +
                  (out.empty()
                       ? ""
                       : "; as " + std::string(out.size() == 1 ? "it stands" : "they stand") +
                             ", the game would remove " + them(out.size()) + " (origin lines " +
                             line_list(out) + ")"));
  if (!origins.empty()) {
    lines.push_back("  " + would + "the origin point of " + items_count(origins.size()) +
                    " onto or into a wall, where a compiler may report a leak (origin lines " +
                    line_list(origins) + ")");
  }
  for (const std::string& line : unweighed_lines(evidence)) lines.push_back("  " + line);
  if (evidence.box == ItemBox::centred) {
    lines.push_back(
        "  the walls are weighed with the centred box (-16 -16 0)-(16 16 32), as "
        "no_item_offset says");
  } else if (evidence.centred_key_late) {
    lines.push_back(
        "  the walls are weighed with the game's corner box (0 0 0)-(32 32 56): no_item_offset "
        "comes after brushes already weighed");
  }
  if (evidence.editor.words.empty()) {
    lines.push_back("  the editor's words: none");
  } else {
    for (const MapWords& words : evidence.editor.words) {
      lines.push_back("  the editor's words: " + line_and_words(words));
    }
  }
  if (evidence.editor.draws_by_corner) {
    lines.push_back(
        "  these name an editor whose Quake definitions place these items by their "
        "corner: " +
        line_and_words(evidence.editor.corner_words));
  }
  const std::vector<std::string> definitions = definitions_words(evidence.definitions);
  if (definitions.empty()) lines.push_back("  the definitions: none named");
  for (const std::string& line : definitions) lines.push_back("  the definitions: " + line);
  switch (evidence.game.game) {
    case Game::unknown:
      lines.push_back("  the game: not named");
      break;
    case Game::quake:
      lines.push_back("  the game: Quake (" + line_and_words(evidence.game.words) + ")");
      break;
    case Game::other:
      lines.push_back("  the game: not Quake, where the fix does not apply (" +
                      line_and_words(evidence.game.words) + ")");
      break;
  }
  lines.push_back("verdict: " + verdict_and_reason(report));
}

std::string verdict_and_reason(const CheckReport& report) {
  if (report.no_entity_block) return "not a map: it holds no entity block";
  std::string words(verdict_words(report.evidence.verdict));
  if (const std::string reason = reason_words(report.evidence); !reason.empty()) {
    words += ": " + reason;
  }
  return words;
}

int check_status(const CheckReport& report) {
  if (report.no_entity_block) return 1;
  switch (report.evidence.verdict) {
    case Verdict::fix_looks_right:
      return 0;
    case Verdict::not_needed:
      return 1;
    case Verdict::no_evidence:
      break;
  }
  return 2;
}

}  // namespace nudgit
