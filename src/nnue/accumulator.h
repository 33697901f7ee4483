// The hidden layer's sums per ply of a search: a stack of accumulator pairs, the piece changes of
// the move into each ply, and the lazy evaluation that brings a ply's sums up to date only when
// its node is evaluated.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/makemove.h"
#include "board/position.h"
#include "nnue/kernels.h"
#include "nnue/net_layout.h"
#include "nnue/network.h"

namespace nnue {

// Plies the stack holds: the search's plies (0..63) and a quiescence search well beyond them.
// Deeper nodes are evaluated from scratch.
constexpr int ACCUMULATOR_PLIES = 128;

// Beyond this many plies of recorded moves a fresh sum (about thirty columns per side) is
// cheaper than stepping through them (a copy and three columns per side each).
constexpr int MAX_WALK_PLIES = 8;

// A piece (the board's piece index, 0..11) on a square.
struct PieceOnSquare {
  uint8_t piece;
  uint8_t square;
};

// The hidden layer's sums of one position from both sides' perspectives, and what the move into
// that position changed: at most two pieces leave their squares (a capture's victim, castling's
// king and rook) and at most two arrive. Under mirroring a king move across the d/e line changes
// how its own side sees every piece, so that perspective cannot follow from the parent's.
struct Accumulator {
  alignas(64) int16_t values[2][HIDDEN];  // [0] White's perspective, [1] Black's
  uint8_t computed[2];                    // values[p] hold this ply's position
  uint8_t remirrored[2];                  // the move into this ply changed perspective p's mirroring
  uint8_t added_count;
  uint8_t removed_count;
  PieceOnSquare added[2];
  PieceOnSquare removed[2];
};

// A search thread's stack. Every ply between the last start and the node being evaluated was
// entered by RecordMove or RecordNullMove, and the start ply itself holds computed sums, so an
// evaluation walks back to the nearest computed ply and adds up the changes from there.
struct AccumulatorStack {
  Accumulator plies[ACCUMULATOR_PLIES];
  Accumulator scratch;  // for nodes beyond the stack
  // Audit (tests): when set, every evaluation also computes the sums from scratch and counts
  // whether they agree. Written by the owning thread, read after its search.
  bool audit;
  std::atomic<uint64_t> audited;
  std::atomic<uint64_t> audit_mismatches;
};

// The input feature of a piece seen from one side (perspective 0 White, 1 Black), in that side's
// view (mirrored or not).
inline int FeatureOf(int piece, int square, int perspective, bool mirrored_view) {
  return FeatureIndex((piece & 1) == perspective, piece >> 1, square, perspective == 1, mirrored_view);
}

// Whether perspective p sees pos mirrored; always false for a shape without mirroring.
template <NetShape S>
inline bool ViewIsMirrored(const Position& pos, int perspective) {
  return MirroredView(S.mirrored, pos.king_square[perspective]);
}

// Evaluation scores stay well inside the range the search reserves for mates and tablebase wins.
constexpr int32_t SCORE_LIMIT = 4000;

// One perspective's sums of a position computed from scratch.
template <NetShape S>
void RefreshPerspective(const NetworkOf<S>& net, const Position& pos, Accumulator& acc, int perspective) {
  const bool mirrored = ViewIsMirrored<S>(pos, perspective);
  const int16_t* add[32];
  int count = 0;
  for (Bitboard occupied = Occupied(pos); occupied && count < 32;) {
    int square = PopLowest(occupied);
    add[count++] = net.hidden_weights[FeatureOf(PieceIndexOf(pos.board[square]), square, perspective, mirrored)];
  }
  ActiveKernels.update(acc.values[perspective], net.hidden_bias, add, count, nullptr, 0);
  acc.computed[perspective] = 1;
}

// The hidden-layer sums of a position computed from scratch.
template <NetShape S>
void RefreshAccumulator(const NetworkOf<S>& net, const Position& pos, Accumulator& acc) {
  for (int perspective = 0; perspective < 2; ++perspective) RefreshPerspective(net, pos, acc, perspective);
}

// The network's score of a position whose sums acc holds, in centipawns from the side to move's
// view, within +-SCORE_LIMIT. The position's piece count picks the output bucket.
template <NetShape S>
int32_t NetworkScore(const NetworkOf<S>& net, const Accumulator& acc, const Position& pos) {
  const int us = pos.side - 1;
  const int bucket = S.buckets == 1 ? 0 : OutputBucketOf(PopCount(Occupied(pos)), S.buckets);
  const int32_t sum = ActiveKernels.output(acc.values[us], acc.values[1 - us], net.output_weights[bucket]);
  // The products carry QA twice and QB once; dividing by QA leaves the bias's scale QA * QB.
  const int64_t output = sum / QA + net.output_bias[bucket];
  int64_t score = output * OUTPUT_SCALE / (QA * QB);
  if (score > SCORE_LIMIT) score = SCORE_LIMIT;
  if (score < -SCORE_LIMIT) score = -SCORE_LIMIT;
  return static_cast<int32_t>(score);
}

// A search begins at ply with the thread's position: that ply's sums are computed now.
template <NetShape S>
void StartAccumulators(const NetworkOf<S>& net, AccumulatorStack& stack, const Position& pos, int ply) {
  RefreshAccumulator(net, pos, ply < ACCUMULATOR_PLIES ? stack.plies[ply] : stack.scratch);
}
// The same with the net the engine plays with.
inline void StartAccumulators(AccumulatorStack& stack, const Position& pos, int ply) {
  StartAccumulators(ActiveNet, stack, pos, ply);
}

// The move into ply has just been made on pos; undo is its record. Only the changes are kept:
// the sums follow when (and if) a node at or below this ply is evaluated.
template <NetShape S = LAYOUT>
inline void RecordMove(AccumulatorStack& stack, int ply, const Position& pos, const UndoRecord& undo) {
  if (ply >= ACCUMULATOR_PLIES) return;
  Accumulator& acc = stack.plies[ply];
  acc.computed[0] = acc.computed[1] = 0;
  const int c = undo.side - 1;
  const int from = undo.from, to = undo.to;
  if (undo.flags & UNDO_CASTLING) {
    const CastlingSquares cs = CastlingSquaresOf(pos, from, to);
    const uint8_t king = static_cast<uint8_t>(PieceIndex(KING, c)), rook = static_cast<uint8_t>(PieceIndex(ROOK, c));
    acc.removed[0] = {king, static_cast<uint8_t>(from)};
    acc.removed[1] = {rook, static_cast<uint8_t>(cs.rook_from)};
    acc.added[0] = {king, static_cast<uint8_t>(cs.king_to)};
    acc.added[1] = {rook, static_cast<uint8_t>(cs.rook_to)};
    acc.removed_count = 2;
    acc.added_count = 2;
    if constexpr (S.mirrored) {
      acc.remirrored[c] = MirroredView(true, from) != MirroredView(true, cs.king_to);
      acc.remirrored[1 - c] = 0;
    }
    return;
  }
  // The piece now on the to-square is the mover, or what a pawn promoted to.
  const uint8_t moved = static_cast<uint8_t>((undo.flags & UNDO_PROMOTION) ? PieceIndex(PAWN, c) : PieceIndexOf(pos.board[to]));
  acc.removed[0] = {moved, static_cast<uint8_t>(from)};
  acc.added[0] = {static_cast<uint8_t>(PieceIndexOf(pos.board[to])), static_cast<uint8_t>(to)};
  acc.added_count = 1;
  acc.removed_count = 1;
  if (undo.flags & UNDO_CAPTURE) {
    acc.removed[1] = {static_cast<uint8_t>(PieceIndexOf(undo.captured)), undo.capture_square};
    acc.removed_count = 2;
  }
  if constexpr (S.mirrored) {
    acc.remirrored[c] = PieceKind(pos.board[to]) == KING && MirroredView(true, from) != MirroredView(true, to);
    acc.remirrored[1 - c] = 0;
  }
}

// A null move into ply: the pieces stay, only the side to move changes.
template <NetShape S = LAYOUT>
inline void RecordNullMove(AccumulatorStack& stack, int ply) {
  if (ply >= ACCUMULATOR_PLIES) return;
  Accumulator& acc = stack.plies[ply];
  acc.computed[0] = acc.computed[1] = 0;
  acc.added_count = 0;
  acc.removed_count = 0;
  if constexpr (S.mirrored) acc.remirrored[0] = acc.remirrored[1] = 0;
}

// One perspective of the child's sums from its parent's and the child's recorded changes, in the
// view (mirrored or not) that both positions share.
template <NetShape S>
inline void ApplyChanges(const NetworkOf<S>& net, const Accumulator& parent, Accumulator& child, int perspective,
                         bool mirrored) {
  const int16_t* add[2];
  const int16_t* remove[2];
  for (int k = 0; k < child.added_count; ++k)
    add[k] = net.hidden_weights[FeatureOf(child.added[k].piece, child.added[k].square, perspective, mirrored)];
  for (int k = 0; k < child.removed_count; ++k)
    remove[k] = net.hidden_weights[FeatureOf(child.removed[k].piece, child.removed[k].square, perspective, mirrored)];
  ActiveKernels.update(child.values[perspective], parent.values[perspective], add, child.added_count, remove,
                       child.removed_count);
  child.computed[perspective] = 1;
}

// The network's score of the node at ply (pos being its position), from the side to move's view:
// brings the ply's sums up to date from the nearest computed ply below, or from scratch.
template <NetShape S>
int32_t EvaluateNetwork(const NetworkOf<S>& net, AccumulatorStack& stack, const Position& pos, int ply) {
  Accumulator* acc;
  if (ply >= ACCUMULATOR_PLIES) {
    acc = &stack.scratch;
    RefreshAccumulator(net, pos, *acc);
  } else {
    acc = &stack.plies[ply];
    if constexpr (!S.mirrored) {
      // Both perspectives follow the same moves: one walk serves both.
      if (!acc->computed[0]) {
        int base = ply - 1;
        while (base > 0 && !stack.plies[base].computed[0] && ply - base <= MAX_WALK_PLIES) --base;
        if (stack.plies[base].computed[0] && ply - base <= MAX_WALK_PLIES) {
          for (int p = base + 1; p <= ply; ++p)
            for (int perspective = 0; perspective < 2; ++perspective)
              ApplyChanges(net, stack.plies[p - 1], stack.plies[p], perspective, false);
        } else {
          RefreshAccumulator(net, pos, *acc);
        }
      }
    } else {
      // Each perspective walks back on its own: a move that changed its mirroring ends its walk,
      // and it is summed afresh in the view of this position.
      for (int perspective = 0; perspective < 2; ++perspective) {
        if (acc->computed[perspective]) continue;
        int base = ply;
        bool chained = true;
        while (!stack.plies[base].computed[perspective]) {
          if (stack.plies[base].remirrored[perspective] || base == 0 || ply - base >= MAX_WALK_PLIES) {
            chained = false;
            break;
          }
          --base;
        }
        if (chained) {
          const bool mirrored = ViewIsMirrored<S>(pos, perspective);
          for (int p = base + 1; p <= ply; ++p)
            ApplyChanges(net, stack.plies[p - 1], stack.plies[p], perspective, mirrored);
        } else {
          RefreshPerspective(net, pos, *acc, perspective);
        }
      }
    }
  }
  if (stack.audit) {
    Accumulator fresh;
    RefreshAccumulator(net, pos, fresh);
    stack.audited.store(stack.audited.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (std::memcmp(fresh.values, acc->values, sizeof fresh.values) != 0)
      stack.audit_mismatches.store(stack.audit_mismatches.load(std::memory_order_relaxed) + 1,
                                   std::memory_order_relaxed);
  }
  return NetworkScore(net, *acc, pos);
}

// The network's score of a position computed from scratch, side to move's view.
template <NetShape S>
int32_t EvaluateFromScratch(const NetworkOf<S>& net, const Position& pos) {
  Accumulator acc;
  RefreshAccumulator(net, pos, acc);
  return NetworkScore(net, acc, pos);
}

// The engine's network score of the position of fen (side to move's view, centipawns) with the
// net of the file at net_path: for comparing the engine with the trainer. False (and why filled)
// when the file is refused or the FEN is not a position.
bool NetworkScoreOfFen(const char* net_path, const char* fen, int32_t& score, char* why, size_t why_capacity);

// The build's shape is compiled once, in accumulator.cpp.
extern template void RefreshAccumulator<LAYOUT>(const Network&, const Position&, Accumulator&);
extern template int32_t NetworkScore<LAYOUT>(const Network&, const Accumulator&, const Position&);
extern template int32_t EvaluateNetwork<LAYOUT>(const Network&, AccumulatorStack&, const Position&, int);
extern template int32_t EvaluateFromScratch<LAYOUT>(const Network&, const Position&);

}  // namespace nnue
