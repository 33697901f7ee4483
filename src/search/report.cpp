// The search's protocol lines: scores, principal variations, info lines and bestmove.
#include "search/report.h"

#include <cstdio>
#include <cstring>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "search/rootsearch.h"
#include "search/search.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "search/wdl.h"

namespace {

// Compares the two squares instead of testing for 0, so a move whose squares coincide also counts
// as no move and ends a line.
inline bool IsZeroMove(Move m) { return MoveFrom(m) == MoveTo(m); }

// The ponder move comes from the principal variation, which a table cut-off may have filled
// from another position: it is offered only if it is legal after the best move.
// Also gives the ponder move's coordinates as written after the best move, and its promotion
// letter, or 0 when it promotes nothing.
bool PonderMoveIsLegal(Position& pos, Move best, uint8_t promotion, Move ponder, uint8_t ponder_promotion,
                       char* text, char& letter) {
  UndoRecord undo;
  // The mask keeps the piece in 0..3, the range that "qrbn" can be indexed with: 0 gives q, 3
  // gives n.
  undo.promotion = static_cast<uint8_t>(promotion & 3);
  MakeMove(pos, MoveFrom(best), MoveTo(best), undo);
  Move replies[MAX_MOVES];
  int n = GenerateLegalMoves(pos, replies);
  bool legal = false;
  for (int i = 0; i < n && !legal; ++i) legal = replies[i] == ponder;
  // Both the letter and the text are read from the position after best, so they must be taken
  // before UnmakeMove puts the old board back.
  letter = legal && PawnToLastRank(pos, ponder) ? "qrbn"[ponder_promotion & 3] : '\0';
  AppendUciMove(text, pos, ponder);
  UnmakeMove(pos, undo);
  return legal;
}

}  // namespace

bool report_wdl = false;
TableReport table_report{};
std::atomic<uint32_t> reported_depth{0};

int ReportedScore(int score, Move first) {
  // A mate the search has proved is kept, since a table score would hide its distance.
  if (table_report.count == 0 || score >= MATE_BOUND || score <= -MATE_BOUND) return score;
  for (int i = 0; i < table_report.count; ++i)
    if (table_report.moves[i] == first) return table_report.scores[i];
  // A first move the tables did not rank keeps the search's score.
  return score;
}

int RootTableScore(int score, Move move, int depth) {
  int table = 0, best_table = -INFINITE_SCORE;
  for (int i = 0; i < table_report.count; ++i) {
    if (table_report.moves[i] == move) table = table_report.scores[i];
    if (table_report.scores[i] > best_table) best_table = table_report.scores[i];
  }
  if (table == 0 || score <= -MATE_BOUND) return score;
  // A win proved in more plies than the iteration searched came through extensions (checks):
  // a move the tables rank higher may hold a shorter mate that needs that depth to show, so
  // until then the longer mate ranks by the tables.
  if (score >= MATE_BOUND && (table == best_table || MATE_SCORE - score <= depth)) return score;
  return table;
}

int AppendWdl(char* out, const Position& root, Move first, uint8_t promotion, int score) {
  if (!report_wdl) return 0;
  const Wdl wdl = WdlOfLine(root, first, promotion, score);
  return std::sprintf(out, " wdl %d %d %d", wdl.win, wdl.draw, wdl.loss);
}

int AppendScore(char* out, int score, int bound) {
  // sprintf's count leaves out the terminating zero, so a bound suffix starts on top of it and
  // continues the same string.
  int n = IsMateScore(score) ? std::sprintf(out, " score mate %d", MateMoves(score))
                             : std::sprintf(out, " score cp %d", score);
  if (bound == SCORE_LOWER_BOUND) n += std::sprintf(out + n, " lowerbound");
  if (bound == SCORE_UPPER_BOUND) n += std::sprintf(out + n, " upperbound");
  return n;
}

int AppendPv(char* out, const Position& root, const Move* row, const uint8_t* promotions) {
  // The walk plays on a copy, so root stays unchanged and no move has to be taken back.
  Position pos = root;
  int n = 0;
  for (int k = 0; k < PV_PLIES && !IsZeroMove(row[k]); ++k) {
    Move legal[MAX_MOVES];
    int count = GenerateLegalMoves(pos, legal);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) found = legal[i] == row[k];
    if (!found) break;
    out[n++] = ' ';
    n += AppendUciMove(out + n, pos, row[k]);
    UndoRecord undo;
    undo.promotion = static_cast<uint8_t>(promotions[k] & 3);
    // This must come before the move is made, because the test looks for the pawn on its starting
    // square.
    if (PawnToLastRank(pos, row[k])) out[n++] = "qrbn"[undo.promotion];
    MakeMoveNoPrefetch(pos, MoveFrom(row[k]), MoveTo(row[k]), undo);
  }
  return n;
}

void WriteInfoLine(uint32_t depth, int score, int bound, int multipv, const Position& root, const Move* pv_row,
                   const uint8_t* promotions) {
  uint32_t elapsed = NowMs() - search_start_time.load(std::memory_order_relaxed);
  uint64_t nodes = NodeCount();
  // Lines of the root's threads may come in any order; the deepest shown is kept.
  uint32_t shown = reported_depth.load(std::memory_order_relaxed);
  while (shown < depth && !reported_depth.compare_exchange_weak(shown, depth, std::memory_order_relaxed)) {
  }
  // Lines that end early (a table cut-off, a draw by repetition) can leave the deepest ply
  // reached below the nominal depth.
  uint32_t selective = SelDepth();
  if (selective < depth) selective = depth;
  char line[1024];
  int n = std::snprintf(line, sizeof line, "info depth %u seldepth %u", depth, selective);
  if (multipv > 0) n += std::snprintf(line + n, sizeof line - n, " multipv %d", multipv);
  const int reported = ReportedScore(score, pv_row[0]);
  if (reported != score) {
    score = reported;
    bound = SCORE_EXACT;
  }
  n += AppendScore(line + n, score, bound);
  n += AppendWdl(line + n, root, pv_row[0], promotions[0], score);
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
    moves = AppendUciMove(line + n, root, pv_row[0]);
  }
  n += moves;
  line[n++] = '\n';
  WriteOut(line, static_cast<size_t>(n));
}

void WriteBestMove(Position& pos, Move best, uint8_t promotion, Move ponder, uint8_t ponder_promotion) {
  char line[64];
  int n = 0;
  std::memcpy(line, "bestmove ", 9);
  n = 9;
  if (IsZeroMove(best)) {
    // No legal move at all (mate or stalemate on the board): the protocol's null move.
    std::memcpy(line + n, "0000\n", 5);
    WriteOut(line, static_cast<size_t>(n + 5));
    return;
  }
  n += AppendUciMove(line + n, pos, best);
  // The board is still the one before best here, as the letter test needs.
  if (PawnToLastRank(pos, best)) line[n++] = "qrbn"[promotion & 3];
  char letter = '\0';
  // Holds exactly four characters without a terminator; the promotion letter travels separately
  // and is added last.
  char ponder_text[4];
  // A zero ponder move is ruled out first, so the helper is not called for a line of one move.
  if (!IsZeroMove(ponder) &&
      PonderMoveIsLegal(pos, best, promotion, ponder, ponder_promotion, ponder_text, letter)) {
    std::memcpy(line + n, " ponder ", 8);
    n += 8;
    std::memcpy(line + n, ponder_text, sizeof ponder_text);
    n += sizeof ponder_text;
    if (letter) line[n++] = letter;
  }
  line[n++] = '\n';
  WriteOut(line, static_cast<size_t>(n));
}
