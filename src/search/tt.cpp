// Transposition table: lock-free probe and store of two-word entries in buckets of four.
#include "search/tt.h"

#include "platform/memory.h"

std::atomic<uint32_t> tt_generation{0};
std::atomic<uint32_t> tt_epoch{0};
std::atomic<uint64_t> tt_key_salt{0};

namespace {

// Data word: from 0-5, to 6-11, epoch 12-15, score 16-31, eval 32-47, depth 48-54, bound
// 55-56, generation 57-62. The first word of an entry holds key ^ salt ^ data: an entry is read
// as the position's only when both words agree with its key and the epoch's salt, so a pair of
// words from two different stores (another thread writing between the two reads) is rejected
// like any other miss, and so is every entry of an earlier epoch.
constexpr int TO_SHIFT = 6;
constexpr int EPOCH_SHIFT = 12;
constexpr uint32_t EPOCH_MASK = 15;
constexpr int SCORE_SHIFT = 16;
constexpr int EVAL_SHIFT = 32;
constexpr int DEPTH_SHIFT = 48;
constexpr int BOUND_SHIFT = 55;
constexpr int GENERATION_SHIFT = 57;
constexpr uint64_t MOVE_BITS = 0xFFF;
constexpr uint32_t GENERATION_MASK = 63;

constexpr int MATE_RANGE = 5000;

inline int DepthOf(uint64_t data) { return static_cast<int>((data >> DEPTH_SHIFT) & 0x7F); }
inline int ScoreOf(uint64_t data) { return static_cast<int16_t>(data >> SCORE_SHIFT); }
inline int EvalOf(uint64_t data) { return static_cast<int16_t>(data >> EVAL_SHIFT); }
inline int BoundOf(uint64_t data) { return static_cast<int>((data >> BOUND_SHIFT) & 3); }
inline uint32_t GenerationOf(uint64_t data) { return static_cast<uint32_t>(data >> GENERATION_SHIFT) & GENERATION_MASK; }
inline Move MoveOf(uint64_t data) {
  return ToMove(static_cast<int>(data & 0x3F), static_cast<int>((data >> TO_SHIFT) & 0x3F));
}
inline uint64_t MoveBits(Move move) {
  return uint64_t(MoveFrom(move) & 0x3F) | (uint64_t(MoveTo(move) & 0x3F) << TO_SHIFT);
}
inline uint64_t WithGeneration(uint64_t data, uint32_t generation) {
  return (data & ~(uint64_t{GENERATION_MASK} << GENERATION_SHIFT)) |
         (uint64_t(generation & GENERATION_MASK) << GENERATION_SHIFT);
}
inline uint32_t Age(uint64_t data, uint32_t generation) { return (generation - GenerationOf(data)) & GENERATION_MASK; }
inline uint32_t EpochOf(uint64_t data) { return static_cast<uint32_t>(data >> EPOCH_SHIFT) & EPOCH_MASK; }

// Each epoch's salt differs from every other's (an odd multiplier is a bijection), and epoch 0,
// that of a zeroed table, has none.
inline uint64_t SaltOf(uint32_t epoch) { return uint64_t{epoch} * 0x9E3779B97F4A7C15ULL; }

// Data first, then the check word: a reader between the two stores sees a pair that fails the
// key test.
inline void WriteEntry(uint64_t* entry, uint64_t key, uint64_t data) {
  StoreSlot(entry[1], data);
  StoreSlot(entry[0], key ^ data);
}

// A score is kept relative to the stored node when it is a mate or tablebase score.
inline int ScoreToTable(int score, int ply) {
  if (score >= MATE_RANGE) return score + ply;
  if (score <= -MATE_RANGE) return score - ply;
  return score;
}
inline int ScoreFromTable(int score, int ply) {
  if (score >= MATE_RANGE) return score - ply;
  if (score <= -MATE_RANGE) return score + ply;
  return score;
}

inline int ClampEval(int eval) { return eval < -32767 ? TT_NO_EVAL : eval > 32767 ? 32767 : eval; }

}  // namespace

void TTClear() {
  const uint32_t epoch = tt_epoch.load(std::memory_order_relaxed) + 1;
  tt_epoch.store(epoch, std::memory_order_relaxed);
  tt_key_salt.store(SaltOf(epoch), std::memory_order_relaxed);
}

void TTWipe() {
  ZeroPages(TranspositionTable, size_t{8} << tt_current_log2);
  tt_epoch.store(0, std::memory_order_relaxed);
  tt_key_salt.store(0, std::memory_order_relaxed);
}

int TTProbe(int required_depth, const Position& pos, TTProbeResult& result, int ply) {
  uint64_t* bucket = TTBucket(pos.key);
  const uint64_t check = pos.key ^ tt_key_salt.load(std::memory_order_relaxed);
  for (int i = 0; i < TT_ENTRIES_PER_BUCKET; ++i) {
    uint64_t* entry = bucket + 2 * i;
    uint64_t data = LoadSlot(entry[1]);
    if ((LoadSlot(entry[0]) ^ data) != check || data == 0) continue;

    result.move = MoveOf(data);
    result.depth = static_cast<uint8_t>(DepthOf(data));
    result.bound = static_cast<uint8_t>(BoundOf(data));
    result.eval = EvalOf(data);
    result.score = ScoreFromTable(ScoreOf(data), ply);
    result.lower = -20000;
    result.upper = 20000;
    // A hit keeps the entry young. A store racing with it may be lost, which misleads later
    // probes no more than any lost store does.
    uint32_t generation = tt_generation.load(std::memory_order_relaxed);
    if (GenerationOf(data) != (generation & GENERATION_MASK)) WriteEntry(entry, check, WithGeneration(data, generation));

    if (required_depth > DepthOf(data)) return 1;
    int bound = BoundOf(data);
    if (bound & TT_BOUND_LOWER) result.lower = result.score;
    if (bound & TT_BOUND_UPPER) result.upper = result.score;
    return 1;
  }
  return 0;
}

void TTStore(int alpha, int beta, int score, Move move, int depth, const Position& pos, int ply, int eval) {
  uint64_t* bucket = TTBucket(pos.key);
  const uint64_t check = pos.key ^ tt_key_salt.load(std::memory_order_relaxed);
  const uint32_t epoch = tt_epoch.load(std::memory_order_relaxed) & EPOCH_MASK;
  uint32_t generation = tt_generation.load(std::memory_order_relaxed) & GENERATION_MASK;
  int bound = score >= beta ? TT_BOUND_LOWER : score <= alpha ? TT_BOUND_UPPER : TT_BOUND_EXACT;
  if (depth < 0) depth = 0;
  if (depth > TT_MAX_DEPTH) depth = TT_MAX_DEPTH;
  uint64_t fields = (uint64_t(static_cast<uint16_t>(ScoreToTable(score, ply))) << SCORE_SHIFT) |
                    (uint64_t(static_cast<uint16_t>(ClampEval(eval))) << EVAL_SHIFT) |
                    (uint64_t(depth) << DEPTH_SHIFT) | (uint64_t(bound) << BOUND_SHIFT) |
                    (uint64_t(generation) << GENERATION_SHIFT) | (uint64_t(epoch) << EPOCH_SHIFT);

  int victim = 0;
  int victim_value = 0;
  for (int i = 0; i < TT_ENTRIES_PER_BUCKET; ++i) {
    uint64_t* entry = bucket + 2 * i;
    uint64_t data = LoadSlot(entry[1]);
    if ((LoadSlot(entry[0]) ^ data) == check && data != 0) {
      // The same position: a much shallower result of a bound keeps the deeper one, young.
      if (bound != TT_BOUND_EXACT && depth + 3 < DepthOf(data) && BoundOf(data) != TT_BOUND_NONE) {
        if (GenerationOf(data) != generation) WriteEntry(entry, check, WithGeneration(data, generation));
      } else {
        uint64_t move_bits = move ? MoveBits(move) : (data & MOVE_BITS);
        if (eval == TT_NO_EVAL) fields = (fields & ~(uint64_t{0xFFFF} << EVAL_SHIFT)) | (data & (uint64_t{0xFFFF} << EVAL_SHIFT));
        WriteEntry(entry, check, fields | move_bits);
      }
      return;
    }
    // Older generations go first; among equals the shallowest, an exact score counting two plies
    // more. An entry of an earlier epoch is as good as an empty slot.
    int value = DepthOf(data) + (BoundOf(data) == TT_BOUND_EXACT ? 2 : 0) - 8 * static_cast<int>(Age(data, generation));
    if (data == 0 || EpochOf(data) != epoch) value = -1000;
    if (i == 0 || value < victim_value) {
      victim = i;
      victim_value = value;
    }
  }
  WriteEntry(bucket + 2 * victim, check, fields | MoveBits(move));
}

int TTHashfull() {
  uint32_t generation = tt_generation.load(std::memory_order_relaxed) & GENERATION_MASK;
  const uint32_t epoch = tt_epoch.load(std::memory_order_relaxed) & EPOCH_MASK;
  int count = 0;
  for (int i = 0; i < 1000; ++i) {
    uint64_t data = LoadSlot(TranspositionTable[2 * i + 1]);
    if (data != 0 && GenerationOf(data) == generation && EpochOf(data) == epoch) ++count;
  }
  return count;
}
