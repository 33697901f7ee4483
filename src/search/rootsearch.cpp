// Root driver: immediate answers, time planning, iterative deepening with aspiration windows, reports.
#include "search/rootsearch.h"

#include <cstdio>
#include <cstring>

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/see.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "eval/root_prepare.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/threads.h"
#include "search/search.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "tablebase/registry.h"
#include "uci/uci.h"

std::atomic<uint32_t> search_start_time{0};
std::atomic<uint32_t> max_end_time{0};
std::atomic<uint32_t> soft_end_time{0};
std::atomic<uint32_t> normal_stop_time{0};
std::atomic<uint32_t> stop_time{0};
std::atomic<uint32_t> max_stop_time{0};
int32_t max_time = 0;
int32_t target_time = 0;
int32_t last_score = 0;
int32_t search_depth_limit = 0;
std::atomic<bool> stop_requested{false};

namespace {

constexpr int MAX_ITERATIONS = 47;
constexpr uint32_t PONDER_STOP_TIME = 2000000000u;

inline int Abs(int v) { return v < 0 ? -v : v; }

inline bool IsZeroMove(Move m) { return MoveFrom(m) == MoveTo(m); }

// Moves the generators give for the position: evasions in check, else captures and quiet moves.
int GenerateRootMoves(Position& pos, Move* list) {
  int check = InCheck(pos);
  if (check) return GenerateEvasions(pos, list, pos.king_square[pos.side - 1], check - 64);
  return GenerateAllMoves(pos, list);
}

bool Quiet() { return search_depth_limit > 0; }

// The root node clears the stop flags each time it starts, so a stop that the front end sets at
// that moment would be lost; its own request is read here as well.
bool StopNow() {
  return MainThread.stop.load(std::memory_order_relaxed) != 0 || stop_requested.load(std::memory_order_relaxed);
}

void WriteImmediateAnswer(Move move, const char* promotion_suffix) {
  if (Quiet()) return;
  char text[16];
  AppendMoveText(text, move);
  text[4] = 0;
  char score[48];
  AppendScore(score, last_score, SCORE_EXACT);
  WriteFormatted("info depth 1%s time 0 nodes 1 pv %s%s\n", score, text, promotion_suffix);
  WriteFormatted("bestmove %s%s\n", text, promotion_suffix);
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

void WriteFinalReport(int score) {
  if (Quiet()) return;
  WriteInfoLine(iteration_depth.load(std::memory_order_relaxed), score, SCORE_EXACT, 0, MainThread.pos,
                MainThread.pv[0], MainThread.pv_promotion[0]);
}

// The ponder move comes from the principal variation, which a table cut-off may have filled
// from another position: it is offered only if it is legal after the best move.
// Also gives the ponder move's promotion letter, or 0 when it promotes nothing.
bool PonderMoveIsLegal(Position& pos, Move best, Move ponder, uint8_t ponder_promotion, char& letter) {
  UndoRecord undo;
  undo.promotion = static_cast<uint8_t>(root_promotion.load(std::memory_order_relaxed) & 3);
  MakeMove(pos, MoveFrom(best), MoveTo(best), undo);
  Move replies[MAX_MOVES];
  int n = GenerateLegalMoves(pos, replies);
  bool legal = false;
  for (int i = 0; i < n && !legal; ++i) legal = replies[i] == ponder;
  letter = legal && PawnToLastRank(pos, ponder) ? "qrbn"[ponder_promotion & 3] : '\0';
  UnmakeMove(pos, undo);
  return legal;
}

void WriteBestMove(Position& pos, Move best, Move ponder, uint8_t ponder_promotion) {
  if (Quiet()) return;
  char line[64];
  int n = 0;
  std::memcpy(line, "bestmove ", 9);
  n = 9;
  if (!IsRootMove(MoveFrom(best), MoveTo(best))) {
    // No legal move at all (mate or stalemate on the board): the protocol's null move.
    std::memcpy(line + n, "0000\n", 5);
    WriteOut(line, static_cast<size_t>(n + 5));
    return;
  }
  n += AppendMoveText(line + n, best);
  if (PawnToLastRank(pos, best)) line[n++] = "qrbn"[root_promotion.load(std::memory_order_relaxed) & 3];
  char letter = '\0';
  if (!IsZeroMove(ponder) && PonderMoveIsLegal(pos, best, ponder, ponder_promotion, letter)) {
    std::memcpy(line + n, " ponder ", 8);
    n += 8;
    n += AppendMoveText(line + n, ponder);
    if (letter) line[n++] = letter;
  }
  line[n++] = '\n';
  WriteOut(line, static_cast<size_t>(n));
}

}  // namespace

ThinkingTime PlanThinkingTime(int32_t remaining, int32_t increment, int32_t moves_to_go, int32_t period,
                              uint32_t game_length, bool ponder_enabled, int32_t overhead) {
  // The overhead is spent on every move whatever the engine does, so it leaves the clock first.
  int32_t available = remaining - overhead > 0 ? remaining - overhead : 0;
  float f = ponder_enabled ? 1.5f : 1.7f;
  int32_t target, maxt;
  if (moves_to_go == 0) {
    int32_t n = game_length < 60 ? static_cast<int32_t>(game_length) : 60;
    int32_t t = available - increment - 500;
    if (t < 20) t = 20;
    int32_t a = static_cast<int32_t>(static_cast<float>(t) / f / static_cast<float>(45 - n / 2));
    target = a + increment;
    maxt = static_cast<int32_t>(static_cast<float>(a) * 4.5f) + increment;
  } else {
    int32_t m = moves_to_go;
    int32_t t = available > 20 ? available : 20;
    int32_t reserve = static_cast<int32_t>((static_cast<int64_t>(m - 1) * period) / 4);
    int32_t a = static_cast<int32_t>(static_cast<float>(t) / f / static_cast<float>(m));
    target = a;
    float spread = static_cast<float>(a) * 5.5f;
    float room = static_cast<float>(static_cast<int64_t>(available) - reserve - 500);
    maxt = static_cast<int32_t>(spread < room ? spread : room);
  }
  // A tenth of the clock, and at least 500 ms, stays unused: the last moves before a time
  // control would otherwise plan to the last half second.
  int32_t keep = available / 10 > 500 ? available / 10 : 500;
  int32_t cap = available - keep;
  int32_t mx = maxt < cap ? maxt : cap;
  if (mx < 10) mx = 10;
  ThinkingTime plan;
  plan.max = mx;
  plan.target = target < mx ? target : mx;
  return plan;
}

int AspirationWidth(int depth, int score) {
  int w = depth < 9 ? 620 - 60 * depth : 80;
  if (Abs(score) > 500) w += (Abs(score) - 500) / 4;
  if (depth > 9) w -= 4 * (depth - 9 < 5 ? depth - 9 : 5);
  return w;
}

int64_t PlannedTime(int32_t target, bool score_jumped, bool move_changed, double effort) {
  int64_t p = target;
  if (score_jumped)
    p = static_cast<int64_t>(target * 2.2);
  else if (move_changed)
    p = static_cast<int64_t>(target * 1.6);
  if (effort > 0.7)
    p = static_cast<int64_t>(static_cast<double>(p) * 0.8);
  else if (effort > 0.3)
    p = static_cast<int64_t>(static_cast<double>(p) * 1.26);
  else
    p = static_cast<int64_t>(static_cast<double>(p) * 1.4);
  return p;
}

int AppendScore(char* out, int score, int bound) {
  int n = IsMateScore(score) ? std::sprintf(out, " score mate %d", MateMoves(score))
                             : std::sprintf(out, " score cp %d", score);
  if (bound == SCORE_LOWER_BOUND) n += std::sprintf(out + n, " lowerbound");
  if (bound == SCORE_UPPER_BOUND) n += std::sprintf(out + n, " upperbound");
  return n;
}

int AppendPv(char* out, const Position& root, const Move* row, const uint8_t* promotions) {
  Position pos = root;
  int n = 0;
  for (int k = 0; k < PV_PLIES && !IsZeroMove(row[k]); ++k) {
    Move legal[MAX_MOVES];
    int count = GenerateLegalMoves(pos, legal);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) found = legal[i] == row[k];
    if (!found) break;
    out[n++] = ' ';
    n += AppendMoveText(out + n, row[k]);
    UndoRecord undo;
    undo.promotion = static_cast<uint8_t>(promotions[k] & 3);
    if (PawnToLastRank(pos, row[k])) out[n++] = "qrbn"[undo.promotion];
    MakeMoveNoPrefetch(pos, MoveFrom(row[k]), MoveTo(row[k]), undo);
  }
  return n;
}

void WriteInfoLine(uint32_t depth, int score, int bound, int multipv, const Position& root, const Move* pv_row,
                   const uint8_t* promotions) {
  uint32_t elapsed = NowMs() - search_start_time.load(std::memory_order_relaxed);
  uint64_t nodes = NodeCount();
  char line[1024];
  int n = std::snprintf(line, sizeof line, "info depth %u seldepth %u", depth, sel_depth.load(std::memory_order_relaxed));
  if (multipv > 0) n += std::snprintf(line + n, sizeof line - n, " multipv %d", multipv);
  n += AppendScore(line + n, score, bound);
  n += std::snprintf(line + n, sizeof line - n, " time %u nodes %llu nps %llu tbhits %llu", elapsed,
                     static_cast<unsigned long long>(nodes),
                     static_cast<unsigned long long>(nodes * 1000 / (elapsed ? elapsed : 1)),
                     static_cast<unsigned long long>(tb_hits.load(std::memory_order_relaxed)));
  if (elapsed > 1000) n += std::snprintf(line + n, sizeof line - n, " hashfull %d", TTHashfull());
  n += std::snprintf(line + n, sizeof line - n, " pv");
  int moves = AppendPv(line + n, root, pv_row, promotions);
  if (moves == 0) {
    // The first move is the one the search chose; it is written even if the walk rejects it.
    line[n++] = ' ';
    moves = AppendMoveText(line + n, pv_row[0]);
  }
  n += moves;
  line[n++] = '\n';
  WriteOut(line, static_cast<size_t>(n));
}

int IsRootMove(int from, int to) {
  Move list[MAX_MOVES];
  int n = GenerateRootMoves(MainThread.pos, list);
  Move move = ToMove(from, to);
  for (int i = 0; i < n; ++i)
    if (list[i] == move) return 1;
  return 0;
}

namespace {

// Limits of one iteration: none while pondering, in fixed-depth runs and in searches without a
// clock or movetime; with movetime alone the whole budget, without the early stop at half-way.
void SetIterationLimits(uint32_t start, bool timed, bool use_clock) {
  uint32_t now = NowMs();
  uint32_t hard_end = start + static_cast<uint32_t>(max_time);
  max_end_time.store(hard_end, std::memory_order_relaxed);
  normal_stop_time.store(now + (hard_end - now) / 2, std::memory_order_relaxed);
  if (pondering.load(std::memory_order_relaxed) || Quiet() || !timed) {
    stop_time.store(PONDER_STOP_TIME, std::memory_order_relaxed);
    max_stop_time.store(PONDER_STOP_TIME - 1, std::memory_order_relaxed);
  } else {
    max_stop_time.store(hard_end, std::memory_order_relaxed);
    stop_time.store(use_clock ? normal_stop_time.load(std::memory_order_relaxed) : hard_end,
                    std::memory_order_relaxed);
  }
}

// Should the iterations end after one that scored v (stopped: it was cut short)?
bool IterationsDone(const SearchLimits& limits, uint32_t start, int64_t planned, int v, bool stopped) {
  if (!pondering.load(std::memory_order_relaxed) && !Quiet()) {
    int64_t elapsed = static_cast<int64_t>(NowMs() - start);
    if (limits.use_clock && (elapsed > planned || elapsed > static_cast<int64_t>(max_time * 0.75))) return true;
    if (limits.movetime >= 0 && elapsed >= max_time) return true;
  }
  // go mate: a finished iteration that proves a mate in at most the moves asked for.
  return limits.mate > 0 && !stopped && MateMoves(v) > 0 && MateMoves(v) <= limits.mate;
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

void WriteLines(const RootLine* lines, int count) {
  if (Quiet()) return;
  for (int i = 0; i < count; ++i)
    WriteInfoLine(lines[i].depth, lines[i].score, SCORE_EXACT, i + 1, MainThread.pos, lines[i].pv, lines[i].promotion);
}

// Iterative deepening over several lines: at each depth line i is the best of the allowed moves
// that no better line of that depth starts with. Lines are reported together, best first, once
// the depth is complete. A depth cut short keeps its finished lines ahead of the earlier
// depth's others. Returns the number of lines in `lines`.
int SearchLines(const SearchLimits& limits, int wanted, const Move* allowed, int allowed_count, uint32_t start,
                bool timed, RootLine* lines) {
  static RootLine current[MAX_MOVES];
  int have = 0;
  int previous_best_score = -INFINITE_SCORE;
  Move previous_best = 0;
  int last_depth = limits.depth > 0 ? limits.depth : MAX_ITERATIONS - 1;
  root_move_reports = false;
  for (int d = 1; d <= last_depth; ++d) {
    if (StopNow()) break;
    iteration_depth.store(static_cast<uint32_t>(d), std::memory_order_relaxed);
    SetIterationLimits(start, timed, limits.use_clock);

    int done = 0;
    bool stopped = false;
    for (int i = 0; i < wanted && !stopped; ++i) {
      root_move_count = 0;
      for (int k = 0; k < allowed_count; ++k)
        if (!Heads(current, i, allowed[k])) root_moves[root_move_count++] = allowed[k];
      int previous = i < have ? lines[i].score : -INFINITE_SCORE;
      int alpha = -INFINITE_SCORE, beta = INFINITE_SCORE;
      if (i < have && Abs(previous) < 2500) {
        int w = AspirationWidth(d, previous);
        alpha = previous - w;
        beta = previous + w;
      }
      int v;
      for (;;) {
        v = Search(MainThread, d, 0, alpha, beta, PV_NODE);
        stopped = StopNow();
        if (stopped || (v > alpha && v < beta) || (alpha == -INFINITE_SCORE && beta == INFINITE_SCORE)) break;
        alpha = -INFINITE_SCORE;
        beta = INFINITE_SCORE;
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
    if (done == wanted) {
      std::memcpy(lines, current, sizeof(RootLine) * static_cast<size_t>(done));
      have = done;
      WriteLines(lines, have);
    } else {
      // Cut short: the finished lines of this depth, then the earlier depth's other lines.
      int merged = done;
      for (int i = 0; i < have && merged < wanted; ++i)
        if (!Heads(current, done, lines[i].pv[0])) current[merged++] = lines[i];
      std::memcpy(lines, current, sizeof(RootLine) * static_cast<size_t>(merged));
      have = merged;
      break;
    }

    bool score_jumped = previous_best_score > -INFINITE_SCORE && Abs(lines[0].score - previous_best_score) > 110;
    bool move_changed = d > 7 && previous_best != 0 && previous_best != lines[0].pv[0];
    int64_t planned = PlannedTime(target_time, score_jumped, move_changed, root_effort);
    soft_end_time.store(start + static_cast<uint32_t>(planned), std::memory_order_relaxed);
    previous_best_score = lines[0].score;
    previous_best = lines[0].pv[0];
    if (IterationsDone(limits, start, planned, lines[0].score, false)) break;
  }
  root_move_reports = true;
  if (have > 0) iteration_depth.store(lines[0].depth, std::memory_order_relaxed);
  return have;
}

}  // namespace

void RootSearch() {
  Position& pos = MainThread.pos;
  bool is_pondering = pondering.load(std::memory_order_relaxed) != 0;
  // Fixed-depth runs (bench) take no limits from the last go and search one line.
  const SearchLimits limits = Quiet() ? SearchLimits{} : search_limits;

  // The moves the search may play, and how many lines to search.
  Move allowed[MAX_MOVES];
  int allowed_count = limits.search_move_count;
  std::memcpy(allowed, limits.search_moves, sizeof(Move) * static_cast<size_t>(allowed_count));
  // With MultiPV above 1 every line is reported with its number, even when the position has
  // fewer moves; a position without moves is searched as one line.
  int wanted = 1;
  bool several_lines = false;
  if (!Quiet() && multi_pv > 1) {
    if (allowed_count == 0) allowed_count = GenerateLegalMoves(pos, allowed);
    wanted = static_cast<int>(multi_pv) < allowed_count ? static_cast<int>(multi_pv) : allowed_count;
    several_lines = wanted >= 1;
  }

  // The immediate answers save time in games; a search the GUI bounds otherwise (analysis,
  // depth, nodes, mate, chosen moves, several lines) reports its iterations instead.
  const bool answer_at_once = !is_pondering && !limits.infinite && limits.depth == 0 && limits.nodes == 0 &&
                              limits.mate == 0 && limits.search_move_count == 0 && !several_lines;

  // Single legal move: answered without a search.
  if (answer_at_once) {
    Move list[MAX_MOVES];
    int n = GenerateRootMoves(pos, list);
    int legal = 0;
    Move only = 0;
    for (int i = 0; i < n && legal < 2; ++i) {
      if (MoveFrom(list[i]) == pos.king_square[pos.side - 1] && !KingMoveIsSafe(pos, MoveTo(list[i]))) continue;
      ++legal;
      only = list[i];
    }
    if (legal == 1) {
      WriteImmediateAnswer(only, PawnToLastRank(pos, only) ? "q" : "");
      return;
    }
  }

  // Preparation: fresh caches for this root, clean counters.
  PrepareRootEvaluation(pos);
  ResetNodeCount(0);
  std::memset(MainThread.pv, 0, sizeof MainThread.pv);
  std::memset(MainThread.pv_promotion, 0, sizeof MainThread.pv_promotion);
  uint32_t start = NowMs();
  search_start_time.store(start, std::memory_order_relaxed);
  MainThread.stop.store(0, std::memory_order_relaxed);
  if (static_cast<int32_t>(PopCount(Occupied(pos))) <= tb_max_pieces) {
    TTClear();
    std::memset(PawnHashTable, 0, PAWN_HASH_ENTRIES * sizeof(uint64_t));
  }

  // Start from the transposition table when it holds a deep exact score for the root (not
  // when the root moves are restricted or several lines are wanted, nor beyond the depth asked for).
  int start_depth = 1;
  TTProbeResult r;
  r.move = 0;
  bool from_table = false;
  if (TTProbe(0, pos, r, 0) && r.lower == r.upper && IsRootMove(MoveFrom(r.move), MoveTo(r.move)) && r.depth >= 9 &&
      Abs(r.lower) <= 9987 && limits.search_move_count == 0 && !several_lines &&
      (limits.depth == 0 || r.depth <= limits.depth)) {
    start_depth = r.depth;
    from_table = true;
    if (answer_at_once && r.depth > 10 && !PawnToLastRank(pos, r.move) && !Quiet()) {
      if (StaticExchange(pos, MoveFrom(r.move), MoveTo(r.move)) > 200) {
        WriteImmediateAnswer(r.move, "");
        return;
      }
    }
    if (r.depth > 10 && r.lower >= 100 && MainThread.repetition_list[99] != 0 && ReplyRepeatsGame(pos, r.move)) {
      // The table's line is not trusted: the search starts afresh with a depth-0 iteration
      // (the quiescence search, whose result is dropped), not with the table's move.
      TTClear();
      start_depth = 0;
      from_table = false;
    }
  }

  // Thinking time: the clock plan, movetime, or both (the shorter wins); none for a search
  // bounded only by depth, nodes or mate, or run until stop.
  time_check_depth.store(3, std::memory_order_relaxed);
  ThinkingTime plan = PlanThinkingTime(remaining_time, increment, moves_to_go, period_time, game_length,
                                       ponder_enabled != 0, move_overhead);
  if (limits.movetime >= 0) {
    int32_t budget = limits.movetime - move_overhead > 0 ? limits.movetime - move_overhead : 0;
    if (!limits.use_clock || budget < plan.max) plan.max = budget;
    if (!limits.use_clock || budget < plan.target) plan.target = budget;
  }
  const bool timed = limits.use_clock || limits.movetime >= 0;
  max_time = plan.max;
  target_time = plan.target;
  soft_end_time.store(start + static_cast<uint32_t>(target_time), std::memory_order_relaxed);
  sel_depth.store(0, std::memory_order_relaxed);
  tb_hits.store(0, std::memory_order_relaxed);

  // Root moves and node limit for the search itself.
  root_move_count = limits.search_move_count;
  std::memcpy(root_moves, limits.search_moves, sizeof(Move) * static_cast<size_t>(root_move_count));
  node_limit = limits.nodes;

  int score = -INFINITE_SCORE;
  static RootLine lines[MAX_MOVES];
  int line_count = 0;
  if (several_lines) {
    line_count = SearchLines(limits, wanted, allowed, allowed_count, start, timed, lines);
    if (line_count > 0) {
      std::memcpy(MainThread.pv[0], lines[0].pv, sizeof lines[0].pv);
      std::memcpy(MainThread.pv_promotion[0], lines[0].promotion, sizeof lines[0].promotion);
      root_promotion.store(lines[0].promotion[0], std::memory_order_relaxed);
      score = lines[0].score;
    }
  } else {
    int previous_score = -INFINITE_SCORE;
    // The line of the last usable result, put back when an iteration brings none.
    Move saved_row[PV_PLIES] = {};
    uint8_t saved_promotions[PV_PLIES] = {};
    auto save_row = [&]() {
      std::memcpy(saved_row, MainThread.pv[0], sizeof saved_row);
      std::memcpy(saved_promotions, MainThread.pv_promotion[0], sizeof saved_promotions);
    };
    Move iteration_moves[MAX_ITERATIONS] = {};
    int last_depth = search_depth_limit > 0 ? search_depth_limit : limits.depth > 0 ? limits.depth : MAX_ITERATIONS - 1;
    if (last_depth > MAX_ITERATIONS - 1) last_depth = MAX_ITERATIONS - 1;

    for (int d = start_depth; d <= last_depth; ++d) {
      if (StopNow()) break;

      iteration_depth.store(static_cast<uint32_t>(d), std::memory_order_relaxed);
      SetIterationLimits(start, timed, limits.use_clock);

      int v;
      bool stopped = false;
      if (from_table && d == start_depth) {
        // The first iteration is the table's own result.
        SetPvHead(MainThread, 0, r.move);
        MainThread.pv[0][1] = 0;
        ResetNodeCount(1);
        if (!Quiet()) {
          char text[8];
          AppendMoveText(text, r.move);
          text[4] = 0;
          char score_text[48];
          AppendScore(score_text, r.lower, SCORE_EXACT);
          WriteFormatted("info depth %u%s time %u nodes %llu pv %s\n", static_cast<unsigned>(d), score_text, 0u, 1ull,
                         text);
        }
        v = r.lower;
      } else {
        // Aspiration window around the last score, widened to the full window on a fail.
        int alpha = -INFINITE_SCORE, beta = INFINITE_SCORE;
        if (Abs(score) < 2500) {
          int w = AspirationWidth(d, score);
          alpha = score - w;
          beta = score + w;
        }
        for (;;) {
          v = Search(MainThread, d, 0, alpha, beta, PV_NODE);
          stopped = StopNow();
          if (Abs(v) >= INFINITE_SCORE && !stopped) {
            TTClear();
            std::memset(PawnHashTable, 0, PAWN_HASH_ENTRIES * sizeof(uint64_t));
          }
          if (v <= alpha) {
            MainThread.pv[0][0] = 0;
          } else if (v < beta) {
            break;
          } else {
            Move best = MainThread.pv[0][0];
            if (IsRootMove(MoveFrom(best), MoveTo(best))) {
              save_row();
              if (Abs(v) < 10100) score = v;
            }
          }
          if (stopped) break;
          alpha = -INFINITE_SCORE;
          beta = INFINITE_SCORE;
        }
      }

      Move best = MainThread.pv[0][0];
      iteration_moves[d] = best;
      if (!IsRootMove(MoveFrom(best), MoveTo(best))) {
        // Nothing usable came out of this iteration: report the previous one.
        iteration_depth.store(static_cast<uint32_t>(d - 1 > 0 ? d - 1 : 0), std::memory_order_relaxed);
        std::memcpy(MainThread.pv[0], saved_row, sizeof saved_row);
        std::memcpy(MainThread.pv_promotion[0], saved_promotions, sizeof saved_promotions);
        root_promotion.store(saved_promotions[0], std::memory_order_relaxed);
        v = score;
      } else if (Abs(v) < 13100) {
        previous_score = score;
        score = v;
      } else {
        v = score;
      }
      save_row();

      // Planned time after this iteration.
      bool score_jumped = previous_score > -INFINITE_SCORE && Abs(v - previous_score) > 110;
      bool move_changed = d > 7 && iteration_moves[d - 1] != 0 && iteration_moves[d - 1] != iteration_moves[d];
      int64_t planned = PlannedTime(target_time, score_jumped, move_changed, root_effort);
      soft_end_time.store(start + static_cast<uint32_t>(planned), std::memory_order_relaxed);

      if (IterationsDone(limits, start, planned, v, stopped)) break;
    }
  }

  // While pondering, and in a search that runs until stop, bestmove waits for ponderhit or stop.
  while ((pondering.load(std::memory_order_relaxed) || limits.infinite) && !StopNow()) SleepMs(20);
  root_move_count = 0;
  node_limit = 0;

  // A search stopped before its first move is known still answers with a legal move (one of
  // those it was allowed to play).
  if (!IsRootMove(MoveFrom(MainThread.pv[0][0]), MoveTo(MainThread.pv[0][0]))) {
    Move list[MAX_MOVES];
    int n = limits.search_move_count;
    std::memcpy(list, limits.search_moves, sizeof(Move) * static_cast<size_t>(n));
    if (n == 0) n = GenerateRootMoves(pos, list);
    for (int i = 0; i < n; ++i) {
      if (MoveFrom(list[i]) == pos.king_square[pos.side - 1] && !KingMoveIsSafe(pos, MoveTo(list[i]))) continue;
      SetPvHead(MainThread, 0, list[i]);
      MainThread.pv[0][1] = 0;
      root_promotion.store(0, std::memory_order_relaxed);
      break;
    }
  }

  if (line_count > 0) {
    WriteLines(lines, line_count);
  } else if (score > -INFINITE_SCORE) {
    // (A search stopped before any iteration gave a score reports nothing but its move.)
    WriteFinalReport(score);
  }
  WriteBestMove(pos, MainThread.pv[0][0], MainThread.pv[0][1], MainThread.pv_promotion[0][1]);
  last_score = score;
}
