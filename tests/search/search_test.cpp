// Search tests: mates against a brute-force oracle, draw rules inside the tree, the ply limit,
// and the pure formulas of time planning, aspiration and reductions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "nnue/network.h"
#include "search/evaluation.h"
#include "search/rootsearch.h"
#include "search/search.h"
#include "search/search_fixture.h"
#include "search/threaddata.h"
#include "search/tt.h"

namespace {

// Brute force: can the side to move force mate within `moves` of its own moves?
bool ForcesMate(Position& pos, int moves);

// After the attacker's move: does every defence lose to a mate in moves - 1 (or is it mate now)?
bool AllDefencesLose(Position& pos, int moves) {
  Move list[MAX_MOVES];
  int n = GenerateLegalMoves(pos, list);
  if (n == 0) return InCheck(pos) != 0;
  if (moves == 0) return false;
  for (int i = 0; i < n; ++i) {
    for (uint8_t promotion = 0; promotion < 4; ++promotion) {
      UndoRecord undo;
      undo.promotion = promotion;
      MakeMove(pos, MoveFrom(list[i]), MoveTo(list[i]), undo);
      bool lost = ForcesMate(pos, moves);
      UnmakeMove(pos, undo);
      if (!lost) return false;
      if (!(undo.flags & UNDO_PROMOTION)) break;
    }
  }
  return true;
}

bool MoveMatesWithin(Position& pos, Move move, int moves) {
  UndoRecord undo;
  undo.promotion = PROMOTE_QUEEN;
  MakeMove(pos, MoveFrom(move), MoveTo(move), undo);
  bool mates = AllDefencesLose(pos, moves - 1);
  UnmakeMove(pos, undo);
  return mates;
}

bool ForcesMate(Position& pos, int moves) {
  if (moves <= 0) return false;
  Move list[MAX_MOVES];
  int n = GenerateLegalMoves(pos, list);
  for (int i = 0; i < n; ++i)
    if (MoveMatesWithin(pos, list[i], moves)) return true;
  return false;
}

// Direct calls of Search outside a root search: no time limit, nothing stopped.
// A search called directly at ply of MainThread.pos: a clock that never runs out, and the
// evaluation started there as the root driver starts it.
void AllowDirectSearch(int ply) {
  stop_time.store(2000000000u);
  max_stop_time.store(2000000000u);
  MainThread.stop.store(0);
  StartNodeEvaluation(MainThread, ply);
}


std::string Text(Move m) {
  char t[5] = {char('a' + MoveFrom(m) / 8), char('1' + MoveFrom(m) % 8), char('a' + MoveTo(m) / 8),
               char('1' + MoveTo(m) % 8), 0};
  return t;
}

struct MateCase {
  const char* fen;
  int moves;  // mate in this many moves of the side to move
};

const MateCase MateCases[] = {
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1},
    {"k7/8/2K5/8/8/8/8/7R w - - 0 1", 2},
    {"k7/8/8/3K4/8/8/8/7R w - - 0 1", 3},
    {"r5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", 1},
};

TEST(Search, FindsMatesWithExactDistance) {
  for (const MateCase& c : MateCases) {
    SCOPED_TRACE(c.fen);
    Position pos;
    ASSERT_TRUE(SetPosition(pos, c.fen));
    // The oracle confirms the distance: mate in n, not in n - 1.
    ASSERT_TRUE(ForcesMate(pos, c.moves));
    ASSERT_FALSE(ForcesMate(pos, c.moves - 1));

    // Some plies beyond the mate's own: the reductions of quiet moves may hide a net of quiet
    // moves (the mate in 3 here has three) for a few plies, more or fewer with how the evaluation
    // orders the king's steps (the nets so far found the mate in 3 at depths 7 to 12).
    SearchToDepth(c.fen, 2 * c.moves + 8);
    EXPECT_EQ(last_score, MATE_SCORE - (2 * c.moves - 1));
    Move best = MainThread.pv[0][0];
    EXPECT_TRUE(MoveMatesWithin(pos, best, c.moves)) << "best move " << Text(best);
    // The whole line down to the mating move.
    int plies = 0;
    while (plies < PV_PLIES && MainThread.pv[0][plies] != 0) ++plies;
    EXPECT_EQ(plies, 2 * c.moves - 1);
  }
}

TEST(Search, FiftyMoveRuleDrawsUnlessMate) {
  // Every move of a lone queen's side reaches the hundredth quiet ply: a draw.
  SearchToDepth("8/8/8/4k3/8/8/8/4K2Q w - - 99 80", 4);
  EXPECT_EQ(last_score, 0);
  // Unless the move mates: mate still counts on the hundredth ply.
  SearchToDepth("6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 80", 4);
  EXPECT_EQ(last_score, MATE_SCORE - 1);
  EXPECT_EQ(Text(MainThread.pv[0][0]), "a1a8");
}

TEST(Search, MaterialThatCannotMateScoresZero) {
  // The king takes the queen (or steps away and loses); nobody can mate with what is left.
  SearchToDepth("4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", 8);
  EXPECT_EQ(last_score, 0);
  // A lone knight wins nothing, nor does a bishop that must take the last pawn before it queens.
  SearchToDepth("4k3/8/8/8/8/8/8/3NK3 w - - 0 1", 10);
  EXPECT_EQ(last_score, 0);
  SearchToDepth("4k3/8/8/8/8/8/1p6/2B1K3 w - - 0 1", 10);
  EXPECT_EQ(last_score, 0);
  // A rook does mate: the score says the lone king's side is lost.
  SearchToDepth("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 8);
  EXPECT_GT(last_score, 300);
}

TEST(Search, RepetitionsInsidePathAndGameScoreZero) {
  ThreadData& td = MainThread;
  ASSERT_TRUE(SetPosition(td.pos, "8/8/8/4k3/8/8/8/4K2Q w - - 10 80"));
  uint64_t key = SideNeutralKey(td.pos);
  std::memset(td.repetition_list, 0, sizeof td.repetition_list);
  AllowDirectSearch(3);
  TTClear();

  // The same position two plies up the search path.
  td.repetition_list[100] = 0x1234;
  td.repetition_list[101] = key;
  td.repetition_list[102] = 0x5678;
  EXPECT_EQ(Search(td, 3, 3, -INFINITE_SCORE, INFINITE_SCORE, PV_NODE), 0);

  // A position repeated in the game part of the list (slots 99 downward).
  std::memset(td.repetition_list, 0, sizeof td.repetition_list);
  td.repetition_list[99] = 0x9999;
  td.repetition_list[98] = key;
  td.repetition_list[100] = 0x1234;
  AllowDirectSearch(1);
  EXPECT_EQ(Search(td, 3, 1, -INFINITE_SCORE, INFINITE_SCORE, PV_NODE), 0);

  // Without the repetition the queen's side is far ahead.
  td.repetition_list[98] = 0;
  EXPECT_GT(Search(td, 3, 1, -INFINITE_SCORE, INFINITE_SCORE, PV_NODE), 500);
}

TEST(Search, NodeAtPlyLimitReturnsStaticEvaluation) {
  ThreadData& td = MainThread;
  for (bool network : {false, true}) {
    nnue::use_nnue = network;
    ASSERT_TRUE(SetPosition(td.pos, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"));
    AllowDirectSearch(MAX_SEARCH_PLY);
    uint64_t guard[REPETITION_SLOTS];
    std::memcpy(guard, td.repetition_list, sizeof guard);
    int eval = network ? NodeEvaluation(td, MAX_SEARCH_PLY) : Evaluate(td.pos);
    EXPECT_EQ(Search(td, 8, MAX_SEARCH_PLY, -INFINITE_SCORE, INFINITE_SCORE, PV_NODE), eval) << "network " << network;
    // Nothing was written for the node: no repetition slot, no stack entry beyond the arrays.
    EXPECT_EQ(std::memcmp(guard, td.repetition_list, sizeof guard), 0);
    // One ply below the limit the node searches and its children stop at the limit.
    AllowDirectSearch(MAX_SEARCH_PLY - 1);
    int v = Search(td, 6, MAX_SEARCH_PLY - 1, -INFINITE_SCORE, INFINITE_SCORE, PV_NODE);
    EXPECT_GT(v, -INFINITE_SCORE);
    EXPECT_LT(v, INFINITE_SCORE);
  }
  nnue::use_nnue = nnue::USE_NNUE_DEFAULT;
}

TEST(Search, LongCheckingLinesStayInsideTheArrays) {
  // Perpetual-check material: extensions keep lines alive; a deep search must stay inside
  // the per-ply arrays (the sanitizer build checks every access).
  SearchToDepth("6k1/5ppp/8/8/8/8/q4PPP/1Q4K1 w - - 0 1", 9);
  EXPECT_NE(MainThread.pv[0][0], 0);
}

TEST(Formulas, ThinkingTime) {
  struct Case {
    int32_t remaining, increment, moves_to_go, period;
    uint32_t game_length;
    bool ponder;
    int32_t overhead;
    int32_t target, max;
  } cases[] = {
      {60000, 0, 0, 0, 20, false, 0, 1000, 4500},
      {60000, 0, 40, 1500, 20, false, 0, 882, 4851},
      {300, 0, 0, 0, 20, false, 0, 0, 10},
      {60000, 1000, 0, 0, 200, false, 0, 2294 + 1000, 10323 + 1000},
      // The last move before the time control keeps a tenth of the clock.
      {60000, 0, 1, 0, 20, false, 0, 35294, 54000},
      {60000, 0, 1, 0, 20, false, 10, 35288, 53991},
      // The overhead leaves the clock before anything is planned.
      {1000, 0, 0, 0, 20, false, 200, 5, 22},
      {1000, 0, 0, 0, 20, false, 0, 8, 36},
      // A clock of a few milliseconds: at most half of it, nothing once the overhead takes it all.
      {100, 0, 0, 0, 20, false, 200, 0, 0},
      {-50, 0, 0, 0, 20, false, 10, 0, 0},
      {5, 0, 1, 0, 20, false, 10, 0, 0},
      {5, 0, 1, 0, 20, false, 0, 2, 2},
      {15, 0, 0, 0, 20, false, 10, 0, 2},
      {30, 0, 0, 0, 20, false, 0, 0, 10},
  };
  for (const Case& c : cases) {
    ThinkingTime t =
        PlanThinkingTime(c.remaining, c.increment, c.moves_to_go, c.period, c.game_length, c.ponder, c.overhead);
    EXPECT_EQ(t.target, c.target) << c.remaining << " " << c.moves_to_go << " " << c.overhead;
    EXPECT_EQ(t.max, c.max) << c.remaining << " " << c.moves_to_go << " " << c.overhead;
  }
  // The ponder option lowers the divisor to 1.5.
  EXPECT_EQ(PlanThinkingTime(60000, 0, 0, 0, 20, true, 0).target, 1133);
}

TEST(Formulas, AspirationWindowsAndPlannedTime) {
  // Full window below depth 5 and around won or lost scores; +-15 otherwise.
  AspirationWindow w = FirstWindow(4, 30);
  EXPECT_EQ(w.alpha, -INFINITE_SCORE);
  EXPECT_EQ(w.beta, INFINITE_SCORE);
  w = FirstWindow(12, 3000);
  EXPECT_EQ(w.alpha, -INFINITE_SCORE);
  w = FirstWindow(5, 30);
  EXPECT_EQ(w.alpha, 15);
  EXPECT_EQ(w.beta, 45);
  // Fail high: beta above the result, a ply shallower, the step half as wide again.
  WidenWindow(w, 50);
  EXPECT_EQ(w.alpha, 15);
  EXPECT_EQ(w.beta, 65);
  EXPECT_EQ(w.depth_cut, 1);
  EXPECT_EQ(w.delta, 22);
  WidenWindow(w, 70);
  WidenWindow(w, 100);
  WidenWindow(w, 150);
  EXPECT_EQ(w.depth_cut, 3);  // never more than three plies
  // Fail low: alpha below the result, beta halfway down, the full depth again.
  const int beta_before = w.beta, alpha_before = w.alpha;
  WidenWindow(w, alpha_before - 5);
  EXPECT_EQ(w.depth_cut, 0);
  EXPECT_EQ(w.beta, (alpha_before + beta_before) / 2);
  EXPECT_LT(w.alpha, alpha_before - 5);
  // A mate found in a narrow window is searched again with the full window at the full depth.
  AspirationWindow m = FirstWindow(9, 40);
  WidenWindow(m, 60);
  WidenWindow(m, MATE_SCORE - 3);
  EXPECT_EQ(m.alpha, -INFINITE_SCORE);
  EXPECT_EQ(m.beta, INFINITE_SCORE);
  EXPECT_EQ(m.depth_cut, 0);
  // The step grows until the window is the full one, which then stays.
  while (w.alpha != -INFINITE_SCORE || w.beta != INFINITE_SCORE) WidenWindow(w, w.beta);
  EXPECT_GT(w.delta, 1000);
  WidenWindow(w, -INFINITE_SCORE);
  EXPECT_EQ(w.alpha, -INFINITE_SCORE);
  EXPECT_EQ(w.beta, INFINITE_SCORE);

  EXPECT_EQ(PlannedTime(1000, false, false, 0.5), 1260);
  EXPECT_EQ(PlannedTime(1000, true, false, 0.8), 1760);
  EXPECT_EQ(PlannedTime(1000, false, true, 0.1), 2240);
}

TEST(Formulas, LateMoveReductionAndPruningCounts) {
  // 0.75 + ln(depth) ln(index) / 2.25, truncated.
  struct Row {
    int index, depth, plies;
  } rows[] = {{1, 10, 0}, {20, 20, 4}, {3, 4, 1}, {10, 3, 1}, {40, 12, 4}, {2, 2, 0}, {63, 63, 8}};
  for (const Row& row : rows)
    EXPECT_EQ(LateMoveReduction(row.index, row.depth), row.plies) << row.index << " at depth " << row.depth;
  EXPECT_EQ(LateMoveReduction(200, 200), LateMoveReduction(63, 63));
  EXPECT_EQ(LateMoveCount(1, true), 4);
  EXPECT_EQ(LateMoveCount(1, false), 2);
  EXPECT_EQ(LateMoveCount(8, true), 67);
  EXPECT_EQ(LateMoveCount(8, false), 33);
}

// The child searches of one move, with the node's alpha read before each (and changed between
// the reads here): every search must take the alpha read just before it.
TEST(ChildSearch, EachSearchReadsTheNodesAlphaAfresh) {
  struct Call {
    int depth, lo, hi, type;
    bool operator==(const Call&) const = default;
  };
  struct Case {
    const char* what;
    int node_type;
    bool full_window;
    int reduction;
    std::vector<int> alphas;   // the node's alpha before each search, in turn
    std::vector<int> results;  // the child's scores, from the node's view, in turn
    std::vector<Call> calls;   // the searches expected (new depth 8)
    int v;
  } cases[] = {
      {"reduced search beats alpha; raised meanwhile to 30, the re-search uses (30, 31)", ALL_NODE, false, 2,
       {10, 30}, {40, 35}, {{6, 10, 11, CUT_NODE}, {8, 30, 31, CUT_NODE}}, 35},
      {"alpha raised above the reduced score: no re-search", CUT_NODE, false, 1, {10, 50}, {20},
       {{7, 10, 11, ALL_NODE}}, 20},
      {"PV node: the open-window search starts just below the null-window score", PV_NODE, false, 0, {10, 25},
       {30, 28}, {{8, 10, 11, CUT_NODE}, {8, 29, 100, PV_NODE}}, 28},
      {"PV node: a score one above the fresh alpha searches from that alpha", PV_NODE, false, 1, {10, 20, 25},
       {30, 26, 27}, {{7, 10, 11, CUT_NODE}, {8, 20, 21, CUT_NODE}, {8, 25, 100, PV_NODE}}, 27},
      {"PV node: alpha raised past the null-window score, no open-window search", PV_NODE, false, 0, {10, 60},
       {30}, {{8, 10, 11, CUT_NODE}}, 30},
      {"first move of a PV node: full window from the current alpha", PV_NODE, true, 0, {15}, {42},
       {{8, 15, 100, PV_NODE}}, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t reads = 0, searches = 0;
    std::vector<Call> calls;
    int v = SearchChildWindows(
        [&] { return c.alphas[reads < c.alphas.size() ? reads++ : c.alphas.size() - 1]; },
        [&](int depth, int lo, int hi, int type) {
          calls.push_back({depth, lo, hi, type});
          return searches < c.results.size() ? c.results[searches++] : -INFINITE_SCORE;
        },
        c.full_window, c.node_type, 8, c.reduction, 100);
    EXPECT_EQ(v, c.v);
    ASSERT_EQ(calls.size(), c.calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
      EXPECT_TRUE(calls[i] == c.calls[i]) << "search " << i << ": depth " << calls[i].depth << " window ("
                                          << calls[i].lo << ", " << calls[i].hi << ") type " << calls[i].type;
  }
}

}  // namespace
