// The tables at the root: which moves keep the best result the tables promise, and the score
// each is reported with while the search has not proved a mate.
#pragma once
#include <cstdint>

#include "board/position.h"
#include "board/types.h"

// A table win the search has not turned into a mate is reported as TB_WIN_REPORT less the
// plies to the next capture or pawn move (at most TB_WIN_REPORT_SPAN of them count), a loss as
// its negative: cp 8000 to 9000, above every evaluation and below every mate.
constexpr int TB_WIN_REPORT = 9000;
constexpr int TB_WIN_REPORT_SPAN = 1000;

// Results of a root move by the tables, from the side to move's view.
constexpr int TB_RESULT_LOSS = -2;
constexpr int TB_RESULT_BLESSED_LOSS = -1;  // lost, but the fifty-move rule comes first
constexpr int TB_RESULT_DRAW = 0;
constexpr int TB_RESULT_CURSED_WIN = 1;     // won, but the fifty-move rule comes first
constexpr int TB_RESULT_WIN = 2;

struct RootTableMove {
  Move move;
  uint8_t promotions;  // bit p: promoting to piece p keeps the result (all bits for other moves)
  int32_t score;       // the score reported for this move
};

struct RootTableRanking {
  int result = TB_RESULT_DRAW;  // the best result of any move
  int count = 0;                // the moves that keep it
  int probes = 0;               // table probes answered
  RootTableMove moves[MAX_MOVES];
};

// Ranks the legal moves of pos by the tables. With fifty_move_rule a result that comes only
// after the fifty-move counter runs out counts as the draw it is; without, as the win or loss.
// False, with nothing ranked, when the position is outside the tables or its probe limit, has
// castling rights, has no legal move, or when any move leaves a position the tables cannot
// answer exactly (an en-passant capture they do not count, a missing table).
bool RankRootMovesByTables(Position& pos, int probe_limit, bool fifty_move_rule, RootTableRanking& ranking);
