// Move-ordering tables: each thread's killer and counter moves, the history table all threads
// share, and the simple piece values that ordering and pruning compare.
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

// Move-ordering statistics shared by all threads without locks; lost updates are accepted,
// so every access is a relaxed atomic one.
struct HistoryEntry {
  std::atomic<int32_t> good;
  std::atomic<int32_t> tries;
};
extern HistoryEntry History[2][6][64];

// What the move picker reads of a thread's ordering state at one node; the search fills it once
// per node.
struct NodeOrdering {
  const KillerTable* killers;  // the thread's own killers
  Move counter_move;           // the counter move to the previous move, 0 for none
  bool rescales_history;       // only the main search thread halves the shared history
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

// The history entry of a move: its side, the kind of the piece on its from-square and its to-square.
inline HistoryEntry& HistoryOf(const Position& pos, Move move) {
  return History[pos.side - 1][PieceKind(pos.board[MoveFrom(move)]) - 1][MoveTo(move)];
}

// Adds delta to a history word; a racing update from another thread may be lost.
inline void AddHistory(std::atomic<int32_t>& word, int32_t delta) {
  word.store(word.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// Shifts every good and tries value right by shift (arithmetically): ageing and rescaling.
void ShiftHistory(int shift);
// Zeroes every good and tries value.
void ClearHistory();
