// The main evaluation: symmetry, the cache, the queenless variant and small hand-checked fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "eval/eval_fixtures.h"
#include "eval/evaluate.h"
#include "eval/kingsafety.h"
#include "eval/params.h"
#include "eval/pawns.h"
#include "eval/root_prepare.h"
#include "eval/taper.h"

namespace {

#ifdef QUARN_SANITIZED
constexpr int SYMMETRY_POSITIONS = 150;
#else
constexpr int SYMMETRY_POSITIONS = 600;
#endif

bool HasQueens(const Position& pos) { return (pos.piece_set[WHITE_QUEEN] | pos.piece_set[BLACK_QUEEN]) != 0; }

TEST(Evaluate, StartPositionScoresZeroWithEitherSideToMove) {
  for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"}) {
    Position pos;
    ASSERT_TRUE(LoadFen(pos, fen));
    EXPECT_EQ(RootEvaluation(pos), 0) << fen;
    PawnScore pawns = EvaluatePawns(pos);
    EXPECT_EQ(pawns.mg, 0) << fen;
    EXPECT_EQ(pawns.eg, 0) << fen;
  }
}

// The colour-flipped twin scores the same from its side to move's view; the pawn term, which
// is from White's view, changes sign.
TEST(Evaluate, ColourFlippedTwinScoresTheSame) {
  std::vector<Position> positions = RandomGamePositions(12345, SYMMETRY_POSITIONS);
  int with_queens = 0, endgames = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    Position pos = positions[i], twin;
    ASSERT_TRUE(FlipPosition(pos, twin));
    with_queens += HasQueens(pos);
    endgames += pos.phase <= 16;
    int32_t score = RootEvaluation(pos);
    PawnScore pawns = EvaluatePawns(pos);
    int32_t twin_score = RootEvaluation(twin);
    PawnScore twin_pawns = EvaluatePawns(twin);
    char fen[128];
    PositionToFen(pos, fen, sizeof fen);
    EXPECT_EQ(score, twin_score) << "position " << i << ": " << fen;
    EXPECT_EQ(pawns.mg, -twin_pawns.mg) << "position " << i << ": " << fen;
    EXPECT_EQ(pawns.eg, -twin_pawns.eg) << "position " << i << ": " << fen;
  }
  // The sample covers both kinds of position the evaluation distinguishes.
  EXPECT_GT(with_queens, SYMMETRY_POSITIONS / 10);
  EXPECT_GT(endgames, SYMMETRY_POSITIONS / 20);
}

TEST(Evaluate, QueenlessVariantAgreesOnQueenlessPositions) {
  std::vector<Position> positions = RandomGamePositions(777, SYMMETRY_POSITIONS);
  int checked = 0;
  for (Position& pos : positions) {
    if (HasQueens(pos)) continue;
    PrepareRootEvaluation(pos);
    int32_t general = Evaluate(pos);
    EvalCacheClear();
    int32_t queenless = EvaluateNoQueens(pos);
    char fen[128];
    PositionToFen(pos, fen, sizeof fen);
    EXPECT_EQ(general, queenless) << fen;
    ++checked;
  }
  EXPECT_GT(checked, SYMMETRY_POSITIONS / 10);
}

TEST(Evaluate, CacheReturnsStoredScoreUntilCleared) {
  Position pos;
  ASSERT_TRUE(LoadFen(pos, "r1bqk2r/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP3PPP/R1BQKB1R w KQkq - 0 7"));
  int32_t first = RootEvaluation(pos);
  EXPECT_EQ(Evaluate(pos), first);
  // Plant a different score under the same check: the next call must return it unevaluated.
  uint64_t& slot = EvalCache[pos.key & (EVAL_CACHE_ENTRIES - 1)];
  ASSERT_EQ(static_cast<uint32_t>(slot), static_cast<uint32_t>(pos.key >> 32));
  slot = static_cast<uint32_t>(pos.key >> 32) | (static_cast<uint64_t>(static_cast<uint32_t>(first + 1234)) << 32);
  EXPECT_EQ(Evaluate(pos), first + 1234);
  // After the root preparation clears the cache the score is computed again.
  EXPECT_EQ(RootEvaluation(pos), first);
  // A negative score survives the 32-bit round trip through the slot.
  Position weak;
  ASSERT_TRUE(LoadFen(weak, "4k3/8/8/8/8/8/8/q3K3 w - - 0 1"));
  int32_t negative = RootEvaluation(weak);
  EXPECT_LT(negative, 0);
  EXPECT_EQ(Evaluate(weak), negative);
}

// WithListedValues changes the evaluation while it lasts and leaves behind exactly the state it
// found: parameters, piece-square and material tables and scale, with nothing of its own cached.
TEST(Evaluate, ListedValuesGuardLoadsAndRestores) {
  const char* fen = "r1bqk2r/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP3PPP/R1BQKB1R w KQkq - 0 7";
  // A scale other than the listed one stands for a learned scale, so that its return shows.
  struct RestoreScale {
    int32_t scale[ATTACKER_SCALE_ENTRIES];
    RestoreScale() { std::copy(AttackerScaleTable, AttackerScaleTable + ATTACKER_SCALE_ENTRIES, scale); }
    ~RestoreScale() { std::copy(scale, scale + ATTACKER_SCALE_ENTRIES, AttackerScaleTable); }
  } restore_scale;
  for (int e = 0; e < ATTACKER_SCALE_ENTRIES; ++e) AttackerScaleTable[e] = ListedAttackerScale[e] + 1 + e % 3;
  const std::vector<int32_t> listed_scale(ListedAttackerScale, ListedAttackerScale + ATTACKER_SCALE_ENTRIES);
  auto scale = [] { return std::vector<int32_t>(AttackerScaleTable, AttackerScaleTable + ATTACKER_SCALE_ENTRIES); };
  auto material = [] { return std::vector<int8_t>(MaterialTable, MaterialTable + MATERIAL_TABLE_ENTRIES); };

  Position pos;
  ASSERT_TRUE(LoadFen(pos, fen));
  const int32_t before = RootEvaluation(pos);  // also leaves the pawn table chosen for these kings
  EvalParams params_before;
  std::memcpy(&params_before, &Params, sizeof params_before);
  PsqEntry psq_before[12][64];
  std::memcpy(psq_before, PieceSquareTable, sizeof psq_before);
  const std::vector<int32_t> scale_before = scale();
  const std::vector<int8_t> material_before = material();
  {
    WithListedValues listed;
    ASSERT_TRUE(listed.loaded);
    EXPECT_EQ(scale(), listed_scale);
    Position fresh;
    ASSERT_TRUE(LoadFen(fresh, fen));
    // The caches hold the built-in scores under these keys unless the guard emptied them; the
    // traced evaluation reads neither (but fills both), so it goes second.
    const int32_t plain = StaticEvaluation(fresh);
    EvalTrace trace;
    EXPECT_EQ(plain, EvaluateTraced(fresh, trace));
    EXPECT_NE(RootEvaluation(fresh), before);
  }
  EXPECT_EQ(std::memcmp(&Params, &params_before, sizeof Params), 0) << "parameters";
  EXPECT_EQ(std::memcmp(PieceSquareTable, psq_before, sizeof psq_before), 0) << "piece-square table";
  EXPECT_EQ(scale(), scale_before);
  EXPECT_EQ(material(), material_before);
  // The evaluation cache holds the listed score under this key unless the guard emptied it.
  EXPECT_EQ(StaticEvaluation(pos), before);
  EXPECT_EQ(RootEvaluation(pos), before);
}

// Traced fixtures: one term group at a time, from White's view.
struct TermCase {
  const char* name;
  const char* fen;
  EvalTerm term;
  TermScore expected;
};

void ExpectTerms(const std::vector<TermCase>& cases) {
  for (const TermCase& c : cases) {
    Position pos;
    ASSERT_TRUE(LoadFen(pos, c.fen)) << c.name;
    EvalTrace trace;
    int32_t score = RootEvaluationTraced(pos, trace);
    const TermScore& t = trace.terms[c.term];
    EXPECT_EQ(t.mg, c.expected.mg) << c.name;
    EXPECT_EQ(t.eg, c.expected.eg) << c.name;
    EXPECT_EQ(t.direct, c.expected.direct) << c.name;
    EXPECT_EQ(score, TaperedScore(TraceTotal(trace), pos.side, pos.phase)) << c.name;
  }
}

TEST(Evaluate, ThreatCodes) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  ExpectTerms({
      // Knight d5 and bishop e5 both hit by pawns: code 6 whatever the pieces.
      {"two pieces attacked, White to move", "6k1/8/2pp4/3NB3/8/8/8/6K1 w - - 0 1", TERM_THREAT, {0, 0, -157}},
      {"two pieces attacked, Black to move", "6k1/8/8/8/3nb3/2PP4/8/6K1 b - - 0 1", TERM_THREAT, {0, 0, 157}},
      {"rook and queen hit by minors", "6k1/8/8/1n6/8/R1Q1b3/8/7K w - - 0 1", TERM_THREAT, {0, 0, -157}},
      {"one minor hit by a pawn", "6k1/8/2p5/3N4/8/8/8/6K1 w - - 0 1", TERM_THREAT, {0, 0, -37}},
      {"rook hit by a pawn", "6k1/8/2p5/3R4/8/8/8/6K1 w - - 0 1", TERM_THREAT, {0, 0, 19}},
      {"rook hit by a knight", "6k1/8/8/2n5/8/3R4/8/6K1 w - - 0 1", TERM_THREAT, {0, 0, -33}},
      {"queen hit by a rook", "3r2k1/8/8/8/8/8/8/3Q2K1 w - - 0 1", TERM_THREAT, {0, 0, -40}},
      {"threats to the side not to move do not count", "6k1/8/2p5/3N4/8/8/8/6K1 b - - 0 1", TERM_THREAT, {0, 0, 0}},
  });
}

TEST(Evaluate, ConnectedRooksCountOnce) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  ExpectTerms({
      {"rooks a1 and h1", "4k3/8/8/8/8/8/4K3/R6R w - - 0 1", TERM_XRAYS, {10, 5, 0}},
      {"rooks blocked by a bishop", "4k3/8/8/8/8/8/4K3/R2B3R w - - 0 1", TERM_XRAYS, {0, 0, 0}},
      {"black rooks a8 and a1", "r3k3/8/8/8/8/8/8/r3K3 w - - 0 1", TERM_XRAYS, {-10, -5, 0}},
  });
}

TEST(Evaluate, XRays) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  ExpectTerms({
      // Rook e1 behind the e4 pawn sees the king on e8; no queen on its lines.
      {"rook x-ray on the king", "4k3/8/8/8/4P3/8/8/K3R3 w - - 0 1", TERM_XRAYS, {24, 0, 0}},
      // A queen anywhere on the rook's lines turns the king x-ray into the queen value.
      {"rook x-ray with a queen on its lines", "4k3/8/8/8/4P3/8/8/K3R2q w - - 0 1", TERM_XRAYS, {15, 0, 0}},
      {"bishop x-ray on the king", "7k/8/8/8/3P4/8/8/K7 w - - 0 1", TERM_XRAYS, {0, 0, 0}},
      {"bishop x-ray on the king through a pawn", "7k/8/8/8/3P4/8/1B6/K7 w - - 0 1", TERM_XRAYS, {18, 38, 0}},
  });
}

TEST(Evaluate, PiecePawnAndKnightBishopTermsThroughTheEvaluation) {
  // The expected sums use the given example cells; the learned ones are set back to zero.
  WithoutLearnedCells given;
  ASSERT_TRUE(given.loaded);
  ExpectTerms({
      // Own pawns f2 g2 h2 of a king on g1: -1/-8 + 21/-13 + 20/-20.
      {"king g1 with f2 g2 h2", "6k1/8/8/8/8/8/5PPP/6K1 w - - 0 1", TERM_PIECE_PAWN, {40, -41, 0}},
      {"king g8 with f7 g7 h7", "6k1/5ppp/8/8/8/8/8/6K1 w - - 0 1", TERM_PIECE_PAWN, {-40, 41, 0}},
      // Enemy pawn g2 against a king on g1 (the king takes it from the king's view).
      {"king g1 against g2 and f3", "6k1/8/8/8/8/5p2/6p1/6K1 w - - 0 1", TERM_PIECE_PAWN, {162 - 44, 235 + 37, 0}},
      {"knight c3 against bishop b4", "4k3/8/8/8/1b6/2N5/8/4K3 w - - 0 1", TERM_KNIGHT_BISHOP, {-26, -35, 0}},
      {"knight f6 against bishop g5", "4k3/8/5n2/6B1/8/8/8/4K3 w - - 0 1", TERM_KNIGHT_BISHOP, {26, 35, 0}},
  });
}

TEST(Evaluate, MobilityFixtures) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  ExpectTerms({
      // Knight a1: b3 and c2 both safe.
      {"knight in the corner", "4k3/8/8/8/8/8/8/N3K3 w - - 0 1", TERM_KNIGHT_MOBILITY, {-15, -27, 0}},
      // Knight e4: of its eight squares the pawns d6 and f6 cover c5 and g5, leaving six.
      {"knight against pawn-covered squares", "4k3/8/3p1p2/8/4N3/8/8/4K3 w - - 0 1", TERM_KNIGHT_MOBILITY, {11, 11, 0}},
      // Rook a1 with its own king on e1: b1, c1, d1 and a2..a8.
      {"rook a1", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", TERM_ROOK_MOBILITY, {11, 10, 0}},
  });
}

TEST(Evaluate, OutpostFixtures) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  ExpectTerms({
      // Knight d5 defended by e4, no black pawn can challenge it, Black has no knight or bishop.
      {"unchallenged knight outpost", "4k3/8/8/3N4/4P3/8/8/4K3 w - - 0 1", TERM_OUTPOSTS, {29 + 81, 0, 0}},
      // A black bishop on the outpost's colour (d5 is light) removes the unchallenged part.
      {"knight outpost with an enemy bishop", "2b1k3/8/8/3N4/4P3/8/8/4K3 w - - 0 1", TERM_OUTPOSTS, {29, 0, 0}},
      // A black pawn on c7 can push to c6 and attack d5: no outpost bonus.
      {"knight outpost challenged by a push", "4k3/2p5/8/3N4/4P3/8/8/4K3 w - - 0 1", TERM_OUTPOSTS, {0, 0, 0}},
      // Enemy pawn directly in front: the b4 entry; own pawn in front: the b5 entry.
      {"knight with an enemy pawn in front", "4k3/8/3p4/3N4/8/8/8/4K3 w - - 0 1", TERM_OUTPOSTS, {19, 0, 0}},
      {"knight with an own pawn in front", "4k3/8/3P4/3N4/8/8/8/4K3 w - - 0 1", TERM_OUTPOSTS, {17, 0, 0}},
      {"black bishop outpost", "4k3/8/8/4p3/3b4/8/8/4K3 w - - 0 1", TERM_OUTPOSTS, {-(19 + 31), 0, 0}},
  });
}

// A third bishop adds mobility but takes no part in the piece-pawn terms.
TEST(Evaluate, ThirdBishopAddsMobilityButNoPiecePawnTerm) {
  // Fill the bishop-own-pawn table with 1/1 so that every counted bishop-pawn pair shows.
  std::vector<int16_t> vector = VectorWithoutLearnedCells();
  ASSERT_FALSE(vector.empty());
  for (int i = 0; i < 48 * 32; ++i) {
    vector[PIECE_PAWN_OFFSET + PiecePawnWord(BISHOP_OWN_PAWN, 0, 0) + 2 * i] = 1;
    vector[PIECE_PAWN_OFFSET + PiecePawnWord(BISHOP_OWN_PAWN, 0, 0) + 2 * i + 1] = 1;
  }
  struct RestoreParams {
    ~RestoreParams() { LoadEvalParams(); }
  } restore;
  LoadEvalParams(Params, vector.data());

  struct Row {
    const char* fen;
    int bishops;
  };
  const Row rows[] = {{"4k3/8/8/8/8/P7/PB6/B3K2B w - - 0 1", 3}, {"4k3/8/8/8/8/P7/PB6/B3K3 w - - 0 1", 2}};
  EvalTrace traces[2];
  for (int i = 0; i < 2; ++i) {
    Position pos;
    ASSERT_TRUE(LoadFen(pos, rows[i].fen));
    RootEvaluationTraced(pos, traces[i]);
    // Two pawns, two counted bishops, whatever the third: 2 x 2 from the 1/1 table, and the
    // king's own-pawn cells are zero.
    EXPECT_EQ(traces[i].terms[TERM_PIECE_PAWN].mg, 4) << rows[i].fen;
    EXPECT_EQ(traces[i].terms[TERM_PIECE_PAWN].eg, 4) << rows[i].fen;
  }
  LoadEvalParams();
  // The third bishop, on h1, reaches g2, f3, e4, d5, c6, b7 and a8.
  EXPECT_EQ(traces[0].terms[TERM_BISHOP_MOBILITY].mg - traces[1].terms[TERM_BISHOP_MOBILITY].mg,
            Params.bishop_mobility[7].mg);
  EXPECT_EQ(traces[0].terms[TERM_BISHOP_MOBILITY].eg - traces[1].terms[TERM_BISHOP_MOBILITY].eg,
            Params.bishop_mobility[7].eg);
}

// The evaluation keeps the piece-pawn sum of each piece and pawn set per thread; the traced
// evaluation reads every cell afresh. Along random games, where consecutive positions share
// most sums, and again after the tables change, both must agree on every position.
TEST(Evaluate, KeptPiecePawnSumsAgreeWithEveryCellReadAfresh) {
  std::vector<Position> positions = RandomGamePositions(31, SYMMETRY_POSITIONS);
  std::vector<int16_t> shifted(ParamVector, ParamVector + PARAM_VECTOR_SIZE);
  for (int i = 0; i < 8 * PIECE_PAWN_TABLE_WORDS; ++i)
    shifted[PIECE_PAWN_OFFSET + i] = static_cast<int16_t>(shifted[PIECE_PAWN_OFFSET + i] + 3 + i % 11);
  struct RestoreParams {
    ~RestoreParams() {
      LoadEvalParams();
      PawnHashClear();
    }
  } restore;
  for (const int16_t* vector : {static_cast<const int16_t*>(ParamVector), static_cast<const int16_t*>(shifted.data()),
                                static_cast<const int16_t*>(ParamVector)}) {
    LoadEvalParams(Params, vector);
    PawnHashClear();
    for (Position pos : positions) {
      EvalTrace trace;
      int32_t traced = RootEvaluationTraced(pos, trace);
      ASSERT_EQ(RootEvaluation(pos), traced) << (vector == ParamVector ? "built-in tables" : "shifted tables");
    }
  }
}

// Positions beyond the tables' ends (several promotions set up from a FEN).
TEST(Evaluate, PositionsBeyondTheTablesStayInBounds) {
  struct Row {
    const char* name;
    const char* fen;
  };
  const Row rows[] = {
      {"nine white pawns and eight black: index one past the table",
       "4k3/pppppppp/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1"},
      {"two queens each with full pawns", "qq2k3/pppppppp/8/8/8/8/PPPPPPPP/QQ2K3 w - - 0 1"},
      {"ten white knights", "4k3/pppppppp/8/8/NNNNNNNN/1N6/PPPPPPPP/4K2N b - - 0 1"},
      {"eight white queens and rooks: phase far beyond the taper table",
       "rr2k3/8/8/8/8/QQQQQQQQ/QQQQQQQQ/RR2K3 b - - 0 1"},
      {"queens around the black king: units past the curve", "3QkQ2/2Q3Q1/3QQQ2/8/8/8/8/4K3 b - - 0 1"},
      {"pawns on the first and last ranks", "P3k2P/8/8/8/8/8/8/p3K2p w - - 0 1"},
  };
  for (const Row& row : rows) {
    Position pos;
    ASSERT_TRUE(LoadUncheckedFen(pos, row.fen)) << row.name;
    EvalTrace trace;
    int32_t score = RootEvaluationTraced(pos, trace);
    EXPECT_EQ(score, TaperedScore(TraceTotal(trace), pos.side, pos.phase)) << row.name;
    if (pos.material_index >= MATERIAL_TABLE_ENTRIES) {
      EXPECT_EQ(trace.terms[TERM_MATERIAL].direct, 0) << row.name;
    }
    if (pos.phase > 104) {
      EXPECT_EQ(trace.endgame_weight, 0) << row.name;
    }
    // The flipped twin still agrees, unless a side has several queens: they are taken in
    // square order and build on each other's attacks, and the mirror reverses that order
    // within a file.
    if (PopCount(pos.piece_set[WHITE_QUEEN]) <= 1 && PopCount(pos.piece_set[BLACK_QUEEN]) <= 1) {
      Position twin;
      ASSERT_TRUE(FlipPosition(pos, twin));
      EXPECT_EQ(RootEvaluation(twin), score) << row.name;
    }
  }
  Position pos;
  ASSERT_TRUE(LoadUncheckedFen(pos, rows[0].fen));
  EXPECT_EQ(pos.material_index, MATERIAL_TABLE_ENTRIES);
  // The FEN reader itself refuses such placements.
  EXPECT_FALSE(LoadFen(pos, rows[0].fen));
}

}  // namespace
