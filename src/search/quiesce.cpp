// Quiescence search: stand pat, delta and exchange pruning, captures in a fixed victim/attacker order.
#include "search/quiesce.h"

#include "board/attacks.h"
#include "board/dead_position.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/see.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "eval/taper.h"
#include "search/evaluation.h"
#include "search/search.h"
#include "search/threaddata.h"

const int32_t QsOrder[6][8] = {
    // none, pawn, knight, bishop, rook, queen, king, promoting pawn (attacker)
    {100, 34, 100, 100, 100, 100, 100, 7},  // empty square
    {100, 6, 2, 3, 5, 1, 4, 100},           // pawn
    {100, 25, 14, 11, 12, 9, 21, 8},        // knight
    {100, 22, 15, 19, 17, 16, 18, 10},      // bishop
    {100, 30, 24, 23, 20, 13, 28, 27},      // rook
    {100, 36, 33, 35, 31, 26, 29, 32},      // queen
};

namespace {

constexpr int QS_TT_MOVE_SCORE = 200;

// Delta pruning: only outside PV nodes, when the stand-pat score lies more than DELTA_MIN_GAP
// below alpha and the opponent has at least DELTA_MIN_OPPONENT_PIECES pieces besides its pawns
// (its king counted). A capture is then dropped, unless it uncovers a check, when its table gain
// falls more than DELTA_MARGIN short of lifting the stand-pat score to alpha.
constexpr int DELTA_MIN_GAP = 50;
constexpr int DELTA_MIN_OPPONENT_PIECES = 4;
constexpr int DELTA_MARGIN = 100;

// A capture of a piece worth no more than the capturer is searched only if the exchange wins at
// least this much (or it uncovers a check).
constexpr int QS_MIN_EXCHANGE_GAIN = 50;

inline bool ReachesLastRank(int to) { return RankOf(to) == 0 || RankOf(to) == 7; }

// Order of a capture by victim and attacker; a king as victim scores 0.
inline int32_t CaptureOrder(const Position& pos, int from, int to) {
  int victim = PieceKind(pos.board[to]);
  if (victim == KING) return 0;
  int attacker = PieceKind(pos.board[from]);
  if (attacker == PAWN && ReachesLastRank(to)) attacker = 7;
  return QsOrder[victim][attacker];
}

// Puts move with its score at position count of a list sorted by falling score, behind the
// entries of equal score, so that ties keep their generation order.
inline void InsertByScore(Move* list, int32_t* scores, int count, Move move, int32_t score) {
  int j = count;
  while (j > 0 && scores[j - 1] < score) {
    scores[j] = scores[j - 1];
    list[j] = list[j - 1];
    --j;
  }
  scores[j] = score;
  list[j] = move;
}

}  // namespace

int QsFilterOrder(ThreadData& td, Move* list, int n, bool delta_on, int margin, const TTProbeResult& r) {
  Position& pos = td.pos;
  int us = pos.side - 1;
  int32_t scores[MAX_MOVES];
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    Move move = list[i];
    int from = MoveFrom(move), to = MoveTo(move);
    uint8_t mover = pos.board[from];
    int victim = PieceKind(pos.board[to]);
    if (delta_on) {
      // Delta test on table differences: an empty square counts as an enemy pawn there.
      int victim_kind = victim ? victim : PAWN;
      int phase = pos.phase - PhaseWeight[victim_kind];
      if (PieceKind(mover) == PAWN && ReachesLastRank(to)) phase += 10;  // the new queen's phase weight
      int m = PieceIndexOf(mover);
      int v = PieceIndex(victim_kind, 1 - us);
      int gain_mg = PieceSquareTable[m][to].mg - PieceSquareTable[v][to].mg - PieceSquareTable[m][from].mg;
      int gain_eg = PieceSquareTable[m][to].eg - PieceSquareTable[v][to].eg - PieceSquareTable[m][from].eg;
      if (us == 1) {
        gain_mg = -gain_mg;
        gain_eg = -gain_eg;
      }
      int gain = gain_mg + ((EndgameWeightOf(phase) * (gain_eg - gain_mg)) >> 10);
      if (gain < margin && !DiscoversCheck(pos, from, to, pos.side)) continue;
    }
    InsertByScore(list, scores, kept++, move, move == r.move ? QS_TT_MOVE_SCORE : CaptureOrder(pos, from, to));
  }
  return kept;
}

int Quiesce(ThreadData& td, int ply, int alpha, int beta, int node_type) {
  Position& pos = td.pos;
  NoteSelDepth(td, ply);

  // Called directly at the root (by tools), the search path starts here.
  if (ply == 0) StartNodeEvaluation(td, 0);

  // Nobody can mate with what is left (captures lead here): a draw.
  if (IsDeadPosition(pos)) return 0;

  TTProbeResult r;
  r.move = 0;
  const bool tt_hit = TTProbe(0, pos, r, ply) != 0;
  if (tt_hit) {
    if (r.upper < beta) {
      beta = r.upper;
      if (r.upper <= alpha) return r.upper;
    }
    if (r.lower > alpha) {
      alpha = r.lower;
      if (r.lower >= beta) return r.lower;
    }
  }
  const int alpha0 = alpha;

  int in_check = InCheck(pos);
  Move list[MAX_MOVES];
  int n;
  int best;
  int eval = TT_NO_EVAL;
  if (!in_check) {
    // Stand pat, then only the captures that can matter.
    eval = tt_hit && r.eval != TT_NO_EVAL ? r.eval : NodeEvaluation(td, ply);
    if (eval >= beta) {
      if (!tt_hit) TTStore(alpha0, beta, eval, 0, 0, pos, ply, eval);
      return eval;
    }
    int them = 2 - pos.side;
    bool delta_on =
        node_type != PV_NODE && alpha > eval + DELTA_MIN_GAP &&
        PopCount(pos.colour_set[them] & ~pos.piece_set[PieceIndex(PAWN, them)]) >= DELTA_MIN_OPPONENT_PIECES;
    best = eval > alpha ? eval : alpha;
    n = GenerateQuiescenceMoves(pos, list);
    n = QsFilterOrder(td, list, n, delta_on, best - eval - DELTA_MARGIN, r);
  } else {
    // Every evasion, most valuable victim first, ties in generation order.
    n = GenerateEvasions(pos, list, pos.king_square[pos.side - 1], in_check - 64);
    int32_t keys[MAX_MOVES];
    for (int i = 0; i < n; ++i) {
      Move move = list[i];
      InsertByScore(list, keys, i, move,
                    16 * PieceValue[PieceKind(pos.board[MoveTo(move)])] - PieceValue[PieceKind(pos.board[MoveFrom(move)])]);
    }
    best = alpha;
  }

  int us = pos.side - 1;
  int king = pos.king_square[us];
  bool legal_exists = false;
  int moves_made = 0;
  Move best_move = 0;
  // Each child's table bucket is fetched one move ahead, while the move before it is tested
  // and searched.
  if (n > 0) KeyAfterMove(pos, MoveFrom(list[0]), MoveTo(list[0]));
  for (int i = 0; i < n; ++i) {
    Move move = list[i];
    int from = MoveFrom(move), to = MoveTo(move);
    if (i + 1 < n) KeyAfterMove(pos, MoveFrom(list[i + 1]), MoveTo(list[i + 1]));
    // Legality: the generators leave king steps into piece attacks and pinned pieces to us.
    if (from == king) {
      if (!KingMoveIsSafe(pos, to)) continue;
    } else if (LineStep[king][from] && DiscoversCheck(pos, from, to, 3 - pos.side)) {
      continue;
    }
    legal_exists = true;

    // Exchange pruning: captures of a cheaper piece that lose material.
    if (!in_check) {
      int victim = PieceKind(pos.board[to]);
      if (PieceValue[victim] <= PieceValue[PieceKind(pos.board[from])] && !DiscoversCheck(pos, from, to, pos.side) &&
          StaticExchange(pos, from, to) < QS_MIN_EXCHANGE_GAIN)
        continue;
    }

    for (uint8_t promotion = PROMOTE_QUEEN;; ++promotion) {
      UndoRecord undo;
      undo.promotion = promotion;
      MakeMove(pos, from, to, undo);
      RecordMoveForEvaluation(td, ply + 1, undo);
      ++moves_made;
      int v = -Quiesce(td, ply + 1, -beta, -best, node_type);
      UnmakeMove(pos, undo);
      if (td.stop.load(std::memory_order_relaxed)) {
        AddNodes(td, moves_made);
        return -INFINITE_SCORE;
      }
      if (v > best) {
        if (v >= beta) {
          TTStore(alpha0, beta, v, move, 0, pos, ply, eval);
          AddNodes(td, moves_made);
          return v;
        }
        best = v;
        best_move = move;
      }
      if (!(undo.flags & UNDO_PROMOTION) || promotion >= PROMOTE_KNIGHT) break;
    }
  }
  AddNodes(td, moves_made);

  if (!in_check || legal_exists) {
    TTStore(alpha0, beta, best, best_move, 0, pos, ply, eval);
    return best;
  }
  TTStore(-INFINITE_SCORE, INFINITE_SCORE, ply - MATE_SCORE, 0, TT_MAX_DEPTH, pos, ply);
  return ply - MATE_SCORE;
}
