// What a map tells of whether it needs the fix: the items the fix moves
// into walls or out of them, what the map's editor wrote about itself, the
// game the map is for, and a verdict weighed from these.
//
// It works in two phases, since a map holds its world's brushes before its
// items:
//
//   1. While the map is fixed, the run notes each item it moves
//      (note_moved_item), with the origin it read and the one it wrote. It
//      may also hand over every line it reads (note_line): the editor's
//      words and the game are taken from those, cheaply, with no geometry.
//   2. Then the map's lines are streamed once more, in order
//      (read_wall_line). Each brush is tested against the moved items, kept
//      in a grid, and forgotten. The editor's words and the game are taken
//      here too, unless phase one was given lines.
//
// Nothing is kept of the brushes: memory grows with the moved items only
// (some 80 bytes an item, and a grid over them of at most 256 KiB). Nothing
// here raises.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "map/scan_state.h"

namespace nudgit {

// The box the game gives each of the five item classes: from the origin to
// the origin plus this.
inline constexpr std::array<int, 3> item_box_size{32, 32, 56};

// An origin as the tool read it (rounded to whole numbers) or wrote it.
using Origin = std::array<int, 3>;

// An item the fix moves, as the run moved it.
struct MovedItem {
  std::uint64_t line = 0;  // its origin line, counted from 1 as the map is read
  ItemKind kind = 0;       // 1 to 5
  Origin before{};
  Origin after{};
};

// Where an item's origin point lies against the walls. The point is taken
// a unit above the origin, which stands on the floor.
enum class Contact : std::uint8_t { clear, on_face, inside };

// A moved item and the walls it meets, before and after the move. A box
// meets a wall where it overlaps a solid brush by more than 0.1 unit on
// every axis that could part them; a box that only touches does not.
struct WeighedItem {
  MovedItem item;
  bool wall_before = false;
  bool wall_after = false;
  Contact origin_before = Contact::clear;
  Contact origin_after = Contact::clear;

  bool into_wall() const { return wall_after && !wall_before; }
  bool out_of_wall() const { return wall_before && !wall_after; }
  // The move puts the origin point on a wall or in one, deeper than it was:
  // a compiler may report a leak there.
  bool origin_put_in_wall() const {
    return origin_after != Contact::clear && origin_after > origin_before;
  }
};

// A line of the map quoted as evidence: its number and its text, blanks at
// the ends dropped, cut to its first 200 bytes.
struct MapWords {
  std::uint64_t line = 0;
  std::string text;
};

enum class Game : std::uint8_t {
  unknown,  // nothing says
  quake,    // a header comment names Quake
  other,    // not a Quake map: the fix does not apply
};

// What gave the game away, strongest first.
enum class GameSign : std::uint8_t {
  none,
  header,           // a "// Game: ..." comment before the first entity
  quake3_blocks,    // a brushDef or patchDef2 block, as Quake 3 writes brushes
  surface_numbers,  // face lines with three surface numbers after the texture (Quake 2, 3)
};

struct GameEvidence {
  Game game = Game::unknown;
  GameSign sign = GameSign::none;
  MapWords words;  // the first line that showed it
};

struct EditorEvidence {
  // In map order: the header comments "// Game: ..." and "// Format: ...",
  // and the worldspawn's keys that name the editor or its definitions
  // ("_tb_def", "_generator"), each quoted as the map has it.
  std::vector<MapWords> words;
  // They name an editor whose bundled Quake definitions place these items
  // by their corner, which the fix is not for; `corner_words` is the line
  // that says so: a "_tb_def" naming the bundled Quake definitions
  // ("builtin:Quake.fgd"), a "_generator" naming a Quake profile, or the
  // header "// Game: Quake" with a "// Format:" line when no "_tb_def" names
  // definitions of the mapper's own.
  bool draws_by_corner = false;
  MapWords corner_words;
};

enum class Verdict : std::uint8_t {
  fix_looks_right,
  not_needed,  // the map looks like it does not need the fix
  no_evidence,
};

// The strongest reason for the verdict. The rule, first that applies:
//   other_game              the game is not Quake: not_needed
//   into_walls              into >= 1 and into > out: not_needed
//   out_of_walls            out >= 1 and out > into: fix_looks_right
//   editor_draws_by_corner  the editor's words say so: not_needed
//   origins_put_in_walls    into == out >= 1 and the move puts an origin on
//                           or in a wall: not_needed. An origin point is
//                           put on a wall in maps that need the fix too, so
//                           it only tips an even count of boxes.
//   none                    no_evidence
enum class Reason : std::uint8_t {
  none,
  other_game,
  into_walls,
  out_of_walls,
  editor_draws_by_corner,
  origins_put_in_walls,
};

struct Evidence {
  std::vector<WeighedItem> items;  // every item noted, in the order noted
  std::size_t into_walls = 0;
  std::size_t out_of_walls = 0;
  std::size_t origins_put_in_walls = 0;
  EditorEvidence editor;
  GameEvidence game;
  Verdict verdict = Verdict::no_evidence;
  Reason reason = Reason::none;
};

// Gathers the evidence of one map. Walls are what the game takes for solid:
// the brushes of worldspawn and of brush entities other than trigger_*,
// func_illusionary and func_detail_illusionary; sky counts, a brush with a
// liquid face (a texture beginning with *) does not, nor one whose faces
// are all clip, trigger, skip, hint, hintskip or origin. Face lines in the
// standard form and in the Valve 220 form are read; each face's plane runs
// through its three points, outward as compilers take it. Entities and
// brush blocks are followed by the tool's own rules for brace lines.
class EvidenceReader {
 public:
  EvidenceReader();
  ~EvidenceReader();
  EvidenceReader(const EvidenceReader&) = delete;
  EvidenceReader& operator=(const EvidenceReader&) = delete;

  // Phase one. An item the fix moves. Every item must be noted before the
  // first read_wall_line; later ones are not weighed at all.
  void note_moved_item(const MovedItem& item);

  // Phase one, optional: a line of the map as read, without its line end,
  // with its number (counted from 1). Takes the header comments, the
  // worldspawn's keys and the signs of the game; no walls.
  void note_line(std::uint64_t number, std::string_view line);

  // Phase two: every line of the map in order, as read, without its line
  // end, with its number. The lines may be those of the fixed map (brushes
  // are the same; its marker line is passed over), with the numbers the
  // caller chooses for them. Takes the words and the game too when no line
  // came through note_line.
  void read_wall_line(std::uint64_t number, std::string_view line);

  // The evidence so far, weighed; the walls are those of the lines read in
  // phase two up to now (a brush block still open is not counted).
  Evidence weigh() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// "the fix looks right", "the map looks like it does not need the fix",
// "no evidence either way".
std::string_view verdict_words(Verdict verdict);

// The verdict's reason in a mapper's words, one line with no line end,
// naming the lines that show it, for the check, the run's warnings and the
// page alike: "the fix moves 3 items into a wall (lines 120, 455, 980) and
// none out of one".
std::string reason_words(const Evidence& evidence);

}  // namespace nudgit
