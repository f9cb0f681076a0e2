// What a map tells of whether it needs the fix: the items the fix moves
// into walls or out of them (map/walls.h), what the map's editor wrote about
// itself and the game the map is for (map/editor_words.h), and a verdict
// weighed from these.
//
// The check reads the map twice: the scan notes each item the fix moves,
// with the origin it read and the one it wrote; then the map's lines are
// streamed once more, in order, past the walls and the words
// (EvidenceReader). The fix reads only the map's head, for the words, as it
// scans: the walls would cost it a second reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "map/definitions.h"
#include "map/editor_words.h"
#include "map/levels.h"
#include "map/walls.h"

namespace nudgit {

enum class Verdict : std::uint8_t {
  fix_looks_right,
  not_needed,  // the map looks like it does not need the fix, or is no map for it
  no_evidence,
};

// The strongest reason for the verdict. The rule, first that applies:
//   other_game              the game is not Quake: not_needed
//   mod_centres_items       the worldspawn's "no_item_offset": the mod
//                           centres these items in the editor and the game
//                           alike: not_needed
//   definitions_by_corner   the definitions read draw every item they give a
//                           box from its corner, as the game places it:
//                           not_needed
//   definitions_centred     they draw every one centred: fix_looks_right
//   into_walls              into >= 1 and into > out: not_needed
//   out_of_walls            out >= 1 and out > into: fix_looks_right
//   editor_draws_by_corner  the editor's words say so: not_needed
//   origins_put_in_walls    into == out >= 1 and the move puts an origin on
//                           or in a wall: not_needed. An origin point is
//                           put on a wall in maps that need the fix too, so
//                           it only tips an even count of boxes.
//   none                    no_evidence
// Definitions the map names, once read, come after items_centred_by_mod.
enum class Reason : std::uint8_t {
  none,
  other_game,
  mod_centres_items,
  definitions_by_corner,
  definitions_centred,
  into_walls,
  out_of_walls,
  editor_draws_by_corner,
  origins_put_in_walls,
};

// What the verdict is weighed from.
struct Facts {
  WallFindings walls;
  EditorEvidence editor;
  GameEvidence game;
  // What the definitions the map was drawn with say (none read: nothing).
  Definitions definitions{};
};

struct Evidence {
  std::vector<WeighedItem> items;  // every item noted, in the order noted
  std::size_t into_walls = 0;
  std::size_t out_of_walls = 0;
  std::size_t origins_put_in_walls = 0;
  Unweighed unweighed;
  ItemBox box = ItemBox::corner;  // the box the walls were weighed with
  bool centred_key_late = false;
  std::vector<BrushOutline> outlines;  // where they were asked for
  EditorEvidence editor;
  GameEvidence game;
  Definitions definitions;
  Verdict verdict = Verdict::no_evidence;
  Reason reason = Reason::none;
  // The definitions or the mod decided, and the walls point the other way:
  // more items out of a wall than into one where the fix is not for the
  // map, more into one where it is.
  bool walls_disagree = false;
};

// The verdict and its reason, by the rule above, with the counts it rests on.
Evidence weigh(Facts facts);

// The walls and the words of one map from one pass over its lines, the
// levels followed once for both.
class EvidenceReader {
 public:
  // With Outlines::kept, the evidence keeps the outlines of the solid
  // brushes near each item, for a page to draw (bounded: map/walls.h).
  explicit EvidenceReader(Outlines outlines = Outlines::left_out) : walls_(outlines) {}

  // An item the fix moves. Every item must be noted before the first
  // read_line; later ones are not weighed at all.
  void note_moved_item(const MovedItem& item) { walls_.note_moved_item(item); }

  // Every line of the map in order, as read, without its line end, with its
  // number (counted from 1). The lines may be those of the fixed map (the
  // brushes are the same; its marker line is passed over).
  void read_line(std::uint64_t number, std::string_view line) {
    const LineRole role = levels_.follow(line);
    walls_.take(number, line, role);
    words_.take(number, line, role);
  }

  // The entity blocks the lines opened, as the scan follows them.
  std::uint64_t entities() const { return levels_.entities; }

  // The editor's words of the lines read so far.
  EditorEvidence editor() const { return words_.editor(); }

  // The evidence of the lines read so far, weighed, with what the
  // definitions the map was drawn with say.
  Evidence weigh(Definitions definitions = {}) const {
    return nudgit::weigh(
        {walls_.findings(), words_.editor(), words_.game(), std::move(definitions)});
  }

 private:
  Levels levels_;
  Walls walls_;
  EditorWords words_;
};

}  // namespace nudgit
