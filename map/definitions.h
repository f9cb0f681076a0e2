// The entity definitions a map was drawn with, as far as they tell how the
// editor drew the box of the five item classes: from the item's corner
// (mins 0 0 0, as the game places them), centred on it, otherwise, or not
// at all.
//
// Two text forms are read. FGD: "@BaseClass", "@PointClass" and
// "@SolidClass" (any "@...Class") with "size(...)" and "base(...)",
// "@include"; everything else in it (other properties, key blocks, comments,
// descriptions) is passed over. DEF: the "/*QUAKED name (r g b) (mins)
// (maxs)" comments. The reading is bounded and forgiving: a broken, hostile
// or huge file costs a note for people, never a failure, and time and
// memory stay within the limits below whatever the text holds. Nothing
// here raises.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map/item_classes.h"
#include "runtime/channels.h"

namespace nudgit {

// Limits on what one reading takes in, whatever the files say.
inline constexpr std::size_t definition_file_limit = 4 * 1024 * 1024;    // bytes of one file
inline constexpr std::size_t definition_total_limit = 16 * 1024 * 1024;  // bytes of all files
inline constexpr std::size_t definition_files_limit = 64;                // files, includes counted
inline constexpr int definition_include_depth = 8;                       // includes within includes
inline constexpr std::size_t definition_classes_limit = 20000;
inline constexpr int definition_base_depth = 32;  // bases of bases, followed
// External definitions found by their file name: the map's folder and this
// many folders above it.
inline constexpr int definition_search_depth = 4;

// How an editor drew an item's box around its origin.
enum class BoxPlacement : std::uint8_t {
  not_given,  // the definitions say nothing of the class, or give no box
  corner,     // mins 0 0 0: the box the game itself gives the item
  centred,    // mins and maxs alike but for sign on x and y
  other,
};

struct Box {
  std::array<double, 3> mins{};
  std::array<double, 3> maxs{};
  friend bool operator==(const Box&, const Box&) = default;
};

// The placement a box shows.
BoxPlacement placement_of(const Box& box);

// Where the box an item class is drawn with comes from.
struct DrawnBox {
  BoxPlacement placement = BoxPlacement::not_given;
  Box box;
  std::string file;        // the file that gives it, as named to people
  std::uint64_t line = 0;  // the line of its size(...) or QUAKED comment
  std::string written;     // the box as the file writes it: "size(32 32 32)"
  std::string through;     // the base class that gave it, when not the class itself
};

// What read definitions say of the five item classes.
struct Definitions {
  // In the order of item_classes.
  std::array<DrawnBox, item_classes.size()> items{};
  // What could not be read or understood, one line for people each, in the
  // order met ("pd_300.fgd line 12: size(...) not understood").
  std::vector<std::string> notes;
  // Every file read, as named to people.
  std::vector<std::string> files;
  // Not from a file read but from a table, by its name: the name that matched.
  std::string went_by_name;

  // What the classes given say together: their placement where they agree,
  // other where they differ, not_given where none is given.
  BoxPlacement placement() const;
};

// A definition file's text and its name for people.
struct DefinitionText {
  std::string name;
  std::string text;
  // Where includes are looked for: the host folder of the file ("" for none).
  std::string folder;
  // The host path it was read from; a file met again (an include cycle) is
  // not read again. Empty: always read.
  std::string path;
};

// Fetches a file an "@include" names, relative to the including file's
// folder; nothing when it cannot be read, with a note for people in `why`.
using IncludeFetch = std::function<std::optional<DefinitionText>(
    std::string_view include, std::string_view folder, std::string& why)>;

// Reads definition files one after another into one set of classes, as an
// editor that loads several: a class defined again takes the later
// definition; bases are found across the files.
class DefinitionReader {
 public:
  DefinitionReader();
  ~DefinitionReader();
  DefinitionReader(const DefinitionReader&) = delete;
  DefinitionReader& operator=(const DefinitionReader&) = delete;

  // Reads one file: DEF where its name ends in ".def" or its text holds a
  // QUAKED comment and no "@", FGD otherwise. Includes go through `fetch`
  // (none are followed when it is empty).
  void read(const DefinitionText& file, const IncludeFetch& fetch = {});
  // A note for people, beside those the reading makes.
  void note(std::string line);

  // What the files read so far say of the item classes.
  Definitions result() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// How a table knows a definition file to draw the five classes.
struct KnownDefinitions {
  std::string_view name;
  BoxPlacement placement;
  std::string_view written;  // the box they give, "size(0 0 0, 32 32 56)"
};

// The editors' bundled Quake definitions, by the name after "builtin:"
// (letter case aside, with or without a leading "Quake/"); nullptr for a
// name the table does not hold.
const KnownDefinitions* builtin_definitions(std::string_view name);
// Mods' own definition files, by file name (letter case aside; "pd_*.fgd"
// stands for every name beginning "pd_" and ending ".fgd"); nullptr when
// unknown.
const KnownDefinitions* known_mod_definitions(std::string_view file_name);

// What a worldspawn's "_tb_def" or "_def" value names.
struct DefinitionsKey {
  enum class Kind : std::uint8_t { none, builtin, external } kind = Kind::none;
  std::string name;  // after the prefix; the whole value for a bare path
};
DefinitionsKey definitions_key(std::string_view value);

// Reads the definitions a map's key names, as the editor finds them:
// builtin: from the table; external: the path as written (absolute, or
// from the current directory), else from the map's folder, else its file
// name in the map's folder and up to definition_search_depth folders above.
// A file that cannot be read is named in a note; a known mod's file name
// then serves, and `went_by_name` says so. `map_folder` is the map's host
// folder.
Definitions read_key_definitions(ChannelTable& files, const DefinitionsKey& key,
                                 const std::string& map_folder);

// Reads the files named on the command line (--defs), each as typed from
// the current directory, in order, into one set.
Definitions read_named_definitions(ChannelTable& files, const std::vector<std::string>& paths);

// The lines for people that say what the definitions show: one for each
// group of item classes that one file and line give one box, a line for the
// classes given none, then the notes: "pd_300.fgd line 12 (through
// @BaseClass Ammo): item_cells, item_shells drawn with size(0 0 0, 32 32 56),
// from their corner".
std::vector<std::string> definitions_words(const Definitions& definitions);

// "from their corner", "centred on their origin", "with another box",
// "with no box".
std::string_view placement_words(BoxPlacement placement);

}  // namespace nudgit
