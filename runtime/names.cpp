#include "runtime/names.h"

#include <algorithm>
#include <vector>

#include "runtime/errors.h"

namespace nudgit {

namespace {

constexpr std::size_t max_canonical_length = 128;
constexpr std::size_t max_name_characters = 8;
constexpr std::size_t max_extension_characters = 3;

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_forbidden(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 32) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// A host with drives reports its working directory with one ("C:\work");
// the tool's own names then use the real drive letters. A host without
// ("/home/ann") is the one drive C:, its root "/".
std::optional<char> drive_of(std::string_view host_path) {
  if (host_path.size() < 2 || host_path[1] != ':') return std::nullopt;
  const char letter = upper(host_path[0]);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return letter;
}

struct Component {
  std::string shaped;     // as it stands in the canonical name
  std::string spelling;   // typed, or the host's own for the current directory
  std::string separator;  // the one that followed it, as typed; may be empty
  bool from_working_directory = false;
};

struct ParsedName {
  std::string drive;  // "C:"
  std::string root;   // the separator after the drive
  std::vector<Component> components;
  std::string host_root;  // "/", or "D:/" on a host with drives; empty: no such drive
};

// The current directory's components, upper-cased but not shaped, so that
// the tool works from any folder.
void add_working_directory(const std::optional<std::string>& cwd, ParsedName& parsed) {
  if (!cwd) raise_failure(error::device_unavailable);
  std::size_t start = drive_of(*cwd) ? 2 : 0;
  while (start < cwd->size()) {
    std::size_t end = cwd->find_first_of("/\\", start);
    if (end == std::string::npos) end = cwd->size();
    if (end > start) {
      Component c;
      c.spelling = cwd->substr(start, end - start);
      std::transform(c.spelling.begin(), c.spelling.end(), std::back_inserter(c.shaped), upper);
      c.separator.assign(1, '\\');
      c.from_working_directory = true;
      parsed.components.push_back(std::move(c));
    }
    start = end + 1;
  }
}

void add_typed_component(ParsedName& parsed, std::string_view typed, std::string_view separator) {
  if (typed == ".") return;
  if (typed == "..") {
    if (parsed.components.empty()) raise_failure(error::bad_file_name);
    parsed.components.pop_back();
    return;
  }
  std::optional<std::string> shaped = shape_component(typed);
  if (!shaped) raise_failure(error::bad_file_name);
  parsed.components.push_back(
      {std::move(*shaped), std::string(typed), std::string(separator), false});
}

ParsedName parse_name(host::Host& host, std::string_view name) {
  ParsedName parsed;
  const std::optional<std::string> cwd = host.working_directory();
  const std::optional<char> current_drive = cwd ? drive_of(*cwd) : std::nullopt;
  const char drive = current_drive.value_or(host_drive);
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    parsed.drive = {upper(name[0]), ':'};
    rest.remove_prefix(2);
  } else {
    parsed.drive = {drive, ':'};
  }
  if (parsed.drive.front() == drive) {
    parsed.host_root = current_drive ? parsed.drive + "/" : "/";
  } else if (current_drive && host.identity(parsed.drive + "/")) {
    parsed.host_root = parsed.drive + "/";
  }

  if (rest.empty() || !is_separator(rest.front())) {
    if (parsed.drive.front() == drive) {
      add_working_directory(cwd, parsed);
    } else if (parsed.host_root.empty() ||
               host.identity(parsed.drive) != host.identity(parsed.host_root)) {
      // Another drive's current directory is known here only when it is
      // that drive's root ("D:" and "D:\" are one folder); else, and for a
      // drive that does not exist, it cannot be told.
      raise_failure(error::device_unavailable);
    }
    parsed.root.assign(1, '\\');  // not = "\\": g++ 12 warns falsely at -O2
  } else {
    parsed.root = std::string(1, rest.front());
    rest.remove_prefix(1);
  }

  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !is_separator(rest[i])) continue;
    const std::string_view separator = i < rest.size() ? rest.substr(i, 1) : std::string_view{};
    // A name that ends in a separator ends in an empty component.
    add_typed_component(parsed, rest.substr(start, i - start), separator);
    start = i + 1;
  }
  return parsed;
}

CanonicalName canonical_of(const ParsedName& parsed) {
  CanonicalName result;
  result.text = parsed.drive + parsed.root;
  for (const Component& c : parsed.components) result.text += c.shaped + c.separator;
  if (result.text.size() > max_canonical_length) raise_failure(error::bad_file_name);
  if (!parsed.components.empty()) {
    const std::string& last = parsed.components.back().shaped;
    result.wildcard = last.find_first_of("*?") != std::string::npos;
  }
  return result;
}

std::string join(const std::string& directory, std::string_view entry) {
  if (entry.empty()) return directory;
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += entry;
  return path;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
}

// The entry of a directory that a shaped component names, or nothing. Long
// names can share a short form, so the entry spelled as typed comes first,
// then one that differs only in letter case (the command line arrives
// upper-cased), then the first in byte order. A name typed in short form
// already names just that: "out.map" never finds "out.mapnotes".
std::optional<host::DirectoryEntry> find_entry(host::Host& host, const std::string& directory,
                                               const Component& component) {
  const bool typed_short = equal_ignoring_case(component.spelling, component.shaped);
  std::optional<host::DirectoryEntry> best;
  int best_rank = 3;
  for (host::DirectoryEntry& entry : host.list_directory(directory)) {
    if (shape_component(entry.name) != component.shaped) continue;
    const int rank = entry.name == component.spelling                      ? 0
                     : equal_ignoring_case(entry.name, component.spelling) ? 1
                                                                           : 2;
    if (rank == 2 && typed_short) continue;
    if (rank < best_rank || (rank == best_rank && entry.name < best->name)) {
      best_rank = rank;
      best = std::move(entry);
    }
  }
  return best;
}

}  // namespace

std::optional<std::string> shape_component(std::string_view component) {
  // "." and ".." are handled by the caller; anything else that begins with
  // a period is refused.
  if (!component.empty() && component.front() == '.') return std::nullopt;
  std::string shaped;
  std::size_t name_length = 0;
  std::size_t extension_length = 0;
  bool in_extension = false;
  for (const char typed : component) {
    if (is_forbidden(typed)) return std::nullopt;
    if (typed == '.') {
      if (in_extension) return std::nullopt;
      in_extension = true;
      shaped += '.';
      continue;
    }
    const char c = upper(typed);
    if (!in_extension && name_length == max_name_characters) {
      // A 9th name character starts the extension.
      in_extension = true;
      shaped += '.';
    }
    if (!in_extension) {
      shaped += c;
      ++name_length;
    } else if (extension_length < max_extension_characters) {
      shaped += c;
      ++extension_length;
    }
  }
  return shaped;
}

CanonicalName canonical_name(host::Host& host, std::string_view name) {
  return canonical_of(parse_name(host, name));
}

ResolvedName resolve_name(host::Host& host, std::string_view name) {
  const ParsedName parsed = parse_name(host, name);
  ResolvedName resolved;
  resolved.canonical = canonical_of(parsed);
  if (parsed.host_root.empty()) raise_failure(error::device_unavailable);

  std::string path = parsed.host_root;
  for (std::size_t i = 0; i < parsed.components.size(); ++i) {
    const Component& c = parsed.components[i];
    const bool last = i + 1 == parsed.components.size();
    std::string spelling = c.spelling;
    bool found = c.from_working_directory;
    host::EntryKind kind = host::EntryKind::directory;
    if (!c.from_working_directory && !c.shaped.empty()) {
      if (std::optional<host::DirectoryEntry> entry = find_entry(host, path, c)) {
        spelling = std::move(entry->name);
        kind = entry->kind;
        found = true;
      }
    }
    if (last) {
      resolved.directory = path;
      resolved.last_shaped = c.shaped;
      resolved.found = found;
      resolved.kind = kind;
    }
    path = join(path, spelling);
  }
  if (parsed.components.empty()) resolved.directory = path;
  resolved.host_path = path;
  return resolved;
}

bool matches_pattern(std::string_view name, std::string_view pattern) {
  // Greedy matching with one remembered star: enough for * and ?.
  std::size_t n = 0, p = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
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

}  // namespace nudgit
