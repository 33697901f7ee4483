// The accumulator stack's refresh, its lazy update from recorded moves, and the output layer.
#include "nnue/accumulator.h"

#include <cstring>
#include <memory>

#include "nnue/kernels.h"

namespace nnue {
namespace {

// Beyond this many plies of recorded moves a fresh sum (about thirty columns per side) is
// cheaper than stepping through them (a copy and three columns per side each).
constexpr int MAX_WALK_PLIES = 8;

// The child's sums from its parent's and the child's recorded changes.
void ApplyChanges(const Network& net, const Accumulator& parent, Accumulator& child) {
  for (int perspective = 0; perspective < 2; ++perspective) {
    const int16_t* add[2];
    const int16_t* remove[2];
    for (int k = 0; k < child.added_count; ++k)
      add[k] = net.hidden_weights[FeatureOf(child.added[k].piece, child.added[k].square, perspective)];
    for (int k = 0; k < child.removed_count; ++k)
      remove[k] = net.hidden_weights[FeatureOf(child.removed[k].piece, child.removed[k].square, perspective)];
    ActiveKernels.update(child.values[perspective], parent.values[perspective], add, child.added_count, remove,
                         child.removed_count);
  }
  child.computed = 1;
}

bool SameSums(const Accumulator& a, const Accumulator& b) { return std::memcmp(a.values, b.values, sizeof a.values) == 0; }

}  // namespace

void RefreshAccumulator(const Network& net, const Position& pos, Accumulator& acc) {
  for (int perspective = 0; perspective < 2; ++perspective) {
    const int16_t* add[32];
    int count = 0;
    for (Bitboard occupied = Occupied(pos); occupied && count < 32;) {
      int square = PopLowest(occupied);
      add[count++] = net.hidden_weights[FeatureOf(PieceIndexOf(pos.board[square]), square, perspective)];
    }
    ActiveKernels.update(acc.values[perspective], net.hidden_bias, add, count, nullptr, 0);
  }
  acc.computed = 1;
}

int32_t NetworkScore(const Network& net, const Accumulator& acc, const Position& pos) {
  const int us = pos.side - 1;
  const int bucket = OUTPUT_BUCKETS == 1 ? 0 : OutputBucket(PopCount(Occupied(pos)));
  const int32_t sum = ActiveKernels.output(acc.values[us], acc.values[1 - us], net.output_weights[bucket]);
  // The products carry QA twice and QB once; dividing by QA leaves the bias's scale QA * QB.
  const int64_t output = sum / QA + net.output_bias[bucket];
  int64_t score = output * OUTPUT_SCALE / (QA * QB);
  if (score > SCORE_LIMIT) score = SCORE_LIMIT;
  if (score < -SCORE_LIMIT) score = -SCORE_LIMIT;
  return static_cast<int32_t>(score);
}

void StartAccumulators(AccumulatorStack& stack, const Position& pos, int ply) {
  RefreshAccumulator(ActiveNet, pos, ply < ACCUMULATOR_PLIES ? stack.plies[ply] : stack.scratch);
}

int32_t EvaluateNetwork(const Network& net, AccumulatorStack& stack, const Position& pos, int ply) {
  Accumulator* acc;
  if (ply >= ACCUMULATOR_PLIES) {
    acc = &stack.scratch;
    RefreshAccumulator(net, pos, *acc);
  } else {
    acc = &stack.plies[ply];
    if (!acc->computed) {
      int base = ply - 1;
      while (base > 0 && !stack.plies[base].computed && ply - base <= MAX_WALK_PLIES) --base;
      if (stack.plies[base].computed && ply - base <= MAX_WALK_PLIES) {
        for (int p = base + 1; p <= ply; ++p) ApplyChanges(net, stack.plies[p - 1], stack.plies[p]);
      } else {
        RefreshAccumulator(net, pos, *acc);
      }
    }
  }
  if (stack.audit) {
    Accumulator fresh;
    RefreshAccumulator(net, pos, fresh);
    stack.audited.store(stack.audited.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (!SameSums(fresh, *acc))
      stack.audit_mismatches.store(stack.audit_mismatches.load(std::memory_order_relaxed) + 1,
                                   std::memory_order_relaxed);
  }
  return NetworkScore(net, *acc, pos);
}

int32_t EvaluateFromScratch(const Network& net, const Position& pos) {
  Accumulator acc;
  RefreshAccumulator(net, pos, acc);
  return NetworkScore(net, acc, pos);
}

bool NetworkScoreOfFen(const char* net_path, const char* fen, int32_t& score, char* why, size_t why_capacity) {
  auto net = std::make_unique<Network>();
  if (!ReadNetFile(net_path, *net, why, why_capacity)) return false;
  Position pos;
  if (!SetPosition(pos, fen)) {
    std::snprintf(why, why_capacity, "is no position: %s", fen);
    return false;
  }
  score = EvaluateFromScratch(*net, pos);
  return true;
}

}  // namespace nnue
