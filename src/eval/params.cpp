// Loading of the parameter vector and building of the piece-square, material and pawn tables.
#include "eval/params.h"

#include <cstddef>
#include <cstring>

EvalParams Params;
std::atomic<uint32_t> eval_params_epoch{0};
PsqEntry PieceSquareTable[12][64];

const ScorePair PieceValues[7] = {{0, 0}, {104, 136}, {382, 520}, {384, 538}, {532, 867}, {1097, 1682}, {0, 0}};

namespace {

// The curve the vector's king-attack values are added to.
constexpr int32_t KingAttackCurveDefault[62] = {
    0,   0,   0,   3,   6,   9,   11,  14,  16,  18,  21,  24,  27,  32,  37,  43,  49,  56,  62,  69,  75,
    81,  88,  95,  102, 109, 115, 122, 128, 134, 140, 145, 151, 157, 162, 168, 174, 180, 187, 193, 199, 205,
    211, 213, 216, 220, 225, 230, 245, 259, 273, 287, 300, 294, 300, 305, 307, 306, 306, 303, 298, 380};

// The squares of files b-d that carry outpost values, in vector order; files e-g mirror them.
constexpr int OutpostSquares[11] = {11, 12, 13, 18, 19, 20, 21, 26, 27, 28, 29};

// The pawn entries as built from the parameters, before any choice by the kings' wings.
PsqEntry BuiltPawnEntries[2][64];

// The readers below take each block's place and length from the layout and check at compile time
// that the block has the form they read and fits the field it fills.

// A block of split pairs into entries First.. of pairs.
template <ParamBlock B, int First, size_t N>
void ReadPairs(const int16_t* vector, ScorePair (&pairs)[N]) {
  constexpr ParamBlockInfo block = LayoutBlock(B);
  constexpr int n = block.words / 2;
  static_assert(block.form == ParamForm::SPLIT_PAIRS && First + n <= static_cast<int>(N));
  const int16_t* v = vector + block.offset;
  for (int i = 0; i < n; ++i) {
    pairs[First + i].mg += v[i];
    pairs[First + i].eg += v[n + i];
  }
}

// A block of one split pair.
template <ParamBlock B>
void ReadPair(const int16_t* vector, ScorePair& pair) {
  constexpr ParamBlockInfo block = LayoutBlock(B);
  static_assert(block.form == ParamForm::SPLIT_PAIRS && block.words == 2);
  pair.mg += vector[block.offset];
  pair.eg += vector[block.offset + 1];
}

// A block of single values into entries 0.. of values.
template <ParamBlock B, size_t N>
void ReadValues(const int16_t* vector, int32_t (&values)[N]) {
  constexpr ParamBlockInfo block = LayoutBlock(B);
  static_assert(block.form == ParamForm::VALUES && block.words <= static_cast<int>(N));
  for (int i = 0; i < block.words; ++i) values[i] += vector[block.offset + i];
}

// A block of one single value.
template <ParamBlock B>
void ReadValue(const int16_t* vector, int32_t& value) {
  constexpr ParamBlockInfo block = LayoutBlock(B);
  static_assert(block.form == ParamForm::VALUES && block.words == 1);
  value += vector[block.offset];
}

// Adds 32 values for files a-d (file a ranks 1..8, then files b, c, d) to their own cells, to
// their left-right mirror cells (the second half of the pawn middle-game block, files h, g, f,
// e), or to both.
void ReadPsqValues(const int16_t* v, int32_t* cells, bool own_cells, bool mirror_cells) {
  for (int j = 0; j < 32; ++j) {
    int file = j / 8, rank = j % 8;
    if (own_cells) cells[rank * 8 + file] += v[j];
    if (mirror_cells) cells[rank * 8 + 7 - file] += v[j];
  }
}

// A left-right symmetric piece-square block into the cells of one piece and phase.
template <ParamBlock B>
void ReadPsqSymmetric(const int16_t* vector, int32_t (&cells)[64]) {
  constexpr ParamBlockInfo block = LayoutBlock(B);
  static_assert(block.form == ParamForm::PSQ_SYMMETRIC && block.words == 32);
  ReadPsqValues(vector + block.offset, cells, true, true);
}

// A piece-square block with both wings: files a-d, then their mirror cells h-e, each value to
// one cell only.
template <ParamBlock B>
void ReadPsqTwoWings(const int16_t* vector, int32_t (&cells)[64]) {
  constexpr ParamBlockInfo block = LayoutBlock(B);
  static_assert(block.form == ParamForm::PSQ_TWO_WINGS && block.words == 64);
  ReadPsqValues(vector + block.offset, cells, true, false);
  ReadPsqValues(vector + block.offset + 32, cells, false, true);
}

// An outpost block into its squares on files b-d and their mirror squares on files e-g.
template <ParamBlock B>
void ReadOutposts(const int16_t* vector, int32_t (&table)[64]) {
  constexpr ParamBlockInfo block = LayoutBlock(B);
  static_assert(block.form == ParamForm::OUTPOSTS && block.words == 11);
  for (int i = 0; i < 11; ++i) table[OutpostSquares[i]] += vector[block.offset + i];
  for (int s = 0; s < 32; ++s) table[s ^ 56] = table[s];
}

}  // namespace

void LoadEvalParams(EvalParams& params, const int16_t* vector) {
  using enum ParamBlock;
  eval_params_epoch.fetch_add(1, std::memory_order_relaxed);
  std::memset(&params, 0, sizeof params);
  std::memcpy(params.king_attack_curve, KingAttackCurveDefault, sizeof KingAttackCurveDefault);
  const int16_t* v = vector;

  ReadPair<ISOLATED_PAWN>(v, params.isolated_pawn);
  ReadPairs<PASSED_PAWN, 1>(v, params.passed_pawn);
  ReadPair<PROTECTED_PASSER>(v, params.protected_passer);
  ReadPairs<PAWN_SHAPE, 0>(v, params.pawn_shape);

  auto& pst = params.pst_params;
  ReadPsqSymmetric<KNIGHT_PSQ_MG>(v, pst[KNIGHT - 1][0]);
  ReadPsqSymmetric<KNIGHT_PSQ_EG>(v, pst[KNIGHT - 1][1]);
  ReadPsqSymmetric<BISHOP_PSQ_MG>(v, pst[BISHOP - 1][0]);
  ReadPsqSymmetric<BISHOP_PSQ_EG>(v, pst[BISHOP - 1][1]);
  ReadPsqSymmetric<ROOK_PSQ_MG>(v, pst[ROOK - 1][0]);
  ReadPsqSymmetric<ROOK_PSQ_EG>(v, pst[ROOK - 1][1]);
  ReadPsqSymmetric<QUEEN_PSQ_MG>(v, pst[QUEEN - 1][0]);
  ReadPsqSymmetric<QUEEN_PSQ_EG>(v, pst[QUEEN - 1][1]);
  ReadPsqSymmetric<KING_PSQ_MG>(v, pst[KING - 1][0]);
  ReadPsqSymmetric<KING_PSQ_EG>(v, pst[KING - 1][1]);
  int32_t(&pawn_mg)[64] = pst[PAWN - 1][0];
  ReadPsqTwoWings<PAWN_PSQ_MG>(v, pawn_mg);
  // Only ranks 2 to 4 may differ between the wings: ranks 5 to 7 of files e-h copy files d-a.
  for (int rank = 4; rank <= 6; ++rank)
    for (int file = 4; file < 8; ++file) pawn_mg[rank * 8 + file] = pawn_mg[rank * 8 + 7 - file];
  ReadPsqSymmetric<PAWN_PSQ_EG>(v, pst[PAWN - 1][1]);

  ReadPairs<CANDIDATE_PASSER, 1>(v, params.candidate_passer);
  ReadPair<BACKWARD_PAWN>(v, params.backward_pawn);
  ReadPairs<KNIGHT_MOBILITY, 0>(v, params.knight_mobility);
  ReadPairs<BISHOP_MOBILITY, 0>(v, params.bishop_mobility);
  ReadPairs<ROOK_MOBILITY, 0>(v, params.rook_mobility);
  ReadPairs<QUEEN_MOBILITY, 0>(v, params.queen_mobility);
  ReadOutposts<KNIGHT_OUTPOST>(v, params.knight_outpost);
  ReadOutposts<KNIGHT_OUTPOST_UNCHALLENGED>(v, params.knight_outpost_unchallenged);
  ReadOutposts<BISHOP_OUTPOST>(v, params.bishop_outpost);
  ReadOutposts<BISHOP_OUTPOST_UNCHALLENGED>(v, params.bishop_outpost_unchallenged);
  ReadValue<ROOK_XRAY_QUEEN>(v, params.rook_xray_queen);
  ReadValue<ROOK_XRAY_KING>(v, params.rook_xray_king);
  ReadValues<KING_ATTACK_CURVE>(v, params.king_attack_curve);
  ReadValues<PASSER_KING_DISTANCE_PAWN_ENDING>(v, params.passer_king_distance_pawn_ending);
  ReadValue<UNSTOPPABLE_PASSER>(v, params.unstoppable_passer);
  ReadValue<NO_PAWNS_PENALTY>(v, params.no_pawns_penalty);
  ReadValue<WEAK_MATERIAL_PENALTY>(v, params.weak_material_penalty);
  ReadValue<BISHOP_PAIR>(v, params.bishop_pair);
  ReadPair<BISHOP_XRAY_QUEEN>(v, params.bishop_xray_queen);
  ReadPair<BISHOP_XRAY_KING>(v, params.bishop_xray_king);
  ReadValues<PASSER_KING_DISTANCE>(v, params.passer_king_distance);
  ReadValues<KING_ESCAPE>(v, params.king_escape);
  ReadPair<CONNECTED_ROOKS>(v, params.connected_rooks);
  // The threat values replace their defaults rather than adding to them.
  constexpr ParamBlockInfo threat = LayoutBlock(THREAT);
  static_assert(threat.form == ParamForm::VALUES && threat.words <= 7);
  for (int i = 0; i < threat.words; ++i) params.threat[i] = v[threat.offset + i];
  ReadValue<RESERVED>(v, params.reserved);

  // The in-place tables are read where they stand.
  params.pawn_pair = vector + PAWN_PAIR_OFFSET;
  params.piece_pawn = vector + PIECE_PAWN_OFFSET;
  params.knight_bishop = vector + KNIGHT_BISHOP_OFFSET;
}

void LoadEvalParams() { LoadEvalParams(Params, ParamVector); }

void BuildPieceSquareTable() {
  for (int kind = PAWN; kind <= KING; ++kind)
    for (int s = 0; s < 64; ++s) {
      int cell = RankOf(s) * 8 + FileOf(s);
      int mg = Params.pst_params[kind - 1][0][cell] + PieceValues[kind].mg;
      int eg = Params.pst_params[kind - 1][1][cell] + PieceValues[kind].eg;
      PieceSquareTable[PieceIndex(kind, 0)][s] = {static_cast<int16_t>(mg), static_cast<int16_t>(eg)};
      PieceSquareTable[PieceIndex(kind, 1)][s ^ 7] = {static_cast<int16_t>(-mg), static_cast<int16_t>(-eg)};
    }
  // A pawn on its last rank already carries the queen's value there, so the incremental
  // update of a promotion needs no correction; a pawn never stands on its own first rank.
  for (int file = 0; file < 8; ++file) {
    int eighth = SquareAt(file, 7), first = SquareAt(file, 0);
    PieceSquareTable[WHITE_PAWN][eighth] = PieceSquareTable[WHITE_QUEEN][eighth];
    PieceSquareTable[BLACK_PAWN][first] = PieceSquareTable[BLACK_QUEEN][first];
    PieceSquareTable[WHITE_PAWN][first] = {0, 0};
    PieceSquareTable[BLACK_PAWN][eighth] = {0, 0};
  }
  std::memcpy(BuiltPawnEntries[0], PieceSquareTable[WHITE_PAWN], sizeof BuiltPawnEntries[0]);
  std::memcpy(BuiltPawnEntries[1], PieceSquareTable[BLACK_PAWN], sizeof BuiltPawnEntries[1]);
}

MaterialTerms MaterialTermsAt(int index) {
  // The index counts White's knights fastest, then Black's knights, White's and Black's bishops
  // and rooks (0..2 each), queens (0..1) and pawns (0..8).
  auto next = [&index](int range) {
    int count = index % range;
    index /= range;
    return count;
  };
  int wn = next(3), bn = next(3), wb = next(3), bb = next(3), wr = next(3), br = next(3);
  int wq = next(2), bq = next(2), wp = next(9), bp = next(9);
  auto weak = [](int n, int b, int r, int q) { return r + q == 0 && (n + b < 2 || b == 0) ? 1 : 0; };
  return {(wb >= 2) - (bb >= 2), (wp == 0) - (bp == 0), weak(wn, wb, wr, wq) - weak(bn, bb, br, bq)};
}

void BuildMaterialTable() {
  for (int index = 0; index < MATERIAL_TABLE_ENTRIES; ++index) {
    MaterialTerms t = MaterialTermsAt(index);
    int v = Params.bishop_pair * t.bishop_pairs - Params.no_pawns_penalty * t.no_pawns -
            Params.weak_material_penalty * t.weak_material;
    v = v < -127 ? -127 : v > 127 ? 127 : v;
    MaterialTable[index] = static_cast<int8_t>(v);
  }
}

void ChoosePawnTable(const Position& pos) {
  bool white_king_side = pos.king_square[0] >= 32;
  bool black_king_side = pos.king_square[1] >= 32;
  for (int s = 0; s < 64; ++s) {
    // Each half of the board follows the wing of the king whose side it belongs to.
    bool king_side = RankOf(s) < 4 ? white_king_side : black_king_side;
    int source = king_side ? s ^ 56 : s;
    PieceSquareTable[WHITE_PAWN][s].mg = BuiltPawnEntries[0][source].mg;
    PieceSquareTable[BLACK_PAWN][s].mg = BuiltPawnEntries[1][source].mg;
  }
}
