// Loaded evaluation parameters and derived tables against the hand-set values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/position.h"
#include "eval/eval_fixtures.h"
#include "eval/params.h"
#include "eval/taper.h"

namespace {

// Checks the loaded evaluation parameters, and the tables derived from them, against values
// written out by hand. Tests that name concrete numbers first put the listed values into the
// shared Params, then read Params directly or go through MaterialTable, PieceSquareTable and the
// index functions. PieceSquareTable is global and ChoosePawnTable rewrites its pawn entries in
// place, so tests that use it call BuildPieceSquareTable first, and those that change it rebuild
// it before they end. PairRow ties a parameter table to its expected middle game and end game
// pairs, so that one helper can compare tables of different lengths.
struct PairRow {
  const char* name;
  const ScorePair* table;
  std::vector<ScorePair> expected;
};

// The expected list sets how many entries are compared, so the table behind the pointer must hold
// at least that many. A single ScorePair is passed by its address with a one-entry list.
void ExpectPairs(const PairRow& row) {
  for (size_t i = 0; i < row.expected.size(); ++i) {
    EXPECT_EQ(row.table[i].mg, row.expected[i].mg) << row.name << " mg entry " << i;
    EXPECT_EQ(row.table[i].eg, row.expected[i].eg) << row.name << " eg entry " << i;
  }
}

// Squares are numbered file by file: "e4" gives file 4 and rank 3, hence 4 * 8 + 3 = 35. The name
// must be a lower-case file letter followed by a rank digit, as nothing here checks it.
int Sq(const char* name) { return SquareAt(name[0] - 'a', name[1] - '1'); }

TEST(EvalParams, ShortPairTables) {
  WithListedValues listed;
  // A failed load ends the test here. Going on would compare the rows with whatever Params
  // happened to hold.
  ASSERT_TRUE(listed.loaded);
  const EvalParams& p = Params;
  std::vector<ScorePair> queen_mobility = {{-37, -154}, {-14, -64}, {-5, -36}, {-3, -14}, {-1, -5},
                                           {-1, 3},     {-1, 10},   {0, 9},    {1, 11},   {3, 8},
                                           {3, 7},      {6, 3},     {11, -4},  {16, -11}};
  // The tail of the table is a straight line: entry 14 is 21/-19 and entry 27 is 34/-32. With the
  // 14 pairs above this makes 28 entries, enough for mobility counts 0 to 27, the most squares a
  // queen can reach.
  for (int i = 0; i < 14; ++i) queen_mobility.push_back({21 + i, -19 - i});
  const PairRow rows[] = {
      {"isolated_pawn", &p.isolated_pawn, {{1, 8}}},
      {"protected_passer", &p.protected_passer, {{19, 8}}},
      {"backward_pawn", &p.backward_pawn, {{11, 3}}},
      {"passed_pawn", p.passed_pawn, {{0, 0}, {-1, 11}, {-4, 10}, {9, 38}, {35, 77}, {54, 154}, {0, 0}}},
      {"candidate_passer", p.candidate_passer, {{0, 0}, {-5, 1}, {1, 3}, {18, 16}, {44, 37}, {83, 104}, {0, 0}}},
      {"pawn_shape",
       p.pawn_shape,
       {{9, 9},   {0, 0},     {17, 2},  {10, 12}, {30, 3},   {20, 19},  {25, 11},  {3, 2},  {0, -19},
        {-23, -44}, {35, 27}, {-11, -8}, {18, 8},  {11, 7},   {20, 20},  {16, 23},  {34, 30}, {27, 39},
        {6, 14},  {-14, -8},  {1, -5},  {-16, 5}, {33, 29},  {-3, -44}, {24, 6},   {19, 13}, {45, 18},
        {8, 29},  {-28, -163}, {8, 29}, {11, 12}, {-5, 6},   {8, 19},   {31, 20},  {-30, 54}, {-38, -40}}},
      {"knight_mobility",
       p.knight_mobility,
       {{-58, -120}, {-31, -55}, {-15, -27}, {-7, -8}, {0, 1}, {6, 11}, {11, 11}, {15, 7}, {18, -3}}},
      {"bishop_mobility",
       p.bishop_mobility,
       {{-20, -51}, {-11, -22}, {-5, -17}, {-2, -7}, {0, -1}, {2, 3}, {3, 6}, {3, 6}, {3, 7}, {4, 7}, {3, 6},
        {10, 3}, {-5, 9}, {31, 0}}},
      {"rook_mobility",
       p.rook_mobility,
       {{-16, -71}, {-7, -40}, {-4, -22}, {-3, -11}, {-3, -4}, {-1, 2}, {0, 6}, {2, 7}, {4, 8}, {7, 9},
        {11, 10}, {9, 12}, {9, 12}, {18, 6}, {1, 4}}},
      {"queen_mobility", p.queen_mobility, queen_mobility},
      {"bishop_xray_queen", &p.bishop_xray_queen, {{24, 23}}},
      {"bishop_xray_king", &p.bishop_xray_king, {{18, 38}}},
      {"connected_rooks", &p.connected_rooks, {{10, 5}}},
  };
  for (const PairRow& row : rows) ExpectPairs(row);
}

TEST(EvalParams, ShortScalarTables) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  const EvalParams& p = Params;
  // The actual values are copied into vectors so that arrays of different lengths and a group of
  // single fields can share one comparison loop. In the "scalars" row the position in the list is
  // the sole link between a field and its expected value, so both lists must keep the same order.
  struct Row {
    const char* name;
    std::vector<int32_t> actual;
    std::vector<int32_t> expected;
  };
  const Row rows[] = {
      {"threat", std::vector<int32_t>(p.threat, p.threat + 7), {-37, 19, -10, -33, -25, -40, -157}},
      {"king_attack_curve",
       std::vector<int32_t>(p.king_attack_curve, p.king_attack_curve + 62),
       {-14, -14, -14, -14, -13, -11, -10, -8,  -6,  -3,  0,   3,   7,   12,  17,  23,  29,  35,  41,  47,  54,
        61,  68,  77,  85,  94,  103, 111, 117, 122, 128, 135, 141, 152, 163, 174, 185, 196, 203, 210, 217,
        225, 233, 244, 256, 270, 285, 302, 325, 348, 371, 393, 415, 427, 438, 448, 457, 464, 474, 484, 493, 594}},
      {"king_escape", std::vector<int32_t>(p.king_escape, p.king_escape + 9), {196, 84, 28, 6, 0, 0, 0, 0, 0}},
      {"passer_king_distance_pawn_ending",
       std::vector<int32_t>(p.passer_king_distance_pawn_ending, p.passer_king_distance_pawn_ending + 16),
       {42, 65, 60, 31, 45, 46, 60, 36, 34, 33, 60, 35, -11, 13, 52, 53}},
      {"passer_king_distance",
       std::vector<int32_t>(p.passer_king_distance, p.passer_king_distance + 16),
       {-42, -21, 29, 42, -63, -17, 28, 11, -55, -28, -5, -16, -25, -27, -15, -35}},
      {"scalars",
       {p.rook_xray_queen, p.rook_xray_king, p.unstoppable_passer, p.bishop_pair, p.no_pawns_penalty,
        p.weak_material_penalty, p.reserved},
       {15, 24, 228, 43, 81, 19, 11}},
  };
  for (const Row& row : rows) {
    // The loop below runs over the expected values and indexes the actual ones with the same
    // counter, so a shorter actual vector would be read past its end. The assertion stops the test
    // before that.
    ASSERT_EQ(row.actual.size(), row.expected.size()) << row.name;
    for (size_t i = 0; i < row.expected.size(); ++i) EXPECT_EQ(row.actual[i], row.expected[i]) << row.name << " entry " << i;
  }
}

TEST(EvalParams, OutpostTablesAndMirrors) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  const EvalParams& p = Params;
  // values[i] in the rows below belongs to squares[i], so the order of this list matters. It names
  // squares on the b, c and d files; the other wing is filled in by mirroring.
  const char* squares[11] = {"b4", "b5", "b6", "c3", "c4", "c5", "c6", "d3", "d4", "d5", "d6"};
  struct Row {
    const char* name;
    const int32_t* table;
    int32_t values[11];
  };
  const Row rows[] = {
      {"knight_outpost", p.knight_outpost, {19, 17, 0, 0, 15, 23, 57, 0, 12, 29, 71}},
      {"knight_outpost_unchallenged", p.knight_outpost_unchallenged, {0, 0, 0, 0, 32, 57, 25, 0, 60, 81, 32}},
      {"bishop_outpost", p.bishop_outpost, {14, -10, 0, 0, 10, 11, -47, 0, 8, 19, -29}},
      {"bishop_outpost_unchallenged", p.bishop_outpost_unchallenged, {0, 0, 0, 0, 5, 24, 23, 0, 11, 31, -6}},
  };
  for (const Row& row : rows) {
    // Squares that are not listed stay zero and are compared as well, so a stray bonus elsewhere
    // fails the test. Flipping the three file bits with ^ 56 mirrors a square: b4 is 11, and 11 ^
    // 56 = 51 is g4.
    int32_t expected[64] = {};
    for (int i = 0; i < 11; ++i) {
      expected[Sq(squares[i])] = row.values[i];
      expected[Sq(squares[i]) ^ 56] = row.values[i];  // the left-right mirror (g, f, e files)
    }
    for (int s = 0; s < 64; ++s) EXPECT_EQ(row.table[s], expected[s]) << row.name << " square " << s;
  }
}

// One row of each piece-square table, files a..h, as pst_params cells rank * 8 + file.
TEST(EvalParams, PieceSquareParameterRows) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  // kind is a piece constant, reduced by one to index pst_params. phase is 0 for the middle game
  // and 1 for the end game. rank counts from 1 as on the board, so it is reduced by one too.
  struct Row {
    const char* name;
    int kind;
    int phase;
    int rank;  // 1..8
    int32_t values[8];
  };
  const Row rows[] = {
      {"pawn mg rank 7", PAWN, 0, 7, {322, 300, 296, 253, 253, 296, 300, 322}},
      {"pawn mg rank 5", PAWN, 0, 5, {-24, -35, -51, -41, -41, -51, -35, -24}},
      {"pawn mg rank 4", PAWN, 0, 4, {-21, -21, -21, -50, -61, -41, -57, -53}},
      {"pawn mg rank 3", PAWN, 0, 3, {-3, 8, -15, -22, -30, -41, -59, -59}},
      {"pawn mg rank 2", PAWN, 0, 2, {-16, 43, 44, 13, -14, -12, -51, -64}},
      {"pawn eg rank 7", PAWN, 1, 7, {225, 270, 239, 228, 228, 239, 270, 225}},
      {"knight mg rank 8", KNIGHT, 0, 8, {-116, -58, -49, 73, 73, -49, -58, -116}},
      {"knight eg rank 2", KNIGHT, 1, 2, {-42, -14, -24, -11, -11, -24, -14, -42}},
      {"bishop mg rank 5", BISHOP, 0, 5, {59, 71, 96, 161, 161, 96, 71, 59}},
      {"bishop eg rank 1", BISHOP, 1, 1, {-36, -24, -24, -21, -21, -24, -24, -36}},
      {"rook mg rank 7", ROOK, 0, 7, {56, 78, 92, 132, 132, 92, 78, 56}},
      {"rook eg rank 3", ROOK, 1, 3, {-21, -15, -12, -16, -16, -12, -15, -21}},
      {"queen mg rank 4", QUEEN, 0, 4, {41, 80, 82, 99, 99, 82, 80, 41}},
      {"queen eg rank 2", QUEEN, 1, 2, {-98, -65, -31, -30, -30, -31, -65, -98}},
      {"king mg rank 1", KING, 0, 1, {2, -1, -147, -154, -154, -147, -1, 2}},
      {"king eg rank 8", KING, 1, 8, {-143, -114, -129, -103, -103, -129, -114, -143}},
  };
  // These cells run rank by rank, while Sq numbers squares file by file. File c on rank 7 is cell
  // 6 * 8 + 2 = 50 here, but Sq("c7") is 2 * 8 + 6 = 22, so the two indexes must not be mixed.
  for (const Row& row : rows)
    for (int f = 0; f < 8; ++f)
      EXPECT_EQ(Params.pst_params[row.kind - 1][row.phase][(row.rank - 1) * 8 + f], row.values[f])
          << row.name << " file " << f;
}

TEST(EvalParams, PieceSquareTableHoldsValuesAndBlackNegated) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  struct Row {
    int index;
    const char* square;
    int16_t mg, eg;
  };
  // An entry is the square value plus the piece value, and Black's entry is the negated value of
  // the rank-mirrored square. A white knight on g1 has -6 + 382 = 376, so a black knight on g8 has
  // -376. The king rows carry a square value alone: White's c1 is -147, which makes Black's c8
  // +147.
  const Row rows[] = {
      {WHITE_KNIGHT, "g1", -6 + 382, -43 + 520}, {BLACK_KNIGHT, "g8", 6 - 382, 43 - 520},
      {WHITE_KING, "g1", -1, -3},                 {BLACK_KING, "c8", 147, 4},
      {WHITE_ROOK, "d7", 132 + 532, -30 + 867},   {WHITE_PAWN, "e4", -61 + 104, -35 + 136},
      {BLACK_PAWN, "e5", 61 - 104, 35 - 136},     {WHITE_BISHOP, "d5", 161 + 384, -20 + 538},
  };
  // The table is derived from Params, so it has to be built after the listed values are loaded.
  BuildPieceSquareTable();
  for (const Row& row : rows) {
    EXPECT_EQ(PieceSquareTable[row.index][Sq(row.square)].mg, row.mg) << row.index << " " << row.square;
    EXPECT_EQ(PieceSquareTable[row.index][Sq(row.square)].eg, row.eg) << row.index << " " << row.square;
  }
}

// MakeMove relies on it: a pawn on its last rank scores as a queen, on its first rank nothing.
TEST(EvalParams, PawnOnLastRankCarriesTheQueenEntry) {
  // No listed values are needed, because pawn entries are compared with queen entries of the same
  // table and not with fixed numbers.
  BuildPieceSquareTable();
  for (int f = 0; f < 8; ++f) {
    // The promotion rank depends on the colour: White's pawns take the queen entry on the eighth
    // rank and Black's on the first. The opposite end, where a pawn of that colour cannot stand,
    // holds zero.
    int eighth = SquareAt(f, 7), first = SquareAt(f, 0);
    EXPECT_EQ(PieceSquareTable[WHITE_PAWN][eighth].mg, PieceSquareTable[WHITE_QUEEN][eighth].mg) << f;
    EXPECT_EQ(PieceSquareTable[WHITE_PAWN][eighth].eg, PieceSquareTable[WHITE_QUEEN][eighth].eg) << f;
    EXPECT_EQ(PieceSquareTable[BLACK_PAWN][first].mg, PieceSquareTable[BLACK_QUEEN][first].mg) << f;
    EXPECT_EQ(PieceSquareTable[BLACK_PAWN][first].eg, PieceSquareTable[BLACK_QUEEN][first].eg) << f;
    EXPECT_EQ(PieceSquareTable[WHITE_PAWN][first].mg, 0) << f;
    EXPECT_EQ(PieceSquareTable[BLACK_PAWN][eighth].eg, 0) << f;
  }
  // The choice of pawn table keeps the queen entries on the last ranks.
  Position pos;
  ASSERT_TRUE(LoadFen(pos, "6k1/8/8/8/8/8/8/6K1 w - - 0 1"));
  // With both kings on the g file the pawn entries of both colours are switched to the mirrored
  // table, which is the case where a careless rewrite could replace the queen entries.
  ChoosePawnTable(pos);
  EXPECT_EQ(PieceSquareTable[WHITE_PAWN][Sq("b8")].mg, PieceSquareTable[WHITE_QUEEN][Sq("b8")].mg);
  EXPECT_EQ(PieceSquareTable[BLACK_PAWN][Sq("b1")].mg, PieceSquareTable[BLACK_QUEEN][Sq("b1")].mg);
  // Puts the stored pawn orientation back, since the table is shared with the other tests.
  BuildPieceSquareTable();
}

// Packs the piece counts into one mixed-radix number, with wn as the lowest digit and bp as the
// highest. A white knight weighs 1, a white bishop 9, a white pawn 2916 and a black pawn 26244.
// Pawns must be 0 to 8, knights, bishops and rooks 0 to 2, and queens 0 or 1; a larger count would
// spill into the next digit and name a different balance. All counts at their maximum give 236195.
int MaterialIndex(int wp, int bp, int wn, int bn, int wb, int bb, int wr, int br, int wq, int bq) {
  return ((((((((bp * 9 + wp) * 2 + bq) * 2 + wq) * 3 + br) * 3 + wr) * 3 + bb) * 3 + wb) * 3 + bn) * 3 + wn;
}

TEST(EvalParams, MaterialTableExamples) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  struct Row {
    const char* name;
    int index;
    int expected;
  };
  // Scores are from White's side and combine bishop_pair (43), no_pawns_penalty (81) and
  // weak_material_penalty (19). The white rook without pawns against four pawns costs White 81 and
  // gains 19 for Black's weak material, in total -62. A bishop pair on both sides cancels to 0.
  const Row rows[] = {
      {"bare kings", 0, 0},
      {"two bishops and pawns against rook and pawns", MaterialIndex(6, 6, 0, 0, 2, 0, 0, 1, 0, 0), 43},
      {"two knights and pawns against rook and pawns", MaterialIndex(6, 6, 2, 0, 0, 0, 0, 1, 0, 0), -19},
      {"king and pawns against king and pawns", MaterialIndex(5, 3, 0, 0, 0, 0, 0, 0, 0, 0), 0},
      {"pawnless side with rook against pawns", MaterialIndex(0, 4, 0, 0, 0, 0, 1, 0, 0, 0), -81 + 19},
      {"start position", MATERIAL_TABLE_ENTRIES - 1, 0},
      {"bishop pair each", MaterialIndex(8, 8, 0, 0, 2, 2, 2, 2, 1, 1), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(MaterialTable[row.index], row.expected) << row.name;
  // The position's own index addresses the same entries.
  Position pos;
  ASSERT_TRUE(LoadFen(pos, "4k3/pppp4/8/8/8/8/PPPP4/2BBK3 w - - 0 1"));
  // Ties the digit order of the helper to the index that the position keeps: four pawns each and
  // two white bishops give 4 * 26244 + 4 * 2916 + 2 * 9 = 116658. If the two orders differed, the
  // rows above would describe other material than the evaluation looks up.
  EXPECT_EQ(pos.material_index, MaterialIndex(4, 4, 0, 0, 2, 0, 0, 0, 0, 0));
  EXPECT_EQ(MaterialTable[pos.material_index], 43 + 19);  // pair, and Black's bare king is weak
}

TEST(EvalParams, ChoosePawnTableByKingWings) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  BuildPieceSquareTable();
  // These are copies taken before ChoosePawnTable runs, because that call overwrites the entries
  // in place.
  const int16_t white_a4 = PieceSquareTable[WHITE_PAWN][Sq("a4")].mg;  // stored orientation
  const int16_t white_h4 = PieceSquareTable[WHITE_PAWN][Sq("h4")].mg;
  const int16_t black_a5 = PieceSquareTable[BLACK_PAWN][Sq("a5")].mg;
  const int16_t black_h5 = PieceSquareTable[BLACK_PAWN][Sq("h5")].mg;
  const int16_t white_a4_eg = PieceSquareTable[WHITE_PAWN][Sq("a4")].eg;
  // The rows below can tell the two orientations apart only if the a and h files differ. Here they
  // do: 83 on a4 against 51 on h4, with Black's entries the negatives.
  ASSERT_EQ(white_a4, -21 + 104);
  ASSERT_EQ(white_h4, -53 + 104);
  ASSERT_EQ(black_a5, -white_a4);
  ASSERT_EQ(black_h5, -white_h4);

  // The fields hold what the table must show after the choice and have the same names as the
  // locals above. The row initialisers refer to those locals, so a mirrored row puts white_h4 in
  // the white_a4 field.
  struct Row {
    const char* fen;
    int16_t white_a4, white_h4, black_a5, black_h5;
  };
  const Row rows[] = {
      // Both kings on the king side: both sides' pawns use the mirrored table.
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", white_h4, white_a4, black_h5, black_a5},
      // White's king on the queen side keeps the stored table; Black's on g8 mirrors it.
      {"6k1/8/8/8/8/8/8/2K5 w - - 0 1", white_a4, white_h4, black_h5, black_a5},
      {"2k5/8/8/8/8/8/8/2K5 b - - 0 1", white_a4, white_h4, black_a5, black_h5},
  };
  // The table is not rebuilt between rows, so a choice must also undo the previous one. Row two
  // has to bring White's pawns back from the mirrored table, and row three does the same for
  // Black's.
  for (const Row& row : rows) {
    Position pos;
    ASSERT_TRUE(LoadFen(pos, row.fen));
    ChoosePawnTable(pos);
    EXPECT_EQ(PieceSquareTable[WHITE_PAWN][Sq("a4")].mg, row.white_a4) << row.fen;
    EXPECT_EQ(PieceSquareTable[WHITE_PAWN][Sq("h4")].mg, row.white_h4) << row.fen;
    EXPECT_EQ(PieceSquareTable[BLACK_PAWN][Sq("a5")].mg, row.black_a5) << row.fen;
    EXPECT_EQ(PieceSquareTable[BLACK_PAWN][Sq("h5")].mg, row.black_h5) << row.fen;
    EXPECT_EQ(PieceSquareTable[WHITE_PAWN][Sq("a4")].eg, white_a4_eg) << row.fen;  // end game untouched
  }
  // The kings on e1 and e8: White's b2 pawn reads g2 and Black's b7 pawn reads g7.
  Position pos;
  ASSERT_TRUE(LoadFen(pos, "4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
  ChoosePawnTable(pos);
  // Without mirroring b2 would hold 43 + 104 = 147; reading g2 instead gives -51 + 104 = 53, and
  // Black's b7 is the negative of that.
  EXPECT_EQ(PieceSquareTable[WHITE_PAWN][Sq("b2")].mg, -51 + 104);
  EXPECT_EQ(PieceSquareTable[BLACK_PAWN][Sq("b7")].mg, 51 - 104);
  BuildPieceSquareTable();
}

// The reserved slot and the twelve overwritten pawn cells change nothing that is read.
TEST(EvalParams, ReservedAndOverwrittenVectorCellsHaveNoEffect) {
  // The changes go into a copy, so the shared ParamVector stays as it is for other tests.
  std::vector<int16_t> changed(ParamVector, ParamVector + PARAM_VECTOR_SIZE);
  changed[807] += 1000;
  for (int i : {442, 443, 444, 450, 451, 452, 458, 459, 460, 466, 467, 468}) changed[i] += 777;
  EvalParams original, modified;
  LoadEvalParams(original, ParamVector);
  LoadEvalParams(modified, changed.data());
  EXPECT_EQ(modified.reserved, original.reserved + 1000);  // the change did arrive
  // The reserved value is known to differ, and the three large tables are outside this comparison,
  // so all four are made equal first. Any byte that still differs then comes from the twelve
  // changed pawn cells.
  modified.reserved = original.reserved;
  modified.pawn_pair = original.pawn_pair;
  modified.piece_pawn = original.piece_pawn;
  modified.knight_bishop = original.knight_bishop;
  EXPECT_EQ(std::memcmp(&original, &modified, sizeof original), 0);

  // A neighbouring cell of the pawn block does change the table (the test can fail).
  changed[441] += 5;
  LoadEvalParams(modified, changed.data());
  // The vector still carries the earlier changes, but the comparison above showed that they leave
  // pst_params equal. The difference found here is therefore due to cell 441.
  EXPECT_NE(std::memcmp(original.pst_params, modified.pst_params, sizeof original.pst_params), 0);
}

TEST(EvalParams, PawnIndexAndSquareTransforms) {
  // The index is file * 6 plus the rank counted from the second, so b2 is 1 * 6 + 0 = 6 and h7 is
  // 7 * 6 + 5 = 47. Squares on the outer ranks are clamped to the nearest pawn rank: a1 reads as
  // a2, and h8 as h7.
  EXPECT_EQ(PawnIndex48(Sq("a1")), 0);
  EXPECT_EQ(PawnIndex48(Sq("a2")), 0);
  EXPECT_EQ(PawnIndex48(Sq("a3")), 1);
  EXPECT_EQ(PawnIndex48(Sq("b2")), 6);
  EXPECT_EQ(PawnIndex48(Sq("h7")), 47);
  EXPECT_EQ(PawnIndex48(Sq("h8")), 47);
  // Columns 0 to 3 are the identity, the rank mirror, the file mirror and both together. Columns 4
  // to 7 are the same four squares as pawn indexes, so adding 4 to a transform number applies it
  // to a pawn.
  for (int s = 0; s < 64; ++s) {
    EXPECT_EQ(SquareTransform[s][0], s);
    EXPECT_EQ(SquareTransform[s][1], s ^ 7);
    EXPECT_EQ(SquareTransform[s][2], s ^ 56);
    EXPECT_EQ(SquareTransform[s][3], s ^ 63);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(SquareTransform[s][4 + k], PawnIndex48(SquareTransform[s][k]));
  }
}

TEST(EvalParams, PawnPairCodes) {
  struct Row {
    const char* a;
    const char* b;
    int code;
    int mg, eg;
  };
  const Row rows[] = {
      {"e4", "d4", 345, 44, 50}, {"e4", "e3", 209, -8, -22}, {"f2", "g2", 72, 23, 4},
      {"g2", "h2", 15, 6, 10},   {"e2", "e3", 189, -25, -35},
  };
  for (const Row& row : rows) {
    int code = PawnPairCode(Sq(row.a), Sq(row.b));
    EXPECT_EQ(code, row.code) << row.a << "+" << row.b;
    EXPECT_EQ(PawnPairCode(Sq(row.b), Sq(row.a)), row.code) << "unordered " << row.a << "+" << row.b;
    // The left-right mirror gives the same code.
    EXPECT_EQ(PawnPairCode(Sq(row.a) ^ 56, Sq(row.b) ^ 56), row.code) << "mirror " << row.a << "+" << row.b;
    // The table stores middle game and end game values side by side, so code 345 reads words 690
    // and 691.
    EXPECT_EQ(Params.pawn_pair[2 * code], row.mg) << row.a << "+" << row.b;
    EXPECT_EQ(Params.pawn_pair[2 * code + 1], row.eg) << row.a << "+" << row.b;
  }
  // Every pair of squares a pawn can stand on has a code inside the table.
  int highest = 0;
  for (int p = 0; p < 64; ++p)
    for (int q = 0; q < 64; ++q)
      if (p != q && RankOf(p) >= 1 && RankOf(p) <= 6 && RankOf(q) >= 1 && RankOf(q) <= 6)
        highest = std::max(highest, PawnPairCode(p, q));
  // Equality checks both directions: a higher code would read past the table, and a lower maximum
  // would mean that its last code is out of reach for these squares.
  EXPECT_EQ(highest, PAWN_PAIR_CODES - 1);
}

TEST(EvalParams, PiecePawnIndexExamples) {
  // King on g1 normalises to b1; its pawns take the same mirror.
  const int king = Sq("g1");
  // The first argument is the colour, 0 for White. g1 is 48 and b1 is 8, and since 48 ^ 56 = 8,
  // the file mirror in column 2 is the transform that joins them.
  const int k = NormalisingTransform(0, king);
  EXPECT_EQ(SquareTransform[king][k], Sq("b1"));
  struct Row {
    int table;
    const char* pawn;
    int mg, eg;
  };
  const Row rows[] = {
      {KING_OWN_PAWN, "f2", -1, -8},     {KING_OWN_PAWN, "g2", 21, -13},    {KING_OWN_PAWN, "h2", 20, -20},
      {KING_OWN_PAWN, "g3", 17, -15},    {KING_OWN_PAWN, "h3", 20, -13},    {KING_ENEMY_PAWN, "g2", 162, 235},
      {KING_ENEMY_PAWN, "f3", -44, 37},  {KING_ENEMY_PAWN, "g3", -46, 64},  {KING_ENEMY_PAWN, "h3", -47, 48},
  };
  for (const Row& row : rows) {
    // The pawn must go through the king's transform, not one of its own, or their relative placing
    // would be lost. For f2 the file mirror gives c2, pawn index 2 * 6 + 0 = 12. The returned word
    // holds the middle game value and the next one the end game value.
    int word = PiecePawnWord(row.table, SquareTransform[Sq(row.pawn)][4 + k], SquareTransform[king][k]);
    EXPECT_EQ(Params.piece_pawn[word], row.mg) << row.table << " " << row.pawn;
    EXPECT_EQ(Params.piece_pawn[word + 1], row.eg) << row.table << " " << row.pawn;
    // A black king on g8 with the rank-mirrored pawn reads the same cell.
    int bk = Sq("g8"), bkt = NormalisingTransform(1, bk);
    // Black's f7 is 46 and g8 is 55. Flipping both rank and file with ^ 63 gives 17 (c2) and 8
    // (b1), the same pair that White's f2 and g1 reach. The table number can stay the same because
    // it tells own pawns from enemy pawns, not white from black.
    int pawn = Sq(row.pawn) ^ 7;
    EXPECT_EQ(PiecePawnWord(row.table, SquareTransform[pawn][4 + bkt], SquareTransform[bk][bkt]), word) << row.pawn;
  }
  // Knight c3 against a bishop on b4, and Black's mirror image (knight c6, bishop b5).
  int word = KnightBishopWord(0, Sq("c3"), Sq("b4"));
  // The knight is brought to files a to d, so its square is below 32 and fits beside the bishop's
  // in one index. With b4 = 11 and c3 = 18 the word is 2 * (11 * 32 + 18) = 740.
  EXPECT_EQ(word, 2 * (Sq("b4") * 32 + Sq("c3")));
  EXPECT_EQ(Params.knight_bishop[word], -26);
  EXPECT_EQ(Params.knight_bishop[word + 1], -35);
  EXPECT_EQ(KnightBishopWord(1, Sq("c6"), Sq("b5")), word);
  // A knight on f3 normalises by the file mirror to c3; the bishop g4 goes along to b4.
  EXPECT_EQ(KnightBishopWord(0, Sq("f3"), Sq("g4")), word);
  // Black's knight on the king side needs both mirrors: f6 is 45 and 45 ^ 63 = 18 (c3), while g5
  // is 52 and 52 ^ 63 = 11 (b4).
  EXPECT_EQ(KnightBishopWord(1, Sq("f6"), Sq("g5")), word);
}

}  // namespace

namespace {

TEST(EvalParams, EndgameWeightTaper) {
  struct Row {
    int phase, weight;
  };
  // The weight is full up to phase 11 and zero from 56 on. Between them the rows agree with (56 -
  // phase) * 1024 / 45 rounded to the nearest integer: phase 12 gives 1001.2 and so 1001, phase 14
  // gives 955.7 and so 956. Phases far above the range, such as 400, must still give 0 and not a
  // negative weight.
  const Row rows[] = {{0, 1024}, {11, 1024}, {12, 1001}, {13, 978}, {14, 956}, {54, 46},
                      {55, 23},  {56, 0},    {64, 0},    {104, 0},  {105, 0},  {400, 0}};
  for (const Row& row : rows) EXPECT_EQ(EndgameWeightOf(row.phase), row.weight) << "phase " << row.phase;
}

}  // namespace
