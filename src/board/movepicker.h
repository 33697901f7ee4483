// Staged move picker: hash move, winning captures, killers and counter move, quiet moves by
// history, then losing captures.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/move_order.h"
#include "board/position.h"
#include "board/types.h"

// What a handed-out move is, as far as the ordering knows.
constexpr uint16_t MOVE_HASH = 0;
constexpr uint16_t MOVE_GOOD_CAPTURE = 1;  // captures and promotions that do not lose material
constexpr uint16_t MOVE_KILLER = 2;        // killers and the counter move
constexpr uint16_t MOVE_QUIET = 3;
constexpr uint16_t MOVE_BAD_CAPTURE = 4;   // captures that lose material by the exchange count

inline bool IsQuietKind(uint16_t kind) { return kind == MOVE_KILLER || kind == MOVE_QUIET; }

struct PickerEntry {
  int32_t score;  // ordering score; for quiet moves their history
  Move move;
  uint16_t kind;
};

// Picker flags.
constexpr uint32_t PICKER_CAPTURES = 1;  // captures generated
constexpr uint32_t PICKER_QUIETS = 2;    // every move generated: raw_count is the number handed out in all
constexpr uint32_t PICKER_SUPPLIED = 0x20;

// Picker stages.
constexpr uint32_t STAGE_HASH = 0;
constexpr uint32_t STAGE_GOOD_CAPTURES = 1;
constexpr uint32_t STAGE_QUIETS = 2;
constexpr uint32_t STAGE_BAD_CAPTURES = 3;
constexpr uint32_t STAGE_SUPPLIED = 4;
constexpr uint32_t STAGE_DONE = 5;

struct MovePicker {
  uint32_t flags;
  uint32_t stage;
  uint32_t next;       // moves handed out so far
  uint32_t raw_count;  // with PICKER_QUIETS: the moves handed out in all (next included)
  uint32_t list_next;  // the current stage's list
  uint32_t list_count;
  uint32_t bad_count;
  std::atomic<uint8_t> skip_quiets;  // set by the search: quiet moves not handed out any more
  Move hash_move;
  Move excluded;  // never handed out (the move a singular search leaves aside)
  Bitboard pinned;
  PickerEntry list[MAX_MOVES];
  PickerEntry handed[MAX_MOVES];  // every move handed out, in order
  PickerEntry bad[MAX_MOVES];
  Move raw[MAX_MOVES];
};

// Prepares a picker; with supplied_count >= 0 the caller has already put every move of the
// node into raw.
void InitPicker(MovePicker& mp, Move hash_move, int supplied_count, Move excluded = 0);

// Hands out the next move of pos at ply with its ordering score; 0 when none is left.
int NextMove(Position& pos, const NodeOrdering& ordering, int ply, MovePicker& mp, PickerEntry& out);

// Victim-first score of a capture, promotion or en-passant move, before its capture history.
int32_t CaptureScore(const uint8_t* board, int from, int to);

// Does a move take a piece, take en passant or promote? (A king taking its own rook castles.)
inline bool IsCaptureLike(const Position& pos, int from, int to) {
  if (pos.board[to]) return ColourOf(pos.board[to]) != pos.side - 1;
  if (PieceKind(pos.board[from]) != PAWN) return false;
  return to == pos.ep_square || RankOf(to) == 0 || RankOf(to) == 7;
}
