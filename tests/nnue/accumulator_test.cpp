// The accumulator stack: sums brought up to date move by move (through the calls the search
// makes, and under mirroring with output buckets) equal fresh ones, a position scores as its
// colour-flipped twin, and a mirrored net scores a position as its left-right mirror image.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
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

// Starts where the kings cross between the d and e files within a few moves: castling to either
// wing in standard chess and Chess960 (the king's path crossing the line or not), and bare kings
// in the centre.
const char* const KingStarts[] = {
    "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
    "r3k2r/pppq1ppp/2n2n2/2bppb2/2BPPB2/2N2N2/PPPQ1PPP/R3K2R b KQkq - 0 1",
    "1rk3r1/pppppppp/8/8/8/8/PPPPPPPP/1RK3R1 w GBgb - 0 1",
    "rk2r3/pppppppp/8/8/8/8/PPPPPPPP/RK2R3 w EAea - 0 1",
    "3rkr2/8/8/8/8/8/8/3RKR2 w FDfd - 0 1",
    "8/8/3k4/8/8/4K3/8/8 w - - 0 1",
    "8/3p4/3k4/8/8/4K3/4P3/8 b - - 0 1",
};

struct Counts {
  int moves = 0, captures = 0, castlings = 0, en_passants = 0, promotions[4] = {}, nulls = 0;
  int evaluations = 0, long_walks = 0, refreshes = 0;
  int castlings_by_wing[2] = {};  // [0] towards the a-file, [1] towards the h-file
  int crossing_castlings = 0;      // the king passed between the d and e files
  int crossing_king_moves = 0;     // a king's own step across that line
  int castlings_off_e_file = 0;    // Chess960 castlings of a king that did not start on the e-file
};

// Plies from ply down to the nearest ply whose sums are computed (how far an evaluation has to
// walk back).
int WalkLength(const nnue::AccumulatorStack& stack, int ply) {
  int base = ply;
  while (base > 0 && !(stack.plies[base].computed[0] && stack.plies[base].computed[1])) --base;
  return ply - base;
}

// The calls the search makes (the build's net and the thread's stack).
struct SearchCalls {
  ThreadData& td;
  Position& pos() { return td.pos; }
  nnue::AccumulatorStack& stack() { return *td.accumulators; }
  void Start() { StartNodeEvaluation(td, 0); }
  void Move(int ply, const UndoRecord& undo) { RecordMoveForEvaluation(td, ply, undo); }
  void Null(int ply) { RecordNullMoveForEvaluation(td, ply); }
  int32_t Evaluate(int ply) { return NodeEvaluation(td, ply); }
  void Fresh(nnue::Accumulator& acc) { nnue::RefreshAccumulator(nnue::ActiveNet, td.pos, acc); }
  int32_t FromScratch() { return nnue::EvaluateFromScratch(nnue::ActiveNet, td.pos); }
};

// The same steps through the accumulator functions of a net of shape S with a stack of its own.
template <nnue::NetShape S>
struct ShapeCalls {
  const nnue::NetworkOf<S>& net;
  nnue::AccumulatorStack& own_stack;
  Position position;
  Position& pos() { return position; }
  nnue::AccumulatorStack& stack() { return own_stack; }
  void Start() { nnue::StartAccumulators(net, own_stack, position, 0); }
  void Move(int ply, const UndoRecord& undo) { nnue::RecordMove<S>(own_stack, ply, position, undo); }
  void Null(int ply) { nnue::RecordNullMove<S>(own_stack, ply); }
  int32_t Evaluate(int ply) { return nnue::EvaluateNetwork(net, own_stack, position, ply); }
  void Fresh(nnue::Accumulator& acc) { nnue::RefreshAccumulator(net, position, acc); }
  int32_t FromScratch() { return nnue::EvaluateFromScratch(net, position); }
};

// A random walk through the tree of one start: dives of a few moves (castling, en passant and
// promotions preferred where there are any, promotions to every piece, null moves among them),
// an evaluation at the end of each dive compared to fresh sums, and take-backs. Dives of up to 16
// moves make the lazy update walk back past the point where a fresh sum is cheaper.
template <typename Calls>
void WalkRandomly(const char* fen, Random& random, Counts& counts, Calls& calls) {
  Position& pos = calls.pos();
  ASSERT_TRUE(SetPosition(pos, fen)) << fen;
  calls.Start();
  constexpr int MAX_DEPTH = 60;
  UndoRecord undo[MAX_DEPTH];
  NullUndo null_undo[MAX_DEPTH];
  bool was_null[MAX_DEPTH] = {};
  int ply = 0;
  auto take_back = [&]() {
    --ply;
    if (was_null[ply])
      UnmakeNull(pos, null_undo[ply]);
    else
      UnmakeMove(pos, undo[ply]);
  };
  // False when the position has no move (or the walk is as deep as it goes).
  auto step_forward = [&]() {
    Move list[MAX_MOVES];
    const int n = GenerateLegalMoves(pos, list);
    if (n == 0 || ply >= MAX_DEPTH) return false;
    if (!InCheck(pos) && (ply == 0 || !was_null[ply - 1]) && random.Below(10) == 0) {
      MakeNull(pos, null_undo[ply]);
      was_null[ply] = true;
      calls.Null(ply + 1);
      ++ply;
      ++counts.nulls;
      return true;
    }
    std::vector<Move> special;
    for (int i = 0; i < n; ++i) {
      const int from = MoveFrom(list[i]), to = MoveTo(list[i]);
      const bool pawn = PieceKind(pos.board[from]) == PAWN;
      if (IsCastling(pos, from, to) || (pawn && (RankOf(to) == 0 || RankOf(to) == 7)) ||
          (pawn && FileOf(from) != FileOf(to) && !pos.board[to]))
        special.push_back(list[i]);
    }
    const Move move = !special.empty() && random.Below(2) == 0 ? special[random.Below(static_cast<int>(special.size()))]
                                                                : list[random.Below(n)];
    undo[ply].promotion = static_cast<uint8_t>(random.Below(4));
    const int mover = pos.side - 1, king_from = pos.king_square[mover];
    MakeMove(pos, MoveFrom(move), MoveTo(move), undo[ply]);
    calls.Move(ply + 1, undo[ply]);
    was_null[ply] = false;
    const uint32_t flags = undo[ply].flags;
    const bool crossed = (FileOf(king_from) < 4) != (FileOf(pos.king_square[mover]) < 4);
    ++counts.moves;
    if (flags & UNDO_CASTLING) {
      ++counts.castlings;
      ++counts.castlings_by_wing[MoveTo(move) > MoveFrom(move) ? 1 : 0];
      counts.crossing_castlings += crossed;
      counts.castlings_off_e_file += FileOf(king_from) != 4;
    } else {
      counts.crossing_king_moves += crossed;
    }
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
    const int walk = WalkLength(calls.stack(), ply);
    if (walk >= 2) ++counts.long_walks;
    if (walk > 8) ++counts.refreshes;
    const int32_t score = calls.Evaluate(ply);
    ++counts.evaluations;
    nnue::Accumulator fresh;
    calls.Fresh(fresh);
    ASSERT_EQ(std::memcmp(fresh.values, calls.stack().plies[ply].values, sizeof fresh.values), 0)
        << fen << ", dive " << dive << ", ply " << ply;
    ASSERT_EQ(score, calls.FromScratch()) << fen << ", dive " << dive;
    for (int k = random.Below(length + 3); k > 0 && ply > 0; --k) take_back();
    // Back at a node evaluated before (or a parent of one): its sums are still valid.
    if (random.Below(4) == 0) {
      ASSERT_EQ(calls.Evaluate(ply), calls.FromScratch())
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
  SearchCalls calls{MainThread};
  for (const char* fen : GameStarts) {
    WalkRandomly(fen, random, counts, calls);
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

// A mirrored net with output buckets: a king that crosses the centre line (by a step or by
// castling, standard or Chess960) makes its side's view refreshed, the other side's follows the
// move, and null moves and take-backs keep both right.
constexpr nnue::NetShape MIRRORED_BUCKETS{nnue::HIDDEN, 8, true};

TEST(NetworkAccumulators, MirroredSumsFollowKingsAcrossTheCentreLine) {
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(23, MIRRORED_BUCKETS);
  auto net = std::make_unique<nnue::NetworkOf<MIRRORED_BUCKETS>>();
  char why[256];
  ASSERT_TRUE(nnue::ReadNet(bytes.data(), bytes.size(), *net, why, sizeof why)) << why;
  auto stack = std::make_unique<nnue::AccumulatorStack>();
  ShapeCalls<MIRRORED_BUCKETS> calls{*net, *stack, {}};
  Random random{0xC0FFEEu};
  Counts counts;
  for (const char* const* starts : {std::begin(GameStarts), std::begin(KingStarts)}) {
    const char* const* end = starts == std::begin(GameStarts) ? std::end(GameStarts) : std::end(KingStarts);
    for (const char* const* fen = starts; fen != end && !HasFatalFailure(); ++fen)
      WalkRandomly(*fen, random, counts, calls);
  }
  EXPECT_GT(counts.crossing_king_moves, 200);
  EXPECT_GT(counts.crossing_castlings, 20);
  EXPECT_GT(counts.castlings - counts.crossing_castlings, 20);
  for (int wing = 0; wing < 2; ++wing) EXPECT_GT(counts.castlings_by_wing[wing], 20) << "wing " << wing;
  EXPECT_GT(counts.castlings_off_e_file, 20);
  EXPECT_GT(counts.nulls, 100);
  EXPECT_GT(counts.captures, 100);
  EXPECT_GT(counts.long_walks, 100);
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

// The positions of the symmetry tests: the game starts and the bench's.
std::vector<const char*> SymmetryFens() {
  std::vector<const char*> fens(std::begin(GameStarts), std::end(GameStarts));
  fens.insert(fens.end(), std::begin(KingStarts), std::end(KingStarts));
  for (int i = 0; i < BenchPositionCount(); ++i) fens.push_back(BenchPosition(i));
  return fens;
}

template <nnue::NetShape S>
void ExpectColourFlipSymmetry(uint64_t seed) {
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(seed, S);
  auto net = std::make_unique<nnue::NetworkOf<S>>();
  char why[256];
  ASSERT_TRUE(nnue::ReadNet(bytes.data(), bytes.size(), *net, why, sizeof why)) << why;
  const std::vector<const char*> fens = SymmetryFens();
  int side_matters = 0;
  for (const char* fen : fens) {
    Position pos, twin;
    ASSERT_TRUE(SetPosition(pos, fen)) << fen;
    ASSERT_TRUE(FlipPosition(pos, twin)) << fen;
    nnue::Accumulator a, b;
    nnue::RefreshAccumulator(*net, pos, a);
    nnue::RefreshAccumulator(*net, twin, b);
    // White's view of the one is Black's view of the other.
    EXPECT_EQ(std::memcmp(a.values[0], b.values[1], sizeof a.values[0]), 0) << fen << ", buckets " << S.buckets;
    EXPECT_EQ(std::memcmp(a.values[1], b.values[0], sizeof a.values[1]), 0) << fen << ", buckets " << S.buckets;
    EXPECT_EQ(nnue::EvaluateFromScratch(*net, pos), nnue::EvaluateFromScratch(*net, twin)) << fen;
    // The same pieces with the other side to move: the net is no symmetric one that would pass
    // the test above whatever the perspectives did.
    Position other = pos;
    other.side = static_cast<uint8_t>(3 - other.side);
    if (nnue::EvaluateFromScratch(*net, other) != -nnue::EvaluateFromScratch(*net, pos)) ++side_matters;
  }
  EXPECT_GT(side_matters, static_cast<int>(fens.size()) / 2) << "buckets " << S.buckets << ", mirrored " << S.mirrored;
}

TEST(NetworkAccumulators, APositionScoresAsItsColourFlippedTwin) {
  constexpr nnue::NetShape MIRRORED_EIGHT{nnue::HIDDEN, 8, true}, PLAIN_FIVE{nnue::HIDDEN, 5, false};
  constexpr nnue::NetShape MIRRORED_ONE{nnue::HIDDEN, 1, true};
  ExpectColourFlipSymmetry<nnue::LAYOUT>(11);
  ExpectColourFlipSymmetry<MIRRORED_EIGHT>(12);
  ExpectColourFlipSymmetry<PLAIN_FIVE>(13);
  ExpectColourFlipSymmetry<MIRRORED_ONE>(14);
}

// The FEN of the board mirrored left-right (files a-h become h-a). Castling rights, which the
// mirror image does not have, are dropped; the network does not read them.
std::string MirroredFen(const char* fen) {
  std::istringstream in(fen);
  std::string board, side, castling, en_passant, rest;
  in >> board >> side >> castling >> en_passant;
  std::getline(in, rest);
  std::string mirrored, rank;
  for (char c : board + "/") {
    if (c != '/') {
      rank.insert(rank.begin(), c);
      continue;
    }
    mirrored += (mirrored.empty() ? "" : "/") + rank;
    rank.clear();
  }
  if (en_passant != "-") en_passant[0] = static_cast<char>('a' + 'h' - en_passant[0]);
  return mirrored + " " + side + " - " + en_passant + rest;
}

// Under mirroring both views of a position and of its mirror image hold the same features (each
// side's king stands on opposite wings in the two), so they score alike to the unit; a net
// without mirroring tells them apart.
template <nnue::NetShape S>
int MirrorImagesScoringAlike(uint64_t seed) {
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(seed, S);
  auto net = std::make_unique<nnue::NetworkOf<S>>();
  char why[256];
  EXPECT_TRUE(nnue::ReadNet(bytes.data(), bytes.size(), *net, why, sizeof why)) << why;
  int alike = 0;
  for (const char* fen : SymmetryFens()) {
    Position pos, image;
    const std::string image_fen = MirroredFen(fen);
    EXPECT_TRUE(SetPosition(pos, fen)) << fen;
    EXPECT_TRUE(SetPosition(image, image_fen.c_str())) << image_fen;
    nnue::Accumulator a, b;
    nnue::RefreshAccumulator(*net, pos, a);
    nnue::RefreshAccumulator(*net, image, b);
    const bool same = std::memcmp(a.values, b.values, sizeof a.values) == 0;
    alike += same && nnue::EvaluateFromScratch(*net, pos) == nnue::EvaluateFromScratch(*net, image);
  }
  return alike;
}

TEST(NetworkAccumulators, AMirroredNetScoresAPositionAsItsMirrorImage) {
  const int positions = static_cast<int>(SymmetryFens().size());
  constexpr nnue::NetShape MIRRORED_EIGHT{nnue::HIDDEN, 8, true}, MIRRORED_ONE{nnue::HIDDEN, 1, true};
  constexpr nnue::NetShape PLAIN_EIGHT{nnue::HIDDEN, 8, false}, PLAIN_ONE{nnue::HIDDEN, 1, false};
  EXPECT_EQ(MirrorImagesScoringAlike<MIRRORED_EIGHT>(15), positions);
  EXPECT_EQ(MirrorImagesScoringAlike<MIRRORED_ONE>(16), positions);
  EXPECT_EQ(MirrorImagesScoringAlike<PLAIN_EIGHT>(17), 0);
  EXPECT_EQ(MirrorImagesScoringAlike<PLAIN_ONE>(18), 0);
}

}  // namespace
