// The UCI command loop: raw reads, the fixed-offset command scanner, options, position set-up,
// and starting and stopping the search thread.
#include "uci/uci.h"

#include <cstdlib>
#include <cstring>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "search/bench.h"
#include "board/position.h"
#include "eval/eval_report.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/threads.h"
#include "search/parallel.h"
#include "search/rootsearch.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "tablebase/registry.h"
#include "tablebase/report.h"
#include "uci/display.h"


int32_t remaining_time = 0;
int32_t increment = 0;
int32_t moves_to_go = 0;
int32_t period_time = 0;
int32_t period_record = 0;
std::atomic<uint32_t> pondering{0};

SearchLimits search_limits;
CommandBounds command_bounds;

uint32_t ponder_enabled = 0;
int32_t move_overhead = DEFAULT_MOVE_OVERHEAD;
uint32_t multi_pv = 1;
uint32_t use_egtb_inside_search = 1;
int32_t egtb_probe_limit = 5;
char syzygy_path[READ_BUFFER_BYTES];

uint64_t game_keys[GAME_KEYS_CAPACITY];
uint32_t game_length = 0;

ThreadHandle* search_thread = nullptr;

namespace {

// Clock values and movetime are held below this (about eleven days), so that clock readings
// plus any of them stay far from the 32-bit wrap.
constexpr int32_t MAX_CLOCK_MS = 1000000000;
constexpr int32_t MAX_MOVES_TO_GO = 1000;
constexpr int32_t MAX_GO_DEPTH = 46;  // the root driver's last iteration
constexpr int32_t MAX_GO_MATE = 200;
constexpr int64_t MAX_GO_NUMBER = int64_t{1} << 50;
// A stopped search's limits lie this far in the past, so its next clock check ends it.
constexpr uint32_t STOP_PAST_MS = 1000;
// StopSearch waits for the search thread in rounds of this length.
constexpr uint32_t STOP_ROUND_MS = 100;

// One read and the scan position in it. Every character is fetched through At, which gives NUL
// at and beyond the text end: the fixed offsets of the scanner may step past the end of a
// short read, and must never see bytes of an earlier, longer read.
struct Scanner {
  char* text;
  uint32_t length;
  uint32_t pos;
};

char At(const Scanner& s, uint32_t p) { return p < s.length ? s.text[p] : '\0'; }

// p + n, kept at the text end at most.
uint32_t Step(const Scanner& s, uint32_t p, uint32_t n) { return p + n < s.length ? p + n : s.length; }

// Compares only the keyword's own characters, so a word that begins with it matches.
bool Matches(const Scanner& s, uint32_t p, const char* keyword) {
  for (uint32_t i = 0; keyword[i]; ++i)
    if (At(s, p + i) != keyword[i]) return false;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }
bool IsWordEnd(char c) { return IsBlank(c) || c == '\0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

void SkipBlanks(Scanner& s) {
  while (s.pos < s.length && IsBlank(s.text[s.pos])) ++s.pos;
}

// From p to the end of its word; at least one character is passed when p is inside the text.
uint32_t WordEnd(const Scanner& s, uint32_t p) {
  if (p < s.length) ++p;
  while (p < s.length && !IsWordEnd(s.text[p])) ++p;
  return p;
}

// The number format of the options and clock values: the first character minus '0' whatever it
// is, then further characters while they are digits. Unsigned arithmetic, so that any length of
// digits wraps instead of overflowing.
uint32_t ReadNumber(const Scanner& s, uint32_t& p) {
  uint32_t value = static_cast<uint32_t>(At(s, p) - '0');
  p = Step(s, p, 1);
  while (IsDigit(At(s, p))) {
    value = value * 10 + static_cast<uint32_t>(At(s, p) - '0');
    p = Step(s, p, 1);
  }
  return value;
}

void WriteLine(const char* line) { WriteOut(line, std::strlen(line)); }

void Identify() {
  static const char* const lines[] = {
      "id name Quarn 1.7\n",
      "id author Tavrin\n",
      "option name Threads type spin default 1 min 1 max 60\n",
      "option name Hash type spin default 128 min 1 max 16384\n",
      "option name Ponder type check default false\n",
      "option name SyzygyPath type string default <empty>\n",
      "option name UseEGTBInsideSearch type check default true\n",
      "option name EGTBProbeLimit type spin default 5 min 0 max 6\n",
      "option name MultiPV type spin default 1 min 1 max 256\n",
      "option name Move Overhead type spin default 10 min 0 max 5000\n",
      "option name Clear Hash type button\n",
      "uciok\n",
  };
  for (const char* line : lines) WriteLine(line);
}

// Move number and side to move of the position that the last position command set up; the
// move number of the game position follows from them and the number of moves played.
uint32_t setup_fullmove = 1;
bool setup_black_to_move = false;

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

void NewGame() {
  StopSearch();
  ClearMoveOrdering();
  SetPosition(MainThread.pos, StartFen);
  TTClear();
  std::memset(PawnHashTable, 0, PAWN_HASH_ENTRIES * sizeof(uint64_t));
  period_record = 0;
  game_length = 0;
  setup_fullmove = 1;
  setup_black_to_move = false;
}

// A check option: on when the three characters behind the value's first are "rue" (true, True).
uint32_t ReadCheckValue(Scanner& s, uint32_t value) {
  uint32_t on = Matches(s, value + 1, "rue") ? 1 : 0;
  s.pos = WordEnd(s, value);
  return on;
}

// Every table that carries knowledge from one search to the next starts empty, so that the
// next search runs as in a freshly started engine: the transposition table (its generation
// count too), the pawn and evaluation caches, history, killers and counter moves.
void ClearHash() {
  TTClear();
  tt_generation.store(0, std::memory_order_relaxed);
  std::memset(PawnHashTable, 0, PAWN_HASH_ENTRIES * sizeof(uint64_t));
  std::memset(EvalCache, 0, EVAL_CACHE_ENTRIES * sizeof(uint64_t));
  ClearMoveOrdering();
}

int64_t ReadGoNumber(const Scanner& s, uint32_t& p);
int32_t Clamp(int64_t value, int32_t low, int32_t high);

// The option text sits 15 characters behind "setoption name"; each value a fixed distance behind
// its option text. The options that rebuild shared tables end a running search first.
void SetOption(Scanner& s) {
  uint32_t name = Step(s, s.pos, 15);
  if (Matches(s, name, "Threads value")) {
    uint32_t p = Step(s, name, 14);
    int32_t value = At(s, p) - '0';  // not checked to be a digit
    p = Step(s, p, 1);
    if (IsDigit(At(s, p))) {
      value = value * 10 + (At(s, p) - '0');
      p = Step(s, p, 1);
    }
    // Clamped as unsigned: a negative value from a non-digit counts as large.
    uint32_t threads = static_cast<uint32_t>(value);
    if (threads < 1) threads = 1;
    if (threads > 60) threads = 60;
    if (threads > command_bounds.threads) threads = command_bounds.threads;
    s.pos = p;
    StopSearch();
    ResizeHelpers(threads - 1);
  } else if (Matches(s, name, "Hash value")) {
    uint32_t p = Step(s, name, 11);
    if (!IsDigit(At(s, p))) {
      // No number (a missing or negative value would read as thousands of megabytes): the
      // table stays as it is and the word is scanned as a command.
      s.pos = p;
      return;
    }
    uint32_t value = ReadNumber(s, p);
    s.pos = p;
    StopSearch();
    tt_size_log2 = HashSizeLog2(value < command_bounds.hash_mb ? value : command_bounds.hash_mb);
    TTResize();
  } else if (Matches(s, name, "SyzygyPath value")) {
    uint32_t p = Step(s, name, 17);
    if (At(s, p) == ';') p = Step(s, p, 1);
    uint32_t end = p;
    while (!IsWordEnd(At(s, end))) ++end;
    s.pos = end;
    if (end > p) {
      StopSearch();
      std::memcpy(syzygy_path, s.text + p, end - p);
      syzygy_path[end - p] = '\0';
      tb_count = TBInit(syzygy_path);
    }
  } else if (Matches(s, name, "Ponder value")) {
    ponder_enabled = ReadCheckValue(s, Step(s, name, 13));
  } else if (Matches(s, name, "UseEGTBInsideSearch value")) {
    use_egtb_inside_search = ReadCheckValue(s, Step(s, name, 26));
  } else if (Matches(s, name, "MultiPV value")) {
    // The search reads these two when it starts: a search still running (or just finished)
    // is ended and joined first.
    uint32_t p = Step(s, name, 14);
    if (IsDigit(At(s, p))) {
      int32_t value = Clamp(ReadGoNumber(s, p), 1, MAX_MULTI_PV);
      StopSearch();
      multi_pv = static_cast<uint32_t>(value);
    }
    s.pos = p;
  } else if (Matches(s, name, "Move Overhead value")) {
    uint32_t p = Step(s, name, 20);
    if (IsDigit(At(s, p))) {
      int32_t value = Clamp(ReadGoNumber(s, p), 0, MAX_MOVE_OVERHEAD);
      StopSearch();
      move_overhead = value;
    }
    s.pos = p;
  } else if (Matches(s, name, "Clear Hash")) {
    s.pos = Step(s, name, 10);
    StopSearch();
    ClearHash();
  } else if (Matches(s, name, "EGTBProbeLimit value")) {
    uint32_t p = Step(s, name, 21);
    egtb_probe_limit = At(s, p) - '0';  // neither checked nor clamped
    s.pos = Step(s, p, 1);
  } else {
    // Unknown option: its name and value are scanned as words.
    s.pos = name;
  }
}

bool IsLegalMove(Position& pos, int from, int to) {
  Move moves[MAX_MOVES];
  int count = GenerateLegalMoves(pos, moves);
  Move wanted = ToMove(from, to);
  for (int i = 0; i < count; ++i)
    if (moves[i] == wanted) return true;
  return false;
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
    if (!IsLegalMove(pos, from, to) || game_length >= GAME_KEYS_CAPACITY) break;

    // A fifth character that ends the word ends a four-character token; any other is a
    // promotion letter: n, b and r under-promote, everything else makes a queen.
    char fifth = At(s, p + 4);
    bool four_characters = IsWordEnd(fifth);
    UndoRecord undo{};
    undo.promotion = fifth == 'n'   ? PROMOTE_KNIGHT
                     : fifth == 'b' ? PROMOTE_BISHOP
                     : fifth == 'r' ? PROMOTE_ROOK
                                    : PROMOTE_QUEEN;
    MakeMove(pos, from, to, undo);
    game_keys[game_length++] = SideNeutralKey(pos);
    p = Step(s, p, four_characters ? 5 : 6);
  }
  return p;
}

void SetUpPosition(Scanner& s) {
  StopSearch();
  Position& pos = MainThread.pos;
  uint32_t text_start = Step(s, s.pos, 9);
  // "startpos" stands where FEN text would; it holds no 'm', CR or LF, so the search for the
  // moves or the line end below may start on it.
  uint32_t fen_start = text_start;
  bool accepted;
  if (Matches(s, text_start, "startpos")) {
    accepted = SetPosition(pos, StartFen);
  } else {
    fen_start = Step(s, text_start, 4);  // normally "fen "; not checked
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

  setup_fullmove = text_start == fen_start ? 1 : FenFullmoveNumber(s.text + fen_start);
  setup_black_to_move = pos.side == BLACK;
  game_keys[0] = SideNeutralKey(pos);
  game_length = 1;
  if (Matches(s, p, "moves")) p = PlayMoves(s, Step(s, p, 6));
  s.pos = p;

  if (pos.fifty >= 80) TTClear();
}

// Keys of the positions that occurred at least twice within the reversible part of the game,
// newest first from slot 99 downward, ended by a zero key. A fifty-move counter above 100 could
// repeat more positions than the slots hold; the list then keeps the 99 newest.
void BuildRepetitionList() {
  uint64_t* list = MainThread.repetition_list;
  const uint32_t top = GAME_REPETITION_SLOTS - 1;
  if (game_length == 0) {
    list[top] = 0;
    return;
  }
  uint32_t last = game_length - 1;
  uint32_t window = MainThread.pos.fifty < last ? MainThread.pos.fifty : last;
  uint32_t k = 0;
  for (uint32_t j = 0; j <= window && k < top; ++j) {
    for (uint32_t l = j + 1; l <= window; ++l) {
      if (game_keys[last - l] == game_keys[last - j]) {
        list[top - k] = game_keys[last - j];
        ++k;
        break;
      }
    }
  }
  list[top - k] = 0;
}

void RunRootSearch(void*) { RootSearch(); }

// A go parameter: the keyword as a whole word.
bool IsParameter(const Scanner& s, uint32_t p, const char* keyword) {
  return Matches(s, p, keyword) && IsWordEnd(At(s, p + static_cast<uint32_t>(std::strlen(keyword))));
}

// A go number: blanks, an optional sign, digits. A missing number reads as 0; a long one is
// held at a bound instead of overflowing.
int64_t ReadGoNumber(const Scanner& s, uint32_t& p) {
  while (At(s, p) == ' ') p = Step(s, p, 1);
  bool negative = At(s, p) == '-';
  if ((negative || At(s, p) == '+') && IsDigit(At(s, p + 1))) p = Step(s, p, 1);
  int64_t value = 0;
  while (IsDigit(At(s, p))) {
    value = value * 10 + (At(s, p) - '0');
    if (value > MAX_GO_NUMBER) value = MAX_GO_NUMBER;
    p = Step(s, p, 1);
  }
  return negative ? -value : value;
}

int32_t Clamp(int64_t value, int32_t low, int32_t high) {
  return static_cast<int32_t>(value < low ? low : value > high ? high : value);
}

// searchmoves: the move words that follow; those that are legal in the game position are kept
// (once each), the others ignored. Returns the position of the first word that is no move.
uint32_t ReadSearchMoves(const Scanner& s, uint32_t p, SearchLimits& limits) {
  Move legal[MAX_MOVES];
  int legal_count = GenerateLegalMoves(MainThread.pos, legal);
  for (;;) {
    while (At(s, p) == ' ') p = Step(s, p, 1);
    char a = At(s, p), b = At(s, p + 1), c = At(s, p + 2), d = At(s, p + 3), e = At(s, p + 4);
    bool move_word = a >= 'a' && a <= 'h' && b >= '1' && b <= '8' && c >= 'a' && c <= 'h' && d >= '1' && d <= '8' &&
                     (IsWordEnd(e) || IsWordEnd(At(s, p + 5)));
    if (!move_word) return p;
    Move move = ToMove(SquareAt(a - 'a', b - '1'), SquareAt(c - 'a', d - '1'));
    bool is_legal = false, listed = false;
    for (int i = 0; i < legal_count; ++i) is_legal = is_legal || legal[i] == move;
    for (int i = 0; i < limits.search_move_count; ++i) listed = listed || limits.search_moves[i] == move;
    if (is_legal && !listed) limits.search_moves[limits.search_move_count++] = move;
    p = WordEnd(s, p);
  }
}

// A search still running is ended first, so that nothing it reads changes under it.
void Go(Scanner& s) {
  StopSearch();
  uint32_t p = Step(s, s.pos, 2);
  pondering.store(0, std::memory_order_relaxed);
  moves_to_go = 0;
  int32_t local_time = remaining_time;
  int32_t local_moves_to_go = 0;
  const int side = MainThread.pos.side;
  SearchLimits limits;
  bool clock_given = false, limit_given = false, infinite = false;

  // Parameters in any order. The first word that is no parameter ends the list and is scanned
  // as a command. Clock values below 0 count as 0.
  for (;;) {
    while (At(s, p) == ' ') p = Step(s, p, 1);
    if (IsParameter(s, p, "wtime") || IsParameter(s, p, "btime")) {
      bool own = (s.text[p] == 'w') == (side == WHITE);
      p = Step(s, p, 5);
      int32_t value = Clamp(ReadGoNumber(s, p), 0, MAX_CLOCK_MS);
      if (own) remaining_time = local_time = value;
      clock_given = true;
    } else if (IsParameter(s, p, "winc") || IsParameter(s, p, "binc")) {
      bool own = (s.text[p] == 'w') == (side == WHITE);
      p = Step(s, p, 4);
      int32_t value = Clamp(ReadGoNumber(s, p), 0, MAX_CLOCK_MS);
      if (own) increment = value;
      clock_given = true;
    } else if (IsParameter(s, p, "movestogo")) {
      p = Step(s, p, 9);
      moves_to_go = local_moves_to_go = Clamp(ReadGoNumber(s, p), 0, MAX_MOVES_TO_GO);
      clock_given = true;
    } else if (IsParameter(s, p, "ponder")) {
      pondering.store(1, std::memory_order_relaxed);
      p = Step(s, p, 6);
    } else if (IsParameter(s, p, "infinite")) {
      infinite = true;
      p = Step(s, p, 8);
    } else if (IsParameter(s, p, "depth")) {
      p = Step(s, p, 5);
      limits.depth = Clamp(ReadGoNumber(s, p), 1, MAX_GO_DEPTH);
      limit_given = true;
    } else if (IsParameter(s, p, "nodes")) {
      p = Step(s, p, 5);
      int64_t nodes = ReadGoNumber(s, p);
      limits.nodes = nodes < 1 ? 1 : static_cast<uint64_t>(nodes);
      limit_given = true;
    } else if (IsParameter(s, p, "movetime")) {
      p = Step(s, p, 8);
      limits.movetime = Clamp(ReadGoNumber(s, p), 0, MAX_CLOCK_MS);
      limit_given = true;
    } else if (IsParameter(s, p, "mate")) {
      p = Step(s, p, 4);
      limits.mate = Clamp(ReadGoNumber(s, p), 1, MAX_GO_MATE);
      limit_given = true;
    } else if (IsParameter(s, p, "searchmoves")) {
      p = ReadSearchMoves(s, Step(s, p, 11), limits);
    } else {
      break;
    }
  }
  s.pos = p;

  // A go with neither clock values nor limits runs until stop (bare go, go infinite, go
  // searchmoves ...); go ponder alone keeps the clock values of the earlier go for the time
  // after ponderhit. Limits without clock values bound the search by themselves.
  const bool ponder = pondering.load(std::memory_order_relaxed) != 0;
  limits.infinite = infinite || (!clock_given && !limit_given && !ponder);
  limits.use_clock = clock_given || (ponder && !limit_given && !infinite);
  search_limits = limits;

  // A new time-control period begins when movestogo jumps back up (or repeats); its time per
  // move is fixed at the period's first go.
  if (local_moves_to_go != 0 && local_moves_to_go >= period_record) {
    period_record = local_moves_to_go;
    period_time = local_time / local_moves_to_go;
  }

  BuildRepetitionList();
  tt_generation.store((tt_generation.load(std::memory_order_relaxed) + 1) & 3, std::memory_order_relaxed);
  search_thread = StartThread(RunRootSearch, nullptr);
}

void PonderHit() {
  pondering.store(0, std::memory_order_relaxed);
  uint32_t now = NowMs();
  uint32_t max_end = max_end_time.load(std::memory_order_relaxed);
  uint32_t soft_end = soft_end_time.load(std::memory_order_relaxed);
  // The midpoint in 64 bits: the sum of two clock readings overflows 32 bits after 25 days.
  uint32_t midpoint = static_cast<uint32_t>((uint64_t{max_end} + soft_end) / 2);
  if (now > midpoint) {
    // The pondering has already used up the planned time: the search ends at its next check.
    max_stop_time.store(now - STOP_PAST_MS, std::memory_order_relaxed);
    stop_time.store(now - STOP_PAST_MS, std::memory_order_relaxed);
  } else {
    // Equal limits mean the search had already extended its limit while pondering.
    bool extended = max_stop_time.load(std::memory_order_relaxed) == stop_time.load(std::memory_order_relaxed);
    max_stop_time.store(max_end, std::memory_order_relaxed);
    stop_time.store(extended ? max_end : normal_stop_time.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
}

// perft N: leaf counts of the legal move tree below the game position, per root move.
void RunPerft(Scanner& s) {
  StopSearch();
  uint32_t p = Step(s, s.pos, 5);
  while (At(s, p) == ' ') p = Step(s, p, 1);
  int depth = 1;
  if (IsDigit(At(s, p))) {
    depth = 0;
    while (IsDigit(At(s, p))) {
      if (depth <= command_bounds.perft_depth) depth = depth * 10 + (At(s, p) - '0');
      p = Step(s, p, 1);
    }
  }
  if (depth < 1) depth = 1;
  if (depth > command_bounds.perft_depth) depth = command_bounds.perft_depth;
  s.pos = p;
  PrintPerft(MainThread.pos, depth);
}

// bench [depth]: the fixed-depth benchmark, default depth 13.
void RunBenchCommand(Scanner& s) {
  StopSearch();
  uint32_t p = Step(s, s.pos, 5);
  while (At(s, p) == ' ') p = Step(s, p, 1);
  int depth = 0;
  while (IsDigit(At(s, p))) {
    if (depth < 100) depth = depth * 10 + (At(s, p) - '0');
    p = Step(s, p, 1);
  }
  s.pos = p;
  if (depth == 0) depth = BENCH_DEFAULT_DEPTH;
  RunBench(depth < command_bounds.bench_depth ? depth : command_bounds.bench_depth);
}

// The commands of one line, text[length] being NUL. A word that begins with a keyword is that
// command; anything else is passed over a word at a time. False after quit.
bool ExecuteLine(char* text, uint32_t length) {
  Scanner s{text, length, 0};
  SkipBlanks(s);
  while (s.pos < s.length) {
    if (Matches(s, s.pos, "ucinewgame")) {
      s.pos = Step(s, s.pos, 11);
      NewGame();
    } else if (Matches(s, s.pos, "quit")) {
      return false;
    } else if (Matches(s, s.pos, "uci") && (At(s, s.pos + 3) == '\0' || IsLineEnd(At(s, s.pos + 3)))) {
      s.pos = Step(s, s.pos, 3);
      Identify();
    } else if (Matches(s, s.pos, "isready")) {
      s.pos = Step(s, s.pos, 7);
      WriteLine("readyok\n");
    } else if (Matches(s, s.pos, "setoption name")) {
      SetOption(s);
    } else if (Matches(s, s.pos, "position")) {
      SetUpPosition(s);
    } else if (Matches(s, s.pos, "stop")) {
      s.pos = Step(s, s.pos, 5);
      StopSearch();
    } else if (Matches(s, s.pos, "ponderhit")) {
      s.pos = Step(s, s.pos, 10);
      PonderHit();
    } else if (Matches(s, s.pos, "go")) {
      Go(s);
    } else if (Matches(s, s.pos, "perft")) {
      RunPerft(s);
    } else if (Matches(s, s.pos, "bench")) {
      RunBenchCommand(s);
    } else if (Matches(s, s.pos, "tbprobe")) {
      s.pos = Step(s, s.pos, 8);
      StopSearch();
      PrintTablebaseProbe(MainThread.pos);
    } else if (Matches(s, s.pos, "eval")) {
      s.pos = Step(s, s.pos, 5);
      StopSearch();
      PrintEvaluation(MainThread.pos);
    } else if (Matches(s, s.pos, "d") && IsWordEnd(At(s, s.pos + 1))) {
      // Only the word d itself: many words begin with the letter.
      s.pos = Step(s, s.pos, 1);
      StopSearch();
      WritePositionDiagram(MainThread.pos, GameFullmoveNumber());
    } else {
      s.pos = WordEnd(s, s.pos);
    }
    SkipBlanks(s);
  }
  return true;
}

}  // namespace

void StopSearch() {
  if (!search_thread) return;
  const uint32_t past = NowMs() - STOP_PAST_MS;
  stop_requested.store(true, std::memory_order_relaxed);
  for (;;) {
    max_stop_time.store(past, std::memory_order_relaxed);
    stop_time.store(past, std::memory_order_relaxed);
    MainThread.stop.store(1, std::memory_order_relaxed);
    StopHelpers();
    if (WaitThread(search_thread, STOP_ROUND_MS)) break;
    // An owner that missed its helpers' last wake-up would sleep through the stop.
    if (started_helpers.load(std::memory_order_relaxed) != 0) WakeAll(helpers_done);
  }
  CloseThread(search_thread);
  search_thread = nullptr;
  stop_requested.store(false, std::memory_order_relaxed);
}

void ResetFrontEnd() {
  StopSearch();
  remaining_time = 0;
  increment = 0;
  moves_to_go = 0;
  period_time = 0;
  period_record = 0;
  pondering.store(0, std::memory_order_relaxed);
  search_limits = SearchLimits{};
  ponder_enabled = 0;
  move_overhead = DEFAULT_MOVE_OVERHEAD;
  multi_pv = 1;
  use_egtb_inside_search = 1;
  egtb_probe_limit = 5;
  syzygy_path[0] = '\0';
}

uint32_t GameFullmoveNumber() {
  uint32_t plies = game_length > 0 ? game_length - 1 : 0;
  return setup_fullmove + (plies + (setup_black_to_move ? 1 : 0)) / 2;
}

uint32_t TerminateRead(char* buffer, uint32_t count) {
  buffer[count] = '\0';
  if (count > 0 && IsLineEnd(buffer[count - 1])) buffer[--count] = '\0';
  return count;
}

bool ExecuteCommands(char* text, uint32_t length) {
  // Line by line, each ended by a NUL while it runs, so that no argument is read from the
  // next line and no command swallows the one behind it.
  uint32_t start = 0;
  while (start < length) {
    uint32_t end = start;
    while (end < length && !IsLineEnd(text[end])) ++end;
    char saved = text[end];
    text[end] = '\0';
    bool go_on = ExecuteLine(text + start, end - start);
    text[end] = saved;
    if (!go_on) return false;
    start = end + 1;
  }
  return true;
}

bool TakeInput(InputAssembly& in, uint32_t count) {
  char* text = in.buffer;
  uint32_t length = in.held + count;
  uint32_t start = 0;
  if (in.skipping) {
    // The rest of an overlong line is dropped up to its end.
    while (start < length && !IsLineEnd(text[start])) ++start;
    if (start == length) {
      in.held = 0;
      return true;
    }
    in.skipping = false;
  }
  uint32_t last_end = length;
  for (uint32_t p = length; p > start; --p) {
    if (IsLineEnd(text[p - 1])) {
      last_end = p - 1;
      break;
    }
  }
  if (last_end < length) {
    text[last_end] = '\0';
    if (!ExecuteCommands(text + start, last_end - start)) return false;
    start = last_end + 1;
  }
  // The unfinished last line waits at the front of the buffer for its rest.
  in.held = length - start;
  std::memmove(text, text + start, in.held);
  if (in.held >= READ_BUFFER_BYTES - 1) {
    // A line longer than the buffer cannot be read whole: it is skipped.
    in.held = 0;
    in.skipping = true;
  }
  return true;
}

bool FlushInput(InputAssembly& in) {
  uint32_t length = in.held;
  in.held = 0;
  if (in.skipping || length == 0) return true;
  in.buffer[length] = '\0';
  return ExecuteCommands(in.buffer, length);
}

void CommandLoop() {
  static InputAssembly in;
  for (;;) {
    // A line without its end runs as it stands when nothing more follows it soon.
    if (in.held > 0 && !InputWaiting(UNFINISHED_LINE_WAIT_MS)) {
      if (!FlushInput(in)) std::exit(0);
      continue;
    }
    long count = ReadInput(in.buffer + in.held, READ_BUFFER_BYTES - 1 - in.held);
    // End of input, or a read error that will not go away, ends the process as quit does.
    if (count <= 0) {
      FlushInput(in);
      std::exit(0);
    }
    if (!TakeInput(in, static_cast<uint32_t>(count))) std::exit(0);
  }
}
