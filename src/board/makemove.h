// Making and unmaking moves with incremental upkeep of every derived field, and the attack and
// check tests that the generators and the search rely on.
#pragma once
#include <cstdint>

#include "board/attacks.h"
#include "board/position.h"
#include "board/types.h"

// Undo flags.
constexpr uint32_t UNDO_CASTLING = 1;
constexpr uint32_t UNDO_CAPTURE = 2;
constexpr uint32_t UNDO_PROMOTION = 4;
constexpr uint32_t UNDO_EN_PASSANT = 8;

// Promotion selectors.
constexpr uint8_t PROMOTE_QUEEN = 0, PROMOTE_ROOK = 1, PROMOTE_BISHOP = 2, PROMOTE_KNIGHT = 3;

struct UndoRecord {
  uint64_t key;
  uint64_t pawn_key;
  int32_t castling;
  int16_t psq_mg;
  int16_t psq_eg;
  uint8_t king_square[2];
  uint8_t side;
  uint8_t ep_square;
  uint8_t fifty;
  uint8_t null_move_flag;
  uint32_t flags;
  uint8_t captured;
  uint8_t capture_square;
  uint8_t from;
  uint8_t to;
  int32_t material_index;
  int32_t phase;
  uint8_t promotion;  // set by the caller before MakeMove: 0 queen, 1 rook, 2 bishop, 3 knight
};

// Where the child's table entries are fetched from as soon as its key is known: the bucket of
// the transposition table and the slot of the evaluation cache. The engine memory
// sets it whenever it places its tables; the move maker knows nothing else of them.
struct ChildPrefetch {
  const uint64_t* tt_buckets;
  uint64_t tt_bucket_mask;
  uint32_t tt_bucket_shift;  // log2 of the words in a bucket
  const uint64_t* eval_cache;
  uint64_t eval_cache_mask;
};
extern ChildPrefetch child_prefetch;

// Castling is a king move written in one of two ways: as the king's two-square step (e1g1)
// when king and rook start on their usual squares (e1 and h1, ...), and as the king taking its
// own rook (b1a1) for every other start. The two never meet: a king steps two squares only when
// castling, and takes an own piece never otherwise.
inline bool IsCastling(const Position& pos, int from, int to) {
  const uint8_t king = pos.board[from], target = pos.board[to];
  return PieceKind(king) == KING &&
         (SquareDistance[from][to] > 1 || (target && ColourOf(target) == ColourOf(king)));
}

// Where king and rook go: the king to the c-file and the rook to the d-file on the a-side,
// the king to the g-file and the rook to the f-file on the h-side.
struct CastlingSquares {
  int king_to, rook_from, rook_to;
};
// The squares of castling from -> to; to lies on the side of the king's start that the rook
// comes from, whichever way the move is written.
inline CastlingSquares CastlingSquaresOf(const Position& pos, int from, int to) {
  const bool a_side = to < from;
  const int rank = RankOf(from);
  return {SquareAt(a_side ? 2 : 6, rank), pos.castle_rook[CastleRightIndex(rank ? 1 : 0, a_side)],
          SquareAt(a_side ? 3 : 5, rank)};
}

void MakeMove(Position& pos, int from, int to, UndoRecord& undo);
// MakeMove without the prefetches of the child's table entries, for callers that never look
// the child up (perft): on a large table the prefetches cost more than the move itself.
void MakeMoveNoPrefetch(Position& pos, int from, int to, UndoRecord& undo);
void UnmakeMove(Position& pos, const UndoRecord& undo);
// The key the move would give (a promotion taken as a queen, castling rights not updated), with
// the fetch of its table bucket started.
uint64_t KeyAfterMove(const Position& pos, int from, int to);

// 0, or 64 + the square of an enemy piece attacking square; side is the defending side.
int AttackerOf(const Position& pos, int square, int side);
// Is square attacked by an enemy knight, bishop, rook or queen?
int AttackedByPieces(const Position& pos, int square, int side);
int GivesCheck(const Position& pos, int from, int to);
int DiscoversCheck(const Position& pos, int from, int to, int side);

// The check code of the side to move: 0, or AttackerOf its own king.
inline int InCheck(const Position& pos) { return AttackerOf(pos, pos.king_square[pos.side - 1], pos.side); }

// Does a king move of the side to move from its king square to `to` stay out of check?
// Tests knights and sliders with the king lifted off its square (the generators have already
// excluded pawn attacks and squares next to the enemy king).
bool KingMoveIsSafe(Position& pos, int to);
