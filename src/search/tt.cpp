// Transposition table: lock-free probe and store on 64-bit slots in buckets of four.
#include "search/tt.h"

#include <cstring>

std::atomic<uint32_t> tt_generation{0};

namespace {

// Slot layout: check 0-25, depth 26-31, score 32-47, from 48-53, bound 54-55, to 56-61, generation 62-63.
constexpr uint64_t CHECK_MASK = 0x3FFFFFF;
constexpr int DEPTH_SHIFT = 26;
constexpr int SCORE_SHIFT = 32;
constexpr int FROM_SHIFT = 48;
constexpr int BOUND_SHIFT = 54;
constexpr int TO_SHIFT = 56;
constexpr int GENERATION_SHIFT = 62;
constexpr uint64_t MOVE_BITS = (uint64_t{0x3F} << FROM_SHIFT) | (uint64_t{0x3F} << TO_SHIFT);

constexpr int BOUND_EXACT = 0, BOUND_LOWER = 1, BOUND_UPPER = 2;
constexpr int MATE_RANGE = 5000;

inline uint64_t CheckOf(uint64_t key) { return (key >> 32) & CHECK_MASK; }
inline int DepthOf(uint64_t slot) { return static_cast<int>((slot >> DEPTH_SHIFT) & 0x3F); }
inline int ScoreOf(uint64_t slot) { return static_cast<int16_t>(slot >> SCORE_SHIFT); }
inline int BoundOf(uint64_t slot) { return static_cast<int>((slot >> BOUND_SHIFT) & 3); }
inline uint32_t GenerationOf(uint64_t slot) { return static_cast<uint32_t>(slot >> GENERATION_SHIFT); }
inline Move MoveOf(uint64_t slot) {
  return ToMove(static_cast<int>((slot >> FROM_SHIFT) & 0x3F), static_cast<int>((slot >> TO_SHIFT) & 0x3F));
}
inline uint64_t MoveBits(Move move) {
  return (uint64_t(MoveFrom(move) & 0x3F) << FROM_SHIFT) | (uint64_t(MoveTo(move) & 0x3F) << TO_SHIFT);
}
inline uint64_t WithGeneration(uint64_t slot, uint32_t generation) {
  return (slot & ~(uint64_t{3} << GENERATION_SHIFT)) | (uint64_t(generation & 3) << GENERATION_SHIFT);
}

}  // namespace

void TTClear() { std::memset(TranspositionTable, 0, size_t{8} << tt_current_log2); }

int TTProbe(int required_depth, const Position& pos, TTProbeResult& result, int ply) {
  uint64_t* bucket = TranspositionTable + (pos.key & tt_bucket_mask) * 4;
  uint64_t check = CheckOf(pos.key);
  for (int i = 0; i < 4; ++i) {
    uint64_t slot = LoadSlot(bucket[i]);
    if ((slot & CHECK_MASK) != check) continue;

    result.move = MoveOf(slot);
    result.depth = static_cast<uint8_t>(DepthOf(slot));
    result.lower = -20000;
    result.upper = 20000;
    // A hit keeps the slot young. The whole word is rewritten; a store racing with it may be
    // lost, which misleads later probes no more than a check collision does.
    uint32_t generation = tt_generation.load(std::memory_order_relaxed);
    if (GenerationOf(slot) != generation) StoreSlot(bucket[i], WithGeneration(slot, generation));

    if (required_depth > DepthOf(slot)) return 1;
    int score = ScoreOf(slot);
    // Mate and tablebase scores are stored relative to the stored node.
    if (score >= MATE_RANGE || score <= -MATE_RANGE) score = score >= 0 ? score - ply : score + ply;
    switch (BoundOf(slot)) {
      case BOUND_EXACT:
        result.lower = result.upper = score;
        break;
      case BOUND_LOWER:
        result.lower = score;
        break;
      case BOUND_UPPER:
        result.upper = score;
        break;
    }
    return 1;
  }
  return 0;
}

void TTStore(int alpha, int beta, int score, Move move, int depth, const Position& pos, int ply) {
  uint64_t* bucket = TranspositionTable + (pos.key & tt_bucket_mask) * 4;
  uint64_t check = CheckOf(pos.key);
  uint32_t generation = tt_generation.load(std::memory_order_relaxed);
  int stored = score;
  if (score >= MATE_RANGE || score <= -MATE_RANGE) stored = score > 0 ? score + ply : score - ply;
  int bound = score >= beta ? BOUND_LOWER : score <= alpha ? BOUND_UPPER : BOUND_EXACT;
  if (depth < 0) depth = 0;
  if (depth > TT_MAX_DEPTH) depth = TT_MAX_DEPTH;
  uint64_t fields = (uint64_t(depth) << DEPTH_SHIFT) | (uint64_t(static_cast<uint16_t>(stored)) << SCORE_SHIFT) |
                    (uint64_t(bound) << BOUND_SHIFT) | (uint64_t(generation) << GENERATION_SHIFT);

  int victim = 0;
  int victim_value = 0;
  for (int i = 0; i < 4; ++i) {
    uint64_t slot = LoadSlot(bucket[i]);
    if ((slot & CHECK_MASK) == check) {
      if (depth < DepthOf(slot)) {
        StoreSlot(bucket[i], WithGeneration(slot, generation));
      } else {
        uint64_t move_bits = move ? MoveBits(move) : (slot & MOVE_BITS);
        StoreSlot(bucket[i], check | fields | move_bits);
      }
      return;
    }
    // Older generations go first; among equals the shallowest, an exact score counting two plies more.
    int value = DepthOf(slot) + (BoundOf(slot) == BOUND_EXACT ? 2 : 0) -
                256 * static_cast<int>((generation - GenerationOf(slot)) & 3);
    if (i == 0 || value < victim_value) {
      victim = i;
      victim_value = value;
    }
  }
  StoreSlot(bucket[victim], check | fields | MoveBits(move));
}

int TTHashfull() {
  uint32_t generation = tt_generation.load(std::memory_order_relaxed);
  int count = 0;
  for (int i = 0; i < 1000; ++i)
    if (GenerationOf(LoadSlot(TranspositionTable[i])) == generation) ++count;
  return count;
}
