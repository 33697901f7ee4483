// The game: set-up by the position command, its positions' keys and its repetitions.
#include "uci/game.h"

#include <string_view>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "search/request.h"
#include "search/searchthread.h"
#include "search/threaddata.h"
#include "search/tt.h"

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

// A move token is four characters (from-file, from-rank, to-file, to-rank), maybe a promotion
// letter, and the blank that ends it.
constexpr uint32_t MOVE_TOKEN = 4;

// The sixth FEN field, when it is a number; 1 otherwise.
uint32_t FenFullmoveNumber(const char* fen) {
  const char* p = fen;
  for (int field = 0; field < 5; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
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

// Plays the move tokens from p on: four characters in 'a'..'h', '1'..'8', 'a'..'h', '1'..'8', and
// an optional promotion letter. The list ends at the first token that is malformed, directly
// preceded by a second blank, not legal in the position reached, or beyond the key list's room;
// the scan then stays on that token.
uint32_t PlayMoves(const Scanner& s, uint32_t p) {
  Position& pos = MainThread.pos;
  while (At(s, p) >= 'a' && At(s, p) <= 'h') {
    char from_file = At(s, p), from_rank = At(s, p + 1), to_file = At(s, p + 2), to_rank = At(s, p + 3);
    if (from_rank < '1' || from_rank > '8' || to_file < 'a' || to_file > 'h' || to_rank < '1' || to_rank > '8') break;
    int from = SquareAt(from_file - 'a', from_rank - '1');
    int to = SquareAt(to_file - 'a', to_rank - '1');
    Move move = LegalMoveOfText(pos, from, to);
    if (!move || game_length >= GAME_KEYS_CAPACITY) break;

    // A fifth character that ends the word ends a four-character token; any other is a
    // promotion letter.
    char fifth = At(s, p + MOVE_TOKEN);
    bool four_characters = IsWordEnd(fifth);
    UndoRecord undo{};
    undo.promotion = PromotionPiece(fifth);
    MakeMove(pos, MoveFrom(move), MoveTo(move), undo);
    game_keys[game_length++] = SideNeutralKey(pos);
    p = Step(s, p, MOVE_TOKEN + (four_characters ? 1 : 2));
  }
  return p;
}

}  // namespace

uint8_t PromotionPiece(char letter) {
  return letter == 'n' ? PROMOTE_KNIGHT : letter == 'b' ? PROMOTE_BISHOP : letter == 'r' ? PROMOTE_ROOK : PROMOTE_QUEEN;
}

void SetUpPosition(Scanner& s, uint32_t text) {
  constexpr std::string_view START = "startpos", FEN = "fen", MOVES = "moves";
  StopSearch();
  Position& pos = MainThread.pos;
  // "startpos" stands where FEN text would; it holds no 'm', CR or LF, so the search for the
  // moves or the line end below may start on it.
  uint32_t fen_start = text;
  bool accepted;
  if (Matches(s, text, START)) {
    accepted = SetPosition(pos, StartFen);
  } else {
    fen_start = Step(s, Behind(s, text, FEN), 1);  // normally "fen "; not checked
    accepted = SetPosition(pos, s.text + fen_start);
  }

  uint32_t p = fen_start;
  if (!accepted) {
    // A text that is no playable position leaves the game as it was; the rest of its line,
    // moves included, is dropped.
    while (p < s.length && !IsLineEnd(s.text[p])) ++p;
    s.pos = Step(s, p, 1);
    return;
  }
  while (p < s.length && s.text[p] != 'm' && !IsLineEnd(s.text[p])) ++p;
  if (IsLineEnd(At(s, p))) p = Step(s, p, 1);

  setup_fullmove = text == fen_start ? 1 : FenFullmoveNumber(s.text + fen_start);
  setup_black_to_move = pos.side == BLACK;
  game_keys[0] = SideNeutralKey(pos);
  game_length = 1;
  if (Matches(s, p, MOVES)) p = PlayMoves(s, Step(s, Behind(s, p, MOVES), 1));
  s.pos = p;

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
