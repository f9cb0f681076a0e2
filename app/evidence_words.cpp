/*
 * Puts the weighed evidence of a map into sentences; it reads an Evidence and changes nothing in
 * it. The reason text has two parts: a sentence chosen by evidence.reason, then a bracketed tail
 * for what could not be weighed. Counts in the sentences come from the totals stored in the
 * Evidence, while the line numbers beside them are collected afresh from its item list, so the two
 * must agree. The helpers return an empty string where they have nothing to say, which lets the
 * sentences join them without testing.
 */
#include "app/evidence_words.h"

namespace nudgit {

// The view points at string literals, so it stays valid for the whole run. no_evidence leaves the
// switch for the last return, which also gives words to a value that matches no case.
std::string_view verdict_words(Verdict verdict) {
  switch (verdict) {
    case Verdict::fix_looks_right:
      return "the fix looks right";
    case Verdict::not_needed:
      return "the map looks like it does not need the fix";
    case Verdict::no_evidence:
      break;
  }
  return "no evidence either way";
}

namespace {

// "3 items", "1 item".
std::string items_count(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

// " (line 12)", " (lines 12, 40, 77 and 3 more)".
std::string lines_of(const Evidence& evidence, bool (WeighedItem::*which)() const) {
  // Caps the line numbers written out, so that a map with hundreds of matches still gives a
  // readable line.
  constexpr std::size_t listed = 5;
  std::string words;
  std::size_t count = 0;
  for (const WeighedItem& item : evidence.items) {
    if (!(item.*which)()) continue;
    // count is still the number of matches before this one, so the first gets no comma. It goes on
    // rising past the cap: with 7 matches, five lines are listed and the rest becomes " and 2
    // more".
    if (count < listed) words += (count == 0 ? "" : ", ") + std::to_string(item.item.line);
    ++count;
  }
  if (count == 0) return "";
  if (count > listed) words += " and " + std::to_string(count - listed) + " more";
  // The leading space belongs to the phrase; callers append it straight after a word.
  return (count == 1 ? " (line " : " (lines ") + words + ")";
}

// "; the walls say otherwise: the fix moves 2 items out of a wall (lines 4,
// 9) and none into one", where they do.
std::string walls_otherwise(const Evidence& evidence) {
  if (!evidence.walls_disagree) return "";
  const std::string into = lines_of(evidence, &WeighedItem::into_wall);
  const std::string out = lines_of(evidence, &WeighedItem::out_of_wall);
  const auto none_or = [](std::size_t count) {
    return count == 0 ? std::string("none") : std::to_string(count);
  };
  // The larger side is named first, and equal counts take the second sentence. With 1 item out and
  // 3 in, it reads "moves 3 items into a wall (lines ...) and 1 out of one (line ...)".
  if (evidence.out_of_walls > evidence.into_walls) {
    return "; the walls say otherwise: the fix moves " + items_count(evidence.out_of_walls) +
           " out of a wall" + out + " and " + none_or(evidence.into_walls) + " into one" + into;
  }
  return "; the walls say otherwise: the fix moves " + items_count(evidence.into_walls) +
         " into a wall" + into + " and " + none_or(evidence.out_of_walls) + " out of one" + out;
}

// " (3 brushes and 12 items could not be weighed)", or nothing.
std::string unweighed_words(const Evidence& evidence) {
  const Unweighed& left = evidence.unweighed;
  if (left.brushes == 0 && left.items == 0) return "";
  std::string words = " (";
  if (left.brushes != 0) {
    words += std::to_string(left.brushes) + (left.brushes == 1 ? " brush" : " brushes");
  }
  // Joined only when both parts are there: 3 brushes and no items give " (3 brushes could not be
  // weighed)".
  if (left.brushes != 0 && left.items != 0) words += " and ";
  if (left.items != 0) words += items_count(left.items);
  return words + " could" + " not be weighed)";
}

}  // namespace

std::string line_and_words(const MapWords& words) {
  return "line " + std::to_string(words.line) + ": " + words.text;
}

namespace {

std::string walls_words(const Evidence& evidence) {
  const std::string into = lines_of(evidence, &WeighedItem::into_wall);
  const std::string out = lines_of(evidence, &WeighedItem::out_of_wall);
  switch (evidence.reason) {
    case Reason::other_game: {
      const GameEvidence& game = evidence.game;
      // The general wording, kept for a sign that neither branch below names; each of those
      // replaces it whole.
      std::string words = "the map is not a Quake map (" + line_and_words(game.words) + ")";
      if (game.sign == GameSign::quake3_blocks) {
        words = "the map is not a Quake map: it writes brushes in blocks, as Quake 3 does (" +
                line_and_words(game.words) + ")";
      } else if (game.sign == GameSign::surface_numbers) {
        words =
            "the map is not a Quake map: its faces carry three surface numbers after the "
            "texture, as Quake 2 and Quake 3 write them (" +
            line_and_words(game.words) + ")";
      }
      return words + ", and the fix is for Quake maps";
    }
    // no_item_offset is dereferenced unchecked, so this reason may be set only where the editor
    // evidence holds those words.
    case Reason::mod_centres_items:
      return "the map's mod centres these items in the editor and the game alike (" +
             line_and_words(*evidence.editor.no_item_offset) +
             "), and the fix is for maps whose game places them by their corner" +
             walls_otherwise(evidence);
    // Here and in the next case front() needs definitions_words to return at least one entry.
    case Reason::definitions_by_corner:
      return "the definitions the map was drawn with give these items the game's own box, " +
             std::string(placement_words(BoxPlacement::corner)) + " (" +
             definitions_words(evidence.definitions).front() + ")" + walls_otherwise(evidence);
    case Reason::definitions_centred:
      return "the definitions the map was drawn with draw these items centred on their origin, "
             "where the game places them by their corner (" +
             definitions_words(evidence.definitions).front() + ")" + walls_otherwise(evidence);
    case Reason::into_walls:
      return "the fix moves " + items_count(evidence.into_walls) + " into a wall" + into + " and " +
             (evidence.out_of_walls == 0 ? "none" : std::to_string(evidence.out_of_walls)) +
             " out of one" + out + "; there the game would remove " +
             (evidence.into_walls == 1 ? "it" : "them");
    // The items that leave a wall stand in one now, so the closing words count out_of_walls, where
    // the case above counts into_walls.
    case Reason::out_of_walls:
      return "the fix moves " + items_count(evidence.out_of_walls) + " out of a wall" + out +
             " and " + (evidence.into_walls == 0 ? "none" : std::to_string(evidence.into_walls)) +
             " into one" + into + "; as " +
             (evidence.out_of_walls == 1 ? "it stands" : "they stand") +
             ", the game would remove " + (evidence.out_of_walls == 1 ? "it" : "them");
    case Reason::editor_draws_by_corner:
      return "the map names an editor whose own Quake definitions place these items by their "
             "corner (" +
             line_and_words(evidence.editor.corner_words) + ")";
    // One number stands for both directions, so this reason fits only equal counts.
    case Reason::origins_put_in_walls:
      return "the fix moves as many items into a wall as out of one (" +
             std::to_string(evidence.into_walls) + "), and puts the origins of " +
             items_count(evidence.origins_put_in_walls) + " on or in a wall" +
             lines_of(evidence, &WeighedItem::origin_put_in_wall) +
             ", where a compiler may report a leak";
    // With no reason to name, the text after the switch says what was weighed and why it settles
    // nothing.
    case Reason::none:
      break;
  }
  if (evidence.items.empty()) return "the fix moves no item";
  std::string words;
  // Only into_walls is tested: the sentence relies on out_of_walls being the same when no reason
  // is set.
  if (evidence.into_walls != 0) {
    words = "the fix moves as many items into a wall as out of one (" +
            std::to_string(evidence.into_walls) + ")";
  } else if (evidence.items.size() == 1) {
    words = "the one item the fix moves goes neither into a wall nor out of one";
  } else {
    words = "none of the " + items_count(evidence.items.size()) +
            " the fix moves goes into a wall or comes out of one";
  }
  // The evidence names them too: the verdict says why they decide nothing.
  if (evidence.origins_put_in_walls != 0) {
    // Appended to whichever sentence was chosen above, hence the leading semicolon.
    words += "; it puts the origin points of " + items_count(evidence.origins_put_in_walls) +
             " on or in a wall" + lines_of(evidence, &WeighedItem::origin_put_in_wall) +
             ", where a compiler may report a leak, which alone decides nothing";
  }
  return words;
}

}  // namespace

std::string reason_words(const Evidence& evidence) {
  // The tail follows whatever the reason is, so a partial weighing is told even beside a firm
  // verdict.
  return walls_words(evidence) + unweighed_words(evidence);
}

std::vector<std::string> unweighed_lines(const Evidence& evidence) {
  const Unweighed& left = evidence.unweighed;
  std::vector<std::string> lines;
  // Brushes come before items, each only when its count is not zero; first_brush_line is read only
  // where there is such a brush.
  if (left.brushes != 0) {
    lines.push_back("could not be weighed: " + std::to_string(left.brushes) +
                    (left.brushes == 1 ? " brush" : " brushes") +
                    " with a face line whose numbers cannot be read (the first at line " +
                    std::to_string(left.first_brush_line) + ")");
  }
  if (left.items != 0) {
    lines.push_back("could not be weighed: " + items_count(left.items) +
                    ", near more brushes than the check weighs");
  }
  return lines;
}

}  // namespace nudgit
