// Parallel search: the helper-thread pool, split points, the thread limit and the split-point
// lock and conditions.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/movepicker.h"
#include "platform/hints.h"
#include "platform/locks.h"
#include "platform/threads.h"
#include "search/search.h"
#include "search/threaddata.h"

constexpr int MAX_SPLIT_POINTS = 63;
// The masks of records in use keep one bit per record and one clear bit beyond them all.
static_assert(MAX_SPLIT_POINTS < 64);
// Stack entries copied into a helper when it joins a split point (split points live above ply 16).
constexpr int SPLIT_STACK_ENTRIES = 28;

// A node whose remaining moves are shared: its owner and the helpers that joined it take
// moves from the owner's picker under the spin lock and merge their results into state.
struct SplitPoint {
  std::atomic<uint64_t> workers;  // bit thread_index of the owner and of every helper here
  ThreadData owner_copy;          // owner's record from pos through stack entry 27
  MovePicker* picker;             // the owner's picker; null once the owner has joined
  std::atomic<uint32_t> open;     // helpers may still join
  std::atomic<int32_t> helpers;
  int32_t beta;
  int32_t depth;
  uint32_t ply;
  int32_t node_type;
  NodeState state;
  int32_t in_check;
  uint32_t check_ext;
  uint32_t owner;  // thread_index of the owner
  // What the move loop's pruning reads of the node, for the helpers.
  int32_t eval;
  int32_t static_eval;
  uint8_t improving;
  uint8_t prune_moves;
  uint8_t owner_waiting;
  std::atomic<int32_t> lock;  // spin lock: 1 free
  Move pv[PV_PLIES][PV_PLIES];
  uint8_t pv_promotion[PV_PLIES][PV_PLIES];
};

extern SplitPoint* SplitPoints;  // MAX_SPLIT_POINTS records
extern std::atomic<uint64_t> split_mask;
extern std::atomic<uint64_t> busy_mask;

// The Threads option: the most threads that may search at once.
extern uint32_t thread_limit;
// Helper threads that have begun running.
extern std::atomic<uint32_t> started_helpers;
extern std::atomic<uint32_t> helpers_quit;
// One record per helper thread; helper k uses element k - 1.
extern ThreadData* HelperData;

// Guards the split points and the thread masks; idle helpers sleep on work_available, an owner
// waiting for its helpers on helpers_done.
extern ExclusiveLock split_lock;
extern ConditionVariable work_available;
extern ConditionVariable helpers_done;

// Split rules. A node shares its remaining moves when more than one thread may search, it
// lies above ply 16, it is not expected to fail high, a PV node has searched its first move
// (its first three at the root), at least three moves may be left, a record is free, and its
// depth is at least FREE_SPLIT_DEPTH, or at least MIN_SPLIT_DEPTH while fewer than
// thread_limit + 7 split points are in use (both in parallel.cpp, tunable).

// Why a node's move was not shared (SPLIT_NOW: it was).
enum SplitRefusal : int {
  SPLIT_NOW = 0,
  SPLIT_TOO_SHALLOW,    // depth below the split depths, or too many split points for its depth
  SPLIT_TOO_DEEP,       // ply 16 or deeper
  SPLIT_FIRST_MOVES,    // the node has not searched its first move (three at the root)
  SPLIT_NODE_TYPE,      // a node expected to fail high
  SPLIT_FEW_LEFT,       // at most two moves left
  SPLIT_RECORDS_FULL,   // every split-point record in use
  SPLIT_REFUSAL_KINDS
};

// Decides whether a node (not yet a split point, with more than one thread allowed) shares its
// remaining moves after taking the move at move_index.
SplitRefusal SplitDecision(const MovePicker& picker, int depth, int ply, int node_type, int move_index);

// What the parallel search did since the last ResetSplitStats: how often nodes were shared, and
// how long searching slots stayed free and why (the refusals to share are counted per thread:
// SplitRefusals). Written under split_lock or with relaxed adds.
struct SplitStats {
  std::atomic<uint64_t> created;        // split points made
  std::atomic<uint64_t> joins;          // helpers joining one (owners helping included)
  std::atomic<uint64_t> owner_joins;    // owners that joined a split point of one of their helpers
  std::atomic<uint64_t> spin_finds;     // idle helpers that found work while they spun
  std::atomic<uint64_t> sleeps;         // idle helpers that went to sleep
  // Free searching slots (thread_limit - busy threads) summed over time, microseconds, by what
  // the threads were doing: no split point open, or one open that no helper had joined yet.
  std::atomic<uint64_t> idle_slot_us;
  std::atomic<uint64_t> idle_open_us;   // the part of idle_slot_us with a split point open
  std::atomic<uint64_t> owner_wait_us;  // owners asleep until their helpers left, microseconds
  std::atomic<uint64_t> owner_help_us;  // owners searching at their helpers' split points, microseconds
};
extern SplitStats split_stats;
void ResetSplitStats();
// Counts free searching slots up to now (so that a reading of split_stats is current).
void FlushIdleSlots();
// Refusals are counted on the refusing thread's record, so that no shared word is written at
// every node; SplitRefusals sums them.
static_assert(SPLIT_REFUSAL_KINDS <= sizeof(ThreadData::split_refusals) / sizeof(ThreadData::split_refusals[0]));
inline void CountRefusal(ThreadData& td, SplitRefusal why) {
  td.split_refusals[why].store(td.split_refusals[why].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
uint64_t SplitRefusals(SplitRefusal why);

// Shared History: every thread orders by the same history tables (true), or each keeps its own.
extern bool shared_history;
// Applies the Shared History option (no search may run).
void SetSharedHistory(bool shared);
// Zeroes the helpers' killers, counter moves and own histories (ucinewgame, Clear Hash).
void ClearHelperOrdering();

// Allocates the split-point records (start-up).
void InitSplitPoints();
// Re-creates the helper pool for count = Threads - 1.
void ResizeHelpers(uint32_t count);
// Ends every helper thread and joins it (quit); the pool is empty afterwards.
void EndHelpers();
// Sets stop = 1 in the record of every started helper.
void StopHelpers();
// Sets stop = value in the main record and in every started helper's.
void SetStopAll(uint32_t value);
// The record of the thread with the given index.
ThreadData& ThreadRecord(uint32_t thread_index);

// Join score of a split point for an idle helper: few moves handed out, no helper yet,
// deep and near the root first.
int JoinScore(uint32_t moves_handed_out, int helpers, int node_type, int depth, int ply, int owner_split_count,
              int in_check);

// Split-point operations used by the move loop.
// The node's evaluation as its move loop prunes by it.
struct SplitNodeEval {
  int eval;
  int static_eval;
  bool improving;
  bool prune_moves;
};
// Null when every record is in use by then: the node goes on searching its moves alone.
SplitPoint* CreateSplitPoint(ThreadData& td, MovePicker& picker, const NodeState& state, int depth, int ply, int beta,
                             int node_type, int in_check, const SplitNodeEval& node_eval);
bool TakeSplitMove(ThreadData& td, SplitPoint& sp, int ply, const NodeOrdering& ordering, PickerEntry& out,
                   int& move_index);
void LeaveSplitPoint(ThreadData& td, SplitPoint& sp, int moves_made);
void JoinSplitPoint(ThreadData& td, SplitPoint& sp, NodeState& state, int ply);

// The holder keeps the lock for a few microseconds; a waiter that spins much longer than that
// is sharing its core with the holder (more threads than cores) and lets it run.
inline void AcquireSpin(SplitPoint& sp) {
  for (;;) {
    if (sp.lock.fetch_sub(1, std::memory_order_acquire) == 1) return;
    for (int spins = 0; sp.lock.load(std::memory_order_relaxed) <= 0; ++spins) {
      CpuPause();
      if (spins >= 256) {
        YieldThread();
        spins = 0;
      }
    }
  }
}
inline void ReleaseSpin(SplitPoint& sp) { sp.lock.store(1, std::memory_order_release); }
