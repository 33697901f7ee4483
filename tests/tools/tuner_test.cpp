// Tuner: on synthetic sets with known cell values it lowers the error and recovers the values;
// shared terms carry a geometric pattern to sparsely read cells; data lines are read strictly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "eval/eval_fixtures.h"
#include "eval/params.h"
#include "tuning/linear_eval.h"
#include "tuning/shared_terms.h"
#include "tuning/tuner.h"

namespace {

struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(Next() % 1000001) / 1e6; }
};

std::vector<int> FirstCells(int cells) {
  std::vector<int> pool(static_cast<size_t>(cells));
  for (int c = 0; c < cells; ++c) pool[static_cast<size_t>(c)] = c;
  return pool;
}

// Positions reading 2..7 cells of the pool with counts of +-1 or +-2, results equal to the
// expected score of the true evaluation at scale k (so the truth has the least error).
// Cell `rare` is read by `rare_positions` positions only.
TuningSet SyntheticSet(const CellValues& truth, const std::vector<int>& pool, int positions, double k,
                       uint64_t seed = 12345, int rare = -1, int rare_positions = 0) {
  TuningSet set;
  Random random{seed};
  std::vector<bool> free_cell(TABLE_CELLS, true);
  for (int i = 0; i < positions; ++i) {
    LinearEval e;
    e.weight = static_cast<int32_t>(random.Next() % 1025);
    e.fixed = random.Uniform(-250, 250);
    e.exact = true;
    int reads = 2 + static_cast<int>(random.Next() % 6);
    for (int r = 0; r < reads; ++r) {
      int c = pool[random.Next() % pool.size()];
      if (c == rare) continue;
      bool taken = false;
      for (const CellCount& cc : e.cells) taken |= cc.pair == FIRST_TABLE_PAIR + c;
      if (taken) continue;
      int count = static_cast<int>(random.Next() % 2) + 1;
      e.cells.push_back({static_cast<uint16_t>(FIRST_TABLE_PAIR + c), static_cast<int16_t>(random.Next() % 2 ? count : -count)});
    }
    if (i < rare_positions) e.cells.push_back({static_cast<uint16_t>(FIRST_TABLE_PAIR + rare), 1});
    double w = e.weight / 1024.0, eval = e.fixed;
    for (const CellCount& cc : e.cells) {
      const auto& v = truth[cc.pair - FIRST_TABLE_PAIR];
      eval += cc.count * (v[0] * (1 - w) + v[1] * w);
    }
    set.Add(e, ExpectedScore(eval, k), free_cell, nullptr);
  }
  return set;
}

CellValues RandomTruth(int cells) {
  CellValues truth(TABLE_CELLS, {0.0, 0.0});
  Random random{99};
  for (int c = 0; c < cells; ++c) truth[c] = {random.Uniform(-90, 90), random.Uniform(-90, 90)};
  return truth;
}

TEST(Tuner, RecoversKnownCellValues) {
  const int cells = 40;
  CellValues truth = RandomTruth(cells);
  TuningSet set = SyntheticSet(truth, FirstCells(cells), 20000, 1.1);
  CellValues values(TABLE_CELLS, {0.0, 0.0});
  double before = MeanSquaredError(set, values, 1.1);
  TunerOptions o;
  o.epochs = 600;
  o.learning_rate = 2.0;
  o.lambda = 0;
  o.min_positions = 1;
  TuneCells(set, values, 1.1, o);
  double after = MeanSquaredError(set, values, 1.1);
  EXPECT_LT(after, before / 100);
  for (int c = 0; c < cells; ++c) {
    EXPECT_NEAR(values[c][0], truth[c][0], 3.0) << "cell " << c << " mg";
    EXPECT_NEAR(values[c][1], truth[c][1], 3.0) << "cell " << c << " eg";
  }
  // Cells no position reads stay where they were.
  EXPECT_EQ(values[cells][0], 0.0);
  EXPECT_EQ(values[TABLE_CELLS - 1][1], 0.0);
}

// Cells and free words together: positions read 2..7 cells and 1..4 words (fractional factors, as
// the taper and king safety give them); both are recovered from zero, and a word that is not free
// stays in the fixed part at the vector's value.
TEST(Tuner, RecoversKnownCellAndWordValues) {
  const int cells = 20, head_words = 30, frozen_word = 7;
  CellValues truth = RandomTruth(cells);
  WordValues word_truth(HEAD_WORDS, 0.0);
  Random random{777};
  for (int w = 0; w < head_words; ++w) word_truth[static_cast<size_t>(w)] = random.Uniform(-90, 90);
  std::vector<int16_t> vector(PARAM_VECTOR_SIZE, 0);
  vector[frozen_word] = 50;
  word_truth[frozen_word] = 50;
  std::vector<bool> free_word(HEAD_WORDS, true), free_cell(TABLE_CELLS, true);
  free_word[frozen_word] = false;
  TuningSet set;
  for (int i = 0; i < 20000; ++i) {
    LinearEval e;
    e.weight = static_cast<int32_t>(random.Next() % 1025);
    e.fixed = random.Uniform(-250, 250);
    e.exact = true;
    for (int c = 0; c < cells; ++c)
      if (random.Next() % 5 == 0)
        e.cells.push_back({static_cast<uint16_t>(FIRST_TABLE_PAIR + c), static_cast<int16_t>(random.Next() % 2 ? 1 : -1)});
    for (int w = 0; w < head_words; ++w)
      if (random.Next() % 10 == 0) e.words.push_back({static_cast<uint16_t>(w), static_cast<float>(random.Uniform(-2, 2))});
    double w = e.weight / 1024.0, eval = e.fixed;
    for (const CellCount& cc : e.cells) {
      const auto& v = truth[cc.pair - FIRST_TABLE_PAIR];
      eval += cc.count * (v[0] * (1 - w) + v[1] * w);
    }
    for (const WordCoef& wc : e.words) eval += wc.coef * word_truth[wc.word];
    set.Add(e, ExpectedScore(eval, 1.1), free_cell, vector.data(), free_word);
  }
  CellValues values(TABLE_CELLS, {0.0, 0.0});
  WordValues words(HEAD_WORDS, 0.0);
  double before = MeanSquaredError(set, values, 1.1, words);
  TunerOptions o;
  o.epochs = 800;
  o.lambda = 0;
  o.lambda_words = 0;
  o.min_positions = 1;
  std::vector<double> curve;  // the error each epoch reports, against the error of its values
  o.on_epoch = [&](int epoch, double error, const CellValues& now, const WordValues& now_words) {
    EXPECT_EQ(epoch, static_cast<int>(curve.size()) + 1);
    if (epoch % 200 == 1) {
      EXPECT_LE(MeanSquaredError(set, now, 1.1, now_words), error * 1.5) << epoch;
    }
    curve.push_back(error);
  };
  TunerReport report = TuneCells(set, values, 1.1, o, nullptr, &words);
  ASSERT_EQ(curve.size(), 800u);
  EXPECT_NEAR(curve.front(), before, 1e-9);
  EXPECT_LT(curve.back(), curve.front() / 50);
  EXPECT_LT(MeanSquaredError(set, values, 1.1, words), before / 100);
  for (int c = 0; c < cells; ++c) {
    EXPECT_NEAR(values[c][0], truth[c][0], 3.0) << "cell " << c << " mg";
    EXPECT_NEAR(values[c][1], truth[c][1], 3.0) << "cell " << c << " eg";
  }
  for (int w = 0; w < head_words; ++w) {
    if (w == frozen_word) continue;
    EXPECT_NEAR(words[static_cast<size_t>(w)], word_truth[static_cast<size_t>(w)], 3.0) << "word " << w;
    EXPECT_GT(report.positions_per_word[static_cast<size_t>(w)], 1000) << "word " << w;
  }
  // The frozen word is not in the set's words and keeps its start; words no position reads too.
  EXPECT_EQ(report.positions_per_word[frozen_word], 0);
  EXPECT_EQ(words[frozen_word], 0.0);
  EXPECT_EQ(words[head_words], 0.0);
}

TEST(Tuner, ScaleFitFindsTheScaleOfTheResults) {
  const int cells = 10;
  CellValues truth = RandomTruth(cells);
  for (double k : {0.6, 1.4}) {
    TuningSet set = SyntheticSet(truth, FirstCells(cells), 4000, k);
    EXPECT_NEAR(FitScale(set, truth), k, 0.01);
  }
}

TEST(Tuner, RarelySeenCellsStayNearZero) {
  // Cell 5 is +90/+90 in truth but read by 3 positions out of 20000: the pull toward zero
  // keeps it small, and with a minimum count above 3 it stays exactly 0.
  const int cells = 12;
  CellValues truth = RandomTruth(cells);
  truth[5] = {90, 90};
  TuningSet set = SyntheticSet(truth, FirstCells(cells), 20000, 1.0, 12345, 5, 3);
  TunerOptions o;
  o.epochs = 400;
  o.lambda = 0.0005;
  o.min_positions = 1;
  CellValues values(TABLE_CELLS, {0.0, 0.0});
  TuneCells(set, values, 1.0, o);
  EXPECT_LT(std::fabs(values[5][0]) + std::fabs(values[5][1]), 20.0);
  // Well-seen cells still move most of the way to their values under the same pull.
  EXPECT_NEAR(values[0][0], truth[0][0], 10.0);

  o.lambda = 0;
  o.min_positions = 4;
  values.assign(TABLE_CELLS, {7.0, 7.0});
  TuneCells(set, values, 1.0, o);
  EXPECT_EQ(values[5][0], 0.0);
  EXPECT_EQ(values[5][1], 0.0);
}

// The king-against-own-pawn cells of a possible configuration, and a true value for each that
// depends only on the pawn's file distance and signed rank distance from the king.
struct KingPawnPattern {
  std::vector<int> pool;
  CellValues truth = CellValues(TABLE_CELLS, {0.0, 0.0});
  KingPawnPattern() {
    const int first = PAWN_PAIR_CODES + KING_OWN_PAWN * 48 * 32;
    for (int pawn = 0; pawn < 48; ++pawn)
      for (int king = 0; king < 32; ++king) {
        int cell = first + pawn * 32 + king, pawn_square = pawn / 6 * 8 + pawn % 6 + 1;
        if (ImpossibleCell(cell)) continue;
        int files = std::abs(FileOf(pawn_square) - FileOf(king)), ranks = RankOf(pawn_square) - RankOf(king);
        pool.push_back(cell);
        truth[static_cast<size_t>(cell)] = {30.0 - 9 * files - 4 * std::abs(ranks) + 3 * ranks,
                                            45.0 - 12 * std::max(files, std::abs(ranks))};
      }
  }
};

TEST(Tuner, SharedTermsCarryAPatternToSparselyReadCells) {
  // About three reads per cell in training. Alone, the cells either fit their few positions
  // (no pull) or stay near zero (pull); with the geometry terms, which are not pulled here, the
  // pattern goes into the terms, so the held-out error all but vanishes and cells never read in
  // training take the values of their like cells.
  KingPawnPattern pattern;
  TuningSet train = SyntheticSet(pattern.truth, pattern.pool, 1000, 1.0, 7);
  TuningSet held_out = SyntheticSet(pattern.truth, pattern.pool, 2000, 1.0, 8);
  TunerOptions o;
  o.epochs = 400;
  o.min_positions = 1;
  double best_alone = 1;
  for (double lambda : {0.0, 0.002}) {
    o.lambda = lambda;
    CellValues alone(TABLE_CELLS, {0.0, 0.0});
    TuneCells(train, alone, 1.0, o);
    best_alone = std::min(best_alone, MeanSquaredError(held_out, alone, 1.0));
  }
  std::vector<bool> free_cell(TABLE_CELLS, true);
  SharedTerms terms = GeometryTerms(free_cell);
  o.lambda = 0.002;
  o.lambda_shared = 0;
  CellValues shared(TABLE_CELLS, {0.0, 0.0});
  TunerReport report = TuneCells(train, shared, 1.0, o, &terms);
  EXPECT_LT(MeanSquaredError(held_out, shared, 1.0), best_alone / 100) << "best alone " << best_alone;

  int unseen = 0;
  for (int c : pattern.pool) {
    const size_t cell = static_cast<size_t>(c);
    if (report.positions_per_cell[cell] > 0) continue;
    ++unseen;
    EXPECT_NEAR(shared[cell][0], pattern.truth[cell][0], 2.0) << "cell " << c;
    EXPECT_NEAR(shared[cell][1], pattern.truth[cell][1], 2.0) << "cell " << c;
  }
  EXPECT_GT(unseen, 20);
}

TEST(Tuner, GeometryTermsCoverExactlyTheCellsPositionsCanRead) {
  std::vector<bool> free_cell(TABLE_CELLS, true);
  SharedTerms terms = GeometryTerms(free_cell);
  int impossible = 0;
  for (int c = 0; c < TABLE_CELLS; ++c) {
    impossible += ImpossibleCell(c);
    EXPECT_EQ(terms.TermsOf(c) == 0, ImpossibleCell(c)) << "cell " << c;
  }
  // 48 pawn squares make 1128 pairs, 576 up to the left-right mirror, so 1087 - 576 codes go
  // unused; a piece (files a-d) on one of the 24 pawn squares there, in 8 tables; a knight on its
  // bishop's square.
  EXPECT_EQ(impossible, (1087 - 576) + 8 * 24 + 32);
  // Frozen cells belong to no term either.
  free_cell[5] = false;
  EXPECT_EQ(GeometryTerms(free_cell).TermsOf(5), 0);

  // Every cell the real evaluation reads is possible.
  for (Position pos : RandomGamePositions(31, 300)) {
    LinearEval e = TraceLinearEval(pos);
    for (const CellCount& cc : e.cells) {
      int c = cc.pair - FIRST_TABLE_PAIR;
      if (c >= 0 && c < TABLE_CELLS) {
        EXPECT_FALSE(ImpossibleCell(c)) << "cell " << c;
      }
    }
  }
}

// A set made from traced positions predicts their evaluation: the frozen cells and the words
// ahead of the tables go into the fixed part, the free cells are read from the values.
TEST(Tuner, TheSetPredictsTheEvaluationOfTracedPositions) {
  std::vector<bool> free_cell(TABLE_CELLS);
  CellValues values(TABLE_CELLS);
  for (int c = 0; c < TABLE_CELLS; ++c) {
    free_cell[static_cast<size_t>(c)] = c % 3 != 0;
    int pair = c + FIRST_TABLE_PAIR;
    values[static_cast<size_t>(c)] = {static_cast<double>(ParamVector[2 * pair]), static_cast<double>(ParamVector[2 * pair + 1])};
  }
  TuningSet set;
  std::vector<Position> positions = RandomGamePositions(41, 200);
  for (Position pos : positions) {
    LinearEval e = TraceLinearEval(pos);
    ASSERT_FALSE(e.words.empty());
    set.Add(e, 0.5, free_cell, ParamVector);
    int32_t evaluation = RootEvaluation(pos);
    double white_view = pos.side == WHITE ? evaluation : -evaluation;
    EXPECT_NEAR(Predict(set, set.size() - 1, values), white_view, 1.0 + e.rounded_terms);
  }
}

TEST(Tuner, ScaleTurnPredictsAndRecoversTheAttackerScale) {
  // Traced positions with the attacker scale's entries free (the curve fixed): the set predicts
  // the model's evaluation for any scale, and labels made with a known scale bring it back.
  std::vector<bool> free_cell(TABLE_CELLS, false), free_word(TUNER_WORDS, false);
  for (int e = 0; e < ATTACKER_SCALE_ENTRIES; ++e) free_word[static_cast<size_t>(SCALE_WORD_BASE + e)] = true;
  CellValues cells(TABLE_CELLS, {0.0, 0.0});
  WordValues shipped(ParamVector, ParamVector + HEAD_WORDS), truth;
  for (int e = 0; e < ATTACKER_SCALE_ENTRIES; ++e) shipped.push_back(AttackerScaleTable[e]);
  truth = shipped;
  std::vector<int32_t> true_scale(AttackerScaleTable, AttackerScaleTable + ATTACKER_SCALE_ENTRIES);
  for (int e = 13; e < ATTACKER_SCALE_ENTRIES - 1; ++e) {
    true_scale[static_cast<size_t>(e)] += e % 2 ? 9 : -7;
    truth[static_cast<size_t>(SCALE_WORD_BASE + e)] = true_scale[static_cast<size_t>(e)];
  }
  const double k = 1.0;
  TuningSet set;
  int with_terms = 0;
  for (Position pos : RandomGamePositions(43, 20000)) {
    LinearEval e = TraceLinearEval(pos);
    with_terms += !e.scale_terms.empty();
    set.Add(e, ExpectedScore(PredictWhiteWithScale(e, ParamVector, true_scale.data()), k), free_cell, ParamVector,
            free_word);
    const size_t i = set.size() - 1;
    ASSERT_NEAR(Predict(set, i, cells, shipped), PredictWhite(e, ParamVector), 1e-2);
    ASSERT_NEAR(Predict(set, i, cells, truth), PredictWhiteWithScale(e, ParamVector, true_scale.data()), 1e-2);
  }
  ASSERT_GT(with_terms, 300);

  TunerOptions o;
  o.epochs = 400;
  o.learning_rate = 0.5;
  o.lambda = 0;
  o.lambda_words = 0;
  WordValues words = shipped;
  TunerReport report = TuneCells(set, cells, k, o, nullptr, &words);
  int checked = 0;
  for (int e = 13; e < ATTACKER_SCALE_ENTRIES - 1; ++e) {
    const size_t w = static_cast<size_t>(SCALE_WORD_BASE + e);
    if (report.positions_per_word[w] < 100) continue;
    ++checked;
    EXPECT_NEAR(words[w], truth[w], 1.5) << "entry " << e << " read in " << report.positions_per_word[w];
  }
  EXPECT_GE(checked, 5);
  // The curve's words and every other word stayed as they were.
  for (int w = 0; w < HEAD_WORDS; ++w) ASSERT_EQ(words[static_cast<size_t>(w)], shipped[static_cast<size_t>(w)]);
}

TEST(Tuner, DataLinesAreReadStrictly) {
  const char* fen = "8/8/2P5/8/8/6b1/8/K6k w - - 0 1 ";
  const struct {
    std::string line;
    bool ok;
    double result;
    int score;
  } cases[] = {
      {std::string(fen) + "[1.0]", true, 1.0, NO_SEARCH_SCORE},
      {std::string(fen) + "[0.5]", true, 0.5, NO_SEARCH_SCORE},
      {std::string(fen) + "[0.0]\r", true, 0.0, NO_SEARCH_SCORE},
      {std::string(fen) + "[0.5] 35", true, 0.5, 35},
      {std::string(fen) + "[0.0] -412\r", true, 0.0, -412},
      {std::string(fen) + "[1.0] 0", true, 1.0, 0},
      {std::string(fen) + "[0.5", false, 0, 0},   // cut short while being written
      {std::string(fen) + "[0", false, 0, 0},     // the same, cut inside "[0.5]"
      {std::string(fen) + "[1", false, 0, 0},
      {std::string(fen) + "[0.5] -", false, 0, 0},  // cut before the score's digits
      {std::string(fen) + "[0.7]", false, 0, 0},
      {std::string(fen) + "[0.7] 12", false, 0, 0},
      {std::string(fen) + "[]", false, 0, 0},
      {"[1.0]", false, 0, 0},
      {"8/8/2P5/8/8/6b1/8/K6k w - -", false, 0, 0},
      {"8/8/2P5/8/8/6b1/8/K6k w - - 0 1", false, 0, 0},
  };
  for (const auto& c : cases) {
    std::string parsed_fen;
    double result = -1;
    int score = 7;
    EXPECT_EQ(ParseDataLine(c.line, parsed_fen, result, &score), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(result, c.result) << c.line;
      EXPECT_EQ(score, c.score) << c.line;
      EXPECT_EQ(parsed_fen, fen);
    }
  }
}

}  // namespace
