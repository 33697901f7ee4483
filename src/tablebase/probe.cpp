// Tablebase position probes: the capture search around the WDL lookup and the one-ply searches around the DTZ lookup.
#include "tablebase/probe.h"

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/see.h"
#include "tablebase/lookup.h"

namespace {

inline bool IsPromotion(const Position& pos, int from, int to) {
  return PieceKind(pos.board[from]) == PAWN && (RankOf(to) == 0 || RankOf(to) == 7);
}

// Every legal move but for the king steps onto squares attacked by enemy pieces, which the
// callers test after making the move: evasions in check, else captures then quiet moves.
int GenerateProbeMoves(Position& pos, Move* list) {
  const int checker = InCheck(pos);
  if (checker) return GenerateEvasions(pos, list, pos.king_square[pos.side - 1], checker - 64);
  return GenerateAllMoves(pos, list);
}

// Keeps the moves that take a piece standing on their to-square, so not en passant.
int KeepCaptures(const Position& pos, Move* list, int n) {
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (pos.board[MoveTo(list[i])]) list[kept++] = list[i];
  return kept;
}

// After the move from -> to by the side that was to move: did a king step into an attack by a
// knight, bishop, rook or queen? (The generators have excluded pawn and king attacks.)
inline bool KingStepIllegal(const Position& pos, int from, int to, int king) {
  return from == king && AttackedByPieces(pos, to, 3 - pos.side);
}

// Which promotion pieces a walk over the moves tries.
enum class Promotions { ALL, QUEEN_ONLY };

// Makes each move of the list in turn, a promotion once per piece (queen, rook, bishop, knight)
// or with the queen only, passes over king steps into an attack, and calls visit(from, to, undo)
// with the move made; the move is unmade after it. Ends early when visit returns true, and
// returns whether it did.
template <typename Visit>
bool WalkMoves(Position& pos, const Move* list, int n, Promotions promotions, Visit visit) {
  const int king = pos.king_square[pos.side - 1];
  for (int i = 0; i < n; ++i) {
    const int from = MoveFrom(list[i]), to = MoveTo(list[i]);
    const bool every_piece = promotions == Promotions::ALL && IsPromotion(pos, from, to);
    const uint8_t last = every_piece ? PROMOTE_KNIGHT : PROMOTE_QUEEN;
    for (uint8_t promotion = PROMOTE_QUEEN; promotion <= last; ++promotion) {
      UndoRecord undo;
      undo.promotion = promotion;
      MakeMoveNoPrefetch(pos, from, to, undo);
      const bool done = !KingStepIllegal(pos, from, to, king) && visit(from, to, undo);
      UnmakeMove(pos, undo);
      if (done) return true;
    }
  }
  return false;
}

}  // namespace

int TBProbeWDL(Position& pos, int alpha, int beta, int& success) {
  Move list[MAX_MOVES];
  const int mover = pos.side;
  const int king = pos.king_square[mover - 1];
  const int checker = InCheck(pos);
  int n = checker ? GenerateEvasions(pos, list, king, checker - 64) : GenerateQuiescenceMoves(pos, list);
  n = KeepCaptures(pos, list, n);

  // Captures first: a capture at least as good as the table value decides.
  int decided = 0;
  const bool ended = WalkMoves(pos, list, n, Promotions::ALL, [&](int from, int, const UndoRecord&) {
    // The quiescence generator does not test pins: a piece on a line with its king must not
    // leave the king attacked.
    if (from != king && LineStep[king][from] && AttackerOf(pos, king, mover)) return false;
    const int v = -TBProbeWDL(pos, -beta, -alpha, success);
    if (success == 0) return true;  // decided stays 0
    if (v > alpha) {
      if (v >= beta) {
        success = 2;
        decided = v;
        return true;
      }
      alpha = v;
    }
    return false;
  });
  if (ended) return decided;

  int v = TBLookupWDL(pos, success);
  if (success == 0) return 0;
  if (v > alpha) {
    success = 1;
    return v;
  }
  success = alpha > 0 ? 2 : 1;
  return alpha;
}

int TBProbeDTZ(Position& pos, int& success) {
  const int wdl = TBProbeWDL(pos, -2, 2, success);
  if (success == 0 || wdl == 0) return 0;
  // A capture decides: it zeroes at once.
  if (success == 2) return wdl == 2 ? 1 : 101;

  Move list[MAX_MOVES];
  const int n = GenerateProbeMoves(pos, list);
  // The answer of a walk that ended early: 0 when a probe on the way failed.
  int answer = 0;

  // A winning pawn move zeroes at once.
  if (wdl > 0) {
    const bool ended = WalkMoves(pos, list, n, Promotions::ALL, [&](int, int to, const UndoRecord& undo) {
      const bool pawn_move = (undo.flags == 0 && PieceKind(pos.board[to]) == PAWN) || undo.flags == UNDO_PROMOTION;
      if (!pawn_move) return false;
      const int v = -TBProbeWDL(pos, -2, -wdl + 1, success);
      if (success == 0) return true;
      if (v != wdl) return false;
      answer = v == 2 ? 1 : 101;
      return true;
    });
    if (ended) return answer;
  }

  int d = TBLookupDTZ(pos, wdl, success) + 1;
  if (success >= 0) {
    if (wdl & 1) d += 100;
    return wdl < 0 ? -d : d;
  }

  // The DTZ table holds the other side to move: search one ply.
  if (wdl > 0) {
    // The quickest win by a move that does not zero.
    int best = 65535;
    const bool ended = WalkMoves(pos, list, n, Promotions::ALL, [&](int, int to, const UndoRecord& undo) {
      // Only moves that do not zero: a winning promotion has already answered above, and a
      // losing one cannot improve on best, while its DTZ table may well be missing.
      if (undo.flags != 0 || PieceKind(pos.board[to]) == PAWN) return false;
      // A mate ends the game as a zeroing move would: nothing is quicker. (The DTZ probe of
      // the mated position would count one more ply.)
      if (InCheck(pos) && MateOrStalemate(pos) == 2) {
        success = 1;
        answer = 1;
        return true;
      }
      success = 1;
      int v = TBProbeDTZ(pos, success);
      if (pos.ep_square != NO_SQUARE) {
        v = 0;
        success = 0;
      }
      v = -v;
      if (success == 0) return true;
      if (v > 0 && v + 1 < best) best = v + 1;
      return false;
    });
    return ended ? answer : best;
  }

  // The longest loss: zeroing moves lose at once, others by one ply more than the reply's distance.
  int best = -1;
  const bool ended = WalkMoves(pos, list, n, Promotions::QUEEN_ONLY, [&](int, int, const UndoRecord&) {
    int v;
    if (pos.fifty == 0) {
      v = wdl == -2 ? -1 : (TBProbeWDL(pos, 1, 2, success) == 2 ? 0 : -101);
    } else {
      success = 1;
      v = TBProbeDTZ(pos, success);
      if (pos.ep_square != NO_SQUARE) {
        v = 0;
        success = 0;
      }
      v = -1 - v;
    }
    if (success == 0) return true;
    if (v < best) best = v;
    return false;
  });
  return ended ? 0 : best;
}
