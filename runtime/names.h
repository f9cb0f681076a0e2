// File names: their canonical form, by which files are opened and compared,
// and how a name finds its file on the host.
//
// The tool's names are short (8.3), upper-cased and live on drives. The
// host's file system is drive C:, its root "/". The canonical name alone
// decides which names are refused and which are the same file; the host path
// is where the name leads on a file system that keeps letter case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace nudgit {

// The drive that stands for the host's file system.
inline constexpr char host_drive = 'C';

struct CanonicalName {
  std::string text;       // "C:\WORK\OUT.MAP"
  bool wildcard = false;  // the last component holds * or ?
};

// The absolute, upper-cased, 8.3-shaped form of a name. The current
// directory of the host drive is taken as the host reports it (upper-cased,
// "\" separators), unchecked. Raises 64 for a forbidden character, a second
// period, a bad "." or ".." component, ".." at the root or a result over 128
// characters; 68 when a relative name's drive has no current directory.
CanonicalName canonical_name(host::Host& host, std::string_view name);

// One component shaped to 8.3 and upper-cased ("longmapname" becomes
// "LONGMAPN.AME"), or nothing when such a component is refused.
std::optional<std::string> shape_component(std::string_view component);

// A name and the file it leads to on the host.
struct ResolvedName {
  CanonicalName canonical;
  std::string host_path;                          // absolute host path
  std::string directory;                          // host path of the directory that holds it
  std::string last_shaped;                        // the last component in canonical form
  bool found = false;                             // the last component matched an existing entry
  host::EntryKind kind = host::EntryKind::other;  // of that entry, when found
};

// Forms the canonical name, then walks its components on the host: each
// matches a directory entry whose name, upper-cased and shaped, equals it
// (the entry spelled exactly as typed first, then one equal to it but for
// letter case, then the first in byte order; a component typed in short
// form takes only an entry of that very name); an unmatched component
// keeps its typed spelling. Raises what canonical_name raises, and 68 for a drive
// other than the host's.
ResolvedName resolve_name(host::Host& host, std::string_view name);

// True when an entry name, upper-cased and shaped, matches a shaped pattern
// in which * stands for any run of characters and ? for any one.
bool matches_pattern(std::string_view shaped_name, std::string_view shaped_pattern);

}  // namespace nudgit
