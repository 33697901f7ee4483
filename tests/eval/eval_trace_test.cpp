// The evaluation trace: the linear model over the words of the vector reproduces Evaluate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "eval/eval_fixtures.h"
#include "eval/evaluate.h"
#include "eval/kingsafety.h"
#include "eval/param_words.h"
#include "eval/params.h"
#include "eval/pawns.h"
#include "tuning/linear_eval.h"

namespace {

// The built-in vector with every in-place cell replaced by a seeded random value within
// table_range, and every word ahead of the tables moved by one within word_range (small enough
// that the material table's entries stay inside their byte).
std::vector<int16_t> RandomVector(uint32_t seed, int table_range, int word_range = 0) {
  std::vector<int16_t> v(ParamVector, ParamVector + PARAM_VECTOR_SIZE);
  uint32_t state = seed;
  auto next = [&state](int range) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<int>(state % (2 * range + 1)) - range;
  };
  for (int i = 0; i < PAWN_PAIR_OFFSET && word_range > 0; ++i) v[i] = static_cast<int16_t>(v[i] + next(word_range));
  for (int i = PAWN_PAIR_OFFSET; i < KNIGHT_BISHOP_OFFSET + 64 * 32 * 2; ++i) {
    int value = next(table_range);
    if (i >= PAWN_PAIR_OFFSET + 2 * PAWN_PAIR_CODES && i < PIECE_PAWN_OFFSET) continue;
    v[i] = static_cast<int16_t>(value);
  }
  return v;
}

// Loads vector with the tables built from it, as the engine does at start.
void UseVector(const int16_t* vector) {
  LoadEvalParams(Params, vector);
  BuildPieceSquareTable();
  BuildMaterialTable();
  PawnHashClear();
}

struct EvalTraceTest : ::testing::Test {
  void SetUp() override { std::copy(AttackerScaleTable, AttackerScaleTable + ATTACKER_SCALE_ENTRIES, scale_before); }
  void TearDown() override {
    std::copy(scale_before, scale_before + ATTACKER_SCALE_ENTRIES, AttackerScaleTable);
    UseVector(ParamVector);
  }
  int32_t scale_before[ATTACKER_SCALE_ENTRIES];
};

TEST_F(EvalTraceTest, LinearModelReproducesEvaluate) {
  std::vector<Position> positions = RandomGamePositions(77, 400);
  std::vector<int16_t> random_a = RandomVector(5, 300), random_b = RandomVector(9, 60);
  std::vector<int16_t> words_a = RandomVector(11, 300, 40), words_b = RandomVector(13, 60, 40);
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
      {"built-in -> random words", ParamVector, words_a.data()},
      {"random words -> built-in", words_a.data(), ParamVector},
      {"random words -> other random words", words_b.data(), words_a.data()},
  };
  for (const auto& c : cases) {
    int with_cells = 0, with_words = 0, rounded = 0;
    UseVector(c.traced_with);
    std::vector<LinearEval> models;
    for (Position pos : positions) {
      models.push_back(TraceLinearEval(pos));
      ASSERT_TRUE(models.back().exact);
    }
    UseVector(c.predicted_for);
    for (size_t i = 0; i < positions.size(); ++i) {
      Position pos = positions[i];
      const LinearEval& model = models[i];
      with_cells += !model.cells.empty();
      with_words += !model.words.empty();
      rounded += model.rounded_terms;
      int32_t evaluation = RootEvaluation(pos);
      double white_view = pos.side == WHITE ? evaluation : -evaluation;
      double predicted = PredictWhite(model, c.predicted_for);
      char fen[128];
      PositionToFen(pos, fen, sizeof fen);
      // The taper rounds down once; each king-safety term scaled by the attacker's material once more.
      ASSERT_LE(std::fabs(predicted - white_view), 1.0 + model.rounded_terms) << c.name << ": " << fen;
    }
    EXPECT_GT(rounded, 0) << c.name << ": no position with a king-safety term";
    // Most positions read cells that do not cancel (the rest have no pawns or mirror twins).
    EXPECT_GT(with_cells, static_cast<int>(positions.size()) * 3 / 4) << c.name;
    EXPECT_EQ(with_words, static_cast<int>(positions.size())) << c.name;
  }
}

TEST_F(EvalTraceTest, KingSafetyTermsFollowTheAttackerScale) {
  // The king-safety terms are products of a curve word and an attacker-scale entry: traced with
  // one scale (and vector), predicted for another, the model must match Evaluate run with it.
  std::vector<Position> positions = RandomGamePositions(91, 400);
  std::vector<int16_t> words = RandomVector(17, 60, 40);
  std::vector<int32_t> shipped(scale_before, scale_before + ATTACKER_SCALE_ENTRIES), random(ATTACKER_SCALE_ENTRIES);
  uint32_t state = 12345;
  for (int32_t& v : random) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<int32_t>((state >> 16) % 65);  // 0..64 32nds
  }
  const struct {
    const char* name;
    const int16_t* vector;
    const std::vector<int32_t>* traced_with;
    const std::vector<int32_t>* predicted_for;
  } cases[] = {
      {"built-in -> random scale", ParamVector, &shipped, &random},
      {"random scale -> built-in", ParamVector, &random, &shipped},
      {"random words: built-in -> random scale", words.data(), &shipped, &random},
  };
  for (const auto& c : cases) {
    UseVector(c.vector);
    std::copy(c.traced_with->begin(), c.traced_with->end(), AttackerScaleTable);
    std::vector<LinearEval> models;
    for (Position pos : positions) models.push_back(TraceLinearEval(pos));
    std::copy(c.predicted_for->begin(), c.predicted_for->end(), AttackerScaleTable);
    PawnHashClear();
    int changed = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
      Position pos = positions[i];
      const LinearEval& model = models[i];
      int32_t evaluation = RootEvaluation(pos);
      double white_view = pos.side == WHITE ? evaluation : -evaluation;
      double predicted = PredictWhiteWithScale(model, c.vector, c.predicted_for->data());
      changed += std::fabs(PredictWhite(model, c.vector) - white_view) > 1.0 + model.rounded_terms;
      char fen[128];
      PositionToFen(pos, fen, sizeof fen);
      ASSERT_LE(std::fabs(predicted - white_view), 1.0 + model.rounded_terms) << c.name << ": " << fen;
    }
    // The other scale moved the evaluation of many positions (the test would see a model that
    // ignores the scale).
    EXPECT_GT(changed, static_cast<int>(positions.size()) / 10) << c.name;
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

// Every word ahead of the tables reaches exactly the entries the layout gives it: one word an
// entry, and no word lost except the reserved word's neighbours that have no effect (the pawn
// middle-game cells of ranks 5-7 on files e-h, copied from files d-a).
TEST(ParamWords, EveryWordAheadOfTheTablesHasItsEntry) {
  EXPECT_EQ(ParamEntriesOfSeveralWords(), 0);
  std::vector<int> entries(PAWN_PAIR_OFFSET, 0);
  const auto* units = reinterpret_cast<const char*>(&Params);
  for (size_t offset = 0; offset < sizeof(EvalParams); offset += 2) {
    int word = ParamWordOf(units + offset);
    if (word >= 0) ++entries[static_cast<size_t>(word)];
  }
  const int pawn_mg_wing = LayoutBlock(ParamBlock::PAWN_PSQ_MG).offset + 32;  // file h, rank 1
  for (int word = 0; word < PAWN_PAIR_OFFSET; ++word) {
    int rank = (word - pawn_mg_wing) % 8;
    bool no_effect = word >= pawn_mg_wing && word < pawn_mg_wing + 32 && rank >= 4 && rank <= 6;
    if (no_effect)
      EXPECT_EQ(entries[static_cast<size_t>(word)], 0) << word;
    else
      EXPECT_GE(entries[static_cast<size_t>(word)], 1) << word;
  }
  // A symmetric piece-square word reaches its cell and the mirror cell; an outpost word its
  // square and the mirror square; a single value one entry.
  EXPECT_EQ(entries[static_cast<size_t>(LayoutBlock(ParamBlock::KNIGHT_PSQ_MG).offset)], 2);
  EXPECT_EQ(entries[static_cast<size_t>(LayoutBlock(ParamBlock::KNIGHT_OUTPOST).offset)], 2);
  EXPECT_EQ(entries[static_cast<size_t>(LayoutBlock(ParamBlock::BISHOP_PAIR).offset)], 1);
  EXPECT_EQ(ParamWordOf(&Params.king_escape[5]), -1);  // past the block: a default only
  EXPECT_EQ(ParamWordOf(&Params.threat[3]), LayoutBlock(ParamBlock::THREAT).offset + 3);
}

}  // namespace
