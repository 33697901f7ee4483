// Staged move picker: hash move, captures by victim, counter move and killers, then quiet moves by history.
#pragma once
#include <cstdint>

#include "board/move_order.h"
#include "board/position.h"
#include "board/types.h"

struct PickerEntry {
  int32_t score;
  Move move;
  uint16_t spare;
};

// Picker flags.
constexpr uint32_t PICKER_CAPTURES = 1;
constexpr uint32_t PICKER_QUIETS = 2;
constexpr uint32_t PICKER_SUPPLIED = 0x20;

// Picker stages.
constexpr uint32_t STAGE_START = 0;
constexpr uint32_t STAGE_HASH_DONE = 1;
constexpr uint32_t STAGE_CAPTURES_DONE = 20;
constexpr uint32_t STAGE_KILLERS_DONE = 30;
constexpr uint32_t STAGE_ALL_SORTED = 40;

constexpr uint32_t NO_LATE_MOVE_LIMIT = 128;

// Ordering scores the search reads back.
constexpr int32_t HASH_MOVE_SCORE = 1000000;
constexpr int32_t CAPTURE_SCORE_MIN = 100;

struct MovePicker {
  Bitboard pinned;
  uint32_t flags;
  uint32_t stage;
  uint32_t next;
  uint32_t count;
  uint32_t quiet_start;
  uint32_t raw_count;
  uint32_t late_move_limit;
  PickerEntry sorted[MAX_MOVES];
  int32_t raw_score[MAX_MOVES];
  Move raw[MAX_MOVES];
  Move hash_move;
};

// Prepares a picker; with supplied_count >= 0 the caller has already put every move of the
// node into raw.
void InitPicker(MovePicker& mp, Move hash_move, uint32_t late_move_limit, int supplied_count);

// Hands out the next move of pos at ply with its ordering score; 0 when none is left. Quiet
// moves are ordered by the node's counter move, the thread's killers and the shared history.
int NextMove(Position& pos, const NodeOrdering& ordering, int ply, MovePicker& mp, PickerEntry& out);

// Score of a capture, promotion or en-passant move: most valuable victim first.
int32_t CaptureScore(const uint8_t* board, int from, int to);
