/*
 * Collects, in one pass over a map's lines, the few that tell its game and its editor, and draws
 * conclusions from them on request. Each line is sorted by its role: comments before the first
 * entity, keys of the first entity, and brush lines of whatever entity. The first entity's keys
 * wait in the first_ fields until it closes as worldspawn, then move to the world_ fields. The two
 * closing queries only read this state, so they can be asked before the map has ended.
 */
#include "map/editor_words.h"

#include <algorithm>
#include <utility>

#include "map/editor_text.h"
#include "map/face_line.h"
#include "runtime/names.h"

namespace nudgit {

namespace {

// How many face lines tell the face form: a map writes all its faces alike.
constexpr int faces_looked_at = 64;

// What a "// Game: NAME" comment says of the game.
Game game_named(std::string_view name) {
  // The sequels also contain "quake", so they are ruled out first: "Quake 2" is another game,
  // while "Quake" and "Quake 1" fall through to Quake.
  if (contains_letters(name, "quake")) {
    for (const std::string_view other : {"quake 2", "quake2", "quake ii", "quake 3", "quake3",
                                         "quake iii", "quake 4", "quake live"}) {
      if (contains_letters(name, other)) return Game::other;
    }
    return Game::quake;
  }
  if (equal_ignoring_case(name, "generic")) return Game::unknown;
  return Game::other;
}

// The face forms of "// Format: NAME" that belong to another game.
bool format_of_other_game(std::string_view name) {
  // Only the start is compared, so a name with a suffix, such as "Quake2 (Valve)", still counts.
  // Names outside this list prove nothing and leave the question to other signs.
  for (const std::string_view other : {"quake2", "quake3", "hexen2", "daikatana"}) {
    if (starts_with_letters(name, other)) return true;
  }
  return false;
}

// The words of line `number`, blanks at its ends aside, as the evidence
// keeps them: its first 200 bytes.
MapWords words_at(std::uint64_t number, std::string_view line) {
  constexpr std::size_t longest = 200;
  line = trim_blanks(line);
  return {number, std::string(line.substr(0, std::min(line.size(), longest)))};
}

}  // namespace

void EditorWords::take(std::uint64_t number, std::string_view line, LineRole role) {
  switch (role) {
    case LineRole::entity_begins:
      ++entities_;
      in_entity_ = true;
      break;
    case LineRole::top:
      if (entities_ == 0) take_header(number, line);
      break;
    case LineRole::key:
      if (entities_ == 1) take_world_key(number, line);
      break;
    case LineRole::entity_ends:
      in_entity_ = false;
      // The class is judged only at the closing brace because "classname" may come after the other
      // keys. If the first entity is something else, its keys are dropped below, and no later
      // entity takes its place.
      if (entities_ == 1 && first_classname_ == "worldspawn") {
        world_words_ = std::move(first_entity_words_);
        world_tb_def_ = std::move(first_tb_def_);
        world_def_ = std::move(first_def_);
      }
      // An optional that was moved from still holds a value, so these are emptied explicitly.
      first_entity_words_.clear();
      first_tb_def_.reset();
      first_def_.reset();
      break;
    case LineRole::brush_line: {
      const std::string_view text = trim_blanks(line);
      if (text.starts_with('(')) {
        take_face(number, text);
      } else if (!quake3_block_ && (text == "brushDef" || text == "brushDef3" ||
                                    text == "patchDef2" || text == "patchDef3")) {
        quake3_block_ = words_at(number, line);
      }
      break;
    }
    default:
      break;
  }
}

void EditorWords::take_face(std::uint64_t number, std::string_view line) {
  // Only face lines that could be read count towards the limit, so unreadable ones do not use up
  // the sample.
  if (faces_seen_ >= faces_looked_at) return;
  FaceLine face;
  if (!read_face_line(line, SurfaceNumbers::looked_at, face)) return;
  ++faces_seen_;
  if (face.surface_numbers) {
    ++faces_with_surface_numbers_;
    if (!first_surface_face_) first_surface_face_ = words_at(number, line);
  }
}

void EditorWords::take_header(std::uint64_t number, std::string_view line) {
  const std::string_view text = trim_blanks(line);
  if (text == marker_line) return;
  // Gives the trimmed rest of the line after a prefix, or nothing when the prefix is absent. An
  // empty rest still counts as a match, which lets the calls below use it as a plain test.
  const auto value_after = [&](std::string_view start) -> std::optional<std::string_view> {
    if (!text.starts_with(start)) return std::nullopt;
    return trim_blanks(text.substr(start.size()));
  };
  if (const auto game = value_after("// Game:")) {
    header_.push_back(words_at(number, line));
    // The first line that names a game decides, whether it has this form or QuArK's; later ones
    // are quoted but change nothing.
    if (!game_line_) {
      game_line_ = header_.back();
      header_game_ = game_named(*game);
    }
  } else if (const auto format = value_after("// Format:")) {
    header_.push_back(words_at(number, line));
    if (!other_format_ && format_of_other_game(*format)) other_format_ = header_.back();
  } else if (value_after("// Generator:") || value_after("// This map has been written by QuArK")) {
    header_.push_back(words_at(number, line));
  } else if (auto named = value_after("// It is a map for the game ")) {
    // QuArK's own words: "// It is a map for the game Quake 1."
    header_.push_back(words_at(number, line));
    // The full stop must go before the name is compared, since "generic" is matched whole:
    // "generic." would read as another game.
    if (named->ends_with('.')) named->remove_suffix(1);
    if (!game_line_) {
      game_line_ = header_.back();
      header_game_ = game_named(*named);
    }
  }
}

void EditorWords::take_world_key(std::uint64_t number, std::string_view line) {
  const auto key_line = key_and_value(line);
  if (!key_line) return;
  const auto [key, value] = *key_line;
  if (key == "classname") {
    first_classname_ = value;
  } else if (key == "_tb_def" || key == "_def" || key == "_generator" || key == "no_item_offset") {
    first_entity_words_.push_back(words_at(number, line));
    constexpr std::size_t longest_value = 4096;
    // The value is kept apart from the quoted line, which is cut to 200 bytes and could lose the
    // end of a long list of definition files. When a key is repeated, the later value replaces the
    // earlier.
    const KeyLine kept{first_entity_words_.back(),
                       std::string(value.substr(0, std::min(value.size(), longest_value)))};
    if (key == "_tb_def") first_tb_def_ = kept;
    if (key == "_def") first_def_ = kept;
  }
}

GameEvidence EditorWords::game() const {
  GameEvidence evidence;
  if (game_line_ && header_game_ != Game::unknown) {
    evidence = {header_game_, GameSign::header, *game_line_};
  }
  // A header that names another game settles the matter. One that names Quake does not: a foreign
  // format, block or face form still overrides it, and the Quake answer stands only when none of
  // them is found.
  if (evidence.game == Game::other) return evidence;
  if (other_format_) return {Game::other, GameSign::header, *other_format_};
  if (quake3_block_) return {Game::other, GameSign::quake3_blocks, *quake3_block_};
  // More than half of the sampled faces must carry the numbers, so a few odd lines do not condemn
  // a map: of 64 faces, 32 are not enough and 33 are.
  if (first_surface_face_ && faces_with_surface_numbers_ * 2 > faces_seen_) {
    return {Game::other, GameSign::surface_numbers, *first_surface_face_};
  }
  return evidence;
}

EditorEvidence EditorWords::editor() const {
  EditorEvidence evidence;
  evidence.words = header_;
  // The worldspawn still open at the end of the lines counts too.
  const bool open_world = entities_ == 1 && in_entity_ && first_classname_ == "worldspawn";
  const std::vector<MapWords>& keys = open_world ? first_entity_words_ : world_words_;
  evidence.words.insert(evidence.words.end(), keys.begin(), keys.end());
  const MapWords* tb_def = nullptr;
  for (const MapWords& words : keys) {
    const auto key_line = key_and_value(words.text);
    if (!key_line) continue;
    const auto [key, value] = *key_line;
    if (key == "no_item_offset" && reads_as_nonzero(value)) evidence.no_item_offset = words;
    if (key == "_tb_def") tb_def = &words;
    // The name is what follows the first colon: "builtin:Quake.fgd" gives "Quake.fgd". Without a
    // colon, npos + 1 wraps to 0 and the whole value is taken, which the prefix test then turns
    // down.
    if (key == "_tb_def" || key == "_def") {
      // The definitions the editor bundles for Quake.
      const std::string_view name = value.substr(std::min(value.find(':') + 1, value.size()));
      if (value.starts_with("builtin:") &&
          (equal_ignoring_case(name, "Quake.fgd") || equal_ignoring_case(name, "Quake.def"))) {
        evidence.draws_by_corner = true;
        evidence.corner_words = words;
      }
    }
  }
  // Taken from the same stage as the keys above, since the world_ fields are filled only once the
  // worldspawn has closed.
  const std::optional<KeyLine>& newer = open_world ? first_tb_def_ : world_tb_def_;
  const std::optional<KeyLine>& older = open_world ? first_def_ : world_def_;
  if (const std::optional<KeyLine>& named = newer ? newer : older) {
    evidence.definitions_key = named->words;
    evidence.definitions_value = named->value;
  }
  // The editor that writes this header for Quake maps draws these items by
  // their corner unless the map names definitions of the mapper's own.
  if (!evidence.draws_by_corner && tb_def == nullptr && !evidence.definitions_key && game_line_ &&
      header_game_ == Game::quake) {
    // The game line alone is not enough, because QuArK's sentence sets it too; the "// Format:"
    // line has to stand beside it.
    const bool format_line = std::any_of(header_.begin(), header_.end(), [](const MapWords& w) {
      return w.text.starts_with("// Format:");
    });
    if (format_line) {
      evidence.draws_by_corner = true;
      evidence.corner_words = *game_line_;
    }
  }
  return evidence;
}

}  // namespace nudgit
