// File names: their canonical form, by which files are opened and compared,
// and how a name finds its file on the host.
//
// The tool's names are short (8.3), upper-cased and live on drives. The
// host's file system is drive C:, its root "/". The canonical name alone
// decides which names are refused and which are the same file; the host path
// is where the name leads on a file system that keeps letter case. A host
// name longer than 8.3 is reached by its short alias, "AD_SEP~1.MAP", as the
// old system gave every long name one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace nudgit {

// The drive that stands for the host's file system.
inline constexpr char host_drive = 'C';

struct CanonicalName {
  std::string text;       // "C:\WORK\OUT.MAP"
  bool wildcard = false;  // the last component holds * or ?
};

// One component shaped to 8.3 and upper-cased ("longmapname" becomes
// "LONGMAPN.AME"), or nothing when such a component is refused.
std::optional<std::string> shape_component(std::string_view component);

// True when a host name is a short name already: upper-cased, it equals its
// own 8.3 shaping and holds no space ("e1m1.map"; not "ad_sepulcher.map",
// "My Maps" or "a.b.map").
bool is_short_name(std::string_view name);

// The short alias of each of the names of one directory that is no short
// name, keyed by the name: upper-cased, the part after the last period (not
// a leading one alone) its extension and the part before it its base; spaces
// and periods removed from the base, spaces from the extension; a character
// no typed name can hold becomes "_"; the extension keeps 3 characters, the
// base 6, less where "~N" needs the room in 8. N numbers the names of one
// base and extension from 1 in byte order ("AD_SEP~1.MAP", "LONGN~10"); an
// alias two names still share is the first one's.
std::map<std::string, std::string> short_aliases(std::vector<std::string> names);

// Whether two texts are the same but for the letter case of a to z, as
// names are compared (other bytes as they are).
bool equal_ignoring_case(std::string_view a, std::string_view b);

// A name and the file it leads to on the host.
struct ResolvedName {
  CanonicalName canonical;
  std::string host_path;                          // absolute host path
  std::string directory;                          // host path of the directory that holds it
  bool found = false;                             // the last component matched an existing entry
  host::EntryKind kind = host::EntryKind::other;  // of that entry, when found
};

// One folder of the current directory: its name on the host, and the form
// it takes in canonical names.
struct Folder {
  std::string host_name;   // "My Quake Maps"
  std::string short_name;  // "MYQUAK~1"
};

// Names for one run. The current directory's short form is worked out once
// and kept while the host reports that directory, so that one name means one
// file for the whole run, whatever comes and goes beside its folders.
class Names {
 public:
  explicit Names(host::Host& host) : host_(host) {}

  // The absolute, upper-cased, 8.3-shaped form of a name. The current
  // directory of the host drive takes part as the host reports it, with "\"
  // separators and each folder in short form: its name where that is a short
  // name, else its alias (its name upper-cased where its parent cannot be
  // listed). The wildcard flag looks at the last component once "." and ".."
  // are gone. Raises 64 for a forbidden character, a second period, a bad "."
  // or ".." component, ".." at the root or a result over 128 characters; 68
  // when a relative name's drive has no current directory.
  CanonicalName canonical(std::string_view name);
  // Forms the canonical name, then walks its components on the host: each
  // matches a directory entry whose name, upper-cased and shaped, equals it
  // (the entry spelled exactly as typed first, then one equal to it but for
  // letter case, then the first in byte order; a component typed in short
  // form takes only an entry of that very name), else the entry whose short
  // alias it is; an unmatched component keeps its typed spelling. `typed`,
  // where the name is it upper-cased, is the spelling as typed that entries
  // are matched against. Raises what canonical raises, and 68 for a drive
  // other than the host's.
  ResolvedName resolve(std::string_view name, std::string_view typed = {});
  // From now on each folder is listed once, and that listing serves every
  // later resolve, until forget_listings: for names resolved together
  // before any of them is made, deleted or renamed.
  void keep_listings() { keeping_ = true; }
  void forget_listings() {
    keeping_ = false;
    listings_.clear();
  }
  // The folders of the directory the host reported as `cwd`, from the root.
  const std::vector<Folder>& folders_of(const std::string& cwd);
  host::Host& host() const { return host_; }

 private:
  host::Host& host_;
  std::optional<std::string> reported_;  // the directory `folders_` were made from
  std::vector<Folder> folders_;
  bool keeping_ = false;
  std::map<std::string, std::vector<host::DirectoryEntry>> listings_;  // by directory

  // The entries of a directory, listed now or, while kept, once.
  const std::vector<host::DirectoryEntry>& listing(const std::string& directory);
  std::vector<host::DirectoryEntry> unkept_;  // the last listing, when none are kept
};

}  // namespace nudgit
