#include "runtime/names.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "runtime/compat.h"
#include "runtime/errors.h"
#include "runtime/refusals.h"

namespace nudgit {

namespace {

constexpr std::size_t max_canonical_length = 128;
constexpr std::size_t max_name_characters = 8;
constexpr std::size_t max_extension_characters = 3;
// An alias keeps this much of a long name's base before its "~N".
constexpr std::size_t alias_base_characters = 6;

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

std::string upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](char c) { return upper(c); });
  return result;
}

// A character an alias cannot hold, since a typed name could not name it:
// the refused ones, and a backslash, which a typed name takes for a
// separator.
char alias_character(char c) {
  return is_forbidden(c) || c == '\\' ? '_' : c;
}

// The 6-character base and 3-character extension a long name's alias is
// made of.
struct AliasParts {
  std::string base;
  std::string extension;
  auto operator<=>(const AliasParts&) const = default;
};

AliasParts alias_parts(std::string_view name) {
  const std::string upper_name = upper(name);
  std::string_view base = upper_name;
  std::string_view extension;
  // The last period starts the extension, unless it is a leading one alone.
  const std::size_t period = upper_name.rfind('.');
  if (period != std::string::npos && period != 0) {
    base = std::string_view(upper_name).substr(0, period);
    extension = std::string_view(upper_name).substr(period + 1);
  }
  AliasParts parts;
  for (const char c : base) {
    if (c == ' ' || c == '.') continue;
    if (parts.base.size() < alias_base_characters) parts.base += alias_character(c);
  }
  for (const char c : extension) {
    if (c == ' ') continue;
    if (parts.extension.size() < max_extension_characters) parts.extension += alias_character(c);
  }
  return parts;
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

std::string join(const std::string& directory, std::string_view entry) {
  if (entry.empty()) return directory;
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += entry;
  return path;
}

std::vector<std::string> names_of(const std::vector<host::DirectoryEntry>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const host::DirectoryEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// A folder of the current directory as the old system reported it: its own
// name where that is a short one, else its alias. A folder whose parent
// cannot be listed keeps its name, upper-cased, so that the tool works from
// any folder.
std::string short_form(host::Host& host, const std::string& parent, const std::string& name) {
  if (!is_short_name(name)) {
    const std::map<std::string, std::string> aliases =
        short_aliases(names_of(host.list_directory(parent)));
    if (const auto alias = aliases.find(name); alias != aliases.end()) return alias->second;
  }
  return upper(name);
}

void add_working_directory(Names& names, const std::optional<std::string>& cwd,
                           ParsedName& parsed) {
  if (!cwd) raise_failure(error::device_unavailable, Cause::no_current_folder);
  for (const Folder& folder : names.folders_of(*cwd)) {
    parsed.components.push_back({folder.short_name, folder.host_name, "\\", true});
  }
}

std::optional<host::DirectoryEntry> find_entry(const std::vector<host::DirectoryEntry>& entries,
                                               const Component& component);

// The alias of the long name `spelling` in the folder the components so far
// lead to on the host, where such an entry exists there; empty otherwise.
// The folders typed are found as an open finds them, in any letter case or
// by their aliases. Worked out only for a refusal, so the listing costs a
// run nothing.
std::string alias_in_folder(host::Host& host, const ParsedName& parsed, std::string_view spelling) {
  if (parsed.host_root.empty()) return {};
  std::string folder = parsed.host_root;
  for (const Component& c : parsed.components) {
    const std::optional<host::DirectoryEntry> entry =
        c.from_working_directory ? std::nullopt : find_entry(host.list_directory(folder), c);
    folder = join(folder, entry ? entry->name : c.spelling);
  }
  const std::vector<std::string> names = names_of(host.list_directory(folder));
  const std::map<std::string, std::string> aliases = short_aliases(names);
  // The entry spelled as typed first, then one that differs in letter case.
  auto alias = aliases.find(std::string(spelling));
  for (auto at = aliases.begin(); alias == aliases.end() && at != aliases.end(); ++at) {
    if (upper(at->first) == upper(spelling)) alias = at;
  }
  return alias == aliases.end() ? std::string() : alias->second;
}

// The name typed around a refused component: what comes before it and
// after it, as typed.
struct Around {
  std::string_view before;
  std::string_view after;
};

// Raises 64 for a component shape_component refuses, with the rule that
// refuses it. The name to type instead keeps the rest as typed, so that it
// reaches the same file from the same folder.
[[noreturn]] void refuse_component(host::Host& host, const ParsedName& parsed,
                                   std::string_view typed, std::string_view spelling,
                                   Around around) {
  if (!typed.empty() && typed.front() == '.') {
    raise_failure(error::bad_file_name, Cause::name_leading_period, spelling);
  }
  std::size_t name_length = 0;
  bool period = false;
  for (const char c : typed) {
    if (is_forbidden(c)) {
      raise_failure(error::bad_file_name, Cause::name_refused_character, spelling,
                    shown_text(std::string_view(&c, 1)));
    }
    if (c == '.' && period) break;
    if (c == '.') period = true;
    if (!period) ++name_length;
  }
  // A ninth character before the period starts the extension, so the
  // period typed is a second one.
  if (name_length > max_name_characters) {
    const std::string alias = alias_in_folder(host, parsed, spelling);
    raise_failure(
        error::bad_file_name, Cause::name_longer_than_8_3, spelling,
        alias.empty() ? alias : std::string(around.before) + alias + std::string(around.after));
  }
  raise_failure(error::bad_file_name, Cause::name_second_period, spelling);
}

// `typed` is the component as the name gives it; `spelling` the same
// component as the user typed it, before the command line was upper-cased.
void add_typed_component(host::Host& host, ParsedName& parsed, std::string_view typed,
                         std::string_view spelling, std::string_view separator, Around around) {
  if (typed == ".") return;
  if (typed == "..") {
    if (parsed.components.empty()) raise_failure(error::bad_file_name, Cause::name_above_root);
    parsed.components.pop_back();
    return;
  }
  std::optional<std::string> shaped = shape_component(typed);
  if (!shaped) refuse_component(host, parsed, typed, spelling, around);
  parsed.components.push_back(
      {std::move(*shaped), std::string(spelling), std::string(separator), false});
}

ParsedName parse_name(Names& names, std::string_view name, std::string_view spelling) {
  ParsedName parsed;
  host::Host& host = names.host();
  const std::optional<std::string> cwd = host.working_directory();
  const std::optional<char> current_drive = cwd ? drive_of(*cwd) : std::nullopt;
  const char drive = current_drive.value_or(host_drive);
  std::size_t rest_start = 0;
  if (name.size() >= 2 && name[1] == ':') {
    parsed.drive = {upper(name[0]), ':'};
    rest_start = 2;
  } else {
    parsed.drive = {drive, ':'};
  }
  if (parsed.drive.front() == drive) {
    parsed.host_root = current_drive ? parsed.drive + "/" : "/";
  } else if (current_drive && host.identity(parsed.drive + "/")) {
    parsed.host_root = parsed.drive + "/";
  }

  if (rest_start == name.size() || !is_separator(name[rest_start])) {
    if (parsed.drive.front() == drive) {
      add_working_directory(names, cwd, parsed);
    } else if (parsed.host_root.empty() ||
               host.identity(parsed.drive) != host.identity(parsed.host_root)) {
      // Another drive's current directory is known here only when it is
      // that drive's root ("D:" and "D:\" are one folder); else, and for a
      // drive that does not exist, it cannot be told.
      raise_failure(error::device_unavailable, Cause::no_such_drive, parsed.drive);
    }
    parsed.root.assign(1, '\\');  // not = "\\": g++ 12 warns falsely at -O2
  } else {
    parsed.root = std::string(1, name[rest_start]);
    ++rest_start;
  }

  std::size_t start = rest_start;
  for (std::size_t i = rest_start; i <= name.size(); ++i) {
    if (i < name.size() && !is_separator(name[i])) continue;
    const std::string_view separator = i < name.size() ? name.substr(i, 1) : std::string_view{};
    // A name that ends in a separator ends in an empty component.
    add_typed_component(host, parsed, name.substr(start, i - start),
                        spelling.substr(start, i - start), separator,
                        {spelling.substr(0, start), spelling.substr(i)});
    start = i + 1;
  }
  return parsed;
}

CanonicalName canonical_of(const ParsedName& parsed) {
  CanonicalName result;
  result.text = parsed.drive + parsed.root;
  for (const Component& c : parsed.components) result.text += c.shaped + c.separator;
  if (result.text.size() > max_canonical_length) {
    raise_failure(error::bad_file_name, Cause::name_too_long, result.text,
                  std::to_string(result.text.size()));
  }
  // The last component of the name as it stands, once "." and ".." are gone:
  // in "*/." that is the empty one after "*/".
  const std::size_t last = result.text.find_last_of("\\/");
  result.wildcard = result.text.find_first_of("*?", last + 1) != std::string::npos;
  return result;
}

// Whether an entry's name begins as a shaped component's does, up to its
// period: no other name can have that shape, so most of a large folder is
// passed over without being shaped.
bool may_shape_to(std::string_view name, std::string_view shaped) {
  for (std::size_t i = 0; i < shaped.size() && shaped[i] != '.'; ++i) {
    if (i >= name.size() || upper(name[i]) != shaped[i]) return false;
  }
  return true;
}

// The entry of a directory that a shaped component names, or nothing. Long
// names can share a short form, so the entry spelled as typed comes first,
// then one that differs only in letter case (the first in byte order, which
// is the one in capitals where there is one), then the first in byte order.
// A name typed in short form already names just that: "out.map" never finds
// "out.mapnotes". Failing all of these, a name of the shape BASE~N.EXT finds
// the long name it is the alias of.
std::optional<host::DirectoryEntry> find_entry(const std::vector<host::DirectoryEntry>& entries,
                                               const Component& component) {
  const bool typed_short = equal_ignoring_case(component.spelling, component.shaped);
  const host::DirectoryEntry* best = nullptr;
  int best_rank = 3;
  for (const host::DirectoryEntry& entry : entries) {
    if (!may_shape_to(entry.name, component.shaped)) continue;
    if (shape_component(entry.name) != component.shaped) continue;
    const int rank = entry.name == component.spelling                      ? 0
                     : equal_ignoring_case(entry.name, component.spelling) ? 1
                                                                           : 2;
    if (rank == 2 && typed_short) continue;
    if (rank < best_rank || (rank == best_rank && entry.name < best->name)) {
      best_rank = rank;
      best = &entry;
    }
  }
  if (best) return *best;

  if (component.shaped.find('~') == std::string::npos) return std::nullopt;
  // A short name the file system keeps finds its file as the system's own
  // tools would; canonical names keep the tool's rule, the same everywhere.
  for (const host::DirectoryEntry& entry : entries) {
    if (!entry.short_name.empty() && upper(entry.short_name) == component.shaped) {
      return entry;
    }
  }
  const std::map<std::string, std::string> aliases = short_aliases(names_of(entries));
  for (const host::DirectoryEntry& entry : entries) {
    const auto alias = aliases.find(entry.name);
    if (alias != aliases.end() && alias->second == component.shaped) return entry;
  }
  return std::nullopt;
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

bool is_short_name(std::string_view name) {
  // A space is no character of a short name, though shaping keeps one.
  if (name.find(' ') != std::string_view::npos) return false;
  const std::optional<std::string> shaped = shape_component(name);
  return shaped && *shaped == upper(name);
}

std::map<std::string, std::string> short_aliases(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::map<AliasParts, int> taken_numbers;
  std::set<std::string> taken_aliases;
  std::map<std::string, std::string> aliases;
  for (const std::string& name : names) {
    if (is_short_name(name)) continue;
    AliasParts parts = alias_parts(name);
    // Appended, not "~" + ...: g++ 12 warns falsely of overlapping copies.
    std::string number(1, '~');
    number += std::to_string(++taken_numbers[parts]);
    // The base gives way where "~N" needs more room in 8 characters.
    const std::size_t room = max_name_characters - std::min(max_name_characters, number.size());
    std::string alias = parts.base.substr(0, room) + number;
    if (!parts.extension.empty()) alias += "." + parts.extension;
    // Where two long names still meet in one alias, the first keeps it.
    if (!taken_aliases.insert(alias).second) continue;
    aliases.emplace(name, std::move(alias));
  }
  return aliases;
}

const std::vector<Folder>& Names::folders_of(const std::string& cwd) {
  if (cwd == reported_) return folders_;
  // Worked out once for a directory: an alias depends on the folders beside
  // it, and one name must mean one file for the whole run.
  std::vector<Folder> folders;
  const std::optional<char> drive = drive_of(cwd);
  std::string path = drive ? std::string{*drive, ':', '/'} : std::string("/");
  std::size_t start = drive ? 2 : 0;
  while (start < cwd.size()) {
    std::size_t end = cwd.find_first_of("/\\", start);
    if (end == std::string::npos) end = cwd.size();
    if (end > start) {
      Folder folder;
      folder.host_name = cwd.substr(start, end - start);
      folder.short_name = short_form(host_, path, folder.host_name);
      path = join(path, folder.host_name);
      folders.push_back(std::move(folder));
    }
    start = end + 1;
  }
  folders_ = std::move(folders);
  reported_ = cwd;
  return folders_;
}

const std::vector<host::DirectoryEntry>& Names::listing(const std::string& directory) {
  if (keeping_) {
    if (const auto kept = listings_.find(directory); kept != listings_.end()) return kept->second;
  }
  host::Listing listed = host_.list_folder(directory);
  // A folder that is not there has no entries, and the open of a name in
  // it says so by its own number; one that cannot be read is not taken for
  // one without the name, before anything is made.
  if (listed.refusal != host::Refusal::none && listed.refusal != host::Refusal::not_found &&
      listed.refusal != host::Refusal::path_not_found) {
    raise_refused(refusal_number(FileStep::open, listed.refusal), listed.refusal, directory,
                  "read");
  }
  if (!keeping_) return unkept_ = std::move(listed.entries);
  return listings_[directory] = std::move(listed.entries);
}

CanonicalName Names::canonical(std::string_view name) {
  return canonical_of(parse_name(*this, name, name));
}

ResolvedName Names::resolve(std::string_view name, std::string_view typed) {
  // The typed spelling counts only where it is what was upper-cased into the
  // name; otherwise the name is its own spelling.
  const std::string_view spelling =
      typed.size() == name.size() && upper(typed) == name ? typed : name;
  const ParsedName parsed = parse_name(*this, name, spelling);
  ResolvedName resolved;
  resolved.canonical = canonical_of(parsed);
  if (parsed.host_root.empty()) {
    raise_failure(error::device_unavailable, Cause::no_such_drive, parsed.drive);
  }

  std::string path = parsed.host_root;
  for (std::size_t i = 0; i < parsed.components.size(); ++i) {
    const Component& c = parsed.components[i];
    const bool last = i + 1 == parsed.components.size();
    std::string component_spelling = c.spelling;
    bool found = c.from_working_directory;
    host::EntryKind kind = host::EntryKind::directory;
    if (!c.from_working_directory && !c.shaped.empty()) {
      if (std::optional<host::DirectoryEntry> entry = find_entry(listing(path), c)) {
        component_spelling = std::move(entry->name);
        kind = entry->kind;
        found = true;
      }
    }
    if (last) {
      resolved.directory = path;
      resolved.found = found;
      resolved.kind = kind;
    }
    path = join(path, component_spelling);
  }
  if (parsed.components.empty()) resolved.directory = path;
  resolved.host_path = path;
  return resolved;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace nudgit
