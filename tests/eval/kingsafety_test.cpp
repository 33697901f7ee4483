// King safety: the curve scaled by material, contact checks, and when the term applies.
#include <gtest/gtest.h>

#include "board/position.h"
#include "eval/eval_fixtures.h"
#include "eval/kingsafety.h"
#include "eval/params.h"

namespace {

TEST(KingSafety, AttackerScaleTable) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  struct Row {
    int units, scale;
  };
  const Row rows[] = {{0, 0}, {10, 0}, {12, 0}, {13, 9}, {15, 17}, {19, 20}, {26, 30},
                      {27, 32}, {32, 32}, {42, 32}, {43, 0}, {44, 0}, {170, 0}};
  for (const Row& row : rows) EXPECT_EQ(AttackerScale(row.units), row.scale) << row.units << " units";
}

// The curve times the scale, on a king whose shelter and square add nothing: White king g1
// behind f2 g2 h2, so the units given are the units used.
TEST(KingSafety, CurveTimesScale) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  Position pos;
  ASSERT_TRUE(LoadFen(pos, "6k1/8/8/8/8/8/5PPP/6K1 w - - 0 1"));
  struct Row {
    int units, material, direct;
  };
  const Row rows[] = {
      {20, 32, -54},    // 54 x 32 >> 5
      {20, 13, -15},    // 54 x 9 >> 5
      {61, 32, -594},   // the curve's last entry
      {100, 32, -594},  // units past the curve read its last entry
      {100, 60, 0},     // material past the scale table reads its last entry
      {0, 13, 4},       // -14 x 9 >> 5 rounds towards minus infinity: -4
  };
  for (const Row& row : rows) {
    KingSafetyScore s = KingSafety(pos, 0, {row.units, row.material, 0, 0});
    EXPECT_EQ(s.direct, row.direct) << row.units << " units, " << row.material << " material";
    EXPECT_EQ(s.eg, 0) << "five free squares: king_escape[5]";
  }
  // Every neighbour attacked: no escape square, king_escape[0].
  KingSafetyScore boxed = KingSafety(pos, 0, {0, 13, 0, ~0ULL});
  EXPECT_EQ(boxed.eg, -196);
}

TEST(KingSafety, ContactCheckUnits) {
  EXPECT_EQ(ContactCheckUnits(0, 0), 0);
  EXPECT_EQ(ContactCheckUnits(0x30, 0x30), 5);
  EXPECT_EQ(ContactCheckUnits(0x30, 0x10), 30);
  EXPECT_EQ(ContactCheckUnits(0x30, 0xFF), 5);
}

// A white queen on f6 and the pawn e6 both reach f7 next to the black king: with a black rook
// on f8 covering f7 the contact adds 5 units, with only the king covering it 30. The queen's
// own zone attacks (f7, g7, g6, h6) add 3 x 4.
TEST(KingSafety, ContactCheckThroughTheEvaluation) {
  struct Row {
    const char* name;
    const char* fen;
    int white_units;
  };
  const Row rows[] = {
      {"contact square covered by a rook", "5rk1/5ppp/4PQ2/8/8/8/8/6K1 w - - 0 1", 5 + 12},
      {"contact square covered by the king only", "6k1/5ppp/4PQ2/8/8/8/8/6K1 w - - 0 1", 30 + 12},
      {"not the side to move: no contact units", "6k1/5ppp/4PQ2/8/8/8/8/6K1 b - - 0 1", 12},
  };
  for (const Row& row : rows) {
    Position pos, twin;
    ASSERT_TRUE(LoadFen(pos, row.fen)) << row.name;
    EvalTrace trace;
    RootEvaluationTraced(pos, trace);
    EXPECT_EQ(trace.attack_units[0], row.white_units) << row.name;
    ASSERT_TRUE(FlipPosition(pos, twin));
    RootEvaluationTraced(twin, trace);
    EXPECT_EQ(trace.attack_units[1], row.white_units) << row.name << " (colours exchanged)";
  }
}

// The term needs an enemy queen and more than 12 enemy material units.
TEST(KingSafety, WhenTheTermApplies) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  struct Row {
    const char* name;
    const char* fen;
    TermScore white_king;
  };
  const Row rows[] = {
      // Units 0, king square g1 adds 0, full shelter, five free squares: -(-14 x scale >> 5).
      {"queen and knight: 13 units", "kn1q4/8/8/8/8/8/5PPP/6K1 w - - 0 1", {0, 0, 4}},
      {"queen and rook: 15 units", "kr1q4/8/8/8/8/8/5PPP/6K1 w - - 0 1", {0, 0, 8}},
      {"queen alone: 10 units", "k2q4/8/8/8/8/8/5PPP/6K1 w - - 0 1", {0, 0, 0}},
      {"two rooks and a knight, no queen", "krnr4/8/8/8/8/8/5PPP/6K1 w - - 0 1", {0, 0, 0}},
  };
  for (const Row& row : rows) {
    Position pos;
    ASSERT_TRUE(LoadFen(pos, row.fen)) << row.name;
    EvalTrace trace;
    RootEvaluationTraced(pos, trace);
    const TermScore& t = trace.terms[TERM_WHITE_KING_SAFETY];
    EXPECT_EQ(t.mg, row.white_king.mg) << row.name;
    EXPECT_EQ(t.eg, row.white_king.eg) << row.name;
    EXPECT_EQ(t.direct, row.white_king.direct) << row.name;
    EXPECT_EQ(trace.terms[TERM_BLACK_KING_SAFETY].direct, 0) << row.name << ": White has no queen";
  }
}

}  // namespace
