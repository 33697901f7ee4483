// The go command: its parameters read into a search request, which starts the search thread.
#include "uci/go.h"

#include <string_view>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "search/rootsearch.h"
#include "search/searchthread.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "uci/game.h"
#include "uci/messages.h"
#include "uci/options.h"

SearchClock go_clock;
int32_t period_record = 0;

namespace {

// Clock values and movetime are held below this (about eleven days), so that clock readings
// plus any of them stay far from the 32-bit wrap.
constexpr int32_t MAX_CLOCK_MS = 1000000000;
constexpr int32_t MAX_MOVES_TO_GO = 1000;
constexpr int32_t MAX_GO_DEPTH = 46;  // the root driver's last iteration
constexpr int32_t MAX_GO_MATE = 200;

// One go being read: the request it fills, and what the parameters said.
struct GoReading {
  SearchRequest& request;
  int side;                   // side to move of the game position
  int32_t local_time;         // the remaining time this go gives (or the one kept)
  int32_t local_moves_to_go;  // movestogo of this go, 0 when none
  bool clock_given = false;
  bool limit_given = false;
  bool infinite = false;
  Move legal[MAX_MOVES] = {};  // the game position's legal moves, for searchmoves
  int legal_count = 0;
};

struct GoParameter {
  std::string_view keyword;
  int side;  // WHITE or BLACK for the clock values of one side, 0 for the others
  // Reads what follows the keyword from p on and leaves p behind it.
  void (*read)(const Scanner& s, uint32_t& p, GoReading& go, const GoParameter& parameter);
};

// wtime, btime: the side to move's value becomes the clock; the other side's is read and dropped.
void ReadTime(const Scanner& s, uint32_t& p, GoReading& go, const GoParameter& parameter) {
  int32_t value = Clamp(ReadGoNumber(s, p), 0, MAX_CLOCK_MS);
  if (parameter.side == go.side) go_clock.remaining = go.local_time = value;
  go.clock_given = true;
}

void ReadIncrement(const Scanner& s, uint32_t& p, GoReading& go, const GoParameter& parameter) {
  int32_t value = Clamp(ReadGoNumber(s, p), 0, MAX_CLOCK_MS);
  if (parameter.side == go.side) go_clock.increment = value;
  go.clock_given = true;
}

void ReadMovesToGo(const Scanner& s, uint32_t& p, GoReading& go, const GoParameter&) {
  go_clock.moves_to_go = go.local_moves_to_go = Clamp(ReadGoNumber(s, p), 0, MAX_MOVES_TO_GO);
  go.clock_given = true;
}

void ReadPonder(const Scanner&, uint32_t&, GoReading& go, const GoParameter&) { go.request.ponder = true; }

void ReadInfinite(const Scanner&, uint32_t&, GoReading& go, const GoParameter&) { go.infinite = true; }

void ReadDepth(const Scanner& s, uint32_t& p, GoReading& go, const GoParameter&) {
  go.request.limits.depth = Clamp(ReadGoNumber(s, p), 1, MAX_GO_DEPTH);
  go.limit_given = true;
}

void ReadNodes(const Scanner& s, uint32_t& p, GoReading& go, const GoParameter&) {
  int64_t nodes = ReadGoNumber(s, p);
  go.request.limits.nodes = nodes < 1 ? 1 : static_cast<uint64_t>(nodes);
  go.limit_given = true;
}

void ReadMovetime(const Scanner& s, uint32_t& p, GoReading& go, const GoParameter&) {
  go.request.limits.movetime = Clamp(ReadGoNumber(s, p), 0, MAX_CLOCK_MS);
  go.limit_given = true;
}

void ReadMate(const Scanner& s, uint32_t& p, GoReading& go, const GoParameter&) {
  go.request.limits.mate = Clamp(ReadGoNumber(s, p), 1, MAX_GO_MATE);
  go.limit_given = true;
}

void ReadSearchMoves(const Scanner& s, uint32_t& p, GoReading& go, const GoParameter&);

const GoParameter Parameters[] = {
    {"wtime", WHITE, ReadTime},   {"btime", BLACK, ReadTime},     {"winc", WHITE, ReadIncrement},
    {"binc", BLACK, ReadIncrement}, {"movestogo", 0, ReadMovesToGo}, {"ponder", 0, ReadPonder},
    {"infinite", 0, ReadInfinite}, {"depth", 0, ReadDepth},       {"nodes", 0, ReadNodes},
    {"movetime", 0, ReadMovetime}, {"mate", 0, ReadMate},         {"searchmoves", 0, ReadSearchMoves},
};

// The parameter whose keyword stands at p as a whole word, or null.
const GoParameter* ParameterAt(const Scanner& s, uint32_t p) {
  for (const GoParameter& parameter : Parameters)
    if (IsWord(s, p, parameter.keyword)) return &parameter;
  return nullptr;
}

// A coordinate move word at p: four characters in 'a'..'h', '1'..'8', 'a'..'h', '1'..'8', and
// maybe a fifth (the promotion letter) before the word ends.
bool IsMoveWord(const Scanner& s, uint32_t p) {
  char a = At(s, p), b = At(s, p + 1), c = At(s, p + 2), d = At(s, p + 3);
  return a >= 'a' && a <= 'h' && b >= '1' && b <= '8' && c >= 'a' && c <= 'h' && d >= '1' && d <= '8' &&
         (IsWordEnd(At(s, p + 4)) || IsWordEnd(At(s, p + 5)));
}

// Keeps a legal move of the game position once, adding piece to the promotion pieces it may play.
void AddSearchMove(GoReading& go, Move move, uint8_t piece) {
  bool legal = false;
  for (int i = 0; i < go.legal_count && !legal; ++i) legal = go.legal[i] == move;
  if (!legal) return;
  SearchLimits& limits = go.request.limits;
  int i = 0;
  while (i < limits.search_move_count && limits.search_moves[i] != move) ++i;
  if (i == limits.search_move_count) {
    limits.search_moves[i] = move;
    limits.search_move_promotions[i] = 0;
    ++limits.search_move_count;
  }
  limits.search_move_promotions[i] |= static_cast<uint8_t>(1u << piece);
}

// searchmoves: the words up to the next parameter or the end of the line. Those that are legal
// moves of the game position are kept, with the promotion pieces their letters name (a move
// given with two letters may promote to either); every other word is passed over.
void ReadSearchMoves(const Scanner& s, uint32_t& p, GoReading& go, const GoParameter&) {
  Position& pos = MainThread.pos;
  if (go.legal_count == 0) go.legal_count = GenerateLegalMoves(pos, go.legal);
  for (;;) {
    p = NextWord(s, p);
    if (p >= s.length || ParameterAt(s, p)) return;
    if (IsMoveWord(s, p)) {
      int from = SquareAt(At(s, p) - 'a', At(s, p + 1) - '1'), to = SquareAt(At(s, p + 2) - 'a', At(s, p + 3) - '1');
      Move move = MoveOfText(pos, go.legal, go.legal_count, from, to);
      // A move that promotes nothing is searched once, as the search's queen.
      if (move) AddSearchMove(go, move, PawnToLastRank(pos, move) ? PromotionPiece(At(s, p + 4)) : PROMOTE_QUEEN);
    }
    p = WordEnd(s, p);
  }
}

}  // namespace

void Go(Scanner& s, uint32_t behind) {
  // A search still running is ended first: it may not see the game or the tables change.
  StopSearch();
  SearchRequest request;
  go_clock.moves_to_go = 0;
  GoReading go{request, MainThread.pos.side, go_clock.remaining, 0};

  // Parameters in any order, up to the end of the line. A word that is no parameter is
  // reported and passed over. Clock values below 0 count as 0.
  for (uint32_t p = NextWord(s, behind); p < s.length; p = NextWord(s, p)) {
    const GoParameter* parameter = ParameterAt(s, p);
    if (!parameter) {
      const uint32_t end = WordEnd(s, p);
      ReportInput("Unknown go parameter: ", s.text + p, end - p);
      p = end;
      continue;
    }
    p = Behind(s, p, parameter->keyword);
    parameter->read(s, p, go, *parameter);
  }

  // A go with neither clock values nor limits runs until stop (bare go, go infinite, go
  // searchmoves ...); go ponder alone keeps the clock values of the earlier go for the time
  // after ponderhit. Limits without clock values bound the search by themselves.
  const bool ponder = request.ponder;
  request.limits.infinite = go.infinite || (!go.clock_given && !go.limit_given && !ponder);
  request.limits.use_clock = go.clock_given || (ponder && !go.limit_given && !go.infinite);

  // A new time-control period begins when movestogo jumps back up (or repeats); its time per
  // move is fixed at the period's first go.
  if (go.local_moves_to_go != 0 && go.local_moves_to_go >= period_record) {
    period_record = go.local_moves_to_go;
    go_clock.period_time = go.local_time / go.local_moves_to_go;
  }

  request.clock = go_clock;
  request.options = search_options;
  request.game_length = game_length;
  GameRepetitions(request.repetitions);
  tt_generation.store((tt_generation.load(std::memory_order_relaxed) + 1) & 3, std::memory_order_relaxed);
  StartSearch(request);
}

void ResetClock() {
  go_clock = SearchClock{};
  period_record = 0;
}
