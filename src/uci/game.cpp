// The game: set-up by the position command, its positions' keys and its repetitions.
#include "uci/game.h"

#include <cstring>
#include <string_view>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "search/report.h"
#include "search/request.h"
#include "search/searchthread.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "uci/messages.h"

uint64_t game_keys[GAME_KEYS_CAPACITY];
uint32_t game_length = 0;

namespace {

// Move number and side to move of the position that the last position command set up; the
// move number of the game position follows from them and the number of moves played.
uint32_t setup_fullmove = 1;
bool setup_black_to_move = false;

// A game this far into the fifty-move count starts from an empty transposition table: the
// stored scores take no account of the draw coming near.
constexpr uint32_t FIFTY_COUNT_CLEARS_TABLE = 80;

// Said of a move that stops the move list.
constexpr const char* NOT_PLAYED = " (it and the moves after it are not played)";

// The sixth FEN field, when it is a number; 1 otherwise.
uint32_t FenFullmoveNumber(const char* fen) {
  const char* p = fen;
  for (int field = 0; field < 5; ++field) {
    while (IsBlank(*p)) ++p;
    while (*p && !IsBlank(*p)) ++p;
  }
  while (IsBlank(*p)) ++p;
  uint32_t number = 0;
  const char* digits = p;
  while (IsDigit(*p) && number < 1000000) number = number * 10 + static_cast<uint32_t>(*p++ - '0');
  if (p == digits || !IsWordEnd(*p) || number == 0) return 1;
  return number;
}

// The legal move that the coordinates from -> to name, 0 if none.
Move LegalMoveOfText(Position& pos, int from, int to) {
  Move moves[MAX_MOVES];
  int count = GenerateLegalMoves(pos, moves);
  return MoveOfText(pos, moves, count, from, to);
}

// GUIs write the promotion piece in lower case; upper case is understood as well.
bool IsPromotionLetter(char c) {
  return c == 'q' || c == 'r' || c == 'b' || c == 'n' || c == 'Q' || c == 'R' || c == 'B' || c == 'N';
}

// A move word [p, end): four characters in 'a'..'h', '1'..'8', 'a'..'h', '1'..'8', and maybe a
// promotion letter.
bool IsMoveWord(const Scanner& s, uint32_t p, uint32_t end) {
  const uint32_t length = end - p;
  char a = At(s, p), b = At(s, p + 1), c = At(s, p + 2), d = At(s, p + 3);
  return (length == 4 || (length == 5 && IsPromotionLetter(At(s, p + 4)))) && a >= 'a' && a <= 'h' && b >= '1' &&
         b <= '8' && c >= 'a' && c <= 'h' && d >= '1' && d <= '8';
}

// Plays the move words from p to the end of the line. The first word that is no move word, or
// no legal move in the position reached, is reported; it and the words behind it are not
// played, so that the game stays as it was after the last legal move.
void PlayMoves(const Scanner& s, uint32_t p) {
  Position& pos = MainThread.pos;
  for (p = NextWord(s, p); p < s.length; p = NextWord(s, p)) {
    const uint32_t end = WordEnd(s, p);
    if (!IsMoveWord(s, p, end)) {
      ReportInput("Malformed move: ", s.text + p, end - p, NOT_PLAYED);
      return;
    }
    const int from = SquareAt(At(s, p) - 'a', At(s, p + 1) - '1');
    const int to = SquareAt(At(s, p + 2) - 'a', At(s, p + 3) - '1');
    const Move move = LegalMoveOfText(pos, from, to);
    // A promotion without its letter makes a queen; a letter on any other move names no move.
    const bool lettered = end - p == 5;
    if (!move || (lettered && !PawnToLastRank(pos, move))) {
      ReportInput("Illegal move: ", s.text + p, end - p, NOT_PLAYED);
      return;
    }
    if (game_length >= GAME_KEYS_CAPACITY) {
      ReportInput("Too many moves: ", s.text + p, end - p, NOT_PLAYED);
      return;
    }
    UndoRecord undo{};
    undo.promotion = PromotionPiece(lettered ? At(s, p + 4) : 'q');
    MakeMove(pos, MoveFrom(move), MoveTo(move), undo);
    game_keys[game_length++] = SideNeutralKey(pos);
    p = end;
  }
}

// The start of the word "moves" from p on, or the line end.
uint32_t MovesKeyword(const Scanner& s, uint32_t p) {
  for (p = NextWord(s, p); p < s.length; p = NextWord(s, WordEnd(s, p)))
    if (IsWord(s, p, "moves")) return p;
  return s.length;
}

}  // namespace

uint8_t PromotionPiece(char letter) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter + ('a' - 'A'));
  return letter == 'n' ? PROMOTE_KNIGHT : letter == 'b' ? PROMOTE_BISHOP : letter == 'r' ? PROMOTE_ROOK : PROMOTE_QUEEN;
}

void SetUpPosition(Scanner& s, uint32_t behind) {
  constexpr std::string_view START = "startpos", FEN = "fen", MOVES = "moves";
  StopSearch();
  Position& pos = MainThread.pos;
  const uint32_t first = NextWord(s, behind);
  const uint32_t moves = MovesKeyword(s, first);
  const bool startpos = IsWord(s, first, START);
  // A text that is no position leaves the game as it was, moves and all.
  if (!startpos && !IsWord(s, first, FEN)) {
    if (first == s.length)
      ReportInput("position without startpos or fen", "", 0);
    else
      ReportInput("position without startpos or fen: ", s.text + first, TrimmedEnd(s, first) - first);
    return;
  }
  if (const uint32_t extra = NextWord(s, Behind(s, first, START)); startpos && extra != moves) {
    ReportInput("Unexpected word behind startpos: ", s.text + extra, WordEnd(s, extra) - extra);
    return;
  }
  bool accepted;
  uint32_t fullmove = 1;
  FenError error{};
  if (startpos) {
    accepted = SetPosition(pos, StartFen);
  } else {
    // The FEN text ends where the word moves begins: the blank before it becomes its end for a
    // moment.
    const uint32_t fen = Behind(s, first, FEN);
    const uint32_t fen_end = moves < s.length ? moves - 1 : s.length;
    char* text = s.text + (fen < fen_end ? fen : fen_end);
    const char saved = s.text[fen_end];
    s.text[fen_end] = '\0';
    accepted = SetPosition(pos, text, &error);
    if (accepted) fullmove = FenFullmoveNumber(text);
    s.text[fen_end] = saved;
  }
  if (!accepted) {
    ReportInput("Invalid FEN: ", error.text, std::strlen(error.text));
    return;
  }

  setup_fullmove = fullmove;
  setup_black_to_move = pos.side == BLACK;
  game_keys[0] = SideNeutralKey(pos);
  game_length = 1;
  if (moves < s.length) PlayMoves(s, Behind(s, moves, MOVES));

  if (pos.fifty >= FIFTY_COUNT_CLEARS_TABLE) TTClear();
}

void ResetGame() {
  SetPosition(MainThread.pos, StartFen);
  game_length = 0;
  setup_fullmove = 1;
  setup_black_to_move = false;
}

void GameRepetitions(uint64_t* list) { BuildRepetitionList(game_keys, game_length, MainThread.pos.fifty, list); }

uint32_t GameFullmoveNumber() {
  uint32_t plies = game_length > 0 ? game_length - 1 : 0;
  return setup_fullmove + (plies + (setup_black_to_move ? 1 : 0)) / 2;
}
