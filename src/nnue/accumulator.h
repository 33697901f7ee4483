// The hidden layer's sums per ply of a search: a stack of accumulator pairs, the piece changes of
// the move into each ply, and the lazy evaluation that brings a ply's sums up to date only when
// its node is evaluated.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/makemove.h"
#include "board/position.h"
#include "nnue/net_layout.h"
#include "nnue/network.h"

namespace nnue {

// Plies the stack holds: the search's plies (0..63) and a quiescence search well beyond them.
// Deeper nodes are evaluated from scratch.
constexpr int ACCUMULATOR_PLIES = 128;

// A piece (the board's piece index, 0..11) on a square.
struct PieceOnSquare {
  uint8_t piece;
  uint8_t square;
};

// The hidden layer's sums of one position from both sides' perspectives, and what the move into
// that position changed: at most two pieces leave their squares (a capture's victim, castling's
// king and rook) and at most two arrive.
struct Accumulator {
  alignas(64) int16_t values[2][HIDDEN];  // [0] White's perspective, [1] Black's
  uint8_t computed;                       // values hold this ply's position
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

// The input feature of a piece seen from one side (perspective 0 White, 1 Black).
inline int FeatureOf(int piece, int square, int perspective) {
  return FeatureIndex((piece & 1) == perspective, piece >> 1, square, perspective == 1);
}

// The hidden-layer sums of a position computed from scratch.
void RefreshAccumulator(const Network& net, const Position& pos, Accumulator& acc);
// The network's score of a position whose sums acc holds, in centipawns from the side to move's
// view, within +-SCORE_LIMIT.
int32_t NetworkScore(const Network& net, const Accumulator& acc, const Position& pos);
// Evaluation scores stay well inside the range the search reserves for mates and tablebase wins.
constexpr int32_t SCORE_LIMIT = 4000;

// A search begins at ply with the thread's position: that ply's sums are computed now.
void StartAccumulators(AccumulatorStack& stack, const Position& pos, int ply);

// The move into ply has just been made on pos; undo is its record. Only the changes are kept:
// the sums follow when (and if) a node at or below this ply is evaluated.
inline void RecordMove(AccumulatorStack& stack, int ply, const Position& pos, const UndoRecord& undo) {
  if (ply >= ACCUMULATOR_PLIES) return;
  Accumulator& acc = stack.plies[ply];
  acc.computed = 0;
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
}

// A null move into ply: the pieces stay, only the side to move changes.
inline void RecordNullMove(AccumulatorStack& stack, int ply) {
  if (ply >= ACCUMULATOR_PLIES) return;
  Accumulator& acc = stack.plies[ply];
  acc.computed = 0;
  acc.added_count = 0;
  acc.removed_count = 0;
}

// The network's score of the node at ply (pos being its position), from the side to move's view:
// brings the ply's sums up to date from the nearest computed ply below, or from scratch.
int32_t EvaluateNetwork(const Network& net, AccumulatorStack& stack, const Position& pos, int ply);

// The network's score of a position computed from scratch, side to move's view.
int32_t EvaluateFromScratch(const Network& net, const Position& pos);

// The engine's network score of the position of fen (side to move's view, centipawns) with the
// net of the file at net_path: for comparing the engine with the trainer. False (and why filled)
// when the file is refused or the FEN is not a position.
bool NetworkScoreOfFen(const char* net_path, const char* fen, int32_t& score, char* why, size_t why_capacity);

}  // namespace nnue
