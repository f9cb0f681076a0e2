#include "app/check_many.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "runtime/errors.h"
#include "runtime/names.h"

namespace nudgit {

namespace {

// A map to check: the name it is checked by, and the name it is shown by
// (a long name found by a wildcard is checked by its alias).
struct Target {
  std::string checked;
  std::string shown;
  bool unmatched = false;  // a wildcard that matches no plain file
};

// What a map's check came to, in the order of the summary.
enum class Finding { right, against, no_evidence, failed };
constexpr std::size_t outcome_count = 4;

// How bad an outcome is: the worst one decides the exit status of the
// whole check.
int rank(Finding outcome) {
  switch (outcome) {
    case Finding::right:
      return 0;
    case Finding::no_evidence:
      return 1;
    case Finding::against:
      return 2;
    case Finding::failed:
      return 3;
  }
  return 3;
}

std::size_t folder_end(std::string_view word) {
  const std::size_t separator = word.find_last_of("/\\");
  if (separator != std::string_view::npos) return separator + 1;
  // "D:*.map": the drive's current folder.
  return word.size() >= 2 && word[1] == ':' ? 2 : 0;
}

bool has_wildcard(std::string_view word) {
  return word.substr(folder_end(word)).find_first_of("*?") != std::string_view::npos;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upper(c);
  return result;
}

// Whether a name matches a pattern of * (any run of characters) and ? (one
// character), in any letter case, as a listing of the old system matched.
bool matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The plain files of the word's folder that its last component matches,
// in byte order; none where the folder cannot be found.
std::vector<Target> expand(host::Host& host, std::string_view word) {
  const std::string_view folder = word.substr(0, folder_end(word));
  const std::string_view pattern = word.substr(folder.size());
  const std::string folder_name = std::string(folder) + ".";
  std::vector<host::DirectoryEntry> entries;
  try {
    Names names(host);
    entries = host.list_directory(names.resolve(upper(folder_name), folder_name).host_path);
  } catch (const Failure&) {
    return {};
  }
  std::vector<std::string> all;
  for (const host::DirectoryEntry& entry : entries) all.push_back(entry.name);
  const std::map<std::string, std::string> aliases = short_aliases(all);
  std::vector<Target> targets;
  for (const host::DirectoryEntry& entry : entries) {
    if (entry.kind != host::EntryKind::plain_file || !matches(pattern, entry.name)) continue;
    std::string reached = entry.name;
    if (!is_short_name(entry.name)) {
      const auto alias = aliases.find(entry.name);
      if (!entry.short_name.empty()) {
        reached = entry.short_name;
      } else if (alias != aliases.end()) {
        reached = alias->second;
      }
    }
    targets.push_back({std::string(folder) + reached, std::string(folder) + entry.name});
  }
  // Not std::ranges::sort: emscripten's C++ library lacks it.
  std::sort(targets.begin(), targets.end(),
            [](const Target& a, const Target& b) { return a.shown < b.shown; });
  return targets;
}

// What a map's check came to, by its exit status.
Finding outcome_of(const RunRecord& record, int status) {
  if (record.failure.number != 0) return Finding::failed;
  switch (status) {
    case 0:
      return Finding::right;
    case 1:
      return Finding::against;
    case 2:
      return Finding::no_evidence;
    default:
      return Finding::failed;
  }
}

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

bool several_maps(host::Host& host, const Invocation& invocation) {
  const std::vector<std::string> words = words_of(invocation.typed_name);
  if (words.empty() || words.front().starts_with('-')) return false;
  if (words.size() == 1 && !has_wildcard(words.front())) return false;
  // The name as one, as the fix would take it: a map with spaces in its
  // name is still one map. Not where a word follows its extension, which
  // the 8.3 rule would drop: "e1m1.map dm3" is two maps.
  const std::string_view typed = invocation.typed_name;
  const std::string_view last = typed.substr(folder_end(typed));
  const std::size_t period = last.rfind('.');
  const std::string_view extension =
      period == std::string_view::npos ? std::string_view() : last.substr(period);
  if (const std::size_t blank = extension.find(' ');
      blank != std::string_view::npos &&
      extension.find_first_not_of(' ', blank) != std::string_view::npos) {
    return true;
  }
  try {
    Names names(host);
    const ResolvedName one = names.resolve(upper(invocation.typed_name), invocation.typed_name);
    if (one.found && one.kind == host::EntryKind::plain_file && !one.canonical.wildcard) {
      return false;
    }
  } catch (const Failure&) {
  }
  return true;
}

int check_many(host::Host& host, const Invocation& invocation, Console& console) {
  std::vector<Target> targets;
  for (const std::string& word : words_of(invocation.typed_name)) {
    if (!has_wildcard(word)) {
      targets.push_back({word, word});
      continue;
    }
    const std::vector<Target> found = expand(host, word);
    if (found.empty()) targets.push_back({word, word, true});
    targets.insert(targets.end(), found.begin(), found.end());
  }

  std::array<std::size_t, outcome_count> counts{};
  int status = 0;
  Finding worst = Finding::right;
  for (const Target& target : targets) {
    Invocation one = invocation;
    one.typed_name = target.checked;
    RunRecord record;
    if (target.unmatched) {
      record.failure = Failure{error::file_not_found};
      record.told.push_back("error 53 (" + std::string(error_text(error::file_not_found)) +
                            "): no plain file matches it");
    }
    int map_status = target.unmatched ? error::file_not_found : check_one_map(host, one, record);
    // A long name given in full, as a shell's wildcard gives it: checked
    // through the alias its refusal names, which reaches the same file.
    if (record.failure.cause == Cause::name_longer_than_8_3 && !record.failure.detail.empty()) {
      one.typed_name = record.failure.detail;
      map_status = check_one_map(host, one, record);
    }
    const Finding outcome = outcome_of(record, map_status);
    ++counts[static_cast<std::size_t>(outcome)];
    if (rank(outcome) > rank(worst)) {
      worst = outcome;
      status = outcome == Finding::failed ? map_status : 0;
    }
    if (invocation.detail == Detail::reports) {
      for (const std::string& line : record.report) console.line(line);
    }
    std::string words;
    if (outcome == Finding::failed) {
      words = record.told.empty() ? "error " + std::to_string(record.failure.number) + " (" +
                                        std::string(error_text(record.failure.number)) + ")"
                                  : record.told.back();
    } else {
      words = record.verdict;
      // The verdict of a fixed map weighs the fix made: said first, so that
      // nobody takes the line for a map still to fix.
      if (record.checked_fixed) words = "already fixed (nudgit --undo takes it back); " + words;
    }
    // A name the wildcard found can hold any byte, and none may drive the
    // terminal.
    console.line(spelled(target.shown + ": " + words));
    if (invocation.detail == Detail::reports) console.line("");
  }
  switch (worst) {
    case Finding::against:
      status = 1;
      break;
    case Finding::no_evidence:
      status = 2;
      break;
    case Finding::right:
    case Finding::failed:
      break;
  }
  console.line(counted(targets.size(), "map", "maps") + ": " +
               std::to_string(counts[static_cast<std::size_t>(Finding::right)]) +
               " the fix looks right, " +
               std::to_string(counts[static_cast<std::size_t>(Finding::against)]) +
               " against the fix or no map, " +
               std::to_string(counts[static_cast<std::size_t>(Finding::no_evidence)]) +
               " no evidence either way, " +
               std::to_string(counts[static_cast<std::size_t>(Finding::failed)]) + " not checked");
  return status;
}

}  // namespace nudgit
