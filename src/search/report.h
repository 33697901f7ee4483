// The search's protocol lines: scores, principal variations, info lines and bestmove.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "board/types.h"

// Is m a pawn move to the first or last rank, written with a promotion letter?
inline bool PawnToLastRank(const Position& pos, Move m) {
  return PieceKind(pos.board[MoveFrom(m)]) == PAWN && (RankOf(MoveTo(m)) == 0 || RankOf(MoveTo(m)) == 7);
}

// How a reported score relates to the true one: exact, or a bound from a failed window.
constexpr int SCORE_EXACT = 0;
constexpr int SCORE_LOWER_BOUND = 1;
constexpr int SCORE_UPPER_BOUND = 2;

// Writes " score cp N" or " score mate N" (moves, negative when mated), and " lowerbound" or
// " upperbound" for a bound, at out; returns the characters written.
int AppendScore(char* out, int score, int bound);
// Scored info lines carry " wdl W D L" (UCI_ShowWDL); the root driver sets it from its request.
extern bool report_wdl;
// Writes " wdl W D L" for the line from root that starts with first (promoting to promotion) and
// scored score, when report_wdl is on (else nothing) at out; returns the characters written.
int AppendWdl(char* out, const Position& root, Move first, uint8_t promotion, int score);
// Writes the moves of a principal variation from root at out, each preceded by a blank and
// carrying its promotion letter, while each move is legal in the position reached; stops at
// the zero move that ends the row. Returns the characters written (at most 6 per move).
int AppendPv(char* out, const Position& root, const Move* row, const uint8_t* promotions);
// The scores the tables give the root moves when they ranked them (count 0 otherwise): a line
// whose score is no mate is reported with its first move's table score. Set by the root driver
// before the search, read while it runs.
struct TableReport {
  int count;
  Move moves[MAX_MOVES];
  int32_t scores[MAX_MOVES];
};
extern TableReport table_report;
// The score a line starting with first is reported with: the table's, or score itself.
int ReportedScore(int score, Move first);
// A root move's score at a root the tables win or lose: the table's score unless the search
// proved a mate, so that the shortest win (the longest loss) leads until a mate is seen. A win
// of a move the tables rank below the best counts once the iteration's depth covers its plies:
// a longer mate that checks found early must not overtake a shorter one the next iteration
// proves. Drawn moves keep the search's score.
int RootTableScore(int score, Move move, int depth);
// The deepest depth an info line of the running search has shown. The root driver resets it as
// a search begins; its last line never shows less.
extern std::atomic<uint32_t> reported_depth;
// Writes an "info depth ... pv ..." line: the search counters, the score with its bound, the
// line number when several are searched (multipv > 0), and the principal variation. The
// selective depth shown is never below the depth.
void WriteInfoLine(uint32_t depth, int score, int bound, int multipv, const Position& root, const Move* pv_row,
                   const uint8_t* promotions);
// Writes "bestmove" with best (promoting to promotion) and, when it is legal after best, the
// ponder move; a zero best move (no legal move on the board) is written as the null move 0000.
void WriteBestMove(Position& pos, Move best, uint8_t promotion, Move ponder, uint8_t ponder_promotion);
