/*
 * Sorts the typed text into a mode and a map name, and composes the help text. Options that stand
 * alone are compared with the whole text first, then those that take a name are tried; what
 * matches none is the name of a map to fix. The help takes class names and offsets from
 * item_classes, while its other lines are fixed text to be kept in step with the program by hand.
 */
#include "app/options.h"

#include <array>

#include "map/item_classes.h"

namespace nudgit {

namespace {

// What a command-line user tries first.
constexpr std::array<std::string_view, 3> help_options = {"--help", "-h", "/?"};
constexpr std::string_view version_option = "--version";
constexpr std::string_view check_option = "--check";
constexpr std::string_view undo_option = "--undo";

// The name after an option that takes one: "--check e1m1.map" gives
// "e1m1.map"; nothing when the text is not that option.
bool takes(std::string_view text, std::string_view option, std::string& name) {
  if (!text.starts_with(option)) return false;
  const std::string_view rest = text.substr(option.size());
  // The option must end at a space or at the end of the text, so "--checked" is a file name.
  if (!rest.empty() && rest.front() != ' ') return false;
  const std::size_t start = rest.find_first_not_of(' ');
  // An option with nothing but spaces after it still matches, with an empty name, and the run then
  // shows the usage lines.
  name = start == std::string_view::npos ? std::string() : std::string(rest.substr(start));
  return true;
}

}  // namespace

Invocation invocation_of(std::string_view typed_text) {
  Invocation invocation;
  for (const std::string_view option : help_options) {
    if (typed_text == option) invocation.mode = Mode::help;
  }
  if (typed_text == version_option) invocation.mode = Mode::version;
  // Mode::fix is the starting value and here means that no option has matched yet.
  if (invocation.mode != Mode::fix) return invocation;
  // The name is written only on a match, so a failed try leaves it empty for the next one.
  if (takes(typed_text, check_option, invocation.typed_name)) {
    invocation.mode = Mode::check;
  } else if (takes(typed_text, undo_option, invocation.typed_name)) {
    invocation.mode = Mode::undo;
  } else {
    invocation.typed_name = typed_text;
  }
  return invocation;
}

std::string_view options_in_words() {
  return "--help, --version, --check and --undo";
}

std::vector<std::string> help_lines() {
  // "item_cells, item_shells, item_spikes and item_health" for the classes
  // moved by 16, then each other offset in brackets.
  const auto names_with = [](auto&& keep) {
    std::vector<std::string_view> names;
    for (const ItemClass& item : item_classes) {
      if (keep(item)) names.push_back(item.classname);
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Three names give "a, b and c", two give "a and b".
      if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
      text += names[i];
    }
    return text;
  };
  // The first class in the table sets the usual offset, so the table must not be empty, and its
  // order decides which classes go in brackets.
  const int usual = item_classes.front().offset;
  std::string others;
  for (const ItemClass& item : item_classes) {
    if (item.offset == usual) continue;
    others += others.empty() ? " (" : ", ";
    others += std::string(item.classname) + " by " + std::to_string(item.offset);
  }
  // The bracket is opened by the first differing offset, so it is closed only if there was one.
  if (!others.empty()) others += ')';
  const std::string moved =
      "Moves the origin of every " +
      names_with([&](const ItemClass& item) { return item.offset == usual; }) +
      " entity of a Quake .map source by " + std::to_string(usual) + " on x and y" + others + ",";
  std::vector<std::string> lines = {"", "usage: nudgit file.map",
                                    "       output overwrites original file", ""};
  // Wrapped at the last space before column 74.
  const auto wrap = [&](std::string text) {
    constexpr std::size_t width = 73;
    while (text.size() > width) {
      // A space at index 73 may still be the cut, which leaves a line of exactly 73 characters.
      std::size_t cut = text.rfind(' ', width);
      // A first word longer than the width is not split: the line runs on to the next space, or to
      // the end of the text if there is none.
      if (cut == std::string::npos) cut = text.find(' ');
      if (cut == std::string::npos) break;
      lines.push_back(text.substr(0, cut));
      // The space at the cut is dropped, so the next line starts with a word.
      text = text.substr(cut + 1);
    }
    lines.push_back(text);
  };
  wrap(moved + " and writes the map back over itself, behind the marker line");
  for (const char* line : {
           "//entities fixed using Nudgit 1.0; a map with that line is refused.",
           "",
           "Type the map's name in 8.3 form (e1m1.map), or a longer name by its",
           "alias (ad_sep~1.map for ad_sepulcher.map); a file named --help is",
           "./--help. What went wrong, and items left unmoved, are told on standard",
           "error.",
           "",
           "  nudgit --check file.map  tell what the fix would do and whether the map",
           "                           needs it; writes nothing (exit status 1: it",
           "                           does not, or it is no Quake map)",
           "  nudgit --undo file.map   undo a fix: move the items back and drop the",
           "                           marker line",
           "  nudgit --help, -h, /?    this help",
           "  nudgit --version         the version",
           "",
           "Exit status: 0 when all went well, 1 when --check advises against the",
           "fix or --undo finds no marker line, else the error number shown.",
           "",
           "More in the manual page (man nudgit) and in README.md.",
       }) {
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace nudgit
