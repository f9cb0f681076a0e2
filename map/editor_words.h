// What a map says of itself: the words its editor wrote (header comments,
// the worldspawn's keys) and the game it is for, read from its lines with no
// geometry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map/levels.h"

namespace nudgit {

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
  // In map order: the header comments ("// Game: ...", "// Format: ...",
  // "// Generator: ...", and QuArK's "// This map has been written by
  // QuArK ..." and "// It is a map for the game ..."), and the worldspawn's
  // keys that name the editor or its definitions ("_tb_def", "_def",
  // "_generator"), each quoted as the map has it.
  std::vector<MapWords> words;
  // They name an editor whose bundled Quake definitions place these items
  // by their corner, which the fix is not for; `corner_words` is the line
  // that says so: a "_tb_def" or "_def" naming the bundled Quake
  // definitions ("builtin:Quake.fgd"), or the header "// Game: Quake" with
  // a "// Format:" line when no such key names definitions of the mapper's
  // own. A "_generator" names no definitions: it says nothing of the box.
  bool draws_by_corner = false;
  MapWords corner_words;
  // The worldspawn's "_tb_def" (else the older "_def"): the line, and its
  // value whole, up to 4,096 bytes, for the definitions to be read.
  std::optional<MapWords> definitions_key;
  std::string definitions_value;
  // The worldspawn's "no_item_offset" with a value other than "0": the mod
  // centres these items in the editor and the game alike.
  std::optional<MapWords> no_item_offset;
};

// Gathers the editor's words and the game from the lines of a map, in
// order. Keeps the header, the worldspawn's keys that matter and the first
// line of each sign: a few lines, whatever the size of the map.
class EditorWords {
 public:
  // A line as read, without its line end, with its number (counted from 1)
  // and what it does to the levels, as the caller follows them.
  void take(std::uint64_t number, std::string_view line, LineRole role);
  // The same, for a caller that does not follow the levels itself (the
  // map's head, as the scan hands it over).
  void read_line(std::uint64_t number, std::string_view line) {
    take(number, line, levels_.follow(line));
  }

  GameEvidence game() const;
  EditorEvidence editor() const;

 private:
  void take_header(std::uint64_t number, std::string_view line);
  void take_world_key(std::uint64_t number, std::string_view line);
  void take_face(std::uint64_t number, std::string_view line);

  Levels levels_;  // for read_line only
  std::uint64_t entities_ = 0;
  bool in_entity_ = false;
  std::vector<MapWords> header_;
  std::optional<MapWords> game_line_;
  Game header_game_ = Game::unknown;
  std::optional<MapWords> other_format_;
  // The first entity's keys, kept until it is seen to be worldspawn.
  std::vector<MapWords> first_entity_words_;
  std::string first_classname_;
  std::vector<MapWords> world_words_;
  // The first entity's "_tb_def" and "_def", and the worldspawn's, with
  // their values whole: the quoted line may be cut.
  struct KeyLine {
    MapWords words;
    std::string value;
  };
  std::optional<KeyLine> first_tb_def_, first_def_, world_tb_def_, world_def_;
  std::optional<MapWords> quake3_block_;
  std::optional<MapWords> first_surface_face_;
  int faces_seen_ = 0;
  int faces_with_surface_numbers_ = 0;
};

}  // namespace nudgit
