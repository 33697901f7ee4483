// Loading of the parameter vector and building of the piece-square, material and pawn tables.
#include "eval/params.h"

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

// Reads n pairs stored as n mg values followed by n eg values, into entries first..first+n-1.
const int16_t* ReadPairs(const int16_t* v, ScorePair* pairs, int first, int n) {
  for (int i = 0; i < n; ++i) {
    pairs[first + i].mg += v[i];
    pairs[first + i].eg += v[n + i];
  }
  return v + 2 * n;
}

// Reads n single values into entries first..first+n-1.
const int16_t* ReadValues(const int16_t* v, int32_t* values, int first, int n) {
  for (int i = 0; i < n; ++i) values[first + i] += v[i];
  return v + n;
}

// A block of 32 for files a-d: file a ranks 1..8, file b, file c, file d. With mirror set each
// value also goes to the left-right mirror cell; without, the cells themselves are named by
// mirrored (the second half of the pawn middle-game block, files h, g, f, e).
const int16_t* ReadPsqBlock(const int16_t* v, int32_t* cells, bool own_cells, bool mirror_cells) {
  for (int j = 0; j < 32; ++j) {
    int file = j / 8, rank = j % 8;
    if (own_cells) cells[rank * 8 + file] += v[j];
    if (mirror_cells) cells[rank * 8 + 7 - file] += v[j];
  }
  return v + 32;
}

const int16_t* ReadOutposts(const int16_t* v, int32_t* table) {
  for (int i = 0; i < 11; ++i) table[OutpostSquares[i]] += v[i];
  for (int s = 0; s < 32; ++s) table[s ^ 56] = table[s];
  return v + 11;
}

}  // namespace

void LoadEvalParams(EvalParams& params, const int16_t* vector) {
  eval_params_epoch.fetch_add(1, std::memory_order_relaxed);
  std::memset(&params, 0, sizeof params);
  std::memcpy(params.king_attack_curve, KingAttackCurveDefault, sizeof KingAttackCurveDefault);
  const int16_t* v = vector;

  params.isolated_pawn.mg += v[0];
  params.isolated_pawn.eg += v[1];
  v = ReadPairs(v + 2, params.passed_pawn, 1, 5);
  params.protected_passer.mg += v[0];
  params.protected_passer.eg += v[1];
  v = ReadPairs(v + 2, params.pawn_shape, 0, 36);

  // Knight, bishop, rook, queen, king; mg block then eg block of each.
  for (int kind = KNIGHT; kind <= KING; ++kind)
    for (int phase = 0; phase < 2; ++phase) v = ReadPsqBlock(v, params.pst_params[kind - 1][phase], true, true);

  // Pawn middle game: files a-d, then their mirror cells h-e, each value to one cell only.
  int32_t* pawn_mg = params.pst_params[PAWN - 1][0];
  v = ReadPsqBlock(v, pawn_mg, true, false);
  v = ReadPsqBlock(v, pawn_mg, false, true);
  // Only ranks 2 to 4 may differ between the wings: ranks 5 to 7 of files e-h copy files d-a.
  for (int rank = 4; rank <= 6; ++rank)
    for (int file = 4; file < 8; ++file) pawn_mg[rank * 8 + file] = pawn_mg[rank * 8 + 7 - file];
  v = ReadPsqBlock(v, params.pst_params[PAWN - 1][1], true, true);

  v = ReadPairs(v, params.candidate_passer, 1, 5);
  params.backward_pawn.mg += v[0];
  params.backward_pawn.eg += v[1];
  v = ReadPairs(v + 2, params.knight_mobility, 0, 9);
  v = ReadPairs(v, params.bishop_mobility, 0, 14);
  v = ReadPairs(v, params.rook_mobility, 0, 15);
  v = ReadPairs(v, params.queen_mobility, 0, 28);
  v = ReadOutposts(v, params.knight_outpost);
  v = ReadOutposts(v, params.knight_outpost_unchallenged);
  v = ReadOutposts(v, params.bishop_outpost);
  v = ReadOutposts(v, params.bishop_outpost_unchallenged);
  params.rook_xray_queen += v[0];
  params.rook_xray_king += v[1];
  v = ReadValues(v + 2, params.king_attack_curve, 0, 62);
  v = ReadValues(v, params.passer_king_distance_pawn_ending, 0, 16);
  params.unstoppable_passer += v[0];
  params.no_pawns_penalty += v[1];
  params.weak_material_penalty += v[2];
  params.bishop_pair += v[3];
  params.bishop_xray_queen.mg += v[4];
  params.bishop_xray_queen.eg += v[5];
  params.bishop_xray_king.mg += v[6];
  params.bishop_xray_king.eg += v[7];
  v = ReadValues(v + 8, params.passer_king_distance, 0, 16);
  v = ReadValues(v, params.king_escape, 0, 4);
  params.connected_rooks.mg += v[0];
  params.connected_rooks.eg += v[1];
  v += 2;
  // The threat values replace their defaults rather than adding to them.
  for (int i = 0; i < 7; ++i) params.threat[i] = v[i];
  params.reserved = v[7];

  // The three largest tables are read in place.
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

void BuildMaterialTable() {
  int index = 0;
  for (int bp = 0; bp < 9; ++bp)
    for (int wp = 0; wp < 9; ++wp)
      for (int bq = 0; bq < 2; ++bq)
        for (int wq = 0; wq < 2; ++wq)
          for (int br = 0; br < 3; ++br)
            for (int wr = 0; wr < 3; ++wr)
              for (int bb = 0; bb < 3; ++bb)
                for (int wb = 0; wb < 3; ++wb)
                  for (int bn = 0; bn < 3; ++bn)
                    for (int wn = 0; wn < 3; ++wn) {
                      int v = 0;
                      if (wb >= 2) v += Params.bishop_pair;
                      if (bb >= 2) v -= Params.bishop_pair;
                      if (wp == 0) v -= Params.no_pawns_penalty;
                      if (bp == 0) v += Params.no_pawns_penalty;
                      if (wr + wq == 0 && (wn + wb < 2 || wb == 0)) v -= Params.weak_material_penalty;
                      if (br + bq == 0 && (bn + bb < 2 || bb == 0)) v += Params.weak_material_penalty;
                      v = v < -127 ? -127 : v > 127 ? 127 : v;
                      MaterialTable[index++] = static_cast<int8_t>(v);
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
