// Perft: leaf counts of the legal move tree, with bulk counting at the last ply, and the per-move listing.
#include "board/perft.h"

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "platform/console.h"

namespace {

// A pawn move onto the last rank stands for four moves, one per promotion piece.
inline int Choices(const Position& pos, Move m) {
  const int to = MoveTo(m);
  return PieceKind(pos.board[MoveFrom(m)]) == PAWN && (RankOf(to) == 7 || RankOf(to) == 0) ? 4 : 1;
}

// depth >= 1. At the last ply the legal moves are counted instead of made.
uint64_t PerftNode(Position& pos, int depth) {
  if (depth == 1) return static_cast<uint64_t>(CountLegalMoves(pos));
  Move list[MAX_MOVES];
  const int n = GenerateLegalMoves(pos, list);
  uint64_t total = 0;
  UndoRecord undo;
  for (int i = 0; i < n; ++i) {
    const int from = MoveFrom(list[i]), to = MoveTo(list[i]);
    const int choices = Choices(pos, list[i]);
    for (int selector = 0; selector < choices; ++selector) {
      undo.promotion = static_cast<uint8_t>(selector);
      MakeMoveNoPrefetch(pos, from, to, undo);
      total += PerftNode(pos, depth - 1);
      UnmakeMove(pos, undo);
    }
  }
  return total;
}

}  // namespace

uint64_t Perft(Position& pos, int depth) { return depth <= 0 ? 1 : PerftNode(pos, depth); }

void PrintPerft(Position& pos, int depth) {
  uint64_t total = 0;
  if (depth <= 0) {
    total = 1;
  } else {
    Move list[MAX_MOVES];
    const int n = GenerateLegalMoves(pos, list);
    UndoRecord undo;
    for (int i = 0; i < n; ++i) {
      const int from = MoveFrom(list[i]), to = MoveTo(list[i]);
      const int choices = Choices(pos, list[i]);
      for (int selector = 0; selector < choices; ++selector) {
        undo.promotion = static_cast<uint8_t>(selector);
        MakeMoveNoPrefetch(pos, from, to, undo);
        const uint64_t count = Perft(pos, depth - 1);
        UnmakeMove(pos, undo);
        total += count;
        char text[8] = {};
        AppendUciMove(text, pos, list[i]);
        if (choices == 4) text[4] = "qrbn"[selector];
        WriteFormatted("%s: %llu\n", text, static_cast<unsigned long long>(count));
      }
    }
  }
  WriteFormatted("\nNodes searched: %llu\n", static_cast<unsigned long long>(total));
}
