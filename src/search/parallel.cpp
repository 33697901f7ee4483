// Parallel search: helper pool, split-point creation, move hand-out, leaving and joining.
#include "search/parallel.h"

#include <cstring>
#include <new>

#include "nnue/accumulator.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "search/lazysmp.h"
#include "search/tunables.h"

SplitPoint* SplitPoints = nullptr;
std::atomic<uint64_t> split_mask{0};
std::atomic<uint64_t> busy_mask{1};
uint32_t thread_limit = 1;
std::atomic<uint32_t> started_helpers{0};
std::atomic<uint32_t> helpers_quit{0};
ThreadData* HelperData = nullptr;
ExclusiveLock split_lock;
ConditionVariable work_available;
ConditionVariable helpers_done;
SplitStats split_stats;
bool shared_history = true;

namespace {

// Depths 7 and 8 share work that would otherwise leave a helper waiting at the end of every
// deeper split point, while few split points are in use. Against 6 and 8, bench at Threads 4
// (depth 14) was faster with 7 and 9 in 11 of 12 alternating runs, by 8 % in the medians: the
// shallower split points cost more in copies and hand-outs than their work brought.
QUARN_TUNABLE(MIN_SPLIT_DEPTH, 7, 2, 12);
QUARN_TUNABLE(FREE_SPLIT_DEPTH, 9, 2, 16);
// A node expected to fail high that has searched this many moves without a cut-off may be shared
// like the others; 0: never.
QUARN_TUNABLE(CUT_SPLIT_MOVES, 0, 0, 10);

const int JoinTable[11] = {0, 15, 25, 33, 38, 38, 38, 38, 28, 10, -25};

ThreadHandle** HelperThreads = nullptr;
nnue::AccumulatorStack* HelperAccumulators = nullptr;  // one per helper record
OwnHistory* HelperHistories = nullptr;  // one per helper record, while the histories are not shared
uint32_t helper_count = 0;  // helper records and handles allocated

inline uint64_t Bit(uint32_t index) { return uint64_t{1} << index; }

// Points every helper at the shared histories or at tables of its own (made, and cleared, when
// the threads stop sharing). The main thread always orders by the shared tables, which are its own
// once the others have theirs, so that one thread searches alike in both modes.
void LinkHelperHistories() {
  if (shared_history) {
    delete[] HelperHistories;
    HelperHistories = nullptr;
  } else if (!HelperHistories && helper_count > 0) {
    HelperHistories = new OwnHistory[helper_count];
    for (uint32_t i = 0; i < helper_count; ++i) ClearHistory(HelperHistories[i]);
  }
  for (uint32_t i = 0; i < helper_count; ++i)
    HelperData[i].history = HelperHistories ? HistoryOf(HelperHistories[i]) : SHARED_HISTORY;
}

// The part of a record a helper needs at a split point: position, killers, counter moves,
// repetition list, split bookkeeping and the first stack entries (not the stop flag, which
// other threads may write meanwhile, nor the PV triangle). The history tables stay the
// receiver's: the copied entries' continuation tables are moved over to the same places of
// the receiver's tables.
void CopySearchRecord(ThreadData& to, const ThreadData& from) {
  to.pos = from.pos;
  std::memcpy(to.killers, from.killers, sizeof to.killers);
  std::memcpy(to.counter_moves, from.counter_moves, sizeof to.counter_moves);
  std::memcpy(to.repetition_list, from.repetition_list, sizeof to.repetition_list);
  to.split_count = from.split_count;
  to.split_point = from.split_point;
  std::memcpy(to.stack, from.stack, sizeof(SearchStackEntry) * SPLIT_STACK_ENTRIES);
  if (to.history.continuation != from.history.continuation) {
    PieceToHistory* from_base = &(*from.history.continuation)[0][0];
    PieceToHistory* to_base = &(*to.history.continuation)[0][0];
    for (int i = 0; i < SPLIT_STACK_ENTRIES; ++i)
      if (to.stack[i].continuation) to.stack[i].continuation = to_base + (to.stack[i].continuation - from_base);
  }
}

// Row ply of a PV triangle, up to and including the zero move that ends it.
void CopyPvRow(Move (*to)[PV_PLIES], uint8_t (*to_promotion)[PV_PLIES], const Move (*from)[PV_PLIES],
               const uint8_t (*from_promotion)[PV_PLIES], int ply) {
  if (ply >= PV_PLIES) return;
  for (int k = ply; k < PV_PLIES; ++k) {
    to[ply][k] = from[ply][k];
    to_promotion[ply][k] = from_promotion[ply][k];
    if (MoveFrom(from[ply][k]) == MoveTo(from[ply][k])) break;
  }
}

uint64_t busy_changed_us = 0;  // when busy_mask last changed (under split_lock)

bool AnySplitPointOpen();
bool open_since_change = false;  // a split point was open at the last count (under split_lock)

// Adds the free searching slots since the last count, put down to what held when the interval
// began: whether a split point was open. Called under split_lock before every change of
// busy_mask, and after a split point opens or is released. (A split point whose moves run out
// closes under its own lock, unseen here, so the open share leans a little high.)
void CountIdleSlots() {
  uint64_t now = NowUs();
  uint32_t busy = PopCount(busy_mask.load(std::memory_order_relaxed));
  if (busy < thread_limit && busy_changed_us != 0) {
    const uint64_t idle = (thread_limit - busy) * (now - busy_changed_us);
    split_stats.idle_slot_us.fetch_add(idle, std::memory_order_relaxed);
    if (open_since_change) split_stats.idle_open_us.fetch_add(idle, std::memory_order_relaxed);
  }
  busy_changed_us = now;
  open_since_change = AnySplitPointOpen();
}

void SetBusy(uint32_t thread_index) {
  CountIdleSlots();
  busy_mask.fetch_or(Bit(thread_index), std::memory_order_relaxed);
}

void SetIdle(uint32_t thread_index) {
  CountIdleSlots();
  busy_mask.fetch_and(~Bit(thread_index), std::memory_order_relaxed);
}

// Any open split point, whatever its index: with split points at depth 6 nesting is common, and
// an idle helper that waited only for the first few records slept next to open work.
bool AnySplitPointOpen() {
  for (uint64_t mask = split_mask.load(std::memory_order_relaxed); mask;)
    if (SplitPoints[PopLowest(mask)].open.load(std::memory_order_relaxed)) return true;
  return false;
}

// An idle helper may spin this long for work before it sleeps (a new split point comes every few
// hundred microseconds). Off by default: on cores shared with other programs, as in an engine
// tester's run of several games at once, bench at Threads 4 took 30 to 45 % longer with 200 us
// of spinning and 15 % longer with 20 us, the spinners taking time from the searching threads.
// The tuning build offers it to be measured on free cores.
QUARN_TUNABLE(HELPER_SPIN_US, 0, 0, 5000);

std::atomic<uint32_t> spinning_helpers{0};
int processors = 0;  // processors this process may run on, read when the pool is made

bool SplitWorkOpen() {
  return split_mask.load(std::memory_order_relaxed) != 0 &&
         PopCount(busy_mask.load(std::memory_order_relaxed)) < thread_limit && AnySplitPointOpen();
}

// Called with split_lock held, which it gives up while it spins: true when split work may have
// come (the caller looks again under the lock in any case). Only as many helpers spin as there
// are free searching slots, and none when the threads outnumber the processors, where a spinning
// helper would take the time of a searching one.
bool SpinForWork() {
  if (HELPER_SPIN_US == 0 || thread_limit > static_cast<uint32_t>(processors)) return false;
  uint32_t busy = PopCount(busy_mask.load(std::memory_order_relaxed));
  if (busy + spinning_helpers.load(std::memory_order_relaxed) >= thread_limit) return false;
  spinning_helpers.fetch_add(1, std::memory_order_relaxed);
  ReleaseExclusive(split_lock);
  bool found = false;
  const uint64_t start = NowUs();
  for (uint32_t spins = 1;; ++spins) {
    CpuPause();
    if (helpers_quit.load(std::memory_order_relaxed) || SplitWorkOpen()) {
      found = true;
      break;
    }
    if ((spins & 63) == 0 && NowUs() - start > static_cast<uint64_t>(HELPER_SPIN_US)) break;
  }
  spinning_helpers.fetch_sub(1, std::memory_order_relaxed);
  AcquireExclusive(split_lock);
  if (found) split_stats.spin_finds.fetch_add(1, std::memory_order_relaxed);
  return found;
}

void HelperMain(void* argument) {
  uint32_t k = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
  ThreadData& td = HelperData[k - 1];
  started_helpers.fetch_add(1);
  AcquireExclusive(split_lock);
  bool skip = false;
  uint32_t lazy_seen = 0;  // the last lazy SMP search this helper took up
  for (;;) {
    // Sleep until a lazy search waits for this helper, or a split point is open and a searching
    // slot is free; spin for work first. The lock is given up while spinning, so everything is
    // looked at again afterwards: a wake-up meant for a sleeper (a quit above all) may have come
    // meanwhile.
    bool spun = false;
    while (!LazySearchWaiting(k, lazy_seen) &&
           (split_mask.load(std::memory_order_relaxed) == 0 || skip || !AnySplitPointOpen() ||
            PopCount(busy_mask.load(std::memory_order_relaxed)) >= thread_limit)) {
      if (helpers_quit.load(std::memory_order_relaxed)) goto quit;
      if (!skip && !spun) {
        spun = true;
        SpinForWork();
        continue;
      }
      skip = false;
      spun = false;
      split_stats.sleeps.fetch_add(1, std::memory_order_relaxed);
      SleepOnCondition(work_available, split_lock);
    }
    if (helpers_quit.load(std::memory_order_relaxed)) goto quit;

    if (LazySearchWaiting(k, lazy_seen)) {
      lazy_seen = TakeLazySearch(k);
      ReleaseExclusive(split_lock);
      RunLazySearch(td);
      AcquireExclusive(split_lock);
      LeaveLazySearch();
      continue;
    }

    {
      // Choose the open split point with the best join score. A search being stopped as a
      // whole offers no work: a helper joining now would search on after the stop.
      SplitPoint* chosen = nullptr;
      int best_score = 0;
      if (MainThread.stop.load() != 1) {
        uint64_t mask = split_mask.load(std::memory_order_relaxed);
        while (mask) {
          SplitPoint& sp = SplitPoints[PopLowest(mask)];
          if (!sp.open.load(std::memory_order_relaxed)) continue;
          int score = JoinScore(std::atomic_ref<uint32_t>(sp.picker->next).load(std::memory_order_relaxed),
                                sp.helpers.load(std::memory_order_relaxed), sp.node_type, sp.depth,
                                static_cast<int>(sp.ply), sp.owner_copy.split_count, sp.in_check);
          if (!chosen || score > best_score) {
            chosen = &sp;
            best_score = score;
          }
        }
      }
      if (!chosen) {
        skip = true;
        continue;
      }

      // Join: the helper takes a searching slot and the owner's record as it was at the split.
      SplitPoint& sp = *chosen;
      sp.helpers.fetch_add(1, std::memory_order_relaxed);
      sp.workers.fetch_or(Bit(k), std::memory_order_relaxed);
      SetBusy(k);
      split_stats.joins.fetch_add(1, std::memory_order_relaxed);
      ReleaseExclusive(split_lock);
      CopySearchRecord(td, sp.owner_copy);
      td.split_point = &sp;
      td.split_entry = k;
      td.thread_index = k;
      td.stop.store(0);
      // A stop of the whole search that raced with the join still reaches this thread.
      if (MainThread.stop.load() == 1) td.stop.store(1);
      Search(td, sp.depth, static_cast<int>(sp.ply), sp.state.alpha.load(std::memory_order_relaxed), sp.beta,
             sp.node_type);
      // Search returns through LeaveSplitPoint, holding split_lock.
      if (td.stop.load(std::memory_order_relaxed) == 1) skip = true;
    }
  }
quit:
  ReleaseExclusive(split_lock);
  WakeAll(work_available);
}

}  // namespace

uint64_t NodeCount() {
  uint64_t total = MainThread.nodes.load(std::memory_order_relaxed);
  uint32_t started = started_helpers.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < started && i < helper_count; ++i) total += HelperData[i].nodes.load(std::memory_order_relaxed);
  return total;
}

uint32_t SelDepth() {
  uint32_t deepest = MainThread.sel_depth.load(std::memory_order_relaxed);
  uint32_t started = started_helpers.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < started && i < helper_count; ++i) {
    uint32_t d = HelperData[i].sel_depth.load(std::memory_order_relaxed);
    if (d > deepest) deepest = d;
  }
  return deepest;
}

void ResetNodeCount(uint64_t value) {
  MainThread.nodes.store(value, std::memory_order_relaxed);
  MainThread.sel_depth.store(0, std::memory_order_relaxed);
  for (uint32_t i = 0; i < helper_count; ++i) {
    HelperData[i].nodes.store(0, std::memory_order_relaxed);
    HelperData[i].sel_depth.store(0, std::memory_order_relaxed);
  }
}

uint64_t SplitRefusals(SplitRefusal why) {
  uint64_t total = MainThread.split_refusals[why].load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < helper_count; ++i) total += HelperData[i].split_refusals[why].load(std::memory_order_relaxed);
  return total;
}

void SetSharedHistory(bool shared) {
  shared_history = shared;
  LinkHelperHistories();
}

void ClearHelperOrdering() {
  for (uint32_t i = 0; i < helper_count; ++i) {
    std::memset(HelperData[i].killers, 0, sizeof HelperData[i].killers);
    std::memset(HelperData[i].counter_moves, 0, sizeof HelperData[i].counter_moves);
  }
  if (HelperHistories)
    for (uint32_t i = 0; i < helper_count; ++i) ClearHistory(HelperHistories[i]);
}

void InitSplitPoints() {
  SplitPoints = new SplitPoint[MAX_SPLIT_POINTS]();
  for (int i = 0; i < MAX_SPLIT_POINTS; ++i) SplitPoints[i].lock.store(1);
}

ThreadData& ThreadRecord(uint32_t thread_index) {
  return thread_index == 0 ? MainThread : HelperData[thread_index - 1];
}

int JoinScore(uint32_t moves_handed_out, int helpers, int node_type, int depth, int ply, int owner_split_count,
              int in_check) {
  int r = static_cast<int>(moves_handed_out) - (node_type == PV_NODE ? 1 : 0) - helpers - 1;
  if (r > 10) r = 10;
  if (r < 0) r = 0;
  return JoinTable[r] + 1000000 * (helpers < 1 ? helpers : 1) - 100 * helpers - 20 * owner_split_count +
         4 * depth - 2 * ply - (in_check > 0 ? 8 : 0);
}

void EndHelpers() {
  if (HelperThreads == nullptr) return;
  // Wake every sleeper under the lock so none misses the quit, then join them all (a helper
  // that had not begun yet sees the quit before it first sleeps).
  AcquireExclusive(split_lock);
  helpers_quit.store(1);
  WakeAll(work_available);
  ReleaseExclusive(split_lock);
  for (uint32_t i = 0; i < helper_count; ++i) CloseThread(HelperThreads[i]);
  delete[] HelperThreads;
  HelperThreads = nullptr;
  started_helpers.store(0);
  helpers_quit.store(0);
}

void ResizeHelpers(uint32_t count) {
  uint32_t started = started_helpers.load();
  if (started != 0 && thread_limit == count + 1) return;
  if (count == 0 && started == 0) return;

  EndHelpers();

  thread_limit = count + 1;
  processors = AvailableProcessors();
  delete[] HelperData;
  delete[] HelperThreads;
  delete[] HelperAccumulators;
  helper_count = count + 3;
  HelperData = new ThreadData[helper_count]();
  HelperAccumulators = new nnue::AccumulatorStack[helper_count]();
  for (uint32_t i = 0; i < helper_count; ++i) HelperData[i].accumulators = &HelperAccumulators[i];
  delete[] HelperHistories;
  HelperHistories = nullptr;
  LinkHelperHistories();
  HelperThreads = new ThreadHandle*[helper_count];
  for (uint32_t k = 1; k <= helper_count; ++k)
    HelperThreads[k - 1] = StartThread(HelperMain, reinterpret_cast<void*>(static_cast<uintptr_t>(k)));
  SleepMs(100);
}

void StopHelpers() {
  uint32_t started = started_helpers.load();
  for (uint32_t i = 0; i < started && i < helper_count; ++i) HelperData[i].stop.store(1);
}

void SetStopAll(uint32_t value) {
  MainThread.stop.store(value);
  uint32_t started = started_helpers.load();
  for (uint32_t i = 0; i < started && i < helper_count; ++i) HelperData[i].stop.store(value);
}

SplitRefusal SplitDecision(const MovePicker& picker, int depth, int ply, int node_type, int move_index) {
  if (node_type == CUT_NODE && (CUT_SPLIT_MOVES == 0 || move_index < CUT_SPLIT_MOVES)) return SPLIT_NODE_TYPE;
  if (node_type == PV_NODE && move_index <= (ply == 0 ? 2 : 0)) return SPLIT_FIRST_MOVES;
  if (ply >= 16) return SPLIT_TOO_DEEP;
  // Most nodes are refused here, before the split-point mask that every split changes is read.
  if (depth < MIN_SPLIT_DEPTH) return SPLIT_TOO_SHALLOW;
  uint32_t in_use = PopCount(split_mask.load(std::memory_order_relaxed));
  if (depth < FREE_SPLIT_DEPTH && in_use >= thread_limit + 7) return SPLIT_TOO_SHALLOW;
  if (picker.flags >= 2 && static_cast<int>(picker.raw_count) - move_index <= 2) return SPLIT_FEW_LEFT;
  if (in_use >= MAX_SPLIT_POINTS) return SPLIT_RECORDS_FULL;
  return SPLIT_NOW;
}

void ResetSplitStats() {
  AcquireExclusive(split_lock);
  split_stats.created.store(0, std::memory_order_relaxed);
  split_stats.joins.store(0, std::memory_order_relaxed);
  for (auto& count : MainThread.split_refusals) count.store(0, std::memory_order_relaxed);
  for (uint32_t i = 0; i < helper_count; ++i)
    for (auto& count : HelperData[i].split_refusals) count.store(0, std::memory_order_relaxed);
  split_stats.owner_joins.store(0, std::memory_order_relaxed);
  split_stats.spin_finds.store(0, std::memory_order_relaxed);
  split_stats.sleeps.store(0, std::memory_order_relaxed);
  split_stats.idle_slot_us.store(0, std::memory_order_relaxed);
  split_stats.idle_open_us.store(0, std::memory_order_relaxed);
  split_stats.owner_wait_us.store(0, std::memory_order_relaxed);
  split_stats.owner_help_us.store(0, std::memory_order_relaxed);
  busy_changed_us = NowUs();
  ReleaseExclusive(split_lock);
}

void FlushIdleSlots() {
  AcquireExclusive(split_lock);
  CountIdleSlots();
  ReleaseExclusive(split_lock);
}

SplitPoint* CreateSplitPoint(ThreadData& td, MovePicker& picker, const NodeState& state, int depth, int ply, int beta,
                             int node_type, int in_check, const SplitNodeEval& node_eval) {
  AcquireExclusive(split_lock);
  uint64_t used = split_mask.load(std::memory_order_relaxed);
  int i = LowestSquare(~used);
  // SplitDecision counted the records in use without the lock: threads that decided at the same
  // moment may have taken the last free ones since, and the lowest clear bit is then the one
  // past the last record.
  if (i >= MAX_SPLIT_POINTS) {
    ReleaseExclusive(split_lock);
    return nullptr;
  }
  SplitPoint& sp = SplitPoints[i];
  sp.in_check = in_check;
  sp.eval = node_eval.eval;
  sp.static_eval = node_eval.static_eval;
  sp.improving = node_eval.improving ? 1 : 0;
  sp.prune_moves = node_eval.prune_moves ? 1 : 0;
  sp.check_ext = td.stack[ply].check_ext;
  sp.owner = td.thread_index;
  sp.picker = &picker;
  sp.owner_copy.history = td.history;
  CopySearchRecord(sp.owner_copy, td);
  sp.beta = beta;
  sp.state.searched.store(state.searched.load(std::memory_order_relaxed), std::memory_order_relaxed);
  sp.state.best.store(state.best.load(std::memory_order_relaxed), std::memory_order_relaxed);
  sp.state.alpha.store(state.alpha.load(std::memory_order_relaxed), std::memory_order_relaxed);
  sp.state.best_move = state.best_move;
  CopyPvRow(sp.pv, sp.pv_promotion, td.pv, td.pv_promotion, ply);
  sp.depth = depth;
  sp.ply = static_cast<uint32_t>(ply);
  sp.node_type = node_type;
  sp.open.store(1, std::memory_order_relaxed);
  sp.helpers.store(0, std::memory_order_relaxed);
  ++td.split_count;
  sp.owner_waiting = 0;
  split_mask.fetch_or(Bit(static_cast<uint32_t>(i)), std::memory_order_relaxed);
  sp.workers.store(Bit(td.thread_index), std::memory_order_relaxed);
  split_stats.created.fetch_add(1, std::memory_order_relaxed);
  CountIdleSlots();
  // A helper's new split point is work for the owner of the split point it works at, if that
  // owner waits for its helpers.
  const bool owner_may_help = td.split_point && td.split_point->owner_waiting;
  ReleaseExclusive(split_lock);
  if (owner_may_help) WakeAll(helpers_done);
  // One sleeper per free slot: waking every helper made the rest find the slot taken and
  // preempt the threads that were searching.
  for (uint32_t busy = PopCount(busy_mask.load(std::memory_order_relaxed)); busy < thread_limit; ++busy)
    WakeOne(work_available);
  return &sp;
}

bool TakeSplitMove(ThreadData& td, SplitPoint& sp, int ply, const NodeOrdering& ordering, PickerEntry& out,
                   int& move_index) {
  AcquireSpin(sp);
  if (sp.picker && sp.state.alpha.load(std::memory_order_relaxed) < sp.beta &&
      NextMove(td.pos, ordering, ply, *sp.picker, out)) {
    MovePicker& picker = *sp.picker;
    sp.open.store(picker.flags < 2 || picker.next < picker.raw_count ? 1 : 0, std::memory_order_relaxed);
    move_index = static_cast<int>(picker.next) - 1;
    ReleaseSpin(sp);
    return true;
  }
  sp.open.store(0, std::memory_order_relaxed);
  ReleaseSpin(sp);
  return false;
}

void LeaveSplitPoint(ThreadData& td, SplitPoint& sp, int moves_made) {
  AddNodes(td, moves_made);
  // An owner that helped keeps its slot, and its stop flag is sorted out where it helped.
  if (!td.helping) td.stop.store(0);
  AcquireExclusive(split_lock);
  if (sp.helpers.fetch_sub(1, std::memory_order_relaxed) == 1 && sp.owner_waiting) WakeAll(helpers_done);
  sp.workers.fetch_and(~Bit(td.thread_index), std::memory_order_relaxed);
  if (!td.helping) SetIdle(td.thread_index);
  // Returns to the helper routine (or the helping owner) still holding split_lock.
}

namespace {

// An owner waiting at sp helps at its helpers' split points only this many levels deep: each
// level stacks another search line on the owner's thread. 0 turns the owners' help off (tuning
// build).
QUARN_TUNABLE(MAX_HELPING_NESTING, 3, 0, 3);

// The open split point below sp, owned by one of the threads working at sp, with the best join
// score; null for none. Under split_lock.
SplitPoint* HelpableSplitPoint(const SplitPoint& sp, uint32_t me) {
  const uint64_t helpers = sp.workers.load(std::memory_order_relaxed) & ~Bit(me);
  SplitPoint* chosen = nullptr;
  int best_score = 0;
  for (uint64_t mask = split_mask.load(std::memory_order_relaxed); mask;) {
    SplitPoint& candidate = SplitPoints[PopLowest(mask)];
    // Below sp: a helper here may be an owner helping in its turn, with split points of its
    // own nearer the root than sp; only those deeper than sp lie inside sp's work.
    if (&candidate == &sp || candidate.ply <= sp.ply || !candidate.open.load(std::memory_order_relaxed) ||
        !(helpers & Bit(candidate.owner)))
      continue;
    int score = JoinScore(std::atomic_ref<uint32_t>(candidate.picker->next).load(std::memory_order_relaxed),
                          candidate.helpers.load(std::memory_order_relaxed), candidate.node_type, candidate.depth,
                          static_cast<int>(candidate.ply), candidate.owner_copy.split_count, candidate.in_check);
    if (!chosen || score > best_score) {
      chosen = &candidate;
      best_score = score;
    }
  }
  return chosen;
}

// What an owner's record holds for its own node while it searches at another split point.
struct SavedRecord {
  Position pos;
  KillerTable killers;
  CounterMoveTable counter_moves;
  uint64_t repetition_list[REPETITION_SLOTS];
  int32_t split_count;
  SplitPoint* split_point;
  SearchStackEntry stack[SPLIT_STACK_ENTRIES];
};

// The owner td, waiting at its own split point, joins the split point work of one of its helpers
// (the work lies below its own node, so it ends before the owner's helpers do) and searches
// there like any helper, keeping its searching slot. Called and returns with split_lock held.
void HelpAt(ThreadData& td, SplitPoint& work) {
  const uint32_t me = td.thread_index;
  work.helpers.fetch_add(1, std::memory_order_relaxed);
  work.workers.fetch_or(Bit(me), std::memory_order_relaxed);
  split_stats.joins.fetch_add(1, std::memory_order_relaxed);
  split_stats.owner_joins.fetch_add(1, std::memory_order_relaxed);
  ReleaseExclusive(split_lock);
  const uint64_t start = NowUs();

  SavedRecord saved;
  saved.pos = td.pos;
  std::memcpy(saved.killers, td.killers, sizeof saved.killers);
  std::memcpy(saved.counter_moves, td.counter_moves, sizeof saved.counter_moves);
  std::memcpy(saved.repetition_list, td.repetition_list, sizeof saved.repetition_list);
  saved.split_count = td.split_count;
  saved.split_point = td.split_point;
  std::memcpy(saved.stack, td.stack, sizeof saved.stack);

  CopySearchRecord(td, work.owner_copy);
  td.split_point = &work;
  td.split_entry = 1;
  ++td.helping;
  Search(td, work.depth, static_cast<int>(work.ply), work.state.alpha.load(std::memory_order_relaxed), work.beta,
         work.node_type);
  // Search returns through LeaveSplitPoint, holding split_lock.
  --td.helping;

  td.pos = saved.pos;
  std::memcpy(td.killers, saved.killers, sizeof saved.killers);
  std::memcpy(td.counter_moves, saved.counter_moves, sizeof saved.counter_moves);
  std::memcpy(td.repetition_list, saved.repetition_list, sizeof saved.repetition_list);
  td.split_count = saved.split_count;
  td.split_point = saved.split_point;
  std::memcpy(td.stack, saved.stack, sizeof saved.stack);

  // A cut-off where it helped told this thread to abandon its work there (stop 2); that ends
  // with the work. A cut-off at a split point it still works at (its own, or one above it) keeps
  // the flag for the work in between; a stop of the whole search (1) always stays.
  if (td.stop.load(std::memory_order_relaxed) == 2) {
    bool keep = false;
    for (uint64_t mask = split_mask.load(std::memory_order_relaxed); mask && !keep;) {
      const SplitPoint& other = SplitPoints[PopLowest(mask)];
      keep = (other.workers.load(std::memory_order_relaxed) & Bit(me)) &&
             other.state.alpha.load(std::memory_order_relaxed) >= other.beta;
    }
    uint32_t expected = 2;
    if (!keep) td.stop.compare_exchange_strong(expected, 0);
  }
  split_stats.owner_help_us.fetch_add(NowUs() - start, std::memory_order_relaxed);
}

}  // namespace

void JoinSplitPoint(ThreadData& td, SplitPoint& sp, NodeState& state, int ply) {
  AcquireExclusive(split_lock);
  // The owner takes no more moves: no helper may join from now on.
  sp.open.store(0, std::memory_order_relaxed);
  if (sp.helpers.load(std::memory_order_relaxed) != 0) {
    bool released = false;
    const uint32_t me = td.thread_index;
    while (sp.helpers.load(std::memory_order_relaxed) != 0) {
      // While the search goes on, the owner helps its helpers where they share work (taking
      // its slot back if it gave it up and one is free).
      if (td.stop.load(std::memory_order_relaxed) == 0 && td.helping < static_cast<uint32_t>(MAX_HELPING_NESTING) &&
          (!released || PopCount(busy_mask.load(std::memory_order_relaxed)) < thread_limit)) {
        if (SplitPoint* work = HelpableSplitPoint(sp, me)) {
          if (released) {
            SetBusy(me);
            released = false;
          }
          sp.owner_waiting = 0;
          HelpAt(td, *work);
          continue;
        }
      }
      if (!released && td.stop.load(std::memory_order_relaxed) < 2) {
        // Another helper may search in the waiting owner's place.
        SetIdle(me);
        released = true;
        WakeOne(work_available);
      }
      sp.owner_waiting = 1;
      const uint64_t wait_start = NowUs();
      SleepOnCondition(helpers_done, split_lock);
      split_stats.owner_wait_us.fetch_add(NowUs() - wait_start, std::memory_order_relaxed);
    }
    sp.owner_waiting = 0;
    if (released) SetBusy(me);
  }
  state.searched.store(sp.state.searched.load(std::memory_order_relaxed), std::memory_order_relaxed);
  state.best.store(sp.state.best.load(std::memory_order_relaxed), std::memory_order_relaxed);
  state.alpha.store(sp.state.alpha.load(std::memory_order_relaxed), std::memory_order_relaxed);
  state.best_move = sp.state.best_move;
  CopyPvRow(td.pv, td.pv_promotion, sp.pv, sp.pv_promotion, ply);
  sp.picker = nullptr;
  split_mask.fetch_and(~Bit(static_cast<uint32_t>(&sp - SplitPoints)), std::memory_order_relaxed);
  CountIdleSlots();
  ReleaseExclusive(split_lock);
}
