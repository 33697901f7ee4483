// The position record, its hash-key tables, the FEN reader and the from-scratch computations of every derived field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "board/types.h"

// One chess position. The board bytes and the bitboards describe the same pieces; the keys,
// sums, material index and phase always equal their from-scratch values (kept so by MakeMove).
struct Position {
  uint64_t key;             // full hash key
  uint64_t pawn_key;        // hash key of the pawns alone
  Bitboard colour_set[2];   // [0] white pieces, [1] black pieces
  Bitboard piece_set[12];   // one set per piece index
  uint8_t board[64];        // piece code per square, 0 = empty
  int32_t castling;         // 1 white queen side, 2 white king side, 4 black queen side, 8 black king side
  int16_t psq_mg;           // middle-game piece-square sum, side to move's view
  int16_t psq_eg;           // end-game piece-square sum, side to move's view
  uint8_t king_square[2];   // [0] white king, [1] black king
  uint8_t side;             // 1 White, 2 Black
  uint8_t ep_square;        // square passed over by the last double push, 64 = none
  uint8_t fifty;            // plies since the last capture or pawn move
  uint8_t null_move_flag;   // set by the search while a null move is searched
  int32_t material_index;   // mixed-radix index of the piece counts
  int32_t phase;            // 10 per queen, 5 per rook, 3 per minor piece, both colours
  // Castling geometry, fixed for the game by the FEN: the start square of the rook of each
  // right (index = bit number of the right, 64 when the FEN gave no such right), and the form
  // the FEN wrote each right in (bit set: as the rook's file letter, else as K, Q, k or q).
  uint8_t castle_rook[4];
  uint8_t castle_file_letters;
};

// Castling rights of each colour, and the right of a colour on one wing.
constexpr int32_t WHITE_RIGHTS = 1 | 2, BLACK_RIGHTS = 4 | 8;
inline constexpr int CastleRightIndex(int colour, bool a_side) { return 2 * colour + (a_side ? 0 : 1); }

// Hash keys, generated once before anything needs a key.
extern uint64_t PieceKeys[12][64];
extern uint64_t SideKey;
// The en-passant key of a file is the key of a white king on that file's eighth rank.
inline uint64_t EnPassantKey(int file) { return PieceKeys[WHITE_KING][file * 8 + 7]; }

// Material-index weight per piece index (kings 0).
extern const int32_t MaterialWeights[12];
// Phase weight per piece kind: none, pawn 0, knight 3, bishop 3, rook 5, queen 10; the king's
// 100 is used only by the search's exchange count.
extern const int32_t PhaseWeight[8];

extern const char StartFen[];

// Fills PieceKeys and SideKey from the fixed generator.
void GenerateKeys();

// Why a text was not read as a position, in a few words for the user ("rank 5 has 7 squares").
struct FenError {
  char text[80];
};

// Reads FEN text into pos; the text is the FEN alone, NUL-terminated, its fields separated by
// any run of blanks or tabs. Returns false, leaving pos untouched and the reason in *error,
// when the text does not describe a playable position: other than 2 to 6 fields, a placement
// that is not eight ranks of eight squares, a king missing or doubled, a pawn on the first or
// last rank, more pieces than promotions can give, a side to move other than w or b, a side to
// move that could take the enemy king, a castling right that names no rook, or an en-passant
// square that no double push can just have passed. Missing castling, en-passant and clock
// fields read as "-", "-" and 0.
// Castling rights may name their rook by its file (Shredder-FEN "HAha", or an inner rook in
// X-FEN) or by K, Q, k, q, which mean the outermost rook of that colour on that side of the
// king on its first rank; the king may stand on any file of that rank.
bool SetPosition(Position& pos, const char* text, FenError* error = nullptr);

uint64_t ComputeKey(const Position& pos);
uint64_t ComputePawnKey(const Position& pos);
int32_t ComputePsqMg(const Position& pos);
int32_t ComputePsqEg(const Position& pos);
int32_t ComputeBitboards(Position& pos);
int32_t ComputePhase(const Position& pos);
int32_t ComputeMaterialIndex(const Position& pos);

// key with the side-to-move component removed: what the repetition bookkeeping compares.
inline uint64_t SideNeutralKey(const Position& pos) {
  return pos.side == BLACK ? pos.key ^ SideKey : pos.key;
}

inline Bitboard Occupied(const Position& pos) { return pos.colour_set[0] | pos.colour_set[1]; }

// Debugging and test helpers.
// The same position with colours exchanged: board mirrored by rank, side to move, castling
// rights and en-passant square swapped over; every derived field recomputed.
bool FlipPosition(const Position& in, Position& out);
// Writes the position as FEN text (full-move number 1) into out, truncated to cap bytes. The
// castling rights keep the form they were read in; K, Q, k and q are used only for a rook that
// is still the outermost one on its side.
void PositionToFen(const Position& pos, char* out, size_t cap);
