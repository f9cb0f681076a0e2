/*
 * Checks how one line of map text becomes a brush face: its three points, whether extra numbers
 * trail it, and what its texture name makes of it. Each test walks a table of rows, and the row's
 * note is put in the trace so that a failure names its case. The rows share no state, but a failed
 * ASSERT ends the whole test, so the rows after it are not run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "map/face_line.h"

namespace nudgit {
namespace {

TEST(FaceLine, ReadsThePointsInEveryFormEditorsWrite) {
  const struct {
    const char* note;
    std::string line;
    // What read_face_line must return. Rows with false leave the point empty, since it is not
    // compared for them.
    bool read;
    Vec first;  // the first point
  } rows[] = {
      {"whole numbers",
       "( 448 -320 64 ) ( 448 -384 64 ) ( 448 -384 0 ) W 0 0 0 1 1",
       true,
       {448, -320, 64}},
      {"the Valve 220 form",
       "( 160 128 0 ) ( 128 96 0 ) ( 128 96 128 ) W [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1",
       true,
       {160, 128, 0}},
      {"no spaces inside the brackets", "(1 2 3) (4 5 6) (7 8 9) W 0 0 0 1 1", true, {1, 2, 3}},
      // Decimals as editors write them, and numbers of every length the
      // short way reads, and one more.
      {"decimals", "( 0.100000 64 128 ) ( 0 0 0 ) ( 1 1 1 ) W 0 0 0 1 1", true, {0.1, 64, 128}},
      {"an exponent", "( 1.25e1 64 128 ) ( 0 0 0 ) ( 1 1 1 ) W 0 0 0 1 1", true, {12.5, 64, 128}},
      {"a plus sign", "( +16 64 128 ) ( 0 0 0 ) ( 1 1 1 ) W 0 0 0 1 1", true, {16, 64, 128}},
      {"eight zeros", "( 00000000 64 128 ) ( 0 0 0 ) ( 1 1 1 ) W 0 0 0 1 1", true, {0, 64, 128}},
      {"seven digits", "( 0000016 64 128 ) ( 0 0 0 ) ( 1 1 1 ) W 0 0 0 1 1", true, {16, 64, 128}},
      {"eight digits", "( 00000016 64 128 ) ( 0 0 0 ) ( 1 1 1 ) W 0 0 0 1 1", true, {16, 64, 128}},
      {"nine digits", "( 000000016 64 128 ) ( 0 0 0 ) ( 1 1 1 ) W 0 0 0 1 1", true, {16, 64, 128}},
      {"ten digits", "( 0000000016 64 128 ) ( 0 0 0 ) ( 1 1 1 ) W 0 0 0 1 1", true, {16, 64, 128}},
      {"minus zero", "( -0000000 64 128 ) ( 0 0 0 ) ( 1 1 1 ) W 0 0 0 1 1", true, {0, 64, 128}},
      {"more digits than any number holds",
       "( 99999999999999999999999 64 128 ) ( 0 0 0 ) ( 1 1 1 ) W 0 0 0 1 1",
       false,
       {}},
      {"no texture", "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 )", false, {}},
      {"two points", "( 0 0 0 ) ( 1 0 0 ) W 0 0 0 1 1", false, {}},
      {"a letter for a number", "( 0 x 0 ) ( 1 0 0 ) ( 0 1 0 ) W 0 0 0 1 1", false, {}},
      {"a Quake 3 block", "brushDef", false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    FaceLine face;
    ASSERT_EQ(read_face_line(row.line, SurfaceNumbers::passed_over, face), row.read);
    if (!row.read) continue;
    for (int a = 0; a < 3; ++a) {
      // This comparison counts 0 and -0 as equal, so the "minus zero" row would pass here with
      // either sign; only the sign bit check below tells them apart.
      EXPECT_DOUBLE_EQ(face.points[0][a], row.first[a]);
      // "-0" is the number 0, as compilers read it, not the floating -0.
      EXPECT_EQ(std::signbit(face.points[0][a]), std::signbit(row.first[a]));
    }
  }
}

// The count after the texture decides: the standard form has five numbers, so eight means three
// more; the Valve 220 form has three after its brackets, so six does.
TEST(FaceLine, CountsTheSurfaceNumbersOfOtherGamesOnlyWhenAsked) {
  const struct {
    const char* note;
    const char* line;
    // The flag expected with looked_at; with passed_over it must be false for every row.
    bool surface_numbers;
  } rows[] = {
      {"the standard form", "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) floor 0 0 0 1 1", false},
      {"Quake 2's three more", "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) e1u1/floor1_3 0 0 0 1 1 0 0 0", true},
      {"the Valve 220 form", "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1",
       false},
      {"the Valve 220 form with three more",
       "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 0 0 0", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    FaceLine face;
    ASSERT_TRUE(read_face_line(row.line, SurfaceNumbers::looked_at, face));
    EXPECT_EQ(face.surface_numbers, row.surface_numbers);
    // The same face is read into again on purpose: where the first read set the flag to true, this
    // one has to clear it, not just leave it alone.
    ASSERT_TRUE(read_face_line(row.line, SurfaceNumbers::passed_over, face));
    EXPECT_FALSE(face.surface_numbers);
  }
}

// Tool names match whole and in either case: "clip" and "CLIP" are tools, while "clipper" and
// "triggers" stay walls.
TEST(FaceLine, TellsWhatATextureMakesOfAFace) {
  const struct {
    const char* texture;
    TextureUse use;
  } rows[] = {
      {"WALL", TextureUse::wall},   {"sky4", TextureUse::wall},    {"*water1", TextureUse::liquid},
      {"clip", TextureUse::tool},   {"CLIP", TextureUse::tool},    {"trigger", TextureUse::tool},
      {"skip", TextureUse::tool},   {"hint", TextureUse::tool},    {"hintskip", TextureUse::tool},
      {"origin", TextureUse::tool}, {"clipper", TextureUse::wall}, {"triggers", TextureUse::wall},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.texture);
    EXPECT_EQ(texture_use(row.texture), row.use);
  }
}

}  // namespace
}  // namespace nudgit
