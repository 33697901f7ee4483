// Per-thread search records and the search globals shared by every thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/move_order.h"
#include "board/position.h"
#include "board/types.h"

constexpr int REPETITION_SLOTS = 164;  // 100 game slots (0..99) + search path plies 0..63
// Plies whose best line the PV triangle keeps: every ply the search enters (0..63).
constexpr int PV_PLIES = 64;

namespace nnue {
struct AccumulatorStack;
}

struct SearchStackEntry {
  uint8_t check_ext;  // the move into this node gave a safe check: search one ply deeper
  int8_t swing;       // running exchange count of the path
  uint8_t last_to;    // to-square of the move into this node, 64 after a null move and at the root
  // Continuation history of the move into this node (its piece and to-square); null after a
  // null move and at the root.
  PieceToHistory* continuation;
  int32_t static_eval;  // static evaluation of this node, TT_NO_EVAL in check
};

// A finished iteration of a helper: its depth, score and line.
struct LazyResult {
  uint32_t depth;  // 0: none yet in this search
  int score;
  Move pv[PV_PLIES];
  uint8_t promotion[PV_PLIES];
};

// Cache-line aligned, with the node counter on a line of its own: a thread writes its counter
// at every node, and no other thread's hot data may share that line.
struct alignas(64) ThreadData {
  Position pos;
  std::atomic<uint32_t> stop;  // 0 search on, 1 stop
  KillerTable killers;
  CounterMoveTable counter_moves;
  uint64_t repetition_list[REPETITION_SLOTS];
  // Cut-offs in the move loop by this thread, and those made by the first move searched (a
  // measure of the move ordering that bench reports). Only the owning thread writes them.
  std::atomic<uint64_t> cutoffs;
  std::atomic<uint64_t> first_move_cutoffs;
  SearchStackEntry stack[MAX_PLY];
  // 0 for the main search thread, k for helper k. A helper searches the root on its own, over
  // lazy_root_moves; the root's shared bookkeeping, its reports and its time decisions stay the
  // main thread's.
  uint32_t thread_index;
  Move pv[PV_PLIES][PV_PLIES];
  uint8_t pv_promotion[PV_PLIES][PV_PLIES];  // piece chosen for each pv move that promotes (0 queen .. 3 knight)
  // The network's sums along this thread's search path.
  nnue::AccumulatorStack* accumulators;
  // The history tables this thread orders by: the main thread's are the static ones, every
  // helper has a set of its own.
  HistorySet history = MAIN_HISTORY;
  // A helper's last finished iteration in the current search; read by the root driver once every
  // helper has left the search.
  LazyResult result;
  // Moves made by this thread in the current search. Each thread adds to its own counter, so
  // the count costs no shared cache line; NodeCount sums them.
  alignas(64) std::atomic<uint64_t> nodes;
  // Largest ply this thread entered in the current search; SelDepth takes the largest of all.
  std::atomic<uint32_t> sel_depth;
};

// Puts a table move at the head of row ply: the table keeps no promotion piece, so a queen.
inline void SetPvHead(ThreadData& td, int ply, Move move) {
  td.pv[ply][ply] = move;
  td.pv_promotion[ply][ply] = 0;
}

// The main search thread's record; its position is the game position.
extern ThreadData MainThread;

extern std::atomic<uint64_t> tb_hits;
extern std::atomic<uint32_t> iteration_depth;
extern std::atomic<uint32_t> root_piece_count;
extern Bitboard previous_root_occupancy[2];
// Nodes deeper than this read the clock; every search of the root starts it at TIME_CHECK_DEPTH_START.
extern std::atomic<int32_t> time_check_depth;
constexpr int32_t TIME_CHECK_DEPTH_START = 5;

// Moves made by all threads in the current search.
uint64_t NodeCount();
// Largest ply entered by any thread in the current search.
uint32_t SelDepth();
// Notes that td entered ply.
inline void NoteSelDepth(ThreadData& td, int ply) {
  if (static_cast<uint32_t>(ply) > td.sel_depth.load(std::memory_order_relaxed))
    td.sel_depth.store(static_cast<uint32_t>(ply), std::memory_order_relaxed);
}
// Sets the count: the main thread's counter to value, every helper's to 0; the selective depths
// of all threads go back to 0 with it.
void ResetNodeCount(uint64_t value);
// Adds a node's moves to its thread's counter (only the owning thread writes it).
inline void AddNodes(ThreadData& td, int moves) {
  td.nodes.store(td.nodes.load(std::memory_order_relaxed) + static_cast<uint64_t>(moves), std::memory_order_relaxed);
}

// Counts a move-loop cut-off on its thread; first: the first move searched made it.
inline void CountCutoff(ThreadData& td, bool first) {
  td.cutoffs.store(td.cutoffs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (first)
    td.first_move_cutoffs.store(td.first_move_cutoffs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Zeroes every thread's killers, counter moves and history tables.
void ClearMoveOrdering();
