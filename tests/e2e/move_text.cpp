// Moves as the engine writes them, read back onto a board.
#include "e2e/move_text.h"

#include <cstdint>
#include <cstring>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"

bool PlayIfLegal(Position& pos, const std::string& text) {
  if (text.size() < 4 || text.size() > 5) return false;
  // Squares are numbered up each file in turn, so e2 becomes 4 * 8 + 1 = 33.
  int from = (text[0] - 'a') * 8 + (text[1] - '1');
  int to = (text[2] - 'a') * 8 + (text[3] - '1');
  Move list[MAX_MOVES];
  int n = GenerateLegalMoves(pos, list);
  bool found = false;
  for (int i = 0; i < n; ++i) found = found || list[i] == ToMove(from, to);
  if (!found) return false;
  bool promotes = PieceKind(pos.board[from]) == PAWN && (RankOf(to) == 0 || RankOf(to) == 7);
  if (promotes != (text.size() == 5)) return false;
  UndoRecord undo;
  undo.promotion = PROMOTE_QUEEN;
  if (promotes) {
    const char* letters = "qrbn";
    const char* p = std::strchr(letters, text[4]);
    if (!p) return false;
    // The letter's index in "qrbn" is itself the promotion code, so the string must keep the order
    // of the PROMOTE_ constants; 'r' gives 1. MakeMove gets the choice through undo, which has to
    // be filled in before the call.
    undo.promotion = static_cast<uint8_t>(p - letters);
  }
  MakeMove(pos, from, to, undo);
  return true;
}
