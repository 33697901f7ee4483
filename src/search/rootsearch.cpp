// Root driver: immediate answers, time planning, iterative deepening with aspiration windows, reports.
#include "search/rootsearch.h"

#include <cstdio>
#include <cstring>

#include "board/attacks.h"
#include "board/dead_position.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/see.h"
#include "eval/pawns.h"
#include "eval/root_prepare.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/threads.h"
#include "search/lazysmp.h"
#include "search/parallel.h"
#include "search/search.h"
#include "search/strength.h"
#include "search/tbroot.h"
#include "search/tbsearch.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "search/tunables.h"
#include "tablebase/registry.h"

std::atomic<uint32_t> search_start_time{0};
std::atomic<uint32_t> max_end_time{0};
std::atomic<uint32_t> soft_end_time{0};
std::atomic<uint32_t> normal_stop_time{0};
std::atomic<uint32_t> stop_time{0};
std::atomic<uint32_t> max_stop_time{0};
int32_t max_time = 0;
int32_t target_time = 0;
int32_t last_score = 0;
std::atomic<uint32_t> pondering{0};
int32_t search_depth_limit = 0;
std::atomic<bool> stop_requested{false};
uint8_t root_move_promotions[MAX_MOVES];

namespace {

constexpr int MAX_ITERATIONS = 47;  // depths 0..46
// The limits of a search that the clock does not end (pondering, analysis, fixed depth): far
// enough ahead never to come, and still clear of the 32-bit wrap of clock readings.
constexpr uint32_t NO_STOP_TIME = 2000000000u;
// A stopped search's limits lie this far in the past, so its next clock check ends it.
constexpr uint32_t STOP_PAST_MS = 1000;
// How often a search that waits for ponderhit or stop looks again.
constexpr uint32_t WAIT_POLL_MS = 20;
// All four promotion pieces (bit p for promotion p).
constexpr uint8_t ALL_PROMOTIONS = 0xF;

// A table entry for the root is used only as an exact score, and not for a mate in fewer than 13
// plies, which the first iterations find again and report.
constexpr int TABLE_MAX_SCORE = 9987;
// A single legal move in a game is searched this deep, for its score and a ponder move, and no
// deeper: the answer stays immediate.
constexpr int SINGLE_REPLY_DEPTH = 6;
// An entry deeper than this whose move wins material by more than TABLE_ANSWER_MIN_GAIN is
// played at once in a game; nothing else in the table stands in for a search.
constexpr int TABLE_ANSWER_MIN_DEPTH = 10;
constexpr int TABLE_ANSWER_MIN_GAIN = 200;
// A deep entry scoring at least this is checked against the game's repetitions: a winning line
// that lets the opponent repeat a game position is a draw.
constexpr int REPETITION_GUARD_MIN_SCORE = 100;

// Aspiration windows only around scores below this: a won or lost position's score moves in
// steps too big for a window.
constexpr int ASPIRATION_MAX_SCORE = 2500;
// Narrow windows from this depth on; the shallower iterations are too cheap to gain from them.
constexpr int ASPIRATION_MIN_DEPTH = 5;
QUARN_TUNABLE(ASPIRATION_DELTA, 15, 5, 60);
constexpr int ASPIRATION_MAX_DELTA = 1000;
constexpr int ASPIRATION_MAX_DEPTH_CUT = 3;
// Both lie above every mate score (10000) and below the 20000 of a search that stopped or found
// nothing: a fail high of 10100 or more, or a finished iteration of 13100 or more, is no score
// to report.
constexpr int MAX_FAIL_HIGH_SCORE = 10100;
constexpr int MAX_ITERATION_SCORE = 13100;
// A score that moved more than this from the previous iteration's gets more time.
constexpr int SCORE_JUMP = 110;
// The best move must be stable from this depth on, or the move gets more time.
constexpr int MOVE_CHANGE_MIN_DEPTH = 8;
// A new iteration would not finish in the time left once this share of the largest time is used.
constexpr double EARLY_STOP_SHARE = 0.75;

inline int Abs(int v) { return v < 0 ? -v : v; }

// Moves the generators give for the position: evasions in check, else captures and quiet moves.
int GenerateRootMoves(Position& pos, Move* list) {
  int check = InCheck(pos);
  if (check) return GenerateEvasions(pos, list, pos.king_square[pos.side - 1], check - 64);
  return GenerateAllMoves(pos, list);
}

// The generators leave king steps into attacked squares to the caller.
bool IsLegalRootMove(Position& pos, Move m) {
  return MoveFrom(m) != pos.king_square[pos.side - 1] || KingMoveIsSafe(pos, MoveTo(m));
}

// The first piece of a promotion mask (queen first).
uint8_t FirstPromotion(uint8_t mask) {
  uint8_t p = 0;
  while (p < 3 && !((mask >> p) & 1)) ++p;
  return p;
}

bool Quiet() { return search_depth_limit > 0; }

// The root node clears the stop flags each time it starts, so a stop that the front end sets at
// that moment would be lost; its own request is read here as well.
bool StopNow() {
  return MainThread.stop.load(std::memory_order_relaxed) != 0 || stop_requested.load(std::memory_order_relaxed);
}

// The move to ponder on after move (promoting to promotion): candidate when it is a legal reply,
// else the reply the table holds for the position, else the reply that fares best by the
// exchange count (a line cut short at depth 1, by a stop or by a draw one ply on has none). 0
// when the position has no legal reply.
Move PonderReply(Position& pos, Move move, uint8_t promotion, Move candidate) {
  UndoRecord undo;
  undo.promotion = static_cast<uint8_t>(promotion & 3);
  MakeMove(pos, MoveFrom(move), MoveTo(move), undo);
  Move replies[MAX_MOVES];
  const int n = GenerateLegalMoves(pos, replies);
  TTProbeResult r;
  r.move = 0;
  if (n > 0 && !TTProbe(0, pos, r, 1)) r.move = 0;
  Move reply = 0;
  for (int i = 0; i < n; ++i) {
    if (replies[i] == candidate) {
      reply = candidate;
      break;
    }
    if (replies[i] == r.move) reply = r.move;
  }
  if (reply == 0) {
    int best_gain = 0;
    for (int i = 0; i < n; ++i) {
      const int gain = StaticExchange(pos, MoveFrom(replies[i]), MoveTo(replies[i]));
      if (reply == 0 || gain > best_gain) {
        reply = replies[i];
        best_gain = gain;
      }
    }
  }
  UnmakeMove(pos, undo);
  return reply;
}

// A position whose reply can repeat a game position: the transposition table's winning line
// would walk into a draw, so the search starts afresh.
bool ReplyRepeatsGame(Position& pos, Move move) {
  const uint64_t* list = MainThread.repetition_list;
  UndoRecord undo;
  undo.promotion = PROMOTE_QUEEN;
  MakeMove(pos, MoveFrom(move), MoveTo(move), undo);
  Move replies[MAX_MOVES];
  int n = GenerateRootMoves(pos, replies);
  int lowest = 100 - pos.fifty;
  if (lowest < 0) lowest = 0;
  bool repeats = false;
  for (int i = 0; i < n && !repeats; ++i) {
    UndoRecord reply;
    reply.promotion = PROMOTE_QUEEN;
    MakeMove(pos, MoveFrom(replies[i]), MoveTo(replies[i]), reply);
    uint64_t key = pos.key;
    UnmakeMove(pos, reply);
    for (int j = 99; j >= lowest; --j) {
      if (list[j] == 0) break;
      if (list[j] == key || list[j] == (key ^ SideKey)) {
        repeats = true;
        break;
      }
    }
  }
  UnmakeMove(pos, undo);
  return repeats;
}

// A line of fewer than two moves gets the reply to ponder on, whenever the position after its
// first move has one.
void CompleteLine(Move* row, uint8_t* promotions) {
  Position& pos = MainThread.pos;
  if (!IsRootMove(MoveFrom(row[0]), MoveTo(row[0]))) return;
  const Move reply = PonderReply(pos, row[0], promotions[0], row[1]);
  if (reply == row[1] || reply == 0) return;
  row[1] = reply;
  promotions[1] = PROMOTE_QUEEN;
  row[2] = 0;
}

// The last line: at the deepest depth a line of this search has shown, so that the depth never
// runs backwards when the last iteration brought nothing usable.
void WriteFinalReport(int score) {
  if (Quiet()) return;
  uint32_t depth = iteration_depth.load(std::memory_order_relaxed);
  const uint32_t shown = reported_depth.load(std::memory_order_relaxed);
  WriteInfoLine(depth > shown ? depth : shown, score, SCORE_EXACT, 0, MainThread.pos, MainThread.pv[0],
                MainThread.pv_promotion[0]);
}

// The answer at once from a deep table entry whose move wins material: the entry's depth and
// score, and a reply to ponder on.
void WriteTableAnswer(const TTProbeResult& r) {
  Move row[PV_PLIES] = {};
  uint8_t promotions[PV_PLIES] = {};
  row[0] = r.move;
  CompleteLine(row, promotions);
  WriteInfoLine(r.depth, r.lower, SCORE_EXACT, 0, MainThread.pos, row, promotions);
  WriteBestMove(MainThread.pos, r.move, PROMOTE_QUEEN, row[1], promotions[1]);
}

}  // namespace

ThinkingTime PlanThinkingTime(int32_t remaining, int32_t increment, int32_t moves_to_go, int32_t period,
                              uint32_t game_length, bool ponder_enabled, int32_t overhead) {
  // The clock is shared out over the moves expected to remain, with a safety factor that is
  // smaller when pondering wins back some of the opponent's time.
  constexpr float SHARE_FACTOR = 1.7f;
  constexpr float SHARE_FACTOR_PONDER = 1.5f;
  constexpr int32_t CLOCK_MARGIN_MS = 500;  // never planned: the clock's last half second
  constexpr int32_t MIN_CLOCK_MS = 20;      // the least clock the shares are taken from
  constexpr int32_t MIN_THINKING_MS = 10;
  // Without movestogo the game is taken to last 45 more moves at the start, fewer as it goes on,
  // down to 15 from the 60th position on.
  constexpr int32_t EXPECTED_MOVES = 45;
  constexpr int32_t GAME_LENGTH_CAP = 60;
  // The largest time is this many shares (a move may run long when the search is unsure).
  constexpr float MAX_SHARES = 4.5f;
  constexpr float MAX_SHARES_PERIOD = 5.5f;

  // The overhead is spent on every move whatever the engine does, so it leaves the clock first.
  int32_t available = remaining - overhead > 0 ? remaining - overhead : 0;
  float f = ponder_enabled ? SHARE_FACTOR_PONDER : SHARE_FACTOR;
  int32_t target, maxt;
  if (moves_to_go == 0) {
    int32_t n = game_length < static_cast<uint32_t>(GAME_LENGTH_CAP) ? static_cast<int32_t>(game_length)
                                                                      : GAME_LENGTH_CAP;
    int32_t t = available - increment - CLOCK_MARGIN_MS;
    if (t < MIN_CLOCK_MS) t = MIN_CLOCK_MS;
    int32_t a = static_cast<int32_t>(static_cast<float>(t) / f / static_cast<float>(EXPECTED_MOVES - n / 2));
    target = a + increment;
    maxt = static_cast<int32_t>(static_cast<float>(a) * MAX_SHARES) + increment;
  } else {
    int32_t m = moves_to_go;
    int32_t t = available > MIN_CLOCK_MS ? available : MIN_CLOCK_MS;
    // A quarter of the time the rest of the period's moves will want stays in reserve.
    int32_t reserve = static_cast<int32_t>((static_cast<int64_t>(m - 1) * period) / 4);
    int32_t a = static_cast<int32_t>(static_cast<float>(t) / f / static_cast<float>(m));
    target = a;
    float spread = static_cast<float>(a) * MAX_SHARES_PERIOD;
    float room = static_cast<float>(static_cast<int64_t>(available) - reserve - CLOCK_MARGIN_MS);
    maxt = static_cast<int32_t>(spread < room ? spread : room);
  }
  // A tenth of the clock, and at least 500 ms, stays unused: the last moves before a time
  // control would otherwise plan to the last half second.
  int32_t keep = available / 10 > CLOCK_MARGIN_MS ? available / 10 : CLOCK_MARGIN_MS;
  int32_t cap = available - keep;
  int32_t mx = maxt < cap ? maxt : cap;
  // The least thinking time, but never more than half of what the clock still has: on a clock
  // of a few milliseconds the move must come at once (the first iteration is never cut short).
  int32_t least = available / 2 < MIN_THINKING_MS ? available / 2 : MIN_THINKING_MS;
  if (mx < least) mx = least;
  ThinkingTime plan;
  plan.max = mx;
  plan.target = target < mx ? target : mx;
  return plan;
}

AspirationWindow FirstWindow(int depth, int score) {
  AspirationWindow w{-INFINITE_SCORE, INFINITE_SCORE, ASPIRATION_DELTA, 0};
  if (depth >= ASPIRATION_MIN_DEPTH && Abs(score) < ASPIRATION_MAX_SCORE) {
    w.alpha = score - w.delta;
    w.beta = score + w.delta;
  }
  return w;
}

void WidenWindow(AspirationWindow& w, int v) {
  if (w.alpha == -INFINITE_SCORE && w.beta == INFINITE_SCORE) return;
  if (Abs(v) >= ASPIRATION_MAX_SCORE) {
    // A win or a loss (a mate above all): the full window at the full depth, so that the
    // iteration's score and line are of its own depth.
    w = AspirationWindow{-INFINITE_SCORE, INFINITE_SCORE, w.delta, 0};
    return;
  }
  if (v <= w.alpha) {
    w.beta = (w.alpha + w.beta) / 2;
    w.alpha = v - w.delta > -INFINITE_SCORE ? v - w.delta : -INFINITE_SCORE;
    w.depth_cut = 0;
  } else {
    w.beta = v + w.delta < INFINITE_SCORE ? v + w.delta : INFINITE_SCORE;
    if (w.depth_cut < ASPIRATION_MAX_DEPTH_CUT) ++w.depth_cut;
  }
  w.delta += w.delta / 2;
  if (w.delta > ASPIRATION_MAX_DELTA) {
    w.alpha = -INFINITE_SCORE;
    w.beta = INFINITE_SCORE;
  }
}

int64_t PlannedTime(int32_t target, bool score_jumped, bool move_changed, double effort) {
  // A jumping score or a changing best move asks for more time. The effort is the share of the
  // root's nodes that went to its first move: a clear first move needs less time, a contested
  // one more.
  constexpr double SCORE_JUMP_FACTOR = 2.2;
  constexpr double MOVE_CHANGE_FACTOR = 1.6;
  constexpr double CLEAR_EFFORT = 0.7, CLEAR_FACTOR = 0.8;
  constexpr double MIXED_EFFORT = 0.3, MIXED_FACTOR = 1.26;
  constexpr double CONTESTED_FACTOR = 1.4;
  int64_t p = target;
  if (score_jumped)
    p = static_cast<int64_t>(target * SCORE_JUMP_FACTOR);
  else if (move_changed)
    p = static_cast<int64_t>(target * MOVE_CHANGE_FACTOR);
  if (effort > CLEAR_EFFORT)
    p = static_cast<int64_t>(static_cast<double>(p) * CLEAR_FACTOR);
  else if (effort > MIXED_EFFORT)
    p = static_cast<int64_t>(static_cast<double>(p) * MIXED_FACTOR);
  else
    p = static_cast<int64_t>(static_cast<double>(p) * CONTESTED_FACTOR);
  return p;
}

int IsRootMove(int from, int to) {
  Move list[MAX_MOVES];
  int n = GenerateRootMoves(MainThread.pos, list);
  Move move = ToMove(from, to);
  for (int i = 0; i < n; ++i)
    if (list[i] == move) return 1;
  return 0;
}

void SetLimitsPast(uint32_t now) {
  max_stop_time.store(now - STOP_PAST_MS, std::memory_order_relaxed);
  stop_time.store(now - STOP_PAST_MS, std::memory_order_relaxed);
}

void PonderHit() {
  if (pondering.exchange(0, std::memory_order_relaxed) == 0) return;
  uint32_t now = NowMs();
  uint32_t max_end = max_end_time.load(std::memory_order_relaxed);
  uint32_t soft_end = soft_end_time.load(std::memory_order_relaxed);
  // The midpoint in 64 bits: the sum of two clock readings overflows 32 bits after 25 days.
  uint32_t midpoint = static_cast<uint32_t>((uint64_t{max_end} + soft_end) / 2);
  if (now > midpoint) {
    // The pondering has already used up the planned time: the search ends at its next check.
    SetLimitsPast(now);
  } else {
    // Equal limits mean the search had already extended its limit while pondering.
    bool extended = max_stop_time.load(std::memory_order_relaxed) == stop_time.load(std::memory_order_relaxed);
    max_stop_time.store(max_end, std::memory_order_relaxed);
    stop_time.store(extended ? max_end : normal_stop_time.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
}

namespace {

// What one search works with, from its request and the game position.
struct RootContext {
  const SearchRequest& request;
  const SearchLimits& limits;
  // The moves the lines may start with (all legal moves when several lines are wanted and no
  // searchmoves were given), with the promotion pieces each may play.
  Move allowed[MAX_MOVES] = {};
  uint8_t allowed_promotions[MAX_MOVES] = {};
  int allowed_count = 0;
  int wanted = 1;               // lines to search
  bool several_lines = false;   // MultiPV above 1, or weakened play: lines searched one after another
  int shown = 1;                // lines reported (MultiPV); weakened play searches more
  bool numbered = false;        // lines reported with their numbers (MultiPV above 1)
  bool answer_at_once = false;  // a game search on a clock or movetime: the immediate answers apply
  bool single_reply = false;    // a game position with one legal move: searched a few plies only
  StrengthLimit strength = {};  // the playing level (full strength in fixed-depth runs)
  int last_depth = MAX_ITERATIONS - 1;  // last iteration
  uint64_t node_limit = 0;              // nodes after which the search stops, 0 for none
  uint32_t start = 0;           // clock reading at the start of the search proper
  bool timed = false;           // the clock or movetime bounds the search
  bool table_ranked = false;    // the tables chose the allowed moves
  int table_probes = 0;         // the probes that ranked them
};

// The request taken over before any thread searches: the options of the inner search, the
// game's repetitions, the fixed depth and, for a search that does not ponder, a clear flag (a
// pondering search had it set before its thread began).
void TakeRequest(const SearchRequest& request) {
  search_depth_limit = request.fixed_depth;
  if (!request.ponder) pondering.store(0, std::memory_order_relaxed);
  table_use.probe_limit = request.options.probe_limit;
  table_use.inside_search = request.options.probe_inside_search != 0;
  table_use.fifty_move_rule = request.options.syzygy_50_move_rule != 0;
  table_use.root_ranked = false;
  table_report.count = 0;
  report_wdl = request.options.show_wdl != 0;
  std::memcpy(MainThread.repetition_list, request.repetitions, sizeof request.repetitions);
}

// The moves the search may play and how many lines to search. With MultiPV above 1 every line
// is reported with its number, even when the position has fewer moves; a position without
// moves is searched as one line.
void ChooseLines(RootContext& root) {
  const SearchLimits& limits = root.limits;
  root.allowed_count = limits.search_move_count;
  std::memcpy(root.allowed, limits.search_moves, sizeof(Move) * static_cast<size_t>(root.allowed_count));
  std::memcpy(root.allowed_promotions, limits.search_move_promotions, static_cast<size_t>(root.allowed_count));
  const int32_t multi_pv = root.request.options.multi_pv;
  if (!Quiet() && multi_pv > 1) {
    if (root.allowed_count == 0) {
      root.allowed_count = GenerateLegalMoves(MainThread.pos, root.allowed);
      std::memset(root.allowed_promotions, ALL_PROMOTIONS, static_cast<size_t>(root.allowed_count));
    }
    root.wanted = multi_pv < root.allowed_count ? multi_pv : root.allowed_count;
    root.several_lines = root.wanted >= 1;
  }
  // The immediate answers save time in games; a search the GUI bounds otherwise (analysis,
  // depth, nodes, mate, chosen moves, several lines) reports its iterations instead.
  root.answer_at_once = !pondering.load(std::memory_order_relaxed) && !limits.infinite && limits.depth == 0 &&
                        limits.nodes == 0 && limits.mate == 0 && limits.search_move_count == 0 && !root.several_lines;
  root.shown = root.wanted;
  root.numbered = root.several_lines;
}

// The position on the board inside the tables: only the moves that keep the best result the
// tables promise (within the fifty-move rule while it counts) are searched, among those the
// request allows, and the search's own probes are off, so that it proves mates and reports
// whole lines. Lines without a proven mate are reported with their first move's table score.
void RankByTables(RootContext& root) {
  static RootTableRanking ranking;
  if (!RankRootMovesByTables(MainThread.pos, table_use.probe_limit, table_use.fifty_move_rule, ranking)) return;
  Move kept[MAX_MOVES];
  uint8_t kept_promotions[MAX_MOVES];
  int n = 0;
  for (int i = 0; i < ranking.count; ++i) {
    uint8_t promotions = ranking.moves[i].promotions;
    if (root.allowed_count > 0) {
      int k = 0;
      while (k < root.allowed_count && root.allowed[k] != ranking.moves[i].move) ++k;
      promotions = k < root.allowed_count ? static_cast<uint8_t>(promotions & root.allowed_promotions[k]) : 0;
    }
    if (promotions == 0) continue;
    kept[n] = ranking.moves[i].move;
    kept_promotions[n++] = promotions;
  }
  // The moves asked for all fall short of the best result: they are searched as asked.
  if (n == 0) return;
  std::memcpy(root.allowed, kept, sizeof(Move) * static_cast<size_t>(n));
  std::memcpy(root.allowed_promotions, kept_promotions, static_cast<size_t>(n));
  root.allowed_count = n;
  if (root.several_lines && root.wanted > n) root.wanted = n;
  root.shown = root.shown < root.wanted ? root.shown : root.wanted;
  root.table_ranked = true;
  root.table_probes = ranking.probes;
  table_use.root_ranked = true;
  table_report.count = ranking.count;
  for (int i = 0; i < ranking.count; ++i) {
    table_report.moves[i] = ranking.moves[i].move;
    table_report.scores[i] = ranking.moves[i].score;
  }
}

// Weakened play: a few lines to choose from (the allowed moves as for MultiPV), reported as
// MultiPV asks.
void AddLinesToChooseFrom(RootContext& root) {
  if (!root.strength.active || Quiet()) return;
  if (!root.several_lines && root.allowed_count == 0) {
    root.allowed_count = GenerateLegalMoves(MainThread.pos, root.allowed);
    std::memset(root.allowed_promotions, ALL_PROMOTIONS, static_cast<size_t>(root.allowed_count));
  }
  const int lines = root.strength.lines < root.allowed_count ? root.strength.lines : root.allowed_count;
  if (lines > root.wanted) root.wanted = lines;
  root.several_lines = root.several_lines || root.wanted >= 2;
}

// A game position with a single legal move: a fixed-depth run skips it without a search; a
// search from go searches it a few plies (see SINGLE_REPLY_DEPTH), for its score and a move
// to ponder on.
bool AnswerSingleMove(RootContext& root) {
  if (!root.answer_at_once) return false;
  Position& pos = MainThread.pos;
  Move list[MAX_MOVES];
  int n = GenerateRootMoves(pos, list);
  int legal = 0;
  for (int i = 0; i < n && legal < 2; ++i)
    if (IsLegalRootMove(pos, list[i])) ++legal;
  if (legal != 1) return false;
  if (!Quiet()) {
    root.single_reply = true;
    return false;
  }
  return true;
}

void WaitForPonderhitOrStop(const RootContext& root);

// A game that is over on the board (checkmate, stalemate, or material with which nobody can
// mate) has nothing to search: its result at depth 0, then the null move, which while pondering
// or analysing waits for ponderhit or stop like any other answer. Fixed-depth runs search it.
bool AnswerGameOver(const RootContext& root) {
  if (Quiet()) return false;
  Position& pos = MainThread.pos;
  const int over = MateOrStalemate(pos);  // 0 a legal move, 1 stalemate, 2 checkmate
  if (over == 0 && !IsDeadPosition(pos)) return false;
  const bool mated = over == 2;
  char line[64];
  int n = std::snprintf(line, sizeof line, "info depth 0");
  n += AppendScore(line + n, mated ? -MATE_SCORE : 0, SCORE_EXACT);
  if (report_wdl) n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), mated ? " wdl 0 0 1000" : " wdl 0 1000 0");
  line[n++] = '\n';
  WriteOut(line, static_cast<size_t>(n));
  WaitForPonderhitOrStop(root);
  WriteBestMove(pos, 0, 0, 0, 0);
  return true;
}

// Preparation: fresh caches for this root, clean counters; with the board inside the tables, a
// table and pawn cache free of scores from outside them.
void PrepareSearch(RootContext& root) {
  Position& pos = MainThread.pos;
  PrepareRootEvaluation(pos);
  ResetNodeCount(0);
  std::memset(MainThread.pv, 0, sizeof MainThread.pv);
  std::memset(MainThread.pv_promotion, 0, sizeof MainThread.pv_promotion);
  root.start = NowMs();
  search_start_time.store(root.start, std::memory_order_relaxed);
  MainThread.stop.store(0, std::memory_order_relaxed);
  tb_hits.store(0, std::memory_order_relaxed);
  reported_depth.store(0, std::memory_order_relaxed);
  if (static_cast<int32_t>(PopCount(Occupied(pos))) <= tb_max_pieces) {
    TTClear();
    PawnHashClear();
  }
}

// A deep exact table entry for the root: in a game its move is played at once when it wins
// material (true); a winning entry whose line lets the opponent repeat a game position makes
// the table forget everything, since its scores were found without that draw. Not when the root
// moves are restricted or several lines are wanted.
bool UseRootTableEntry(const RootContext& root) {
  Position& pos = MainThread.pos;
  TTProbeResult r;
  r.move = 0;
  if (!TTProbe(0, pos, r, 0) || r.lower != r.upper || !IsRootMove(MoveFrom(r.move), MoveTo(r.move)) ||
      r.depth <= TABLE_ANSWER_MIN_DEPTH || Abs(r.lower) > TABLE_MAX_SCORE || root.limits.search_move_count != 0 ||
      root.several_lines || root.single_reply)
    return false;
  if (root.answer_at_once && !PawnToLastRank(pos, r.move) && !Quiet() &&
      StaticExchange(pos, MoveFrom(r.move), MoveTo(r.move)) > TABLE_ANSWER_MIN_GAIN) {
    WriteTableAnswer(r);
    last_score = r.lower;
    return true;
  }
  if (r.lower >= REPETITION_GUARD_MIN_SCORE && MainThread.repetition_list[GAME_REPETITION_SLOTS - 1] != 0 &&
      ReplyRepeatsGame(pos, r.move))
    TTClear();
  return false;
}

// Thinking time: the clock plan, movetime, or both (the shorter wins); none for a search
// bounded only by depth, nodes or mate, or run until stop.
void PlanTime(RootContext& root) {
  const SearchRequest& request = root.request;
  const SearchLimits& limits = root.limits;
  const int32_t overhead = request.options.move_overhead;
  time_check_depth.store(3, std::memory_order_relaxed);
  ThinkingTime plan = PlanThinkingTime(request.clock.remaining, request.clock.increment, request.clock.moves_to_go,
                                       request.clock.period_time, request.game_length, request.options.ponder != 0,
                                       overhead);
  if (limits.movetime >= 0) {
    int32_t budget = limits.movetime - overhead > 0 ? limits.movetime - overhead : 0;
    if (!limits.use_clock || budget < plan.max) plan.max = budget;
    if (!limits.use_clock || budget < plan.target) plan.target = budget;
  }
  root.timed = limits.use_clock || limits.movetime >= 0;
  max_time = plan.max;
  target_time = plan.target;
  soft_end_time.store(root.start + static_cast<uint32_t>(target_time), std::memory_order_relaxed);
}

// Limits of one iteration: none while pondering, in fixed-depth runs and in searches without a
// clock or movetime; with movetime alone the whole budget, without the early stop at half-way.
void SetIterationLimits(const RootContext& root) {
  uint32_t now = NowMs();
  uint32_t hard_end = root.start + static_cast<uint32_t>(max_time);
  max_end_time.store(hard_end, std::memory_order_relaxed);
  // Past the largest time already (a clock of a few milliseconds): the halfway point is the end
  // itself, not a difference that wraps around to weeks ahead.
  const int32_t left = static_cast<int32_t>(hard_end - now);
  normal_stop_time.store(left > 0 ? now + static_cast<uint32_t>(left) / 2 : hard_end, std::memory_order_relaxed);
  if (pondering.load(std::memory_order_relaxed) || Quiet() || !root.timed) {
    stop_time.store(NO_STOP_TIME, std::memory_order_relaxed);
    max_stop_time.store(NO_STOP_TIME - 1, std::memory_order_relaxed);
  } else {
    max_stop_time.store(hard_end, std::memory_order_relaxed);
    stop_time.store(root.limits.use_clock ? normal_stop_time.load(std::memory_order_relaxed) : hard_end,
                    std::memory_order_relaxed);
  }
}

// Should the iterations end after one that scored v (stopped: it was cut short)?
bool IterationsDone(const RootContext& root, int64_t planned, int v, bool stopped) {
  const SearchLimits& limits = root.limits;
  if (!pondering.load(std::memory_order_relaxed) && !Quiet()) {
    int64_t elapsed = static_cast<int64_t>(NowMs() - root.start);
    if (limits.use_clock && (elapsed > planned || elapsed > static_cast<int64_t>(max_time * EARLY_STOP_SHARE) ||
                             elapsed >= max_time))
      return true;
    if (limits.movetime >= 0 && elapsed >= max_time) return true;
  }
  // go mate: a finished iteration that proves a mate in at most the moves asked for.
  return limits.mate > 0 && !stopped && MateMoves(v) > 0 && MateMoves(v) <= limits.mate;
}

// Last iteration: the fixed depth, the depth of go, or the deepest the root driver runs.
int LastDepth(const SearchLimits& limits) {
  int last = search_depth_limit > 0 ? search_depth_limit : limits.depth > 0 ? limits.depth : MAX_ITERATIONS - 1;
  return last < MAX_ITERATIONS - 1 ? last : MAX_ITERATIONS - 1;
}

// The last iteration and the node limit: those of the request, a single reply's few plies, and
// the weakened level's budget.
void SetSearchBounds(RootContext& root) {
  root.last_depth = LastDepth(root.limits);
  if (root.single_reply && root.last_depth > SINGLE_REPLY_DEPTH) root.last_depth = SINGLE_REPLY_DEPTH;
  root.node_limit = root.limits.nodes;
  if (root.strength.active && (root.node_limit == 0 || root.strength.nodes < root.node_limit))
    root.node_limit = root.strength.nodes;
}

// After an iteration: the planned time from how the score and the best move moved.
int64_t PlanAfterIteration(const RootContext& root, int score, int previous_score, Move best, Move previous_best,
                           int depth) {
  bool score_jumped = previous_score > -INFINITE_SCORE && Abs(score - previous_score) > SCORE_JUMP;
  bool move_changed = depth >= MOVE_CHANGE_MIN_DEPTH && previous_best != 0 && previous_best != best;
  int64_t planned = PlannedTime(target_time, score_jumped, move_changed, root_effort);
  soft_end_time.store(root.start + static_cast<uint32_t>(planned), std::memory_order_relaxed);
  return planned;
}

// A search of the root at depth d. The first iteration is never cut short, so that no answer
// comes from an unsearched move: a stop (or the node limit) that arrives while it runs makes it
// run again, the node limit lifted. It lasts microseconds, so the front end's next stop, a tenth
// of a second later, finds it done.
int SearchRoot(int d, int alpha, int beta) {
  root_first_move = MainThread.pv[0][0];
  if (d != 1) return Search(MainThread, d, 0, alpha, beta, PV_NODE);
  const uint64_t limit = node_limit.load(std::memory_order_relaxed);
  node_limit.store(0, std::memory_order_relaxed);
  int v;
  do v = Search(MainThread, d, 0, alpha, beta, PV_NODE);
  while (MainThread.stop.load(std::memory_order_relaxed) != 0);
  node_limit.store(limit, std::memory_order_relaxed);
  return v;
}

// One line of a search of several lines (MultiPV): its moves from the root with their
// promotion pieces, its score and the depth it was searched to.
struct RootLine {
  Move pv[PV_PLIES];
  uint8_t promotion[PV_PLIES];
  int score;
  uint32_t depth;
};

bool Heads(const RootLine* lines, int count, Move move) {
  for (int i = 0; i < count; ++i)
    if (lines[i].pv[0] == move) return true;
  return false;
}

// Best first; equal scores keep their order.
void SortLines(RootLine* lines, int count) {
  for (int i = 1; i < count; ++i) {
    RootLine line = lines[i];
    int j = i;
    for (; j > 0 && lines[j - 1].score < line.score; --j) lines[j] = lines[j - 1];
    lines[j] = line;
  }
}

// The lines MultiPV asks for, numbered when it asks for several.
void WriteLines(const RootContext& root, const RootLine* lines, int count) {
  if (Quiet()) return;
  for (int i = 0; i < count && i < root.shown; ++i)
    WriteInfoLine(lines[i].depth, lines[i].score, SCORE_EXACT, root.numbered ? i + 1 : 0, MainThread.pos, lines[i].pv,
                  lines[i].promotion);
}

// Iterative deepening over several lines: at each depth line i is the best of the allowed moves
// that no better line of that depth starts with. Lines are reported together, best first, once
// the depth is complete. A depth cut short keeps its finished lines ahead of the earlier
// depth's others. Returns the number of lines in `lines`.
int IterateLines(const RootContext& root, RootLine* lines) {
  static RootLine current[MAX_MOVES];
  int have = 0;
  int previous_best_score = -INFINITE_SCORE;
  Move previous_best = 0;
  root_move_reports = false;
  for (int d = 1; d <= root.last_depth; ++d) {
    if (d > 1 && StopNow()) break;
    iteration_depth.store(static_cast<uint32_t>(d), std::memory_order_relaxed);
    SetIterationLimits(root);

    int done = 0;
    bool stopped = false;
    for (int i = 0; i < root.wanted && !stopped; ++i) {
      root_move_count = 0;
      for (int k = 0; k < root.allowed_count; ++k) {
        if (Heads(current, i, root.allowed[k])) continue;
        root_moves[root_move_count] = root.allowed[k];
        root_move_promotions[root_move_count++] = root.allowed_promotions[k];
      }
      AspirationWindow w = FirstWindow(i < have ? d : 0, i < have ? lines[i].score : 0);
      int v;
      for (;;) {
        v = SearchRoot(d - w.depth_cut, w.alpha, w.beta);
        stopped = d > 1 && StopNow();
        if (stopped || (v > w.alpha && v < w.beta) || (w.alpha == -INFINITE_SCORE && w.beta == INFINITE_SCORE)) break;
        WidenWindow(w, v);
      }
      Move best = MainThread.pv[0][0];
      if (stopped || !IsRootMove(MoveFrom(best), MoveTo(best))) break;
      std::memcpy(current[i].pv, MainThread.pv[0], sizeof current[i].pv);
      std::memcpy(current[i].promotion, MainThread.pv_promotion[0], sizeof current[i].promotion);
      current[i].score = v;
      current[i].depth = static_cast<uint32_t>(d);
      done = i + 1;
    }

    SortLines(current, done);
    if (done == root.wanted) {
      std::memcpy(lines, current, sizeof(RootLine) * static_cast<size_t>(done));
      have = done;
      WriteLines(root, lines, have);
    } else {
      // Cut short: the finished lines of this depth, then the earlier depth's other lines.
      int merged = done;
      for (int i = 0; i < have && merged < root.wanted; ++i)
        if (!Heads(current, done, lines[i].pv[0])) current[merged++] = lines[i];
      std::memcpy(lines, current, sizeof(RootLine) * static_cast<size_t>(merged));
      have = merged;
      break;
    }

    int64_t planned = PlanAfterIteration(root, lines[0].score, previous_best_score, lines[0].pv[0], previous_best, d);
    previous_best_score = lines[0].score;
    previous_best = lines[0].pv[0];
    if (IterationsDone(root, planned, lines[0].score, false)) break;
  }
  root_move_reports = true;
  if (have > 0) iteration_depth.store(lines[0].depth, std::memory_order_relaxed);
  return have;
}

// Weakened play: the line chosen with the level's random error goes first, the others keep their
// order behind it.
void PutChosenLineFirst(const RootContext& root, RootLine* lines, int count) {
  int scores[MAX_MOVES];
  for (int i = 0; i < count; ++i) scores[i] = lines[i].score;
  uint64_t random = StrengthRandomSeed(MainThread.pos.key);
  const int chosen = ChooseLine(scores, count, root.strength, random);
  RootLine line = lines[chosen];
  std::memmove(lines + 1, lines, sizeof(RootLine) * static_cast<size_t>(chosen));
  lines[0] = line;
}

// Several lines: their iterations, then the best line (for weakened play the chosen one) as the
// search's result; returns its score.
int SearchSeveralLines(const RootContext& root, RootLine* lines, int& line_count) {
  line_count = IterateLines(root, lines);
  if (line_count == 0) return -INFINITE_SCORE;
  if (root.strength.active) PutChosenLineFirst(root, lines, line_count);
  std::memcpy(MainThread.pv[0], lines[0].pv, sizeof lines[0].pv);
  std::memcpy(MainThread.pv_promotion[0], lines[0].promotion, sizeof lines[0].promotion);
  root_promotion.store(lines[0].promotion[0], std::memory_order_relaxed);
  return lines[0].score;
}

// The line of the last usable result, put back when an iteration brings none.
struct SavedLine {
  Move row[PV_PLIES] = {};
  uint8_t promotions[PV_PLIES] = {};
  void Save() {
    std::memcpy(row, MainThread.pv[0], sizeof row);
    std::memcpy(promotions, MainThread.pv_promotion[0], sizeof promotions);
  }
  void Restore() const {
    std::memcpy(MainThread.pv[0], row, sizeof row);
    std::memcpy(MainThread.pv_promotion[0], promotions, sizeof promotions);
    root_promotion.store(promotions[0], std::memory_order_relaxed);
  }
};

// Aspiration: a window around the last score, widened step by step on each fail. A fail high
// with a root move keeps that move's line and, within the score range, its score.
int AspirationSearch(int d, int& score, SavedLine& saved, bool& stopped) {
  AspirationWindow w = FirstWindow(d, score);
  for (;;) {
    int v = SearchRoot(d - w.depth_cut, w.alpha, w.beta);
    stopped = StopNow();
    if (Abs(v) >= INFINITE_SCORE && !stopped) {
      TTClear();
      PawnHashClear();
    }
    if (v <= w.alpha) {
      MainThread.pv[0][0] = 0;
    } else if (v < w.beta) {
      return v;
    } else {
      Move best = MainThread.pv[0][0];
      if (IsRootMove(MoveFrom(best), MoveTo(best))) {
        saved.Save();
        if (Abs(v) < MAX_FAIL_HIGH_SCORE) score = v;
      }
    }
    if (stopped) return v;
    WidenWindow(w, v);
  }
}

// Iterative deepening of the one best line, from depth 1 to the last; returns the score.
int SearchOneLine(const RootContext& root) {
  int score = -INFINITE_SCORE;
  int previous_score = -INFINITE_SCORE;
  SavedLine saved;
  Move iteration_moves[MAX_ITERATIONS] = {};

  for (int d = 1; d <= root.last_depth; ++d) {
    // The first iteration always finishes: a stop may end the search after it.
    if (d > 1 && StopNow()) break;

    iteration_depth.store(static_cast<uint32_t>(d), std::memory_order_relaxed);
    SetIterationLimits(root);

    bool stopped = false;
    int v = AspirationSearch(d, score, saved, stopped);

    Move best = MainThread.pv[0][0];
    iteration_moves[d] = best;
    if (!IsRootMove(MoveFrom(best), MoveTo(best))) {
      // Nothing usable came out of this iteration: report the previous one.
      iteration_depth.store(static_cast<uint32_t>(d - 1), std::memory_order_relaxed);
      saved.Restore();
      v = score;
    } else if (Abs(v) < MAX_ITERATION_SCORE) {
      previous_score = score;
      score = v;
    } else {
      v = score;
    }
    saved.Save();

    Move previous_best = d > 0 ? iteration_moves[d - 1] : 0;
    int64_t planned = PlanAfterIteration(root, v, previous_score, best, previous_best, d);
    if (IterationsDone(root, planned, v, stopped)) break;
  }
  return score;
}

// While pondering, and in a search that runs until stop, bestmove waits for ponderhit or stop.
// Only the front end's stop counts here: the search sets its own stop flag when it ends by
// itself (a weakened level's node budget, the last depth), and that is no stop from the GUI.
void WaitForPonderhitOrStop(const RootContext& root) {
  while ((pondering.load(std::memory_order_relaxed) || root.limits.infinite) &&
         !stop_requested.load(std::memory_order_relaxed))
    SleepMs(WAIT_POLL_MS);
}

// Fallback move: a search stopped before its first move is known still answers with a legal
// move, one of those it was allowed to play (with a promotion piece it was allowed).
void ChooseFallbackMove(const RootContext& root) {
  Position& pos = MainThread.pos;
  if (IsRootMove(MoveFrom(MainThread.pv[0][0]), MoveTo(MainThread.pv[0][0]))) return;
  const SearchLimits& limits = root.limits;
  Move list[MAX_MOVES];
  uint8_t promotions[MAX_MOVES];
  int n = limits.search_move_count;
  std::memcpy(list, limits.search_moves, sizeof(Move) * static_cast<size_t>(n));
  std::memcpy(promotions, limits.search_move_promotions, static_cast<size_t>(n));
  if (n == 0) {
    n = GenerateRootMoves(pos, list);
    std::memset(promotions, ALL_PROMOTIONS, static_cast<size_t>(n));
  }
  for (int i = 0; i < n; ++i) {
    if (!IsLegalRootMove(pos, list[i])) continue;
    SetPvHead(MainThread, 0, list[i]);
    MainThread.pv[0][1] = 0;
    root_promotion.store(FirstPromotion(promotions[i]), std::memory_order_relaxed);
    break;
  }
}

// The root moves the search itself may play (searchmoves, or those the tables kept) and its
// node limit; both end with the search.
void RestrictRootMoves(const RootContext& root) {
  const SearchLimits& limits = root.limits;
  if (root.table_ranked) {
    tb_hits.fetch_add(static_cast<uint64_t>(root.table_probes), std::memory_order_relaxed);
    root_move_count = root.allowed_count;
    std::memcpy(root_moves, root.allowed, sizeof(Move) * static_cast<size_t>(root_move_count));
    std::memcpy(root_move_promotions, root.allowed_promotions, static_cast<size_t>(root_move_count));
  } else {
    root_move_count = limits.search_move_count;
    std::memcpy(root_moves, limits.search_moves, sizeof(Move) * static_cast<size_t>(root_move_count));
    std::memcpy(root_move_promotions, limits.search_move_promotions, static_cast<size_t>(root_move_count));
  }
  node_limit.store(root.node_limit, std::memory_order_relaxed);
}

void LiftRootRestrictions() {
  root_move_count = 0;
  node_limit.store(0, std::memory_order_relaxed);
  table_use.root_ranked = false;
}

// Output: the final report (none from a search stopped before any iteration gave a score),
// then bestmove. The line played is completed with a reply to ponder on where it lacks one.
void WriteResult(const RootContext& root, RootLine* lines, int line_count, int score) {
  if (Quiet()) return;
  if (line_count > 0) {
    CompleteLine(lines[0].pv, lines[0].promotion);
    std::memcpy(MainThread.pv[0], lines[0].pv, sizeof lines[0].pv);
    std::memcpy(MainThread.pv_promotion[0], lines[0].promotion, sizeof lines[0].promotion);
    WriteLines(root, lines, line_count);
  } else {
    CompleteLine(MainThread.pv[0], MainThread.pv_promotion[0]);
    if (score > -INFINITE_SCORE) WriteFinalReport(score);
  }
  Move best = MainThread.pv[0][0];
  if (!IsRootMove(MoveFrom(best), MoveTo(best))) best = 0;
  WriteBestMove(MainThread.pos, best, root_promotion.load(std::memory_order_relaxed), MainThread.pv[0][1],
                MainThread.pv_promotion[0][1]);
}

// A helper's line replaces the root driver's when the helper finished a deeper iteration, or
// one as deep with a higher score.
void AdoptDeeperResult(const LazyResult& helper, int& score) {
  const uint32_t depth = iteration_depth.load(std::memory_order_relaxed);
  if (helper.depth < depth || (helper.depth == depth && helper.score <= score)) return;
  if (!IsRootMove(MoveFrom(helper.pv[0]), MoveTo(helper.pv[0]))) return;
  std::memcpy(MainThread.pv[0], helper.pv, sizeof helper.pv);
  std::memcpy(MainThread.pv_promotion[0], helper.promotion, sizeof helper.promotion);
  root_promotion.store(helper.promotion[0], std::memory_order_relaxed);
  iteration_depth.store(helper.depth, std::memory_order_relaxed);
  score = helper.score;
}

}  // namespace

void RootSearch(const SearchRequest& request) {
  TakeRequest(request);
  RootContext root{.request = request, .limits = request.limits};
  if (AnswerGameOver(root)) return;
  if (!Quiet()) root.strength = StrengthOf(request.options);
  ChooseLines(root);
  RankByTables(root);
  AddLinesToChooseFrom(root);
  if (AnswerSingleMove(root)) return;
  SetSearchBounds(root);

  PrepareSearch(root);
  if (UseRootTableEntry(root)) return;
  PlanTime(root);
  RestrictRootMoves(root);

  static RootLine lines[MAX_MOVES];
  int line_count = 0;
  // A weakened level's node budget is calibrated for one search: helpers searching the same
  // root beside it would only take nodes from it. With several lines (MultiPV) the helpers
  // search every allowed move and only fill the table: the lines reported are the root driver's.
  const bool helpers = thread_limit > 1 && !root.strength.active;
  if (helpers) {
    // The helpers read the clock from their first node on: the limits of the first iteration
    // must stand before they start, not those a stopped search left in the past.
    SetIterationLimits(root);
    StartLazyHelpers(root.allowed, root.allowed_promotions, root.allowed_count, root.last_depth);
  }
  int score = root.several_lines ? SearchSeveralLines(root, lines, line_count) : SearchOneLine(root);
  if (helpers) {
    const LazyResult* helper = StopLazyHelpers();
    if (helper && !root.several_lines) AdoptDeeperResult(*helper, score);
  }

  WaitForPonderhitOrStop(root);
  LiftRootRestrictions();
  ChooseFallbackMove(root);
  WriteResult(root, lines, line_count, score);
  last_score = score;
}
