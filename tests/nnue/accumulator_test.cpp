// The accumulator stack: sums brought up to date move by move (through the calls the search
// makes) equal fresh ones, and a position scores as its colour-flipped twin.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "nnue/accumulator.h"
#include "nnue/network.h"
#include "nnue/random_net.h"
#include "search/bench.h"
#include "search/evaluation.h"
#include "search/threaddata.h"

namespace {

struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

// Starting points with castling (standard and Chess960, the king or the rook landing on the
// other's square), en passant, promotions and captures within a few plies.
const char* const GameStarts[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 0 1",
    "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1",
    "2rkr3/pppppppp/8/8/8/8/PPPPPPPP/2RKR3 w ECec - 0 1",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

// The search's null move on the position (search.cpp makes it in place the same way).
struct NullUndo {
  uint64_t key;
  uint8_t ep_square, fifty;
};
void MakeNull(Position& pos, NullUndo& undo) {
  undo = {pos.key, pos.ep_square, pos.fifty};
  if (pos.ep_square != NO_SQUARE) {
    pos.key ^= EnPassantKey(FileOf(pos.ep_square));
    pos.ep_square = NO_SQUARE;
  }
  pos.side = static_cast<uint8_t>(3 - pos.side);
  pos.key ^= SideKey;
  pos.psq_mg = static_cast<int16_t>(-pos.psq_mg);
  pos.psq_eg = static_cast<int16_t>(-pos.psq_eg);
  pos.fifty = 0;
}
void UnmakeNull(Position& pos, const NullUndo& undo) {
  pos.key = undo.key;
  pos.side = static_cast<uint8_t>(3 - pos.side);
  pos.ep_square = undo.ep_square;
  pos.psq_mg = static_cast<int16_t>(-pos.psq_mg);
  pos.psq_eg = static_cast<int16_t>(-pos.psq_eg);
  pos.fifty = undo.fifty;
}

struct Counts {
  int moves = 0, captures = 0, castlings = 0, en_passants = 0, promotions[4] = {}, nulls = 0;
  int evaluations = 0, long_walks = 0, refreshes = 0;
};

// Plies from ply down to the nearest computed one (how far an evaluation has to walk back).
int WalkLength(const nnue::AccumulatorStack& stack, int ply) {
  int base = ply;
  while (base > 0 && !stack.plies[base].computed) --base;
  return ply - base;
}

// A random walk through the tree of one start: dives of a few moves (castling, en passant and
// promotions preferred where there are any, promotions to every piece, null moves among them),
// an evaluation at the end of each dive compared to fresh sums, and take-backs. Dives of up to 16
// moves make the lazy update walk back past the point where a fresh sum is cheaper.
void WalkRandomly(const char* fen, Random& random, Counts& counts) {
  ThreadData& td = MainThread;
  ASSERT_TRUE(SetPosition(td.pos, fen)) << fen;
  StartNodeEvaluation(td, 0);
  constexpr int MAX_DEPTH = 60;
  UndoRecord undo[MAX_DEPTH];
  NullUndo null_undo[MAX_DEPTH];
  bool was_null[MAX_DEPTH] = {};
  int ply = 0;
  auto take_back = [&]() {
    --ply;
    if (was_null[ply])
      UnmakeNull(td.pos, null_undo[ply]);
    else
      UnmakeMove(td.pos, undo[ply]);
  };
  // False when the position has no move (or the walk is as deep as it goes).
  auto step_forward = [&]() {
    Move list[MAX_MOVES];
    const int n = GenerateLegalMoves(td.pos, list);
    if (n == 0 || ply >= MAX_DEPTH) return false;
    if (!InCheck(td.pos) && (ply == 0 || !was_null[ply - 1]) && random.Below(10) == 0) {
      MakeNull(td.pos, null_undo[ply]);
      was_null[ply] = true;
      RecordNullMoveForEvaluation(td, ply + 1);
      ++ply;
      ++counts.nulls;
      return true;
    }
    std::vector<Move> special;
    for (int i = 0; i < n; ++i) {
      const int from = MoveFrom(list[i]), to = MoveTo(list[i]);
      const bool pawn = PieceKind(td.pos.board[from]) == PAWN;
      if (IsCastling(td.pos, from, to) || (pawn && (RankOf(to) == 0 || RankOf(to) == 7)) ||
          (pawn && FileOf(from) != FileOf(to) && !td.pos.board[to]))
        special.push_back(list[i]);
    }
    const Move move = !special.empty() && random.Below(2) == 0 ? special[random.Below(static_cast<int>(special.size()))]
                                                                : list[random.Below(n)];
    undo[ply].promotion = static_cast<uint8_t>(random.Below(4));
    MakeMove(td.pos, MoveFrom(move), MoveTo(move), undo[ply]);
    RecordMoveForEvaluation(td, ply + 1, undo[ply]);
    was_null[ply] = false;
    const uint32_t flags = undo[ply].flags;
    ++counts.moves;
    if (flags & UNDO_CASTLING) ++counts.castlings;
    if (flags & UNDO_CAPTURE) ++counts.captures;
    if (flags & UNDO_EN_PASSANT) ++counts.en_passants;
    if (flags & UNDO_PROMOTION) ++counts.promotions[undo[ply].promotion & 3];
    ++ply;
    return true;
  };
  for (int dive = 0; dive < 600; ++dive) {
    const int length = 1 + random.Below(dive % 4 == 3 ? 16 : 3);
    for (int k = 0; k < length && step_forward(); ++k) {
    }
    const int walk = WalkLength(*td.accumulators, ply);
    if (walk >= 2) ++counts.long_walks;
    if (walk > 8) ++counts.refreshes;
    const int32_t score = NodeEvaluation(td, ply);
    ++counts.evaluations;
    nnue::Accumulator fresh;
    nnue::RefreshAccumulator(nnue::ActiveNet, td.pos, fresh);
    ASSERT_EQ(std::memcmp(fresh.values, td.accumulators->plies[ply].values, sizeof fresh.values), 0)
        << fen << ", dive " << dive << ", ply " << ply;
    ASSERT_EQ(score, nnue::EvaluateFromScratch(nnue::ActiveNet, td.pos)) << fen << ", dive " << dive;
    for (int k = random.Below(length + 3); k > 0 && ply > 0; --k) take_back();
    // Back at a node evaluated before (or a parent of one): its sums are still valid.
    if (random.Below(4) == 0) {
      ASSERT_EQ(NodeEvaluation(td, ply), nnue::EvaluateFromScratch(nnue::ActiveNet, td.pos))
          << fen << ", dive " << dive << ", after take-backs to ply " << ply;
      ++counts.evaluations;
    }
  }
}

TEST(NetworkAccumulators, IncrementalSumsEqualFreshOnesAlongRandomGames) {
  // A net of its own, so that the test does not hang on whichever net is built in.
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(21);
  char why[256];
  ASSERT_TRUE(nnue::ReadNet(bytes.data(), bytes.size(), nnue::ActiveNet, why, sizeof why)) << why;
  nnue::use_nnue = true;
  Random random{0x5EED5EEDu};
  Counts counts;
  for (const char* fen : GameStarts) {
    WalkRandomly(fen, random, counts);
    if (HasFatalFailure()) break;
  }
  nnue::use_nnue = nnue::USE_NNUE_DEFAULT;
  nnue::UseEmbeddedNet();
  // The walk met every kind of move and both ways of bringing sums up to date.
  EXPECT_GT(counts.castlings, 10);
  EXPECT_GT(counts.en_passants, 10);
  for (int piece = 0; piece < 4; ++piece) EXPECT_GT(counts.promotions[piece], 5) << "promotion selector " << piece;
  EXPECT_GT(counts.captures, 100);
  EXPECT_GT(counts.nulls, 100);
  EXPECT_GT(counts.long_walks, 100);
  EXPECT_GT(counts.refreshes, 5);
  EXPECT_GT(counts.evaluations, 1000);
}

TEST(NetworkAccumulators, NodesBeyondTheStackAreEvaluatedFromScratch) {
  nnue::use_nnue = true;
  ThreadData& td = MainThread;
  ASSERT_TRUE(SetPosition(td.pos, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"));
  UndoRecord undo;
  undo.promotion = PROMOTE_QUEEN;
  MakeMove(td.pos, SQ_E1, SQ_G1, undo);
  // A move recorded beyond the stack is dropped; the evaluation there does not need it.
  RecordMoveForEvaluation(td, nnue::ACCUMULATOR_PLIES, undo);
  for (int ply : {nnue::ACCUMULATOR_PLIES, nnue::ACCUMULATOR_PLIES + 40})
    EXPECT_EQ(NodeEvaluation(td, ply), nnue::EvaluateFromScratch(nnue::ActiveNet, td.pos)) << ply;
  nnue::use_nnue = nnue::USE_NNUE_DEFAULT;
}

TEST(NetworkAccumulators, APositionScoresAsItsColourFlippedTwin) {
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(11);
  auto net = std::make_unique<nnue::Network>();
  char why[256];
  ASSERT_TRUE(nnue::ReadNet(bytes.data(), bytes.size(), *net, why, sizeof why)) << why;
  std::vector<const char*> fens(std::begin(GameStarts), std::end(GameStarts));
  for (int i = 0; i < BenchPositionCount(); ++i) fens.push_back(BenchPosition(i));
  int side_matters = 0;
  for (const char* fen : fens) {
    Position pos, twin;
    ASSERT_TRUE(SetPosition(pos, fen)) << fen;
    ASSERT_TRUE(FlipPosition(pos, twin)) << fen;
    nnue::Accumulator a, b;
    nnue::RefreshAccumulator(*net, pos, a);
    nnue::RefreshAccumulator(*net, twin, b);
    // White's view of the one is Black's view of the other.
    EXPECT_EQ(std::memcmp(a.values[0], b.values[1], sizeof a.values[0]), 0) << fen;
    EXPECT_EQ(std::memcmp(a.values[1], b.values[0], sizeof a.values[1]), 0) << fen;
    EXPECT_EQ(nnue::EvaluateFromScratch(*net, pos), nnue::EvaluateFromScratch(*net, twin)) << fen;
    // The same pieces with the other side to move: the net is no symmetric one that would pass
    // the test above whatever the perspectives did.
    Position other = pos;
    other.side = static_cast<uint8_t>(3 - other.side);
    if (nnue::EvaluateFromScratch(*net, other) != -nnue::EvaluateFromScratch(*net, pos)) ++side_matters;
  }
  EXPECT_GT(side_matters, static_cast<int>(fens.size()) / 2);
}

}  // namespace
