#include "app/options.h"

#include <algorithm>
#include <array>

#include "map/item_classes.h"

namespace nudgit {

namespace {

// What each option word does; the one list of them, which the parse, the
// refusal of an option after the map and the help all read.
enum class Takes { mode, file, flag };

struct Option {
  std::string_view word;
  Takes takes;
  Mode mode = Mode::fix;  // for Takes::mode
};

// The help's spellings are what a command-line user tries first, the
// compilers of our field among them (-help, -?).
constexpr std::array<Option, 11> options = {{
    {"--check", Takes::mode, Mode::check},
    {"--undo", Takes::mode, Mode::undo},
    {"--help", Takes::mode, Mode::help},
    {"-h", Takes::mode, Mode::help},
    {"/?", Takes::mode, Mode::help},
    {"-help", Takes::mode, Mode::help},
    {"-?", Takes::mode, Mode::help},
    {"--version", Takes::mode, Mode::version},
    {"-version", Takes::mode, Mode::version},
    {"--defs", Takes::file},
    {"--verbose", Takes::flag},
}};

const Option* option_of(std::string_view word) {
  for (const Option& option : options) {
    if (option.word == word) return &option;
  }
  return nullptr;
}

// A word of the command line and where its text begins.
struct Word {
  std::string_view text;
  std::size_t at = 0;
};

std::vector<Word> split(std::string_view text) {
  std::vector<Word> words;
  for (std::size_t at = text.find_first_not_of(' '); at != std::string_view::npos;) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    words.push_back({text.substr(at, end - at), at});
    at = text.find_first_not_of(' ', end);
  }
  return words;
}

// The words joined by spaces, each as the system's shell takes it: an
// option's word needs no quotes.
std::string shell_words(const std::vector<std::string_view>& words, host::Habits habits) {
  std::string text;
  for (const std::string_view word : words) {
    if (!text.empty()) text += ' ';
    text += shell_word(word, habits);
  }
  return text;
}

// The words after the map's name that are options: the command to type,
// with them (and the file of each --defs) before the map's words.
std::string misplaced(const std::vector<Word>& words, std::size_t name_start, host::Habits habits) {
  std::vector<std::string_view> before;
  for (std::size_t i = 0; i < name_start; ++i) before.push_back(words[i].text);
  std::vector<std::string_view> moved;
  std::vector<std::string_view> name;
  for (std::size_t i = name_start; i < words.size(); ++i) {
    const Option* option = option_of(words[i].text);
    if (option == nullptr) {
      name.push_back(words[i].text);
      continue;
    }
    // The help and the version take no map.
    if (option->takes == Takes::mode &&
        (option->mode == Mode::help || option->mode == Mode::version)) {
      return "options come before the map: nudgit " + std::string(option->word);
    }
    moved.push_back(words[i].text);
    if (option->takes == Takes::file && i + 1 < words.size()) moved.push_back(words[++i].text);
  }
  std::vector<std::string_view> command = before;
  command.insert(command.end(), moved.begin(), moved.end());
  command.insert(command.end(), name.begin(), name.end());
  return "options come before the map: nudgit " + shell_words(command, habits);
}

}  // namespace

Invocation invocation_of(std::string_view typed_text, host::Habits habits) {
  Invocation invocation;
  const std::vector<Word> words = split(typed_text);
  bool verbose = false;
  bool two_modes = false;
  std::size_t i = 0;
  for (; i < words.size(); ++i) {
    const Option* option = option_of(words[i].text);
    if (option == nullptr) break;
    switch (option->takes) {
      case Takes::mode:
        if (option->mode == Mode::help || option->mode == Mode::version) {
          invocation = Invocation{};
          invocation.mode = option->mode;
          return invocation;
        }
        if (invocation.mode != Mode::fix && invocation.mode != option->mode) two_modes = true;
        invocation.mode = option->mode;
        break;
      case Takes::file:
        if (i + 1 == words.size() || option_of(words[i + 1].text) != nullptr) {
          invocation.misuse =
              "--defs takes the name of a definition file: nudgit --defs quake.fgd --check "
              "e1m1.map";
        } else {
          invocation.definitions.emplace_back(words[++i].text);
        }
        break;
      case Takes::flag:
        verbose = true;
        break;
    }
  }
  if (i < words.size()) invocation.typed_name = typed_text.substr(words[i].at);
  if (two_modes && invocation.misuse.empty()) {
    // The advice names the map typed, so that it can be run as it stands.
    invocation.misuse = "--check and --undo go one at a time: nudgit --check " +
                        (invocation.typed_name.empty() ? std::string("e1m1.map")
                                                       : shell_word(invocation.typed_name, habits));
  }
  if (verbose) {
    invocation.detail = Detail::reports;
    if (invocation.mode != Mode::check && invocation.misuse.empty()) {
      invocation.misuse = "--verbose goes with --check: nudgit --check --verbose *.map";
    }
  }
  for (std::size_t j = i; j < words.size() && invocation.misuse.empty(); ++j) {
    if (option_of(words[j].text) != nullptr) invocation.misuse = misplaced(words, i, habits);
  }
  return invocation;
}

std::vector<std::string> words_of(std::string_view name) {
  std::vector<std::string> words;
  for (const Word& word : split(name)) words.emplace_back(word.text);
  return words;
}

std::string_view options_in_words() {
  return "--check, --undo, --defs FILE, --verbose, --help and --version";
}

std::string shell_word(std::string_view name, host::Habits habits) {
  // Beyond letters and digits, the bytes a shell leaves alone in a word;
  // bytes past ASCII (a name's accented letters) too.
  const std::string_view plain =
      habits == host::Habits::windows ? "._-+,:@#$~'[]{}=\\/" : "._-+,:@%=/";
  // A POSIX shell expands a ~ only at the start of a word or after a
  // : or = (bash: in words that look like assignments); an alias's ~1 is
  // left alone.
  const auto tilde_left_alone = [&](std::size_t at) {
    return habits != host::Habits::windows && at != 0 && name[at - 1] != ':' && name[at - 1] != '=';
  };
  bool as_it_is = !name.empty();
  for (std::size_t at = 0; as_it_is && at < name.size(); ++at) {
    const char c = name[at];
    const auto byte = static_cast<unsigned char>(c);
    as_it_is = byte >= 128 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9') || plain.find(c) != std::string_view::npos ||
               (c == '~' && tilde_left_alone(at));
  }
  if (as_it_is) return std::string(name);
  // A Windows name holds no double quote.
  const char quote = habits == host::Habits::windows ? '"' : '\'';
  std::string word(1, quote);
  for (const char c : name) {
    if (c == '\'' && quote == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  word += quote;
  return word;
}

std::string one_map_at_a_time_words(host::Habits habits) {
  std::string words = "nudgit takes one map at a time, but for --check; fix each with ";
  words += habits == host::Habits::windows
               ? "for %f in (*.map) do @if not errorlevel 1 nudgit %~snxf"
               : "for map in *.map; do nudgit \"$map\" || break; done";
  words += ", and check them all at once with nudgit --check *.map";
  return words;
}

std::vector<std::string> help_lines(host::Habits habits) {
  // "item_cells, item_shells, item_spikes and item_health" for the classes
  // moved by 16, then each other offset in brackets.
  const auto names_with = [](auto&& keep) {
    std::vector<std::string_view> names;
    for (const ItemClass& item : item_classes) {
      if (keep(item)) names.push_back(item.classname);
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
      text += names[i];
    }
    return text;
  };
  const int usual = item_classes.front().offset;
  std::string others;
  for (const ItemClass& item : item_classes) {
    if (item.offset == usual) continue;
    others += others.empty() ? " (" : ", ";
    others += std::string(item.classname) + " by " + std::to_string(item.offset);
  }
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
      std::size_t cut = text.rfind(' ', width);
      if (cut == std::string::npos) cut = text.find(' ');
      if (cut == std::string::npos) break;
      lines.push_back(text.substr(0, cut));
      text = text.substr(cut + 1);
    }
    lines.push_back(text);
  };
  wrap(moved + " and writes the map back over itself, behind the marker line");
  const bool windows = habits == host::Habits::windows;
  for (const char* line : {
           "//entities fixed using Nudgit 1.0; a map with that line is refused.",
           "",
           "Type the map's name in 8.3 form (e1m1.map), or a longer name by its",
           "alias (ad_sep~1.map for ad_sepulcher.map). Options come before the map;",
           windows ? "a file named --check is .\\--check. What went wrong, and items left"
                   : "a file named --check is ./--check. What went wrong, and items left",
           "unmoved, are told on standard error.",
           "",
           "  nudgit --check file.map  tell what the fix would do and whether the map",
           "                           needs it; writes nothing",
           "  nudgit --check *.map     a verdict line for each map, then the counts;",
           "                           --verbose: each map's report too",
           "  nudgit --undo file.map   undo a fix: move the items back and drop the",
           "                           marker line",
           "  nudgit --defs FILE ...   take the editor's entity definitions (.fgd,",
           "                           .def) for the check and the fix; repeatable",
           "  nudgit --help, -h, /?    this help",
           "  nudgit --version         the version",
           "",
           "Exit status of --check: 0 the fix looks right; 1 it advises against the",
           "fix, or the file is no Quake map; 2 no evidence either way; of several",
           "maps, the worst. Otherwise 0 when all went well, 1 when --undo finds no",
           "marker line, else the error number shown.",
           "",
           windows ? "More in nudgit-manual.txt and README.txt, beside nudgit.exe."
                   : "More in the manual page (man nudgit) and in README.md.",
       }) {
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace nudgit
