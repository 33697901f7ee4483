// Move-ordering tables: each thread's killer and counter moves and histories, and the simple
// piece values that ordering and pruning compare.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "board/types.h"

constexpr int MAX_PLY = 128;  // plies that the killers (and the search stack) hold

// Two killer moves per ply (0 at the root); slot 0 is the newest.
using KillerTable = Move[MAX_PLY][2];
// Counter moves by the piece that made the previous move (CounterMoveRow) and its to-square.
using CounterMoveTable = Move[12][64];

// History values stay within +-HISTORY_LIMIT: every update moves a value toward the bound by a
// share of the distance left, so a move's value tracks its recent success without rescaling.
constexpr int HISTORY_LIMIT = 16384;
using HistoryWord = std::atomic<int16_t>;

// Quiet moves by side, from-square and to-square.
using QuietHistoryTable = HistoryWord[2][64][64];
// Quiet moves by piece index and to-square, one table per earlier move (its piece index and
// to-square): the continuation histories of the move one ply and two plies up.
using PieceToHistory = HistoryWord[12][64];
using ContinuationHistoryTable = PieceToHistory[12][64];
// Captures by the moving piece's index, the to-square and the captured piece's kind.
using CaptureHistoryTable = HistoryWord[12][64][8];

// The main search thread's histories (each helper thread has a set of its own). Every access is
// a relaxed atomic one, which compiles to a plain load or store.
extern QuietHistoryTable QuietHistory;
extern ContinuationHistoryTable ContinuationHistory;
extern CaptureHistoryTable CaptureHistory;

// The history tables one thread reads and writes: the main thread's above, or a helper's own.
struct HistorySet {
  QuietHistoryTable* quiet;
  ContinuationHistoryTable* continuation;
  CaptureHistoryTable* capture;
};
// The main thread's tables.
constexpr HistorySet MAIN_HISTORY{&QuietHistory, &ContinuationHistory, &CaptureHistory};

// A thread's own history tables.
struct OwnHistory {
  QuietHistoryTable quiet;
  ContinuationHistoryTable continuation;
  CaptureHistoryTable capture;
};
inline HistorySet HistoryOf(OwnHistory& own) { return {&own.quiet, &own.continuation, &own.capture}; }

// What the move picker reads of a thread's ordering state at one node; the search fills it once
// per node.
struct NodeOrdering {
  const KillerTable* killers;             // the thread's own killers
  Move counter_move;                      // the counter move to the previous move, 0 for none
  PieceToHistory* continuation[2];  // after the move one and two plies up; null for none
  HistorySet history = MAIN_HISTORY;  // the thread's histories
};

// Simple piece values for ordering and pruning, by piece kind (index 7 unused).
extern const int32_t PieceValue[8];

// A quiet move that cut off at ply becomes the newest killer there; a move already in the
// newest slot leaves both slots as they are.
inline void StoreKiller(KillerTable& killers, int ply, Move move) {
  Move* slots = killers[ply];
  if (slots[0] != move) {
    slots[1] = slots[0];
    slots[0] = move;
  }
}

// Row of the counter-move table for the piece that made the previous move.
inline int CounterMoveRow(uint8_t piece) { return ColourOf(piece) * 6 + PieceKind(piece) - 1; }

inline int16_t ReadHistory(const HistoryWord& word) { return word.load(std::memory_order_relaxed); }

// Moves a history value by bonus (positive or negative, at most HISTORY_LIMIT in size), less the
// share of the value already there: the value never leaves +-HISTORY_LIMIT.
inline void UpdateHistory(HistoryWord& word, int bonus) {
  int value = word.load(std::memory_order_relaxed);
  int magnitude = bonus < 0 ? -bonus : bonus;
  value += bonus - value * magnitude / HISTORY_LIMIT;
  word.store(static_cast<int16_t>(value), std::memory_order_relaxed);
}

// History bonus of a move that decided a node searched to depth: grows with the square of the
// depth, bounded so that one deep result cannot swamp the table.
inline int HistoryBonus(int depth) {
  int bonus = 24 * depth * depth + 32 * depth - 24;
  return bonus < 1600 ? bonus : 1600;
}

// The quiet history of a move: its side's from-to value and its continuation values.
inline int QuietHistoryScore(const Position& pos, const NodeOrdering& ordering, Move move) {
  int from = MoveFrom(move), to = MoveTo(move);
  int piece = PieceIndexOf(pos.board[from]);
  int score = ReadHistory((*ordering.history.quiet)[pos.side - 1][from][to]);
  if (ordering.continuation[0]) score += ReadHistory((*ordering.continuation[0])[piece][to]);
  if (ordering.continuation[1]) score += ReadHistory((*ordering.continuation[1])[piece][to]);
  return score;
}

// Capture-history value of a capture (a promotion without capture counts its empty target).
inline HistoryWord& CaptureHistoryOf(const HistorySet& history, const Position& pos, Move move) {
  int from = MoveFrom(move), to = MoveTo(move);
  return (*history.capture)[PieceIndexOf(pos.board[from])][to][PieceKind(pos.board[to])];
}

// Zeroes the main thread's history tables.
void ClearHistory();
// Zeroes a thread's own tables.
void ClearHistory(OwnHistory& own);
