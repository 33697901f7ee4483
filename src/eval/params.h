// Evaluation parameters loaded from the built-in vector and the tables derived from them.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "eval/param_layout.h"

// A middle-game / end-game pair of parameter values.
struct ScorePair {
  int32_t mg;
  int32_t eg;
};

// Every number the evaluation uses. Pairs are (mg, eg); the three largest tables are not
// copied but read as 16-bit pairs straight from the vector through the pointers at the end.
struct EvalParams {
  ScorePair isolated_pawn;
  ScorePair passed_pawn[7];  // by rank index
  ScorePair protected_passer;
  ScorePair candidate_passer[7];  // by rank index
  ScorePair backward_pawn;
  ScorePair pawn_shape[36];
  int32_t pst_params[6][2][64];  // piece kind - 1, mg/eg, parameter square rank * 8 + file
  ScorePair knight_mobility[9];
  ScorePair bishop_mobility[14];
  ScorePair rook_mobility[15];
  ScorePair queen_mobility[28];
  int32_t knight_outpost[64];  // by board square, White's view; middle game only
  int32_t knight_outpost_unchallenged[64];
  int32_t bishop_outpost[64];
  int32_t bishop_outpost_unchallenged[64];
  int32_t rook_xray_queen;  // middle game only
  int32_t rook_xray_king;
  ScorePair bishop_xray_queen;
  ScorePair bishop_xray_king;
  ScorePair connected_rooks;
  int32_t king_attack_curve[62];
  int32_t king_escape[9];  // end game only
  int32_t passer_king_distance_pawn_ending[16];
  int32_t passer_king_distance[16];
  int32_t unstoppable_passer;
  int32_t bishop_pair;
  int32_t no_pawns_penalty;
  int32_t weak_material_penalty;
  int32_t reserved;  // loaded from the vector, read by nothing
  int16_t threat[8];  // by threat code 0..6; entry 7 is padding
  const int16_t* pawn_pair;      // 1087 pairs by pair code
  const int16_t* piece_pawn;     // 8 tables of 48 x 32 pairs
  const int16_t* knight_bishop;  // 64 x 32 pairs
};

// The piece-pawn tables in vector order; each is from the piece owner's point of view.
enum PiecePawnTable {
  KING_ENEMY_PAWN = PiecePawnTableOf(ParamBlock::KING_ENEMY_PAWN),
  KING_OWN_PAWN = PiecePawnTableOf(ParamBlock::KING_OWN_PAWN),
  BISHOP_OWN_PAWN = PiecePawnTableOf(ParamBlock::BISHOP_OWN_PAWN),
  BISHOP_ENEMY_PAWN = PiecePawnTableOf(ParamBlock::BISHOP_ENEMY_PAWN),
  ROOK_ENEMY_PAWN = PiecePawnTableOf(ParamBlock::ROOK_ENEMY_PAWN),
  ROOK_OWN_PAWN = PiecePawnTableOf(ParamBlock::ROOK_OWN_PAWN),
  QUEEN_ENEMY_PAWN = PiecePawnTableOf(ParamBlock::QUEEN_ENEMY_PAWN),
  QUEEN_OWN_PAWN = PiecePawnTableOf(ParamBlock::QUEEN_OWN_PAWN),
};

extern const int16_t ParamVector[PARAM_VECTOR_SIZE];
extern EvalParams Params;
// Advanced by every LoadEvalParams: values derived from the tables and kept beyond one
// evaluation (the piece-pawn sums of the evaluation) are valid only for the epoch they were
// made in.
extern std::atomic<uint32_t> eval_params_epoch;

// Fixed piece values (mg, eg) by piece kind, not part of the vector.
extern const ScorePair PieceValues[7];

struct PsqEntry {
  int16_t mg;
  int16_t eg;
};

// By piece index and square, piece values included, Black's entries negated.
extern PsqEntry PieceSquareTable[12][64];

// One signed byte per material index, from White's view; lives in the engine memory block.
constexpr int MATERIAL_TABLE_ENTRIES = 236196;
extern int8_t* MaterialTable;

// The squares a pawn can stand on, numbered 0..47 (a1 and a2 share 0, h8 is 47 by the clamp).
inline constexpr int PawnIndex48(int square) {
  int i = 6 * FileOf(square) + RankOf(square) - 1;
  return i < 0 ? 0 : i > 47 ? 47 : i;
}

constexpr int SQUARE_XOR[4] = {0, 7, 56, 63};

constexpr std::array<std::array<uint8_t, 8>, 64> MakeSquareTransform() {
  std::array<std::array<uint8_t, 8>, 64> t{};
  for (int s = 0; s < 64; ++s)
    for (int k = 0; k < 4; ++k) {
      t[s][k] = static_cast<uint8_t>(s ^ SQUARE_XOR[k]);
      t[s][4 + k] = static_cast<uint8_t>(PawnIndex48(s ^ SQUARE_XOR[k]));
    }
  return t;
}

// Per square: the square XOR 0, 7, 56, 63 (entries 0..3) and PawnIndex48 of each (4..7).
// Transform 0 keeps a square, 1 mirrors it by rank, 2 by file, 3 both.
inline constexpr std::array<std::array<uint8_t, 8>, 64> SquareTransform = MakeSquareTransform();

// Pair code of two own pawns (squares from their owner's view), 0..1086; the left-right
// mirror of a configuration has the same code.
inline int PawnPairCode(int p, int q) {
  auto triangle = [](int x, int y) {
    int h = x > y ? x : y, l = x > y ? y : x;
    return h * (h - 1) / 2 + l;
  };
  int straight = triangle(PawnIndex48(p), PawnIndex48(q));
  int mirrored = triangle(PawnIndex48(p ^ 56), PawnIndex48(q ^ 56));
  return straight < mirrored ? straight : mirrored;
}

// Which transform normalises a piece of colour c on square s to files a-d of its own view.
// White keeps files a-d and mirrors e-h by file; Black is first mirrored by rank.
inline constexpr int NormalisingTransform(int colour, int square) { return (square >> 5) * 2 + colour; }

// Word offset of a piece-pawn entry inside its table: normalised pawn index and piece square.
inline constexpr int PiecePawnWord(int table, int pawn_index, int piece_square) {
  return table * PIECE_PAWN_TABLE_WORDS + 2 * (pawn_index * 32 + piece_square);
}
// Word offset of a knight-bishop entry: knight of colour c on n against an enemy bishop on b.
// Both squares take the transform that normalises the knight.
inline constexpr int KnightBishopWord(int colour, int knight, int bishop) {
  int x = SQUARE_XOR[NormalisingTransform(colour, knight)];
  return 2 * ((bishop ^ x) * 32 + (knight ^ x));
}

// Fills params from a vector laid out as ParamVector; the in-place pointers point into it.
void LoadEvalParams(EvalParams& params, const int16_t* vector);
// Loads the built-in vector into Params.
void LoadEvalParams();
void BuildPieceSquareTable();
void BuildMaterialTable();

// The counts behind a material table entry, White's minus Black's: sides with the bishop pair,
// sides without pawns and sides with weak material (no rook or queen and no two minor pieces
// with a bishop among them). The entry is bishop_pair x bishop_pairs - no_pawns_penalty x
// no_pawns - weak_material_penalty x weak_material, clamped to a signed byte.
struct MaterialTerms {
  int bishop_pairs;
  int no_pawns;
  int weak_material;
};
// index < MATERIAL_TABLE_ENTRIES.
MaterialTerms MaterialTermsAt(int index);
// Rewrites the middle-game pawn entries of PieceSquareTable by the kings' wings.
void ChoosePawnTable(const Position& pos);
