/*
 * Hands short definition texts to the reader and checks where it says five item classes are drawn:
 * by their corner, centred, some other way, or not given. The first tests call DefinitionReader
 * directly on one text; the later ones go through a map's key or a list of paths, which find their
 * files in an in-memory host before the same kind of result comes back. That result holds one item
 * per class with its placement and source, one placement for the whole, the files read and the
 * notes. Tables of rows carry most cases, and each row starts from a fresh reader or file tree, so
 * no row depends on another.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "map/definitions.h"
#include "tests/support/memory_host.h"

namespace nudgit {
namespace {

using namespace std::string_view_literals;
using P = BoxPlacement;

// The placements of the five classes, in the order of item_classes.
std::vector<P> placements(const Definitions& d) {
  // One entry per item, so a row's expected list must be just as long and in the same order, or
  // the comparison of the whole vectors fails.
  std::vector<P> result;
  for (const DrawnBox& item : d.items) result.push_back(item.placement);
  return result;
}

// Uses a new reader for each call, so classes from an earlier text can never serve as bases in a
// later one. The name matters as well as the text: it comes back in the evidence and at the head
// of the notes.
Definitions read_text(std::string_view name, std::string_view text) {
  DefinitionReader reader;
  reader.read({std::string(name), std::string(text), "", ""});
  return reader.result();
}

// Returns a reference into d, so d must be a named object that outlives its use; passing the
// temporary from read_text would leave the reference dangling.
const DrawnBox& item(const Definitions& d, std::string_view classname) {
  // item_classes and d.items are parallel: the index of a class name in the one is the index of
  // its box in the other.
  for (std::size_t i = 0; i < item_classes.size(); ++i) {
    if (item_classes[i].classname == classname) return d.items[i];
  }
  // A class name misspelt in a test ends here as an exception, which gtest reports as a failure,
  // rather than as the box of some other class.
  throw std::logic_error("no such class");
}

// Hand-written definitions in the shapes mod and kit files take; the CR LF
// line ends of a Windows editor's file in some.
TEST(DefinitionReader, TellsHowEachFormDrawsTheItems) {
  const P c = P::corner, m = P::centred, o = P::other, n = P::not_given;
  // In the own.fgd row, item_cells has a size of its own, 0 0 0 to 32 32 56, which hides the
  // centred one of Item; item_shells has none and takes Item's. The other three classes do not
  // occur, hence corner, not given, centred, not given, not given.
  const struct {
    const char* note;
    const char* name;
    const char* text;
    std::vector<P> expected;  // cells, rockets, shells, spikes, health
  } rows[] = {
      {"a corner FGD, every class its own size",
       "corner.fgd",
       "@PointClass size(0 0 0, 32 32 56) = item_cells : \"Cells\" []\r\n"
       "@PointClass size(0 0 0, 32 32 56) = item_rockets : \"Rockets\" []\r\n"
       "@PointClass size(0 0 0, 32 32 56) = item_shells []\r\n"
       "@PointClass size(0 0 0, 32 32 56) = item_spikes []\r\n"
       "@PointClass size(0 0 0, 32 32 32) = item_health []\r\n",
       {c, c, c, c, c}},
      {"a kit's FGD: ammo by one vector, health by two, centred",
       "quake.fgd",
       "@BaseClass size(32 32 32) = Ammo []\n"
       "@PointClass base(Ammo) = item_cells []\n@PointClass base(Ammo) = item_rockets []\n"
       "@PointClass base(Ammo) = item_shells []\n@PointClass base(Ammo) = item_spikes []\n"
       "@PointClass size(-16 -16 0, 16 16 16) = item_health []\n",
       {m, m, m, m, m}},
      {"the class's own size wins over its base's",
       "own.fgd",
       "@BaseClass size(-16 -16 0, 16 16 32) = Item []\n"
       "@PointClass base(Item) size(0 0 0, 32 32 56) = item_cells []\n"
       "@PointClass base(Item) = item_shells []\n",
       {c, n, m, n, n}},
      {"several bases, a chain, the first base with a size",
       "chain.fgd",
       "@BaseClass = Appears [ spawnflags(flags) = [ 256 : \"Not in easy\" : 0 ] ]\n"
       "@BaseClass size(0 0 0, 32 32 56) = Box []\n"
       "@BaseClass base(Box) = Ammo []\n"
       "@BaseClass size(8 8 8) = Later []\n"
       "@PointClass base(Appears, Ammo, Later) = item_spikes []\n",
       {n, n, n, c, n}},
      {"a cycle of bases gives nothing, and ends",
       "cycle.fgd",
       "@BaseClass base(B) = A []\n@BaseClass base(A) = B []\n"
       "@PointClass base(A) = item_cells []\n@PointClass base(item_rockets) = item_rockets []\n",
       {n, n, n, n, n}},
      {"a box that is neither",
       "odd.fgd",
       "@PointClass size(-8 -8 -8, 24 24 40) = item_cells []",
       {o, n, n, n, n}},
      {"properties, key blocks, comments and strings passed over",
       "noisy.fgd",
       "// @PointClass size(8 8 8) = item_cells in a comment\n"
       "@mapsize(-4096, 4096)\n"
       "@PointClass color(80 0 200) model({ \"path\": \":maps/b_batt0.bsp\" }) "
       "size(0 0 0, 32 32 56) = item_cells : \"Cells: a ( or ] or @PointClass = item_health\"\n"
       "[\n  spawnflags(flags) =\n  [\n    1 : \"Big (\" : 0\n  ]\n"
       "  target(target_destination) : \"Target\" : : \"size(8 8 8) [\"\n]\n",
       {c, n, n, n, n}},
      {"a DEF",
       "quake.def",
       "/*QUAKED item_cells (0 .5 .8) (0 0 0) (32 32 32) BIG\r\nSix cells.\r\n*/\r\n"
       "/*QUAKED item_health (.3 .3 1) (-16 -16 0) (16 16 32) ROTTEN MEGA\r\n*/\r\n"
       "/*QUAKED func_door (0 .5 .8) ? START_OPEN\r\n*/\r\n"
       "/*QUAKED item_spikes (0 .5 .8) (0 0 0) (32 32)\r\n*/\r\n",
       {c, n, n, n, m}},
      {"QUAKED comments in a file of another name",
       "defs.qc",
       "void() item_shells =\n/*QUAKED item_shells (0 .5 .8) (0 0 0) (32 32 32) BIG\n*/\n",
       {n, n, c, n, n}},
  };
  // Two rows turn on small numbers. In odd.fgd the box runs from -8 to 24 on x and y, so it
  // neither starts at the origin nor has it in the middle (that is 8), and counts as other. In
  // quake.def the second vector of item_spikes has two numbers instead of three, so that class
  // stays not given while its neighbours are read.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(placements(read_text(row.name, row.text)), row.expected);
  }
}

TEST(DefinitionReader, NamesTheFileLineAndBoxOfEachClass) {
  // The line is that of the size, which a class header can spread.
  const Definitions d = read_text("kit.fgd",
                                  "// kit\n"
                                  "@BaseClass\n  size(32 32 32)\n  = Ammo []\n"
                                  "@PointClass base(Ammo) = item_cells []\n"
                                  "@PointClass base(Ammo) = item_shells []\n"
                                  "@PointClass size(-16 -16 0, 16 16 16) = item_health []\n");
  const DrawnBox& cells = item(d, "item_cells");
  EXPECT_EQ(cells.file, "kit.fgd");
  EXPECT_EQ(cells.line, 3u);
  EXPECT_EQ(cells.written, "size(32 32 32)");
  // Filled when the size came from a base class, and empty when the class states its own, as
  // item_health does below.
  EXPECT_EQ(cells.through, "@BaseClass Ammo");
  // One vector: centred on all three axes, as the editors that read it place it.
  EXPECT_EQ(cells.box, (Box{{-16, -16, -16}, {16, 16, 16}}));
  EXPECT_EQ(item(d, "item_health").line, 7u);
  EXPECT_EQ(item(d, "item_health").through, "");
  // One answer for the whole file: the three classes with a box agree on centred, and the two
  // without one do not spoil it.
  EXPECT_EQ(d.placement(), P::centred);
  // Classes that share the same source line and box are joined into one sentence, so cells and
  // shells appear together. Those without a box are gathered in a last sentence.
  EXPECT_EQ(definitions_words(d), (std::vector<std::string>{
                                      "kit.fgd line 3 (through @BaseClass Ammo): item_cells, "
                                      "item_shells drawn with size(32 32 32), -16 -16 -16 to 16 "
                                      "16 16, centred on their origin",
                                      "kit.fgd line 7: item_health drawn with size(-16 -16 0, 16 "
                                      "16 16), centred on their origin",
                                      "item_rockets, item_spikes: no box in the definitions read",
                                  }));
}

TEST(DefinitionReader, ABrokenFileCostsANoteAndKeepsWhatItCould) {
  const struct {
    const char* note;
    // A string_view and not a const char*, because one row begins with a NUL byte, at which a C
    // string would end and leave nothing to read.
    std::string_view text;
    P cells;
    const char* first_note;  // empty: none
  } rows[] = {
      {"a string that never ends", "@PointClass size(0 0 0, 8 8 8) = item_cells : \"Cells\n[\n",
       P::corner, "b.fgd line 1: a string that never ends"},
      {"a size that is not numbers", "@PointClass size(a b c) = item_cells []", P::not_given,
       "b.fgd line 1: size(...) not understood"},
      {"a size of four numbers", "@PointClass size(1 2 3 4) = item_cells []", P::not_given,
       "b.fgd line 1: size(...) not understood"},
      {"a size never closed, the next class still read",
       "@PointClass size(0 0 0, 8 8 8\n@PointClass size(0 0 0, 8 8 8) = item_cells []", P::corner,
       "b.fgd line 1: size( never closed"},
      {"a class without its name", "@PointClass size(0 0 0, 8 8 8)\n", P::not_given,
       "b.fgd line 1: @PointClass without a name"},
      {"bytes that are no text", "\0\xff@\x01(\""sv, P::not_given, ""},
      {"nothing at all", "", P::not_given, ""},
  };
  // What was read before the break counts: the size in the first row stands ahead of the endless
  // string, so cells is still corner. After a size( that is never closed, reading takes up again
  // at the next @PointClass.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const Definitions d = read_text("b.fgd", row.text);
    EXPECT_EQ(item(d, "item_cells").placement, row.cells);
    // A row without a first note checks the placement alone, whatever notes the reader may have
    // left.
    if (*row.first_note == '\0') continue;
    // Has to be an ASSERT, since front() on an empty vector is undefined behaviour.
    ASSERT_FALSE(d.notes.empty());
    EXPECT_EQ(d.notes.front(), row.first_note);
  }
}

TEST(DefinitionReader, StaysBoundedOnHugeFiles) {
  // Far more classes than kept, a base chain far deeper than followed,
  // parentheses nested without end: each costs a note at most.
  std::string text;
  // Class C0 rests on C1, C1 on C2 and so on up to C29999, whose base C30000 is never defined. No
  // link of the chain has a size, so item_cells must come out as not given however far the chain
  // is followed.
  for (int i = 0; i < 30000; ++i) {
    text += "@BaseClass base(C" + std::to_string(i + 1) + ") = C" + std::to_string(i) + " []\n";
  }
  text += "@PointClass base(C0) = item_cells []\n";
  text += "@PointClass size(" + std::string(100000, '(') + ") = item_shells []\n";
  const Definitions d = read_text("huge.fgd", text);
  EXPECT_EQ(item(d, "item_cells").placement, P::not_given);
  ASSERT_FALSE(d.notes.empty());
  // Looks for the words anywhere in the note, so the file and line in front of them are free to
  // change.
  EXPECT_NE(d.notes.front().find("more than 20000 classes"), std::string::npos);
  // One line of a DEF, 4 MiB of QUAKED markers: each header is looked at
  // within its own bounds, not to the end of the line.
  std::string markers;
  while (markers.size() < definition_file_limit) markers += "/*QUAKED ";
  const Definitions def =
      read_text("huge.def", markers + "\n/*QUAKED item_cells (1 1 1) (0 0 0) (32 32 32)\n");
  // The real header stands on the line after the markers. Finding it shows that the long line
  // neither ends the reading nor swallows what follows.
  EXPECT_EQ(item(def, "item_cells").placement, P::corner);
  // Each marker is 9 bytes, so the line holds some 466,000 of them. The limit shows that notes do
  // not grow with the number of malformed headers.
  EXPECT_LE(def.notes.size(), 33u);
}

TEST(DefinitionsKey, ReadsBothPrefixesAndABarePath) {
  using K = DefinitionsKey::Kind;
  // The third row shows three rules at once: blanks around the value are dropped, the prefix is
  // matched without regard to case, and just the first colon ends it, so the one in C: stays in
  // the name. A path without a prefix counts as external.
  const struct {
    const char* value;
    K kind;
    const char* name;
  } rows[] = {
      {"builtin:Quake.fgd", K::builtin, "Quake.fgd"},
      {"external:../fgd_def/pd_300.fgd", K::external, "../fgd_def/pd_300.fgd"},
      {" External:C:\\Quake\\copper.fgd ", K::external, "C:\\Quake\\copper.fgd"},
      {"quake.fgd", K::external, "quake.fgd"},
      {"", K::none, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    const DefinitionsKey key = definitions_key(row.value);
    EXPECT_EQ(key.kind, row.kind);
    EXPECT_EQ(key.name, row.name);
  }
}

TEST(KnownDefinitions, HoldTheBundledAndTheModsFiles) {
  // The folder Quake/ in front of the name is optional and case does not matter: quake/QUAKE.FGD
  // finds an entry as well as Quake.fgd does.
  for (const char* name : {"Quake.fgd", "Quake/Quake.fgd", "quake/QUAKE.FGD", "Quoth2.fgd",
                           "Quake/Quoth2.fgd", "Teamfortress.fgd", "Quake.def"}) {
    SCOPED_TRACE(name);
    // Guards the dereference on the next line; a name that is not in the table gives a null
    // pointer.
    ASSERT_NE(builtin_definitions(name), nullptr);
    EXPECT_EQ(builtin_definitions(name)->placement, P::corner);
  }
  EXPECT_EQ(builtin_definitions("Mymod.fgd"), nullptr);
  for (const char* name :
       {"pd_300.fgd", "PD_200.FGD", "copper.fgd", "alkaline_1.1.fgd", "ad_1_8.fgd"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(known_mod_definitions(name), nullptr);
  }
  // Near misses: pd.fgd lacks the underscore, pd_300.def has another extension, and bad_1.fgd
  // holds ad_1 only after its first letter, so a match has to begin at the start of the name.
  // quake.fgd is a bundled name and no mod's.
  for (const char* name : {"pd.fgd", "quake.fgd", "pd_300.def", "bad_1.fgd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(known_mod_definitions(name), nullptr);
  }
}

// The files of a map's folder tree, in memory.
struct Tree {
  // Must stay above files, which is built from it: members are initialised in the order they are
  // declared and destroyed in reverse. The path is the current directory from which relative names
  // are looked up.
  test::MemoryHost host{"/home/ann"};
  ChannelTable files{host};
};

constexpr std::string_view corner_fgd =
    "@BaseClass size(0 0 0, 32 32 56) = Item []\n"
    "@PointClass base(Item) = item_cells []\n@PointClass base(Item) = item_rockets []\n"
    "@PointClass base(Item) = item_shells []\n@PointClass base(Item) = item_spikes []\n"
    "@PointClass base(Item) = item_health []\n";

TEST(ReadKeyDefinitions, FindsTheFileAsTheEditorDoes) {
  // A relative name is also tried from the map's folder: from /q/pd/mapsrc, ../fgd_def/pd_300.fgd
  // becomes /q/pd/fgd_def/pd_300.fgd. For the path from another machine just its last part,
  // mine.fgd, is of use, and it turns up in /q, two folders above the map.
  const struct {
    const char* note;
    const char* value;
    const char* file_at;  // where the definitions lie
    const char* file;     // as the evidence names it
  } rows[] = {
      {"a progs_dump layout: map in mapsrc/, definitions in ../fgd_def/",
       "external:../fgd_def/pd_300.fgd", "/q/pd/fgd_def/pd_300.fgd", "../fgd_def/pd_300.fgd"},
      {"a Windows editor's separators", "external:..\\fgd_def\\pd_300.fgd",
       "/q/pd/fgd_def/pd_300.fgd", "..\\fgd_def\\pd_300.fgd"},
      {"an absolute path", "external:/q/defs/mine.fgd", "/q/defs/mine.fgd", "/q/defs/mine.fgd"},
      {"as written, from the current directory", "external:defs/mine.fgd",
       "/home/ann/defs/mine.fgd", "defs/mine.fgd"},
      {"another machine's path, found by name two folders up",
       "external:C:\\Users\\bob\\quake\\mine.fgd", "/q/mine.fgd",
       "C:\\Users\\bob\\quake\\mine.fgd"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // A tree for each row, so that a file laid down for one row cannot be found by the search of
    // the next.
    Tree tree;
    tree.host.add_file(row.file_at, std::string(corner_fgd));
    const Definitions d =
        read_key_definitions(tree.files, definitions_key(row.value), "/q/pd/mapsrc");
    EXPECT_EQ(placements(d), std::vector<P>(5, P::corner));
    // The evidence names the file as the key writes it, backslashes included, and not by the path
    // where it was found.
    EXPECT_EQ(item(d, "item_cells").file, row.file);
    EXPECT_EQ(item(d, "item_cells").line, 1u);
    EXPECT_TRUE(d.notes.empty());
    EXPECT_TRUE(d.went_by_name.empty());
  }
}

TEST(ReadKeyDefinitions, SaysWhatItCouldNotReadAndWhatItWentBy) {
  // The note for the missing pd_300.fgd gives the order of the search: the path as written from
  // /home/ann, then from the map's folder, then the bare file name in the map's folder and each
  // folder above it up to the root. The same row still ends as corner, since the name alone is
  // known; went_by_name tells that apart from a file that was read.
  const struct {
    const char* note;
    const char* value;
    P placement;
    const char* went_by_name;
    const char* first_note;  // the start of it; empty: none
  } rows[] = {
      {"a bundled file", "builtin:Quake/Quoth2.fgd", P::corner, "builtin:Quake/Quoth2.fgd", ""},
      {"a bundled file the table does not hold", "builtin:Other.fgd", P::not_given, "",
       "builtin:Other.fgd is not among the bundled definitions this tool knows"},
      {"a known mod's file, missing", "external:../fgd_def/pd_300.fgd", P::corner, "pd_300.fgd",
       "external:../fgd_def/pd_300.fgd could not be read: no such file (looked at "
       "/home/fgd_def/pd_300.fgd, /q/pd/fgd_def/pd_300.fgd, /q/pd/mapsrc/pd_300.fgd, "
       "/q/pd/pd_300.fgd, /q/pd_300.fgd, /pd_300.fgd)"},
      {"an unknown file, missing", "external:mine.fgd", P::not_given, "",
       "external:mine.fgd could not be read: no such file"},
      {"a key that names no file", "external:", P::not_given, "", "external: names no file"},
      {"a folder in the file's place", "external:/q/pd", P::not_given, "",
       "external:/q/pd could not be read: not a plain file, or no permission to read it"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    Tree tree;
    // Makes the map's folder exist and gives the last row its case, where /q/pd is found but is a
    // folder.
    tree.host.add_directory("/q/pd/mapsrc");
    const Definitions d =
        read_key_definitions(tree.files, definitions_key(row.value), "/q/pd/mapsrc");
    EXPECT_EQ(d.placement(), row.placement);
    EXPECT_EQ(d.went_by_name, row.went_by_name);
    if (*row.first_note == '\0') {
      EXPECT_TRUE(d.notes.empty());
      continue;
    }
    ASSERT_FALSE(d.notes.empty());
    // Compares the beginning, so a row may leave out the list of places looked at, as the one for
    // mine.fgd does.
    EXPECT_TRUE(d.notes.front().starts_with(row.first_note)) << d.notes.front();
  }
}

TEST(ReadNamedDefinitions, FollowsIncludesFromTheIncludingFile) {
  Tree tree;
  // A base file beside the including one; the include of the base again,
  // and of the including file itself, are cycles that read nothing twice.
  tree.host.add_file("/q/defs/base.fgd",
                     "@include \"main.fgd\"\n@BaseClass size(32 32 32) = Ammo []\n");
  tree.host.add_file("/q/defs/main.fgd",
                     "@include \"base.fgd\"\n@include \"sub/health.fgd\"\n@include \"none.fgd\"\n"
                     "@PointClass base(Ammo) = item_cells []\n");
  tree.host.add_file("/q/defs/sub/health.fgd",
                     "@include \"../base.fgd\"\n"
                     "@PointClass size(-16 -16 0, 16 16 16) = item_health []\n");
  // Reading goes from main to base, whose include of main is a cycle and adds nothing, then to
  // sub/health, whose ../base.fgd is the base already read, and then to none.fgd, which is
  // missing. Three files are read and one note is left.
  const Definitions d = read_named_definitions(tree.files, {"/q/defs/main.fgd"});
  // item_cells is in main.fgd and its base Ammo in base.fgd, so bases are resolved across the
  // files of one reading. The evidence then points at the file that holds the size.
  EXPECT_EQ(item(d, "item_cells").placement, P::centred);
  EXPECT_EQ(item(d, "item_cells").file, "base.fgd");
  EXPECT_EQ(item(d, "item_cells").line, 2u);
  EXPECT_EQ(item(d, "item_health").file, "sub/health.fgd");
  EXPECT_EQ(d.files, (std::vector<std::string>{"/q/defs/main.fgd", "base.fgd", "sub/health.fgd"}));
  ASSERT_EQ(d.notes.size(), 1u);
  EXPECT_EQ(d.notes[0],
            "/q/defs/main.fgd line 3: @include \"none.fgd\" could not be read: no such file "
            "(/q/defs/none.fgd)");
}

TEST(ReadNamedDefinitions, BoundsIncludeDepthAndLaterFilesWin) {
  Tree tree;
  // Each file includes the next, deeper than followed.
  for (int i = 0; i < 12; ++i) {
    // Appended piece by piece: g++ 12 for 32-bit targets warns of an overlap
    // in literal + string + literal that is not there.
    std::string path = "/q/d", text = "@include \"d";
    // Builds d0.fgd to d11.fgd, each with a single line that includes the next. The file d11 names
    // does not exist, but reading stops before it gets there.
    path.append(std::to_string(i)).append(".fgd");
    text.append(std::to_string(i + 1)).append(".fgd\"\n");
    tree.host.add_file(path, text);
  }
  tree.host.add_file("/q/corner.fgd", std::string(corner_fgd));
  tree.host.add_file("/q/centred.def",
                     "/*QUAKED item_cells (0 .5 .8) (-16 -16 0) (16 16 32)\n*/\n");
  const Definitions d = read_named_definitions(
      tree.files, {"/q/d0.fgd", "/q/corner.fgd", "/q/centred.def", "/q/missing.fgd"});
  EXPECT_EQ(d.files.size(), 9u + 2u);  // d0 and eight includes, then the two others
  // One note for the include that lies too deep and one for the missing file. Neither keeps the
  // files named after d0.fgd from being read.
  ASSERT_EQ(d.notes.size(), 2u);
  EXPECT_EQ(d.notes[0], "d8.fgd line 1: @include \"d9.fgd\" lies deeper than 8 includes; not read");
  EXPECT_EQ(d.notes[1], "/q/missing.fgd could not be read: no such file (/q/missing.fgd)");
  // The later file wins class by class: centred.def replaces the box of item_cells, while
  // item_shells, which it does not mention, keeps the corner box of corner.fgd. With both kinds
  // present the whole is neither, hence other.
  EXPECT_EQ(item(d, "item_cells").placement, P::centred);
  EXPECT_EQ(item(d, "item_shells").placement, P::corner);
  EXPECT_EQ(d.placement(), P::other);

  // A file that includes itself over and over is read once, and its
  // includes are fetched a bounded number of times: each costs a read.
  std::string self;
  for (int i = 0; i < 1000; ++i) self += "@include \"self.fgd\"\n";
  tree.host.add_file("/q/self.fgd", self);
  const Definitions selfish = read_named_definitions(tree.files, {"/q/self.fgd"});
  EXPECT_EQ(selfish.files, std::vector<std::string>{"/q/self.fgd"});
  ASSERT_EQ(selfish.notes.size(), 1u);
  EXPECT_EQ(selfish.notes[0], "/q/self.fgd line 65: more than 64 includes; the rest are not read");
}

}  // namespace
}  // namespace nudgit
