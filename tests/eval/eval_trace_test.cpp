// The evaluation trace: the linear model over the in-place table cells reproduces Evaluate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/eval_fixtures.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "eval/pawns.h"
#include "tuning/linear_eval.h"

namespace {

// The built-in vector with every in-place cell replaced by a seeded random value.
std::vector<int16_t> RandomTables(uint32_t seed, int range) {
  std::vector<int16_t> v(ParamVector, ParamVector + PARAM_VECTOR_SIZE);
  uint32_t state = seed;
  for (int i = PAWN_PAIR_OFFSET; i < KNIGHT_BISHOP_OFFSET + 64 * 32 * 2; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    if (i >= PAWN_PAIR_OFFSET + 2 * PAWN_PAIR_CODES && i < PIECE_PAWN_OFFSET) continue;
    v[i] = static_cast<int16_t>(static_cast<int>(state % (2 * range + 1)) - range);
  }
  return v;
}

void UseVector(const int16_t* vector) {
  LoadEvalParams(Params, vector);
  PawnHashClear();
}

struct EvalTraceTest : ::testing::Test {
  void TearDown() override { UseVector(ParamVector); }
};

TEST_F(EvalTraceTest, LinearModelReproducesEvaluate) {
  std::vector<Position> positions = RandomGamePositions(77, 400);
  std::vector<int16_t> random_a = RandomTables(5, 300), random_b = RandomTables(9, 60);
  // Traced with the first tables, predicted for the second: the cells read and their
  // coefficients must not depend on the values, and the fixed part must hold none of them.
  const struct {
    const char* name;
    const int16_t* traced_with;
    const int16_t* predicted_for;
  } cases[] = {
      {"built-in -> built-in", ParamVector, ParamVector},
      {"built-in -> random", ParamVector, random_a.data()},
      {"random -> built-in", random_a.data(), ParamVector},
      {"random -> other random", random_b.data(), random_a.data()},
  };
  for (const auto& c : cases) {
    int with_cells = 0;
    for (Position pos : positions) {
      UseVector(c.traced_with);
      LinearEval model = TraceLinearEval(pos);
      ASSERT_TRUE(model.exact);
      with_cells += !model.cells.empty();
      UseVector(c.predicted_for);
      int32_t evaluation = RootEvaluation(pos);
      double white_view = pos.side == WHITE ? evaluation : -evaluation;
      double predicted = PredictWhite(model, c.predicted_for);
      char fen[128];
      PositionToFen(pos, fen, sizeof fen);
      ASSERT_LE(std::fabs(predicted - white_view), 1.0) << c.name << ": " << fen;
    }
    // Most positions read cells that do not cancel (the rest have no pawns or mirror twins).
    EXPECT_GT(with_cells, static_cast<int>(positions.size()) * 3 / 4) << c.name;
  }
}

TEST_F(EvalTraceTest, CellsAreTheTablesCells) {
  // King on g1 with own pawns f2, g2, h2 and Black's king on g8 with pawns f7, g7, h7: every
  // White read has a Black twin on the same cell, so the counts cancel; a White pawn on h3
  // instead of h2 leaves its cells uncancelled.
  Position pos;
  ASSERT_TRUE(LoadFen(pos, "6k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 1"));
  EXPECT_TRUE(TraceLinearEval(pos).cells.empty());
  ASSERT_TRUE(LoadFen(pos, "6k1/5ppp/8/8/8/7P/5PP1/6K1 w - - 0 1"));
  LinearEval e = TraceLinearEval(pos);
  ASSERT_FALSE(e.cells.empty());
  // The White king on g1 (normalised b1) against its own pawn on h3 (normalised a3) is one
  // of the example cells: table 1, pawn index 1, piece square 8.
  int pair = (PIECE_PAWN_OFFSET + PiecePawnWord(KING_OWN_PAWN, 1, 8)) / 2;
  bool found = false;
  for (const CellCount& c : e.cells) found |= c.pair == pair && c.count == 1;
  EXPECT_TRUE(found);
  for (const CellCount& c : e.cells) {
    EXPECT_GE(c.pair, PAWN_PAIR_OFFSET / 2);
    EXPECT_LT(c.pair, PARAM_PAIRS - 1);
  }
}

}  // namespace
