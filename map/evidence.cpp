/*
 * Turns what was gathered about one map into counts, a verdict and a reason. weigh takes its Facts
 * by value and moves the larger parts across, counts over the moved items, then goes down one
 * chain of tests in which the first that holds decides. When none holds, the verdict keeps its
 * default of no_evidence with Reason::none.
 */
#include "map/evidence.h"

#include <utility>

namespace nudgit {

Evidence weigh(Facts facts) {
  Evidence evidence;
  evidence.items = std::move(facts.walls.items);
  evidence.unweighed = facts.walls.unweighed;
  evidence.box = facts.walls.box;
  evidence.centred_key_late = facts.walls.centred_key_late;
  evidence.outlines = std::move(facts.walls.outlines);
  for (const WeighedItem& weighed : evidence.items) {
    evidence.into_walls += weighed.into_wall() ? 1 : 0;
    evidence.out_of_walls += weighed.out_of_wall() ? 1 : 0;
    evidence.origins_put_in_walls += weighed.origin_put_in_wall() ? 1 : 0;
  }
  evidence.game = std::move(facts.game);
  evidence.editor = std::move(facts.editor);
  evidence.definitions = std::move(facts.definitions);

  const std::size_t into = evidence.into_walls;
  const std::size_t out = evidence.out_of_walls;
  const auto decide = [&](Verdict verdict, Reason reason) {
    evidence.verdict = verdict;
    evidence.reason = reason;
  };
  // What the map was drawn with comes first; the walls can only say it
  // otherwise.
  const BoxPlacement drawn = evidence.definitions.placement();
  if (evidence.game.game == Game::other) {
    decide(Verdict::not_needed, Reason::other_game);
  } else if (evidence.editor.no_item_offset) {
    decide(Verdict::not_needed, Reason::mod_centres_items);
    // The walls do not decide here, they can only contradict: with into 2 and out 3 the verdict
    // stays not_needed and walls_disagree is set, while a tie leaves it false.
    evidence.walls_disagree = out >= 1 && out > into;
  } else if (drawn == BoxPlacement::corner) {
    decide(Verdict::not_needed, Reason::definitions_by_corner);
    evidence.walls_disagree = out >= 1 && out > into;
  } else if (drawn == BoxPlacement::centred) {
    decide(Verdict::fix_looks_right, Reason::definitions_centred);
    evidence.walls_disagree = into >= 1 && into > out;
  } else if (into >= 1 && into > out) {
    decide(Verdict::not_needed, Reason::into_walls);
  } else if (out >= 1 && out > into) {
    decide(Verdict::fix_looks_right, Reason::out_of_walls);
  } else if (evidence.editor.draws_by_corner) {
    // Past the two wall tests the counts are equal, possibly both zero, so the editor's words only
    // break a tie.
    decide(Verdict::not_needed, Reason::editor_draws_by_corner);
  } else if (into >= 1 && evidence.origins_put_in_walls >= 1) {
    decide(Verdict::not_needed, Reason::origins_put_in_walls);
  }
  return evidence;
}

}  // namespace nudgit
