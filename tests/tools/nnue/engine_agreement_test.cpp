// The engine and the trainer read one net alike, in the build's layout and with output buckets
// and mirroring: the engine's score of a position equals the trainer's integer pass exactly, and
// the trainer's float pass within the quantisation error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/board.h"
#include "nnue/accumulator.h"
#include "nnue/datagen.h"
#include "nnue/train_net_file.h"
#include "temp_dir.h"

namespace {

// A random net whose scores span a few hundred centipawns, so that the comparison means
// something: hidden biases put the sums inside the clipped range, and the output weights are
// large enough to spread the scores.
nnue::FloatNetwork SpreadNetwork(const nnue::NetShape& shape, uint64_t seed) {
  nnue::FloatNetwork net = nnue::MakeRandomNetwork(shape, seed);
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<float> bias(0.1f, 0.6f), output(-0.6f, 0.6f), column(-0.15f, 0.15f);
  for (size_t i = 0; i < net.HiddenBiasOffset(); ++i) net.params[i] = column(random);
  for (int i = 0; i < shape.hidden; ++i) net.params[net.HiddenBiasOffset() + i] = bias(random);
  for (size_t i = net.OutputWeightsOffset(); i < net.OutputBiasOffset(); ++i) net.params[i] = output(random);
  for (int b = 0; b < shape.buckets; ++b) net.params[net.OutputBiasOffset() + size_t(b)] = 0.05f - 0.02f * float(b);
  return net;
}

// Kings on both wings, castled and not, and piece counts from 5 to 32, so that every bucket of
// eight and both views of a mirrored net are met.
const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "4k3/8/8/8/8/8/8/4K2R w K - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 b - - 0 1",
    "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
    "6k1/5p2/6p1/8/7p/8/6PP/6K1 b - - 0 40",
    "2kr3r/ppp2ppp/2n1bn2/8/8/2N1BN2/PPP2PPP/2KR3R w - - 0 12",
    "2kr4/pp3ppp/8/8/8/8/PP3PPP/R1K5 b - - 0 25",
    "1k6/1p6/8/8/8/8/6P1/6K1 w - - 0 50",
    "r1b2rk1/pp3ppp/2n5/8/8/2N5/PP3PPP/2KR1B1R w - - 0 15",
};

// The engine's scores of the fens with the net file at path, through a network of shape S.
template <nnue::NetShape S>
void EngineScores(const std::string& path, std::vector<int32_t>& scores) {
  auto net = std::make_unique<nnue::NetworkOf<S>>();
  char why[256] = "";
  ASSERT_TRUE(nnue::ReadNetFile(path.c_str(), *net, why, sizeof why)) << why;
  for (const char* fen : Fens) {
    Position pos;
    ASSERT_TRUE(SetPosition(pos, fen)) << fen;
    scores.push_back(nnue::EvaluateFromScratch(*net, pos));
  }
}

// The build's layout, through the engine's own entry point for a net file and a FEN.
void LayoutScores(const std::string& path, std::vector<int32_t>& scores) {
  for (const char* fen : Fens) {
    int32_t engine = 0;
    char why[256] = "";
    ASSERT_TRUE(nnue::NetworkScoreOfFen(path.c_str(), fen, engine, why, sizeof why)) << why;
    scores.push_back(engine);
  }
}

void ExpectAgreement(const nnue::NetShape& shape, void (*engine_scores)(const std::string&, std::vector<int32_t>&)) {
  SCOPED_TRACE("buckets " + std::to_string(shape.buckets) + ", mirrored " + std::to_string(shape.mirrored));
  TempDir dir("quarn-agreement");
  const std::string path = dir.path + "/spread.qnn";
  nnue::FloatNetwork net = SpreadNetwork(shape, 5);
  nnue::QuantisedNetwork q;
  std::string error;
  ASSERT_TRUE(nnue::Quantise(net, q, error)) << error;
  // As the trainer exports: the output bias takes up the offset that rounding leaves everywhere.
  std::vector<nnue::PackedPosition> records;
  for (const char* fen : Fens) {
    Position pos;
    ASSERT_TRUE(SetPosition(pos, fen)) << fen;
    records.push_back(PackPosition(pos, 0, 1, 0, false));
  }
  nnue::CorrectOutputBias(net, q, records);
  ASSERT_TRUE(nnue::WriteNetFile(path, q, error)) << error;
  std::vector<int32_t> engine_scores_of;
  engine_scores(path, engine_scores_of);
  ASSERT_EQ(engine_scores_of.size(), std::size(Fens));

  double spread = 0, worst = 0, total = 0;
  std::vector<bool> buckets(size_t(shape.buckets), false);
  for (size_t i = 0; i < std::size(Fens); ++i) {
    const char* fen = Fens[i];
    nnue::PositionFeatures f;
    nnue::ExtractFeatures(records[i], f, shape);
    buckets[size_t(f.bucket)] = true;
    const int32_t engine = engine_scores_of[i];
    // The engine holds its scores within +-4000; the net here stays well inside.
    const int64_t integer = nnue::QuantisedEvaluate(q, f);
    ASSERT_LT(std::llabs(integer), 4000) << fen;
    EXPECT_EQ(engine, integer) << fen;
    const double floating = nnue::ForwardReference(net, f) * nnue::OUTPUT_SCALE;
    spread += std::fabs(floating);
    total += std::fabs(floating - engine);
    worst = std::max(worst, std::fabs(floating - engine));
  }
  // Rounding every weight moves a score by some centipawns, as in trained nets (about 8 on
  // average, 40-60 at most over thousands of positions), not by a share of the score.
  EXPECT_LT(total / std::size(Fens), 20.0);
  EXPECT_LT(worst, 60.0);
  // The table spans real scores, not a net that answers about zero everywhere.
  EXPECT_GT(spread / std::size(Fens), 100.0);
  // And most of the buckets.
  EXPECT_GE(std::count(buckets.begin(), buckets.end(), true), std::min(shape.buckets, 6));
}

TEST(EngineAndTrainer, ScoreANetTheSameWay) {
  ExpectAgreement(nnue::LAYOUT, LayoutScores);
  constexpr nnue::NetShape MIRRORED_BUCKETS{nnue::HIDDEN, 8, true};
  ExpectAgreement(MIRRORED_BUCKETS, EngineScores<MIRRORED_BUCKETS>);
  constexpr nnue::NetShape BUCKETS{nnue::HIDDEN, 4, false};
  ExpectAgreement(BUCKETS, EngineScores<BUCKETS>);
}

}  // namespace
