/*
 * Weighs whether the items a fix moves are better off where they stand or where it puts them, on
 * small maps built in code and on released levels. The helpers write a map as text and split it
 * into numbered lines; the reader is told of the moved items first, then given the lines, and
 * asked for its verdict at the end. Walls, editor words in the header or worldspawn, definitions
 * and a mod's key each speak for or against the fix, and the tests settle which outweighs which.
 * The last part gets its items from a real scan and also weighs a copy of each level with the
 * origins shifted the other way.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/evidence_words.h"
#include "map/evidence.h"
#include "map/scanner.h"
#include "runtime/numbers.h"
#include "tests/support/fault_host.h"
#include "tests/support/run_files.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

using test::FaultHost;
using test::ScratchDir;

// A brush of six axial faces from (x0 y0 z0) to (x1 y1 z1), its points in
// the order the released levels write them, each face of `texture`.
std::string box_brush(int x0, int y0, int z0, int x1, int y1, int z1,
                      std::string_view texture = "WALL") {
  // Ends in a blank, so points can be strung together and followed directly by the texture name.
  const auto point = [](int x, int y, int z) {
    return "( " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " ) ";
  };
  const std::string end = std::string(texture) + " 0 0 0 1.000000 1.000000\r\n";
  // A brush takes eight lines: a brace, the faces -x, +x, -y, +y, top and bottom, and a brace.
  // Tests below count on this for their line numbers, and on the first point of the first face
  // being (x0 y1 z1).
  return "{\r\n" + point(x0, y1, z1) + point(x0, y0, z1) + point(x0, y0, z0) + end +
         point(x1, y0, z1) + point(x1, y1, z1) + point(x1, y1, z0) + end + point(x0, y0, z1) +
         point(x1, y0, z1) + point(x1, y0, z0) + end + point(x1, y1, z1) + point(x0, y1, z1) +
         point(x0, y1, z0) + end + point(x0, y0, z1) + point(x0, y1, z1) + point(x1, y1, z1) + end +
         point(x1, y1, z0) + point(x0, y1, z0) + point(x0, y0, z0) + end + "}\r\n";
}

// A sealed room, inside from (0 0 0) to (256 256 256), walls 32 thick.
std::string room_brushes() {
  // Order: floor, ceiling, -x, +x, -y, +y. Floor and ceiling reach out under and over the walls,
  // and the ±x walls run the full length in y, so the ±y walls need to fill just x 0 to 256. The
  // six blocks meet without a gap or an overlap.
  return box_brush(-32, -32, -32, 288, 288, 0) + box_brush(-32, -32, 256, 288, 288, 288) +
         box_brush(-32, -32, 0, 0, 288, 256) + box_brush(256, -32, 0, 288, 288, 256) +
         box_brush(0, -32, 0, 256, 0, 256) + box_brush(0, 256, 0, 256, 288, 256);
}

std::string world(std::string_view brushes, std::string_view keys = "") {
  return "{\r\n\"classname\" \"worldspawn\"\r\n" + std::string(keys) + std::string(brushes) +
         "}\r\n";
}

// The lines of a map whose lines end in CR LF.
std::vector<std::string_view> lines_of(std::string_view map) {
  // The views point into the text behind map, which must outlive them.
  std::vector<std::string_view> lines;
  while (!map.empty()) {
    const std::size_t end = map.find("\r\n");
    lines.push_back(map.substr(0, end));
    // A last piece without a line end still counts as a line, while text that ends in CR LF gives
    // no empty line after it. A lone LF does not split.
    map.remove_prefix(end == std::string_view::npos ? map.size() : end + 2);
  }
  return lines;
}

void read_walls(EvidenceReader& reader, std::string_view map) {
  // Counted up before each use, so the first line is number 1, as in the line numbers the
  // verdict's words quote.
  std::uint64_t number = 0;
  for (const std::string_view line : lines_of(map)) reader.read_line(++number, line);
}

// An item moved as the fix moves one: -16 on x and y, -8 for rockets.
MovedItem moved(std::uint64_t line, ItemKind kind, int x, int y, int z) {
  // The height stays as it is. A kind 3 item at 0 0 0 goes to -16 -16 0, and a kind 2 item to -8
  // -8 0.
  const int d = kind == 2 ? -8 : -16;
  return {line, kind, {x, y, z}, {x + d, y + d, z}};
}

Evidence weigh(std::string_view map, const std::vector<MovedItem>& items) {
  // Items are noted before the first line is read, and the verdict is asked for after the last.
  // The tests with walls here keep to that order.
  EvidenceReader reader;
  for (const MovedItem& item : items) reader.note_moved_item(item);
  read_walls(reader, map);
  return reader.weigh();
}

TEST(Evidence, WeighsItemsFlushAgainstTheWallsOfASealedRoom) {
  // A corner-drawing editor puts an item flush in the -x/-y corner at its
  // box's corner, (0 0); a centre-drawing one at its box's centre, 16 in.
  // The game removes an item whose box touches a wall on its +x or +y side.
  const struct {
    // Item boxes here are 32 wide from the origin. At 224 the box ends at 256, touching the +x
    // wall, which counts as in it; moved to 208 it ends at 240, clear. At 240 it reaches 272, and
    // after the move still 256, so nothing is gained. At 16 it moves to 0 and touches the -x wall,
    // which does not count, though its origin now lies on the face.
    const char* note;
    MovedItem item;
    bool into, out, origin_put;
    Verdict verdict;
  } rows[] = {
      {"corner-drawn in the -x/-y corner: pushed into the wall", moved(1, 3, 0, 0, 0), true, false,
       true, Verdict::not_needed},
      {"corner-drawn rockets in the -x/-y corner: 8 into the wall", moved(1, 2, 0, 0, 0), true,
       false, true, Verdict::not_needed},
      {"corner-drawn flush in the +x/+y corner: the game removes it there; moved off the wall",
       moved(1, 3, 224, 224, 0), false, true, false, Verdict::fix_looks_right},
      {"centre-drawn in the +x/+y corner: in the wall, and after the move touching it",
       moved(1, 3, 240, 240, 0), false, false, false, Verdict::no_evidence},
      {"centre-drawn 4 from the +x/+y walls: brought out of the wall", moved(1, 3, 236, 236, 0),
       false, true, false, Verdict::fix_looks_right},
      {"centre-drawn in the -x/-y corner: comes to touch the wall, its origin on the face",
       moved(1, 3, 16, 16, 0), false, false, true, Verdict::no_evidence},
      {"in the middle of the room", moved(1, 5, 100, 100, 0), false, false, false,
       Verdict::no_evidence},
  };
  const std::string map = world(room_brushes());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const Evidence evidence = weigh(map, {row.item});
    // Stops the test before items[0] is taken from an empty vector.
    ASSERT_EQ(evidence.items.size(), 1u);
    const WeighedItem& item = evidence.items[0];
    EXPECT_EQ(item.into_wall(), row.into);
    EXPECT_EQ(item.out_of_wall(), row.out);
    // Asked apart from the two above, because an origin can land on a face while the box stays out
    // of the wall, as in the row that starts at 16 16.
    EXPECT_EQ(item.origin_put_in_wall(), row.origin_put);
    EXPECT_EQ(evidence.verdict, row.verdict);
  }
}

TEST(Evidence, CountsTheItemsIntoAndOutOfWallsForTheVerdict) {
  const std::string map = world(room_brushes());
  const MovedItem into = moved(10, 1, 0, 0, 0);     // corner-drawn, -x/-y corner
  // On x and y the box runs from 236 to 268, which is 12 into the walls at 256; after the move it
  // runs from 220 to 252 and is clear.
  const MovedItem out = moved(20, 4, 236, 236, 0);  // centre-drawn, near the +x/+y corner
  // On x it goes from 16 to 0, so the box comes to touch the -x wall without entering it and the
  // origin lies on its face. It counts neither as into nor as out of a wall.
  const MovedItem touch = moved(30, 4, 16, 100, 0);
  const MovedItem out_too = moved(40, 4, 236, 100, 0);
  // With more items on one side than the other, the larger count decides. On a tie the origins put
  // on or in walls tip it towards not needed. Without any item into or out of a wall, such origins
  // are mentioned but do not decide.
  const struct {
    const char* note;
    std::vector<MovedItem> items;
    Verdict verdict;
    Reason reason;
    std::string words;
  } rows[] = {
      {"one into, none out",
       {into},
       Verdict::not_needed,
       Reason::into_walls,
       "the fix moves 1 item into a wall (line 10) and none out of one; there the game would "
       "remove it"},
      {"one out, none into",
       {out, touch},
       Verdict::fix_looks_right,
       Reason::out_of_walls,
       "the fix moves 1 item out of a wall (line 20) and none into one; as it stands, the game "
       "would remove it"},
      {"more out than into",
       {into, out, out_too},
       Verdict::fix_looks_right,
       Reason::out_of_walls,
       "the fix moves 2 items out of a wall (lines 20, 40) and 1 into one (line 10); as they "
       "stand, the game would remove them"},
      {"one each: the origins put in walls tip it",
       {into, out},
       Verdict::not_needed,
       Reason::origins_put_in_walls,
       "the fix moves as many items into a wall as out of one (1), and puts the origins of 1 "
       "item on or in a wall (line 10), where a compiler may report a leak"},
      {"an origin put on a face alone tips nothing, and the verdict says so",
       {touch},
       Verdict::no_evidence,
       Reason::none,
       "the one item the fix moves goes neither into a wall nor out of one; it puts the origin "
       "points of 1 item on or in a wall (line 30), where a compiler may report a leak, which "
       "alone decides nothing"},
      {"no item", {}, Verdict::no_evidence, Reason::none, "the fix moves no item"},
      {"items at one spot count one by one",
       {into, moved(11, 1, 0, 0, 0), moved(12, 1, 0, 0, 0)},
       Verdict::not_needed,
       Reason::into_walls,
       "the fix moves 3 items into a wall (lines 10, 11, 12) and none out of one; there the game "
       "would remove them"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const Evidence evidence = weigh(map, row.items);
    EXPECT_EQ(evidence.verdict, row.verdict);
    EXPECT_EQ(evidence.reason, row.reason);
    // Compares the whole sentence, so the singular and plural forms and the list of lines are part
    // of what is checked.
    EXPECT_EQ(reason_words(evidence), row.words);
  }
}

TEST(Evidence, TakesForWallsWhatTheGameTakesForSolid) {
  // Inside the sealed room, a block along the -x wall from x 0 to 32; a
  // corner-drawn item flush against it is pushed into it by the fix, and so
  // into the evidence only if the block is a wall.
  const std::string block = box_brush(0, 64, 0, 32, 192, 128);
  // The same block with another texture, so a row's result can differ for no reason but the
  // texture.
  const std::string clip = box_brush(0, 64, 0, 32, 192, 128, "clip");
  // Written after the closed worldspawn as an entity of its own. Rows that want the classname last
  // pass no keys and append it to the brushes.
  const auto entity = [](std::string_view keys, std::string_view brushes) {
    return "{\r\n" + std::string(keys) + std::string(brushes) + "}\r\n";
  };
  std::string mixed = clip;
  // Replaces the first clip it finds, so one face of six has a wall texture. That is enough to
  // make the whole brush a wall.
  mixed.replace(mixed.find("clip"), 4, "WALL");
  const struct {
    const char* note;
    std::string more;
    bool wall;
  } rows[] = {
      {"a worldspawn brush", world(room_brushes() + block), true},
      {"a brush of clip", world(room_brushes() + clip), false},
      {"a brush of clip with one face of a wall texture", world(room_brushes() + mixed), true},
      {"a brush of CLIP, in capitals",
       world(room_brushes() + box_brush(0, 64, 0, 32, 192, 128, "CLIP")), false},
      {"skip", world(room_brushes() + box_brush(0, 64, 0, 32, 192, 128, "skip")), false},
      {"a liquid", world(room_brushes() + box_brush(0, 64, 0, 32, 192, 128, "*water1")), false},
      {"sky", world(room_brushes() + box_brush(0, 64, 0, 32, 192, 128, "sky4")), true},
      {"a func_wall", world(room_brushes()) + entity("\"classname\" \"func_wall\"\r\n", block),
       true},
      {"a func_wall whose classname follows its brush",
       world(room_brushes()) + entity("", block + "\"classname\" \"func_wall\"\r\n"), true},
      {"a trigger", world(room_brushes()) + entity("\"classname\" \"trigger_once\"\r\n", block),
       false},
      {"a trigger whose classname follows its brush",
       world(room_brushes()) + entity("", block + "\"classname\" \"trigger_once\"\r\n"), false},
      {"a func_illusionary",
       world(room_brushes()) + entity("\"classname\" \"func_illusionary\"\r\n", block), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // Before the move the box runs from x 32, just touching the block's face on its -x side; after
    // it, from x 16, 16 deep into the block. On y it lies between the block's 64 and 192 both
    // times, and the room's own walls are out of reach.
    const Evidence evidence = weigh(row.more, {moved(1, 3, 32, 100, 0)});
    EXPECT_EQ(evidence.into_walls, row.wall ? 1u : 0u);
  }
}

TEST(Evidence, AnEntityWhoseClassnameComesLastDecidesWhatItsBrushesTell) {
  // A block that holds the item's box before and after the move settles it
  // (in a wall both ways: neither into nor out of one), but only once its
  // entity is known to be solid; a later block that reaches the box only
  // after the move then decides.
  const std::string engulfing = box_brush(-64, -64, 0, 256, 256, 128);
  // The box before the move spans x 40 to 72 and is clear of this block, which ends at 32. After
  // it, x 24 to 56 and y 84 to 116 overlap the block in x 24 to 32 and y 100 to 116.
  const std::string after_only = box_brush(0, 100, 0, 32, 120, 64);
  // Puts the classname after the brushes, so whether they are solid is not yet known while they
  // are being read.
  const auto entity = [](std::string_view brushes, std::string_view classname) {
    return "{\r\n" + std::string(brushes) + "\"classname\" \"" + std::string(classname) +
           "\"\r\n}\r\n";
  };
  // The order of brushes matters: the large block comes first and would settle the item if it were
  // counted at once. For a trigger it must be dropped again, so that the small block can still
  // bring the count to 1.
  const struct {
    const char* note;
    std::string map;
    std::size_t into;
  } rows[] = {
      {"a trigger's block settles nothing",
       world("") + entity(engulfing, "trigger_once") + entity(after_only, "func_wall"), 1},
      {"a func_wall's block settles it",
       world("") + entity(engulfing, "func_wall") + entity(after_only, "func_wall"), 0},
      {"the worldspawn's classname after its blocks", entity(engulfing + after_only, "worldspawn"),
       0},
      {"a trigger's block, then the worldspawn's classname after its block",
       world("") + entity(engulfing, "trigger_once") + entity(after_only, "worldspawn"), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // Before the move its box runs from (40 100 0); after it, from (24 84 0).
    const Evidence evidence = weigh(row.map, {moved(1, 3, 40, 100, 0)});
    EXPECT_EQ(evidence.into_walls, row.into);
    // Zero in each row: where the large block is solid it holds the item before and after, and
    // where it is not, nothing holds the item before the move.
    EXPECT_EQ(evidence.out_of_walls, 0u);
  }
}

TEST(Evidence, KeepsTheOutlinesOfTheBrushesNearAnItemWhereAsked) {
  // The room's -x and -y walls stand within 32 of an item in its -x/-y
  // corner, at its height; the floor under it lies below its boxes, and the
  // other walls further away.
  const std::string map = world(room_brushes());
  for (const Outlines asked : {Outlines::kept, Outlines::left_out}) {
    SCOPED_TRACE(asked == Outlines::kept ? "kept" : "left out");
    // Whether outlines are kept is fixed when the reader is made, before it has seen an item or a
    // line.
    EvidenceReader reader(asked);
    reader.note_moved_item(moved(40, 3, 0, 0, 0));
    // The second item lies where the first does, on another line of the map. Both are listed as
    // items but share one spot, so the outlines are not gathered twice.
    reader.note_moved_item(moved(50, 3, 0, 0, 0));
    read_walls(reader, map);
    const Evidence evidence = reader.weigh();
    ASSERT_EQ(evidence.items.size(), 2u);
    EXPECT_EQ(evidence.items[0].spot, evidence.items[1].spot);
    // Without outlines the items and their spots are still there; just the list of shapes stays
    // empty.
    if (asked == Outlines::left_out) {
      EXPECT_TRUE(evidence.outlines.empty());
      continue;
    }
    // Collects the line on which each outlined brush begins. Comparing the whole list shows that
    // each wall is listed once, although two items lie near it.
    std::vector<std::uint64_t> lines;
    for (const BrushOutline& outline : evidence.outlines) {
      EXPECT_EQ(outline.spot, evidence.items[0].spot);
      EXPECT_GE(outline.corners.size(), 4u);
      lines.push_back(outline.line);
    }
    // The brush blocks begin on lines 3 (the floor), 11 (the ceiling), 19
    // (-x), 27 (+x), 35 (-y) and 43 (+y).
    EXPECT_EQ(lines, (std::vector<std::uint64_t>{19, 35}));
  }
}

TEST(Evidence, WeighsTheCentredBoxWhereTheModCentresItems) {
  // A centre-drawn item in the -x/-y corner of the room. With the key, its
  // box runs from 16 below its origin to 16 above on x and y: it touches
  // the walls on its -x and -y sides, and the fix pushes it into them.
  const MovedItem centred = moved(1, 3, 16, 16, 0);
  // The line carries its own CR LF, so it can be put before the brushes, after them or into
  // another entity just as it is.
  const std::string key = "\"no_item_offset\" \"1\"\r\n";
  // With the centred box the item spans 0 to 32 before the move and -16 to 16 after it, 16 into
  // the walls. With the corner box it spans 16 to 48 and then 0 to 32, which only touches them. So
  // the same item gives 1 or 0 depending on the box.
  const struct {
    const char* note;
    std::string map;
    ItemBox box;
    // Set when the key came after brushes that had already been weighed with the corner box. The
    // count of items into walls is then 0, yet the key still decides the verdict.
    bool late;
    std::size_t into;
    Reason reason;
  } rows[] = {
      {"the key before the brushes", world(room_brushes(), key), ItemBox::centred, false, 1,
       Reason::mod_centres_items},
      {"the key set to 0", world(room_brushes(), "\"no_item_offset\" \"0\"\r\n"), ItemBox::corner,
       false, 0, Reason::none},
      {"the key after the brushes: weighed with the corner box, and said",
       "{\r\n\"classname\" \"worldspawn\"\r\n" + room_brushes() + key + "}\r\n", ItemBox::corner,
       true, 0, Reason::mod_centres_items},
      {"the key in another entity",
       world(room_brushes()) + "{\r\n\"classname\" \"info_null\"\r\n" + key + "}\r\n",
       ItemBox::corner, false, 0, Reason::none},
  };
  // A key set to 0 and a key outside the worldspawn both leave the corner box and give no reason
  // of their own.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const Evidence evidence = weigh(row.map, {centred});
    EXPECT_EQ(evidence.box, row.box);
    EXPECT_EQ(evidence.centred_key_late, row.late);
    EXPECT_EQ(evidence.into_walls, row.into);
    EXPECT_EQ(evidence.reason, row.reason);
    EXPECT_EQ(evidence.verdict,
              row.reason == Reason::none ? Verdict::no_evidence : Verdict::not_needed);
  }
}

TEST(Evidence, CountsWhatCouldNotBeWeighed) {
  // A block beside the item in the room, one face of it unreadable.
  const auto with_face = [](std::string_view numbers) {
    // Replaces the first point of the first face, from its opening bracket through the blank after
    // the closing one; the + 2 takes in both. The unchanged point would read 0 192 128.
    std::string brush = box_brush(0, 64, 0, 32, 192, 128);
    const std::size_t first = brush.find("( ");
    return brush.replace(first, brush.find(')', first) + 2 - first,
                         "( " + std::string(numbers) + " ) ");
  };
  const auto entity = [](std::string_view keys, std::string_view brushes) {
    return "{\r\n" + std::string(keys) + std::string(brushes) + "}\r\n";
  };
  const struct {
    const char* note;
    std::string map;
    // How many brushes must be reported as not weighed. A brush of an entity that is no wall is
    // not missed, so it adds nothing, even when its classname comes after it.
    std::uint64_t brushes;
  } rows[] = {
      {"nan", world(room_brushes() + with_face("nan 192 128")), 1},
      {"inf", world(room_brushes() + with_face("0 inf 128")), 1},
      {"1e300, past any map", world(room_brushes() + with_face("0 192 1e300")), 1},
      {"a letter", world(room_brushes() + with_face("0 x 128")), 1},
      {"the largest coordinate read", world(room_brushes() + with_face("0 192 1048576")), 0},
      {"one past it", world(room_brushes() + with_face("0 192 1048577")), 1},
      {"in a func_wall whose classname follows its brush",
       world(room_brushes()) +
           entity("", with_face("nan 192 128") + "\"classname\" \"func_wall\"\r\n"),
       1},
      {"in a trigger, which is no wall",
       world(room_brushes()) +
           entity("\"classname\" \"trigger_once\"\r\n", with_face("nan 192 128")),
       0},
      {"in a trigger whose classname follows its brush",
       world(room_brushes()) +
           entity("", with_face("nan 192 128") + "\"classname\" \"trigger_once\"\r\n"),
       0},
  };
  // Coordinates are read up to 1048576 and refused from 1048577. The replaced point keeps x 0 in
  // both of those rows, so it lies in the plane of the face either way, and size alone makes the
  // difference.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // The item stands clear of walls before and after, so the verdict's words change just by the
    // remark about the brush.
    const Evidence evidence = weigh(row.map, {moved(1, 3, 100, 100, 0)});
    EXPECT_EQ(evidence.unweighed.brushes, row.brushes);
    if (row.brushes != 0) {
      // Lines count from 1, so 0 stands for no such brush.
      EXPECT_NE(evidence.unweighed.first_brush_line, 0u);
      EXPECT_TRUE(reason_words(evidence).ends_with(" (1 brush could not be weighed)"))
          << reason_words(evidence);
    }
  }
}

TEST(Evidence, GivesUpAnItemNearMoreBrushesThanItWeighs) {
  // Small blocks that each reach into the item's box before the move and
  // not after it: none settles it, so each is weighed, up to the bound.
  const auto map_of = [](int blocks) {
    std::string brushes;
    // On x the block runs from 130 to 140: the item's box reaches 132 before the move and 116
    // after it. The remainder moves the blocks through eight heights, from 0 to 7, and each still
    // lies within the item's height.
    for (int i = 0; i < blocks; ++i) brushes += box_brush(130, 100, i % 8, 140, 110, i % 8 + 8);
    return world(room_brushes() + brushes);
  };
  // The floor lies under the item and counts towards the bound, so 4,095 blocks make 4,096 brushes
  // and one block more goes past it.
  const struct {
    const char* note;
    int blocks;
    bool weighed;
  } rows[] = {
      {"4,095 blocks and the floor: within the bound", 4095, true},
      {"one more", 4096, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // A second item elsewhere in the room is weighed all the same.
    const Evidence evidence =
        weigh(map_of(row.blocks), {moved(1, 3, 100, 100, 0), moved(2, 3, 0, 0, 0)});
    ASSERT_EQ(evidence.items.size(), 2u);
    // An item past the bound is given up and not judged by the brushes seen so far: it leaves the
    // count out of walls and is reported as unweighed.
    EXPECT_EQ(evidence.items[0].weighed, row.weighed);
    EXPECT_EQ(evidence.unweighed.items, row.weighed ? 0u : 1u);
    EXPECT_EQ(evidence.out_of_walls, row.weighed ? 1u : 0u);
    // The second item lies in the room's corner, far from the blocks, and goes into the walls in
    // both rows. Giving up one item does not touch the others.
    EXPECT_EQ(evidence.into_walls, 1u);
  }
}

TEST(Evidence, ReadsTheEditorsWordsAndTheGame) {
  const std::string room = room_brushes();
  const struct {
    const char* note;
    std::string map;
    Game game;
    // True when the words name definitions known to place items by their corner, or a Quake header
    // comes with no definitions named. The third row has the same header, but its external file
    // takes that conclusion away.
    bool by_corner;
    // The words kept as evidence, in the order of the map. Lines that say nothing about the
    // editor, such as // entity 0 or the mapversion key, are not among them.
    std::vector<std::string> words;
    std::string reason;
  } rows[] = {
      {"the header an editor writes, with its bundled Quake definitions",
       "// Game: Quake\r\n// Format: Valve\r\n// entity 0\r\n" +
           world(room, "\"mapversion\" \"220\"\r\n\"_tb_def\" \"builtin:Quake.fgd\"\r\n"),
       Game::quake,
       true,
       {"// Game: Quake", "// Format: Valve", "\"_tb_def\" \"builtin:Quake.fgd\""},
       "the map names an editor whose own Quake definitions place these items by their corner "
       "(line 7: \"_tb_def\" \"builtin:Quake.fgd\")"},
      {"the same header, no definitions named",
       "// Game: Quake\r\n// Format: Standard\r\n" + world(room),
       Game::quake,
       true,
       {"// Game: Quake", "// Format: Standard"},
       "the map names an editor whose own Quake definitions place these items by their corner "
       "(line 1: // Game: Quake)"},
      {"definitions of the mapper's own",
       "// Game: Quake\r\n// Format: Standard\r\n" +
           world(room, "\"_tb_def\" \"external:defs/centred.fgd\"\r\n"),
       Game::quake,
       false,
       {"// Game: Quake", "// Format: Standard", "\"_tb_def\" \"external:defs/centred.fgd\""},
       "the one item the fix moves goes neither into a wall nor out of one"},
      {"a generator with a Quake profile names no definitions: its editor drew both ways",
       world(room, "\"_generator\" \"J.A.C.K. 1.1.3773 Freeware (vpQuake)\"\r\n"),
       Game::unknown,
       false,
       {"\"_generator\" \"J.A.C.K. 1.1.3773 Freeware (vpQuake)\""},
       "the one item the fix moves goes neither into a wall nor out of one"},
      {"the older key for definitions, naming the bundled ones",
       world(room, "\"_def\" \"builtin:Quake.def\"\r\n"),
       Game::unknown,
       true,
       {"\"_def\" \"builtin:Quake.def\""},
       "the map names an editor whose own Quake definitions place these items by their corner "
       "(line 3: \"_def\" \"builtin:Quake.def\")"},
      {"QuArK's header names the game",
       "// This map has been written by QuArK - Quake Army Knife, QuArK 6.6.0 Beta\r\n"
       "// It is a map for the game Quake 1.\r\n" +
           world(room),
       Game::quake,
       false,
       {"// This map has been written by QuArK - Quake Army Knife, QuArK 6.6.0 Beta",
        "// It is a map for the game Quake 1."},
       "the one item the fix moves goes neither into a wall nor out of one"},
      {"QuArK's header for another game",
       "// This map has been written by QuArK - Quake Army Knife, QuArK 6.6.0 Beta\r\n"
       "// It is a map for the game Half-Life.\r\n" +
           world(room),
       Game::other,
       false,
       {"// This map has been written by QuArK - Quake Army Knife, QuArK 6.6.0 Beta",
        "// It is a map for the game Half-Life."},
       "the map is not a Quake map (line 2: // It is a map for the game Half-Life.), and the fix "
       "is for Quake maps"},
      {"the generator line of a newer header",
       "// Game: Generic\r\n// Format: Standard\r\n// Generator: editor 2025.1\r\n" + world(room),
       Game::unknown,
       false,
       {"// Game: Generic", "// Format: Standard", "// Generator: editor 2025.1"},
       "the one item the fix moves goes neither into a wall nor out of one"},
      {"keys of an entity other than worldspawn are not the editor's",
       world(room) +
           "{\r\n\"classname\" \"info_null\"\r\n\"_tb_def\" \"builtin:Quake.fgd\"\r\n}\r\n",
       Game::unknown,
       false,
       {},
       "the one item the fix moves goes neither into a wall nor out of one"},
      {"a header after the first entity is not a header",
       world(room) + "// Game: Quake 2\r\n",
       Game::unknown,
       false,
       {},
       "the one item the fix moves goes neither into a wall nor out of one"},
      {"Quake 2 in the header",
       "// Game: Quake 2\r\n// Format: Quake2\r\n" + world(room),
       Game::other,
       false,
       {"// Game: Quake 2", "// Format: Quake2"},
       "the map is not a Quake map (line 1: // Game: Quake 2), and the fix is for Quake maps"},
      {"Half-Life in the header",
       "// Game: Half-Life\r\n// Format: Valve\r\n" + world(room),
       Game::other,
       false,
       {"// Game: Half-Life", "// Format: Valve"},
       "the map is not a Quake map (line 1: // Game: Half-Life), and the fix is for Quake maps"},
      {"a Quake 3 brushDef",
       world("{\r\nbrushDef\r\n{\r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) ( ( 0.0078125 0 0 ) ( 0 "
             "0.0078125 0 ) ) common/caulk 0 0 0\r\n}\r\n}\r\n"),
       Game::other,
       false,
       {},
       "the map is not a Quake map: it writes brushes in blocks, as Quake 3 does (line 4: "
       "brushDef), and the fix is for Quake maps"},
      {"Quake 2 faces, three surface numbers after the texture",
       world("{\r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) e1u1/floor1_3 0 0 0 1 1 0 0 0\r\n"
             "( 0 0 8 ) ( 1 0 8 ) ( 0 1 8 ) e1u1/floor1_3 0 0 0 1 1 0 0 0\r\n}\r\n"),
       Game::other,
       false,
       {},
       "the map is not a Quake map: its faces carry three surface numbers after the texture, as "
       "Quake 2 and Quake 3 write them (line 4: ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) e1u1/floor1_3 0 0 "
       "0 1 1 0 0 0), and the fix is for Quake maps"},
      {"the marker line of a fixed map is no header",
       std::string(marker_line) + "\r\n\r\n// Game: Quake\r\n// Format: Valve\r\n" + world(room),
       Game::quake,
       true,
       {"// Game: Quake", "// Format: Valve"},
       "the map names an editor whose own Quake definitions place these items by their corner "
       "(line 3: // Game: Quake)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // The words come alike from the map's head, as the fix reads it, and
    // from the check's second reading.
    for (const bool head : {false, true}) {
      SCOPED_TRACE(head ? "read from the head" : "read with the walls");
      EvidenceReader reader;
      reader.note_moved_item(moved(1, 3, 100, 100, 0));
      read_walls(reader, row.map);
      Evidence evidence = reader.weigh();
      if (head) {
        // Takes the same lines as the reader above but knows nothing of items or walls.
        EditorWords words;
        std::uint64_t number = 0;
        for (const std::string_view line : lines_of(row.map)) words.read_line(++number, line);
        Facts facts;
        // The items are copied from the first weighing, since the words count them: without them
        // the sentence would say that the fix moves no item.
        facts.walls.items = evidence.items;
        facts.editor = words.editor();
        facts.game = words.game();
        // The qualified name picks the weigh of nudgit itself, which takes the gathered facts, and
        // not the helper of the same name above. The facts are moved in and not used again.
        evidence = nudgit::weigh(std::move(facts));
      }
      EXPECT_EQ(evidence.game.game, row.game);
      EXPECT_EQ(evidence.editor.draws_by_corner, row.by_corner);
      std::vector<std::string> words;
      for (const MapWords& w : evidence.editor.words) words.push_back(w.text);
      EXPECT_EQ(words, row.words);
      // The same sentence is expected from both ways of reading, so the two cannot drift apart
      // unnoticed.
      EXPECT_EQ(reason_words(evidence), row.reason);
    }
  }
}

// What the map was drawn with comes before the walls: the definitions read,
// and the mod's own key; the walls then only say where they disagree.
TEST(Evidence, TheDefinitionsComeBeforeTheWalls) {
  // Gives the definitions back by value, so they do not depend on the reader, which ends with the
  // call.
  const auto read = [](std::string_view fgd) {
    DefinitionReader reader;
    reader.read({"d.fgd", std::string(fgd), "", ""});
    return reader.result();
  };
  const Definitions corner = read("@PointClass size(0 0 0, 32 32 56) = item_spikes []");
  const Definitions centred = read("@PointClass size(-16 -16 0, 16 16 32) = item_spikes []");
  // Two classes that contradict each other, one drawn by its corner and one centred by a single
  // vector. Taken together they say nothing, and the walls are asked.
  const Definitions mixed = read(
      "@PointClass size(0 0 0, 32 32 56) = item_spikes []\n"
      "@PointClass size(32 32 32) = item_cells []");
  // From -8 to 24 the middle lies at 8, so this box is neither by the corner nor centred.
  const Definitions odd = read("@PointClass size(-8 -8 0, 24 24 32) = item_spikes []");
  const MovedItem into = moved(10, 4, 0, 0, 0);
  const MovedItem out = moved(20, 4, 236, 236, 0);
  // Out of a wall as the centred box of the mod's key weighs it.
  const MovedItem out_centred = moved(20, 4, 252, 252, 0);
  const std::string room = room_brushes();
  // With the mod's key the box is centred: at 252 it spans 236 to 268 and is in the wall, and
  // after the move it spans 220 to 252 and is clear. The walls thus speak for the fix while the
  // key speaks against it, which is the disagreement that row expects.
  const struct {
    const char* note;
    std::string keys;
    // Points to one of the local definitions above, which live until the end of the test.
    const Definitions* definitions;
    MovedItem item;
    Verdict verdict;
    Reason reason;
    // True when the walls point the other way from what decided. Where the walls themselves decide
    // there is nothing to disagree with, so it is false.
    bool disagree;
  } rows[] = {
      {"corner, the walls agree", "", &corner, into, Verdict::not_needed,
       Reason::definitions_by_corner, false},
      {"corner, the walls disagree", "", &corner, out, Verdict::not_needed,
       Reason::definitions_by_corner, true},
      {"centred, the walls agree", "", &centred, out, Verdict::fix_looks_right,
       Reason::definitions_centred, false},
      {"centred, the walls disagree", "", &centred, into, Verdict::fix_looks_right,
       Reason::definitions_centred, true},
      {"corner and centred say nothing: the walls decide", "", &mixed, out,
       Verdict::fix_looks_right, Reason::out_of_walls, false},
      {"another box says nothing", "", &odd, into, Verdict::not_needed, Reason::into_walls, false},
      {"the mod centres items, whatever was drawn", "\"no_item_offset\" \"1\"\r\n", &centred,
       out_centred, Verdict::not_needed, Reason::mod_centres_items, true},
      {"the mod key set to 0 is no key", "\"no_item_offset\" \"0\"\r\n", &centred, into,
       Verdict::fix_looks_right, Reason::definitions_centred, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EvidenceReader reader;
    reader.note_moved_item(row.item);
    read_walls(reader, world(room, row.keys));
    const Evidence evidence = reader.weigh(*row.definitions);
    EXPECT_EQ(evidence.verdict, row.verdict);
    EXPECT_EQ(evidence.reason, row.reason);
    EXPECT_EQ(evidence.walls_disagree, row.disagree);
    // Checks both directions: the phrase must be there when the walls disagree and must be absent
    // when they do not.
    EXPECT_EQ(reason_words(evidence).find("the walls say otherwise") != std::string::npos,
              row.disagree)
        << reason_words(evidence);
  }
  // Another game outweighs the definitions.
  EvidenceReader quake3;
  read_walls(quake3, "// Game: Quake 3\r\n" + world(room));
  // No item was noted here; the game in the header is enough to decide, even against definitions
  // that would speak for the corner.
  EXPECT_EQ(quake3.weigh(corner).reason, Reason::other_game);
}

TEST(Evidence, KeepsTheKeyThatNamesTheDefinitionsWhole) {
  // 315 characters in all, to show that the value of this key comes back uncut.
  const std::string long_path = "external:" + std::string(300, 'd') + "/x.fgd";
  // The newer key wins over the older one. In the last row _tb_def is the value of another key and
  // not a key itself, so no definitions are found.
  const struct {
    const char* note;
    std::string keys;
    std::string value;  // empty: no key
  } rows[] = {
      {"the older key", "\"_def\" \"" + long_path + "\"\r\n", long_path},
      {"the newer key wins",
       "\"_def\" \"external:old.def\"\r\n\"_tb_def\" \"builtin:Quake.fgd\"\r\n",
       "builtin:Quake.fgd"},
      {"neither", "\"message\" \"_tb_def\"\r\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    // Whether the worldspawn is still open at the end or closed.
    for (const std::string& map :
         {world("", row.keys), "{\r\n\"classname\" \"worldspawn\"\r\n" + row.keys}) {
      EditorWords words;
      std::uint64_t number = 0;
      for (const std::string_view line : lines_of(map)) words.read_line(++number, line);
      const EditorEvidence editor = words.editor();
      // The optional is empty when there is no key, and the value is then an empty string, so a
      // row with an empty value checks both.
      EXPECT_EQ(editor.definitions_key.has_value(), !row.value.empty());
      EXPECT_EQ(editor.definitions_value, row.value);
    }
  }
}

TEST(Evidence, TheWallsOutweighTheEditorsWords) {
  // This header alone would speak for drawing by the corner and so against the fix; it is the
  // weaker side in what follows.
  const std::string map = "// Game: Quake\r\n// Format: Standard\r\n" + world(room_brushes());
  const Evidence out = weigh(map, {moved(1, 3, 236, 236, 0)});
  EXPECT_EQ(out.verdict, Verdict::fix_looks_right);
  // The editor's words are still recorded as evidence although the walls decided otherwise.
  EXPECT_TRUE(out.editor.draws_by_corner);
  // Another game outweighs the walls.
  const Evidence other =
      weigh("// Game: Quake 3\r\n" + world(room_brushes()), {moved(1, 3, 236, 236, 0)});
  // The walls are weighed and counted as usual even for another game; the count just no longer
  // decides the verdict.
  EXPECT_EQ(other.out_of_walls, 1u);
  EXPECT_EQ(other.verdict, Verdict::not_needed);
  EXPECT_EQ(other.reason, Reason::other_game);
}

// ---- Real maps ----

// The items the fix moves, as the run moves them: the scan's item list.
std::vector<MovedItem> items_the_fix_moves(std::string_view map) {
  const ScratchDir dir;
  test::write_file(dir / "in.map", map);
  FaultHost host(dir.path().string());
  ChannelTable files(host);
  const auto run_files = test::open_for_run(host, files, "in.map");
  // Comes after the files are opened and before the scan, on the channel the scan is given first.
  files.detect_line_ends(1);
  ItemList list;
  ScanState state;
  // The state holds just a pointer, so the list must outlive the scan that fills it.
  state.items = &list;
  scan(files, 1, 2, state);
  files.close_all();
  std::vector<MovedItem> items;
  for (const ItemRecord& item : list) {
    // Items left in place have nothing to weigh. For a moved one both origins are taken to be set,
    // as the lines below dereference them unchecked.
    if (item.fate != ItemFate::moved) continue;
    const Coordinates& before = *item.origin;
    const Coordinates& after = *item.new_origin;
    items.push_back({item.origin_line,
                     item.kind,
                     {before[0], before[1], before[2]},
                     {after[0], after[1], after[2]}});
  }
  return items;
}

// The map with every origin the fix moves shifted by the fix's offset the
// other way, as a centre-drawing editor would have saved it.
std::string centre_drawn_twin(std::string_view map, const std::vector<MovedItem>& items) {
  // The map must have CR LF line ends: item lines are used as indexes into this list, and text
  // with bare LF would come back as one line.
  std::vector<std::string_view> lines = lines_of(map);
  // One slot for each line, sized at once. The views stored in lines point into these strings, and
  // a vector that grew would move them and leave the views dangling.
  std::vector<std::string> rewritten(lines.size());
  for (const MovedItem& item : items) {
    // The offset of the fix with its sign turned round. A kind 3 item at 32 64 24 is written as 48
    // 80 24, and the fix then brings it back to 32 64 24.
    const int d = item.kind == 2 ? 8 : 16;
    // Line numbers begin at 1 and indexes at 0. The whole line is replaced, not just its numbers.
    std::string& line = rewritten[item.line - 1];
    line = "\"origin\" \"" + std::to_string(item.before[0] + d) + " " +
           std::to_string(item.before[1] + d) + " " + std::to_string(item.before[2]) + "\"";
    lines[item.line - 1] = line;
  }
  std::string twin;
  // Ends each line in CR LF, the last one too, so the twin splits into the same lines and the line
  // numbers of its items stay those of the map.
  for (const std::string_view line : lines) twin.append(line).append("\r\n");
  return twin;
}

Evidence weigh_real(std::string_view map, std::vector<MovedItem>& items) {
  // Hands the items back through the parameter as well, because the caller needs them to build the
  // twin and to compare the counts.
  items = items_the_fix_moves(map);
  return weigh(map, items);
}

TEST(EvidenceRealMaps, TheReleasedLevelsDoNotLookLikeTheyNeedTheFix) {
  const std::filesystem::path folder = NUDGIT_REAL_MAPS;
  // Stops at once when the folder is not there, with a message that names it, instead of failing
  // later on each map.
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << "no real maps in " << folder;
  for (const char* name : {"e1m1.map", "dm3.map", "start.map"}) {
    SCOPED_TRACE(name);
    const std::string map = test::read_file(folder / name);
    std::vector<MovedItem> items;
    const Evidence evidence = weigh_real(map, items);
    // Without items the verdict would be no evidence, and the checks below would pass without
    // having tested anything.
    ASSERT_FALSE(items.empty());
    // Asks just that the verdict is not the wrong one: a level whose items stand clear of walls
    // may rightly give no evidence.
    EXPECT_NE(evidence.verdict, Verdict::fix_looks_right) << reason_words(evidence);
    const std::string twin = centre_drawn_twin(map, items);
    std::vector<MovedItem> twin_items;
    const Evidence centred = weigh_real(twin, twin_items);
    // Shifting the origins must not change which items the fix moves; a lower count would mean
    // that the scan no longer recognised some of the rewritten lines.
    EXPECT_EQ(twin_items.size(), items.size());
    EXPECT_NE(centred.verdict, Verdict::not_needed) << reason_words(centred);
    // The verdict may be no evidence here too, so the counts are compared as well: for origins
    // shifted to the centre, the fix may not push more items into walls than it brings out.
    EXPECT_GE(centred.out_of_walls, centred.into_walls);
    const std::string figures =
        std::string(verdict_words(evidence.verdict)) + ", " + std::to_string(evidence.into_walls) +
        " into, " + std::to_string(evidence.out_of_walls) + " out, " +
        std::to_string(evidence.origins_put_in_walls) + " origins put on walls, of " +
        std::to_string(items.size()) +
        "; centre-drawn twin: " + std::string(verdict_words(centred.verdict)) + ", " +
        std::to_string(centred.into_walls) + " into, " + std::to_string(centred.out_of_walls) +
        " out, " + std::to_string(centred.origins_put_in_walls) + " origins put on walls";
    // Stored in the test report under the name of the map, so the figures can be read even when
    // the test passes.
    testing::Test::RecordProperty(name, figures);
  }
}

}  // namespace
}  // namespace nudgit
