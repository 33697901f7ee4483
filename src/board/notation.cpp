// Move text of the protocol: castling notation for output, and finding the legal move a coordinate text names.
#include "board/notation.h"

#include <initializer_list>

#include "board/makemove.h"

// Both directions share NotationOf: output prints its result, and input compares it with the
// wanted coordinates for each legal move, so castling is translated in one place.
std::atomic<bool> chess960_notation{false};

Move NotationOf(const Position& pos, Move m, bool chess960) {
  const int from = MoveFrom(m), to = MoveTo(m);
  if (!IsCastling(pos, from, to)) return m;
  const CastlingSquares cs = CastlingSquaresOf(pos, from, to);
  // The king's destination names castling only when the king crosses two files or more: a
  // shorter way would read as a king step (f1g1) or as no move at all (g1g1), so castling is
  // then written as the king taking its rook in either notation.
  const int files_crossed = FileOf(cs.king_to) > FileOf(from) ? FileOf(cs.king_to) - FileOf(from)
                                                               : FileOf(from) - FileOf(cs.king_to);
  return ToMove(from, chess960 || files_crossed < 2 ? cs.rook_from : cs.king_to);
}

int AppendUciMove(char* out, const Position& pos, Move m) {
  return AppendMoveText(out, NotationOf(pos, m, chess960_notation.load(std::memory_order_relaxed)));
}

Move MoveOfText(const Position& pos, const Move* legal, int count, int from, int to) {
  const Move wanted = ToMove(from, to);
  const bool chess960 = chess960_notation.load(std::memory_order_relaxed);
  // The whole list is tried in the current notation first, since coordinates can be ambiguous:
  // with king f1 and rook h1, f1g1 is a plain king step but also castling in the king_to form.
  for (const bool notation : {chess960, !chess960})
    for (int i = 0; i < count; ++i)
      if (NotationOf(pos, legal[i], notation) == wanted) return legal[i];
  return 0;
}
