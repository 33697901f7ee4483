// The tables at the root: each legal move's result after it, kept when it is the best there is.
#include "search/tbroot.h"

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/see.h"
#include "search/report.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"

namespace {

constexpr int FIFTY_MOVE_PLIES = 100;

struct MoveResult {
  int result;
  int distance;  // plies to the next zeroing move after the move (0 for a draw, a mate or a zeroing move)
};

// The result of the move just made (pos is the position after it), from the mover's view.
bool ResultAfterMove(Position& pos, bool fifty_move_rule, MoveResult& out, int& probes) {
  switch (MateOrStalemate(pos)) {
    case 2:
      out = {TB_RESULT_WIN, 0};
      return true;
    case 1:
      out = {TB_RESULT_DRAW, 0};
      return true;
  }
  if (pos.ep_square != NO_SQUARE) {
    Move captures[MAX_MOVES];
    if (GenerateEnPassant(pos, captures, pos.side) > 0) return false;
  }
  int success = 1;
  const int wdl = TBProbeWDL(pos, -2, 2, success);
  if (success == 0) return false;
  ++probes;
  int result = -wdl;
  int distance = 0;
  // A capture or pawn move resets the counter itself: the next zeroing move is this one. Ranked by
  // the distance after it, a winning capture would count behind a check that merely keeps the
  // win, and the winner could check on until the rule ends the game.
  if (result != TB_RESULT_DRAW && pos.fifty != 0) {
    success = 1;
    const int dtz = TBProbeDTZ(pos, success);
    if (success == 0) return false;
    ++probes;
    distance = dtz < 0 ? -dtz : dtz;
    // A win or loss the counter does not leave time for is spoilt by the rule.
    if (result == TB_RESULT_WIN && distance + pos.fifty > FIFTY_MOVE_PLIES) result = TB_RESULT_CURSED_WIN;
    if (result == TB_RESULT_LOSS && distance + pos.fifty > FIFTY_MOVE_PLIES) result = TB_RESULT_BLESSED_LOSS;
  }
  if (!fifty_move_rule) {
    if (result == TB_RESULT_CURSED_WIN) result = TB_RESULT_WIN;
    if (result == TB_RESULT_BLESSED_LOSS) result = TB_RESULT_LOSS;
  }
  out = {result, distance};
  return true;
}

int ScoreOfResult(const MoveResult& r) {
  const int plies = 1 + (r.distance < TB_WIN_REPORT_SPAN - 1 ? r.distance : TB_WIN_REPORT_SPAN - 1);
  if (r.result == TB_RESULT_WIN) return TB_WIN_REPORT - plies;
  if (r.result == TB_RESULT_LOSS) return plies - TB_WIN_REPORT;
  return 0;
}

}  // namespace

bool RankRootMovesByTables(Position& pos, int probe_limit, bool fifty_move_rule, RootTableRanking& ranking) {
  ranking.count = 0;
  ranking.probes = 0;
  const int limit = probe_limit < tb_max_pieces ? probe_limit : tb_max_pieces;
  if (tb_count == 0 || static_cast<int>(PopCount(Occupied(pos))) > limit || pos.castling != 0) return false;
  Move legal[MAX_MOVES];
  const int n = GenerateLegalMoves(pos, legal);
  if (n == 0) return false;

  MoveResult results[MAX_MOVES][4];
  int best = TB_RESULT_LOSS - 1;
  for (int i = 0; i < n; ++i) {
    const int pieces = PawnToLastRank(pos, legal[i]) ? 4 : 1;
    for (int p = 0; p < pieces; ++p) {
      UndoRecord undo;
      undo.promotion = static_cast<uint8_t>(p);
      MakeMoveNoPrefetch(pos, MoveFrom(legal[i]), MoveTo(legal[i]), undo);
      const bool answered = ResultAfterMove(pos, fifty_move_rule, results[i][p], ranking.probes);
      UnmakeMove(pos, undo);
      if (!answered) return false;
      if (results[i][p].result > best) best = results[i][p].result;
    }
  }

  ranking.result = best;
  for (int i = 0; i < n; ++i) {
    const bool promotes = PawnToLastRank(pos, legal[i]);
    const int pieces = promotes ? 4 : 1;
    RootTableMove kept{legal[i], 0, -TB_WIN_REPORT};
    for (int p = 0; p < pieces; ++p) {
      if (results[i][p].result != best) continue;
      kept.promotions = static_cast<uint8_t>(kept.promotions | (promotes ? 1u << p : 0xFu));
      const int score = ScoreOfResult(results[i][p]);
      if (score > kept.score) kept.score = score;
    }
    if (kept.promotions) ranking.moves[ranking.count++] = kept;
  }
  return true;
}
