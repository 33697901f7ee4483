// The alpha-beta node procedure and its move loop.
#include "search/search.h"

#include <cstring>
#include <iterator>

#include "board/attacks.h"
#include "board/dead_position.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/movepicker.h"
#include "board/see.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "eval/taper.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "search/evaluation.h"
#include "search/parallel.h"
#include "search/quiesce.h"
#include "search/report.h"
#include "search/rootsearch.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "search/tunables.h"
#include "tablebase/registry.h"
#include "search/tbsearch.h"

const int ChildType[4] = {0, 3, 3, 2};

// ln(i) as 32-bit floats; entries 0 and 1 are 0.
const float LogTable[64] = {
    0.0f, 0.0f, 0.6931471824645996f, 1.0986123085021973f, 1.3862943649291992f, 1.6094379425048828f, 1.7917594909667969f, 1.945910096168518f,
    2.079441547393799f, 2.1972246170043945f, 2.3025851249694824f, 2.397895336151123f, 2.4849066734313965f, 2.5649492740631104f, 2.6390573978424072f, 2.70805025100708f,
    2.7725887298583984f, 2.8332133293151855f, 2.890371799468994f, 2.944438934326172f, 2.995732307434082f, 3.044522523880005f, 3.0910425186157227f, 3.1354942321777344f,
    3.178053855895996f, 3.2188758850097656f, 3.25809645652771f, 3.295836925506592f, 3.332204580307007f, 3.367295742034912f, 3.4011974334716797f, 3.4339871406555176f,
    3.465735912322998f, 3.4965076446533203f, 3.526360511779785f, 3.5553481578826904f, 3.5835189819335938f, 3.610917806625366f, 3.6375861167907715f, 3.6635615825653076f,
    3.6888794898986816f, 3.7135720252990723f, 3.7376697063446045f, 3.761200189590454f, 3.7841897010803223f, 3.8066625595092773f, 3.828641414642334f, 3.8501474857330322f,
    3.8712010383605957f, 3.891820192337036f, 3.9120230674743652f, 3.931825637817383f, 3.9512436389923096f, 3.97029185295105f, 3.9889841079711914f, 4.007333278656006f,
    4.025351524353027f, 4.043051242828369f, 4.060442924499512f, 4.077537536621094f, 4.094344615936279f, 4.110873699188232f, 4.127134323120117f, 4.143134593963623f
};
Move root_moves[MAX_MOVES];
int root_move_count = 0;
RootMoveSet lazy_root_moves;
Move root_first_move = 0;
std::atomic<uint64_t> node_limit{0};
bool root_move_reports = true;

std::atomic<uint8_t> root_promotion{0};
double root_effort = 0.0;
uint64_t effort_base = 0;

namespace {

// Late-move reductions by depth and move index: LMR_BASE + ln(depth) ln(index) / LMR_DIVISOR
// plies (both in hundredths), the reduction of a quiet move of no particular merit in a node
// that is not improving less one.
struct ReductionTable {
  int8_t plies[64][64];
};
ReductionTable Reductions;
void BuildReductionTable();
QUARN_TUNABLE_WITH_HOOK(LMR_BASE, 75, 0, 200, BuildReductionTable);
QUARN_TUNABLE_WITH_HOOK(LMR_DIVISOR, 225, 100, 500, BuildReductionTable);
void BuildReductionTable() {
  for (int depth = 1; depth < 64; ++depth)
    for (int index = 1; index < 64; ++index)
      Reductions.plies[depth][index] =
          static_cast<int8_t>(LMR_BASE / 100.0 + LogTable[depth] * LogTable[index] / (LMR_DIVISOR / 100.0));
}
const bool reductions_built = (BuildReductionTable(), true);

}  // namespace

int LateMoveReduction(int move_index, int depth) {
  return Reductions.plies[depth < 63 ? depth : 63][move_index < 63 ? move_index : 63];
}

int LateMoveCount(int depth, bool improving) { return improving ? 3 + depth * depth : (3 + depth * depth) / 2; }

namespace {

inline int Abs(int v) { return v < 0 ? -v : v; }

inline bool TimeIsPast(uint32_t now, uint32_t limit) { return now > limit; }

// Does the side to move have a piece besides its king and pawns?
inline bool HasPieces(const Position& pos) {
  int us = pos.side - 1;
  return (pos.piece_set[PieceIndex(KNIGHT, us)] | pos.piece_set[PieceIndex(BISHOP, us)] |
          pos.piece_set[PieceIndex(ROOK, us)] | pos.piece_set[PieceIndex(QUEEN, us)]) != 0;
}

// A helper searches the root on its own: its root moves and reports are not the root driver's.
inline bool IsHelper(const ThreadData& td) { return td.thread_index != 0; }

// The moves a thread's root is searched over (0: every move).
inline int RootMoveCount(const ThreadData& td) { return IsHelper(td) ? lazy_root_moves.count : root_move_count; }

inline bool RootPromotionAllowed(const ThreadData& td, Move move, int promotion) {
  if (!IsHelper(td)) return ::RootPromotionAllowed(move, promotion);
  for (int i = 0; i < lazy_root_moves.count; ++i)
    if (lazy_root_moves.moves[i] == move) return (lazy_root_moves.promotions[i] >> promotion) & 1;
  return true;
}

// Side-neutral key compared against the repetition list from index `from` down to `lowest`,
// stopping at the zero key that ends the game part.
inline bool RepeatsIn(const uint64_t* list, uint64_t key, int from, int lowest) {
  if (lowest < 0) lowest = 0;
  for (int i = from; i >= lowest; --i) {
    if (list[i] == 0) return false;
    if (list[i] == key) return true;
  }
  return false;
}

static_assert(PV_PLIES == MAX_SEARCH_PLY + 1, "the PV triangle has a row for every ply the search enters");

// A new best move at ply: it heads the row, followed by the child's line up to the zero move
// that ends it. A child at the last ply returns before it clears its row, so its row is not read.
inline void UpdatePv(ThreadData& td, int ply, Move move, uint8_t promotion) {
  td.pv[ply][ply] = move;
  td.pv_promotion[ply][ply] = promotion;
  if (ply + 1 >= MAX_SEARCH_PLY) {
    if (ply + 1 < PV_PLIES) td.pv[ply][ply + 1] = 0;
    return;
  }
  const Move* child = td.pv[ply + 1];
  const uint8_t* child_promotion = td.pv_promotion[ply + 1];
  for (int k = ply + 1; k < PV_PLIES; ++k) {
    td.pv[ply][k] = child[k];
    td.pv_promotion[ply][k] = child_promotion[k];
    if (MoveFrom(child[k]) == MoveTo(child[k])) break;
  }
}

// A transposition-table move is kept only if it is a possible move of this position:
// own piece, a target that is neither own nor a king, no exposed own king, and a step the
// piece can make. Castling never passes.
bool HashMoveIsPlausible(Position& pos, Move move) {
  int from = MoveFrom(move), to = MoveTo(move);
  if (from == to || from >= 64 || to >= 64) return false;
  uint8_t piece = pos.board[from];
  int us = pos.side - 1;
  if (!piece || ColourOf(piece) != us) return false;
  uint8_t target = pos.board[to];
  if (target && (ColourOf(target) == us || PieceKind(target) == KING)) return false;
  int king = pos.king_square[us];
  if (LineStep[king][from] && DiscoversCheck(pos, from, to, 3 - pos.side)) return false;
  Bitboard occupied = Occupied(pos);
  switch (PieceKind(piece)) {
    case PAWN: {
      int forward = us == 0 ? 1 : -1;
      int start_rank = us == 0 ? 1 : 6;
      if (to == from + forward) return !target;
      if (to == from + 2 * forward)
        return RankOf(from) == start_rank && !pos.board[from + forward] && !target;
      bool diagonal = us == 0 ? (to == from + 9 || to == from - 7) : (to == from - 9 || to == from + 7);
      if (!diagonal || SquareDistance[from][to] != 1) return false;
      return target || to == pos.ep_square;
    }
    case KNIGHT:
      return (KnightAttacks[from] & SquareBit(to)) != 0;
    case BISHOP:
      return (LineStep[from][to] == 7 || LineStep[from][to] == 9) && !(Between[from][to] & occupied);
    case ROOK:
      return (LineStep[from][to] == 1 || LineStep[from][to] == 8) && !(Between[from][to] & occupied);
    case QUEEN:
      return LineStep[from][to] && !(Between[from][to] & occupied);
    case KING: {
      if (!(KingAttacks[from] & SquareBit(to))) return false;
      if (KingAttacks[pos.king_square[1 - us]] & SquareBit(to)) return false;
      if (PawnAttacks[us == 0 ? 1 : 0][to] & pos.piece_set[PieceIndex(PAWN, 1 - us)]) return false;
      return KingMoveIsSafe(pos, to);
    }
  }
  return false;
}

// A new best root move: its line, with the score marked as a bound when it fell outside the
// root's window (an aspiration window that failed). The depth shown is the iteration's, also
// while a fail high is searched again a few plies shallower.
void WriteRootReport(const ThreadData& td, int score, int alpha, int beta) {
  if (search_depth_limit > 0 || !root_move_reports) return;  // fixed-depth runs write no protocol lines
  // A window already narrowed to the mate-distance bounds (9999 and -10000 at the root) cannot
  // be passed: a score on it is exact.
  int bound = score >= beta && beta < MATE_SCORE - 1    ? SCORE_LOWER_BOUND
              : score <= alpha && alpha > -MATE_SCORE ? SCORE_UPPER_BOUND
                                                       : SCORE_EXACT;
  WriteInfoLine(iteration_depth.load(std::memory_order_relaxed), score, bound, 0, td.pos, td.pv[0], td.pv_promotion[0]);
}

// What the move loop takes over from the node set-up.
struct NodeContext {
  int depth;
  int ply;
  int loop_alpha;  // alpha and beta as they stood when the move loop began
  int beta;
  int node_type;
  int in_check;
  int eval;         // static evaluation, sharpened by the table's bound; unused in check
  int static_eval;  // static evaluation as stored in the table; TT_NO_EVAL in check
  bool improving;   // the static evaluation rose since the side to move's previous node
  bool prune_moves;  // moves may be pruned (not at the root, not in check)
  MovePicker* picker;
  NodeState* state;
};

// The root reports a new best move from this depth on: shallower iterations end in moments, and
// their lines would only flood the interface.
constexpr int ROOT_REPORT_MIN_DEPTH = 4;

// New best score: the node's result, its principal variation and, at the root, the report.
void RecordBest(ThreadData& td, NodeContext& node, int v, Move move, uint8_t promotion) {
  NodeState& state = *node.state;
  int ply = node.ply;
  if (v > state.best) {
    state.best = v;
    state.best_move = move;
    if (v > state.alpha) state.alpha = v;
    if (ply < PV_PLIES) UpdatePv(td, ply, move, promotion);
    if (ply == 0 && !IsHelper(td)) {
      root_promotion.store(promotion, std::memory_order_relaxed);
      if (node.depth >= ROOT_REPORT_MIN_DEPTH) WriteRootReport(td, v, node.loop_alpha, node.beta);
    }
  }
}

// Long searches name each root move as they start it: from this depth, once this long has passed.
constexpr int CURRMOVE_MIN_DEPTH = 15;
constexpr uint32_t CURRMOVE_DELAY_MS = 3000;

// Legal moves the root search has started, counted by every thread that searches the root, so
// that currmovenumber is the move's place among the legal moves. Reset when the root begins.
std::atomic<uint32_t> root_moves_started{0};

// A legal root move begins: counted, and named once the search is long (written like the pv,
// with the first promotion piece the root may play).
void AnnounceRootMove(const Position& pos, Move move) {
  const uint32_t number = root_moves_started.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint32_t depth = iteration_depth.load(std::memory_order_relaxed);
  if (depth < CURRMOVE_MIN_DEPTH || search_depth_limit != 0) return;
  if (NowMs() - search_start_time.load(std::memory_order_relaxed) <= CURRMOVE_DELAY_MS) return;
  char text[8];
  int n = AppendUciMove(text, pos, move);
  if (PawnToLastRank(pos, move)) {
    int promotion = PROMOTE_QUEEN;
    while (promotion < PROMOTE_KNIGHT && !::RootPromotionAllowed(move, promotion)) ++promotion;
    text[n++] = "qrbn"[promotion];
  }
  text[n] = 0;
  WriteFormatted("info depth %u currmove %s currmovenumber %u\n", static_cast<unsigned>(depth), text,
                 static_cast<unsigned>(number));
}

// Move pruning. Late-move pruning up to LMP_MAX_DEPTH (LateMoveCount moves); history pruning of
// quiet moves whose history is below -HISTORY_PRUNE_MARGIN per ply of depth, up to a reduced
// depth of HISTORY_PRUNE_MAX_DEPTH; futility pruning of quiet moves when the evaluation plus
// FUTILITY_BASE and FUTILITY_STEP per ply of reduced depth stays at or below alpha; exchange
// pruning of quiet moves losing more than SEE_QUIET_MARGIN times the squared reduced depth, and
// of losing captures more than SEE_CAPTURE_MARGIN per ply.
constexpr int LMP_MAX_DEPTH = 8;
constexpr int HISTORY_PRUNE_MAX_DEPTH = 2;
QUARN_TUNABLE(HISTORY_PRUNE_MARGIN, 4000, 1000, 12000);
constexpr int FUTILITY_MAX_DEPTH = 8;
QUARN_TUNABLE(FUTILITY_BASE, 100, 0, 300);
QUARN_TUNABLE(FUTILITY_STEP, 90, 20, 250);
constexpr int SEE_PRUNE_MAX_DEPTH = 8;
QUARN_TUNABLE(SEE_QUIET_MARGIN, 25, 5, 100);
QUARN_TUNABLE(SEE_CAPTURE_MARGIN, 100, 20, 300);

// History lowers or raises a reduction by a ply per this much of a quiet move's history.
QUARN_TUNABLE(LMR_HISTORY_DIVISOR, 8192, 2048, 32768);

// A check is extended only when the exchange on the checking piece's square loses less than about
// two pawns: a check that gives material away is not worth a deeper search.
constexpr int SAFE_CHECK_MIN_EXCHANGE = -199;

// Late moves are reduced only in nodes at least this deep.
constexpr int LMR_MIN_DEPTH = 3;

// A node that searched moves without any score (every one pruned) fails low by this much.
constexpr int PRUNED_NODE_MARGIN = 50;

// A cut-off teaches the ordering: the refuting move gains in its history (a quiet move also
// becomes a killer and the counter move to the previous move), every move of its kind tried
// before it loses as much.
void UpdateOrderingAtCutoff(ThreadData& td, int ply, int depth, const NodeOrdering& ordering, const MovePicker& picker,
                            Move best, bool best_quiet, int move_index) {
  const Position& pos = td.pos;
  const int bonus = HistoryBonus(depth);
  const int side = pos.side - 1;
  auto quiet_update = [&](Move move, int delta) {
    int from = MoveFrom(move), to = MoveTo(move);
    int piece = PieceIndexOf(pos.board[from]);
    UpdateHistory((*ordering.history.quiet)[side][from][to], delta);
    for (PieceToHistory* table : ordering.continuation)
      if (table) UpdateHistory((*table)[piece][to], delta);
  };
  if (best_quiet) {
    StoreKiller(td.killers, ply, best);
    int last_to = td.stack[ply].last_to;
    if (last_to < NO_SQUARE && pos.board[last_to]) td.counter_moves[CounterMoveRow(pos.board[last_to])][last_to] = best;
    quiet_update(best, bonus);
  } else {
    UpdateHistory(CaptureHistoryOf(ordering.history, pos, best), bonus);
  }
  for (int i = 0; i < move_index; ++i) {
    const PickerEntry& tried = picker.handed[i];
    if (tried.move == best) continue;
    bool capture = IsCaptureLike(pos, MoveFrom(tried.move), MoveTo(tried.move));
    if (!capture) {
      if (best_quiet) quiet_update(tried.move, -bonus);
    } else {
      UpdateHistory(CaptureHistoryOf(ordering.history, pos, tried.move), -bonus);
    }
  }
}

int MoveLoop(ThreadData& td, NodeContext& node) {
  Position& pos = td.pos;
  const int depth = node.depth;
  const int ply = node.ply;
  const int beta = node.beta;
  const int node_type = node.node_type;
  NodeState* state = node.state;

  // Move-loop set-up.
  int move_index = -1;
  int moves_made = 0;
  Bitboard opp_attacks = OpponentAttacks(pos);  // for the recapture extension
  NodeOrdering ordering{&td.killers, 0, {td.stack[ply].continuation, ply >= 1 ? td.stack[ply - 1].continuation : nullptr},
                        td.history};
  {
    int last_to = td.stack[ply].last_to;
    if (last_to < NO_SQUARE && pos.board[last_to]) {
      uint8_t piece = pos.board[last_to];
      ordering.counter_move = td.counter_moves[CounterMoveRow(piece)][last_to];
    }
  }
  uint64_t nodes_at_move[MAX_MOVES + 1];
  const int us = pos.side - 1;

  for (;;) {
    ++move_index;
    PickerEntry entry;
    if (!NextMove(pos, ordering, ply, *node.picker, entry)) break;
    Move move = entry.move;
    int from = MoveFrom(move), to = MoveTo(move);

    const bool root_driver = ply == 0 && !IsHelper(td);
    if (root_driver && move_index <= MAX_MOVES) nodes_at_move[move_index] = NodeCount();

    const bool capture_like = IsCaptureLike(pos, from, to);

    // A king may not step into check; the generators leave knights and sliders to this test.
    if (from == pos.king_square[us] && !KingMoveIsSafe(pos, to)) continue;

    if (root_driver) AnnounceRootMove(pos, move);

    const int gives_check = GivesCheck(pos, from, to);

    // Move pruning, once the node has a score above being mated and while it looks for no
    // shorter mate than one it has (a mate is no evaluation to compare with): late quiet moves, quiet moves
    // whose history is poor or that cannot lift the evaluation to alpha (checks are spared
    // these three: a mate hides among them), quiet moves that lose material by the exchange
    // count, and captures that lose much.
    if (node.prune_moves && state->best > -MATE_BOUND && state->alpha < MATE_BOUND) {
      int reduced_depth = depth - 1 - LateMoveReduction(move_index, depth);
      if (reduced_depth < 0) reduced_depth = 0;
      if (!capture_like) {
        if (!gives_check && depth <= LMP_MAX_DEPTH && move_index >= LateMoveCount(depth, node.improving)) {
          state->searched = 1;
          continue;
        }
        if (!gives_check && reduced_depth <= HISTORY_PRUNE_MAX_DEPTH && entry.score < -HISTORY_PRUNE_MARGIN * depth) {
          state->searched = 1;
          continue;
        }
        if (!gives_check && reduced_depth <= FUTILITY_MAX_DEPTH &&
            node.eval + FUTILITY_BASE + FUTILITY_STEP * reduced_depth <= state->alpha) {
          state->searched = 1;
          continue;
        }
        if (reduced_depth <= SEE_PRUNE_MAX_DEPTH &&
            StaticExchange(pos, from, to) < -SEE_QUIET_MARGIN * reduced_depth * reduced_depth) {
          state->searched = 1;
          continue;
        }
      } else if (depth <= SEE_PRUNE_MAX_DEPTH && entry.kind == MOVE_BAD_CAPTURE &&
                 StaticExchange(pos, from, to) < -SEE_CAPTURE_MARGIN * depth) {
        state->searched = 1;
        continue;
      }
    }

    uint8_t child_check_ext = gives_check && StaticExchange(pos, from, to) >= SAFE_CHECK_MIN_EXCHANGE ? 1 : 0;

    // Search the move; a promotion is searched as queen, rook, bishop and knight in turn.
    for (uint8_t promotion = PROMOTE_QUEEN;; ++promotion) {
      if (promotion != PROMOTE_QUEEN) child_check_ext = 0;
      // searchmoves may name only some pieces of a root promotion.
      if (ply == 0 && !RootPromotionAllowed(td, move, promotion)) {
        if (promotion < PROMOTE_KNIGHT) continue;
        break;
      }
      // The continuation is that of the piece on the target square (a promotion's new piece);
      // a castling king that takes its own rook can leave that square empty, and then it is
      // the king's, read before the move.
      const int moving_piece = PieceIndexOf(pos.board[from]);
      UndoRecord undo;
      undo.promotion = promotion;
      MakeMove(pos, from, to, undo);
      RecordMoveForEvaluation(td, ply + 1, undo);
      int captured_weight = PhaseWeight[PieceKind(undo.captured)];
      td.stack[ply + 1].check_ext = child_check_ext;
      td.stack[ply + 1].swing = static_cast<int8_t>(captured_weight - td.stack[ply].swing);
      td.stack[ply + 1].last_to = static_cast<uint8_t>(to);
      td.stack[ply + 1].continuation =
          &(*td.history.continuation)[pos.board[to] ? PieceIndexOf(pos.board[to]) : moving_piece][to];

      int new_depth = depth - 1;
      if (td.stack[ply].check_ext) {
        ++new_depth;
      } else if ((captured_weight == 3 || captured_weight == 5) && ply > 0 && !(opp_attacks & SquareBit(to)) &&
                 Abs(td.stack[ply].swing - td.stack[ply - 1].swing) == captured_weight) {
        ++new_depth;  // recapture of a minor piece or rook (weights 3 and 5) restoring the balance
      }

      // Late-move reduction of quiet moves and losing captures, less for moves that are likely
      // to matter (principal variation, a killer, a check, a good history), more where the node
      // is not improving or is expected to fail high.
      int reduction = 0;
      if (depth >= LMR_MIN_DEPTH && move_index >= 1 && (entry.kind == MOVE_QUIET || entry.kind == MOVE_KILLER ||
                                                         entry.kind == MOVE_BAD_CAPTURE) &&
          !(undo.flags & UNDO_PROMOTION)) {
        reduction = LateMoveReduction(move_index, depth);
        if (node_type == PV_NODE) --reduction;
        if (node_type == CUT_NODE) ++reduction;
        if (!node.improving) ++reduction;
        if (entry.kind == MOVE_KILLER) --reduction;
        if (gives_check) --reduction;
        if (entry.kind != MOVE_BAD_CAPTURE) reduction -= entry.score / LMR_HISTORY_DIVISOR;
        if (reduction > new_depth - 1) reduction = new_depth - 1;
        if (reduction < 0) reduction = 0;
      }

      ++moves_made;
      int v = SearchChildWindows(
          [state] { return state->alpha; },
          [&td, ply](int child_depth, int lo, int hi, int child_type) {
            return -Search(td, child_depth, ply + 1, -hi, -lo, child_type);
          },
          node_type == PV_NODE && state->searched == 0, node_type, new_depth, reduction, beta);
      state->searched = 1;
      UnmakeMove(pos, undo);

      if (td.stop.load(std::memory_order_relaxed)) goto leave;

      if (root_driver) {
        uint32_t limit = max_stop_time.load(std::memory_order_relaxed);
        if (stop_time.load(std::memory_order_relaxed) < limit) stop_time.store(limit, std::memory_order_relaxed);
      }
      if (ply == 0 && table_report.count > 0) v = RootTableScore(v, move, depth);

      bool quiet = (undo.flags & ~UNDO_CASTLING) == 0;

      if (v > state->best) RecordBest(td, node, v, move, promotion);

      if (state->alpha < beta) {
        if ((undo.flags & UNDO_PROMOTION) && promotion < PROMOTE_KNIGHT) continue;
        break;
      }

      // Cut-off: reward the move that refuted the node, and lower the moves tried before it.
      CountCutoff(td, moves_made == 1);
      UpdateOrderingAtCutoff(td, ply, depth, ordering, *node.picker, move, quiet, move_index);
      goto leave;
    }
  }

leave:
  if (ply == 0 && !IsHelper(td)) {
    uint64_t nodes = NodeCount();
    if (move_index <= MAX_MOVES) nodes_at_move[move_index] = nodes;
    if (td.stop.load(std::memory_order_relaxed) == 0 && nodes > effort_base && move_index >= 1)
      root_effort = static_cast<double>(nodes_at_move[1] - effort_base) / static_cast<double>(nodes - effort_base);
    effort_base = nodes;
  }
  AddNodes(td, moves_made);

  int best = state->best;
  if (td.stop.load(std::memory_order_relaxed)) return best;
  // A root searched over some of its moves has no result to store for the position.
  if (ply == 0 && RootMoveCount(td) > 0) return best == -INFINITE_SCORE ? node.loop_alpha - PRUNED_NODE_MARGIN : best;

  if (state->searched == 0) {
    int score = node.in_check ? ply - MATE_SCORE : 0;
    TTStore(-INFINITE_SCORE, INFINITE_SCORE, score, 0, TT_MAX_DEPTH, pos, ply, node.static_eval);
    return score;
  }
  if (best == -INFINITE_SCORE) best = node.loop_alpha - PRUNED_NODE_MARGIN;
  TTStore(node.loop_alpha, beta, best, state->best_move, depth, pos, ply, node.static_eval);
  return best;
}

// A position can repeat only after this many plies without a capture or pawn move.
constexpr int REPETITION_MIN_FIFTY = 4;
constexpr int FIFTY_MOVE_PLIES = 100;

// The pruning steps that trust the static evaluation (reverse futility, razoring, the null
// move) run only while |beta| is below this: an ordinary evaluation, far from mate and tablebase scores.
constexpr int PRUNING_SCORE_LIMIT = 3000;
// Reverse futility: up to RFP_MAX_DEPTH, an evaluation at least RFP_MARGIN per ply (one ply less
// when improving) above beta is taken as the node's score.
constexpr int RFP_MAX_DEPTH = 8;
QUARN_TUNABLE(RFP_MARGIN, 80, 20, 200);
// Razoring: up to RAZOR_MAX_DEPTH, an evaluation RAZOR_MARGIN per ply or more below alpha is
// checked by a quiescence search with a null window at alpha, and the node fails low if that does.
constexpr int RAZOR_MAX_DEPTH = 3;
QUARN_TUNABLE(RAZOR_MARGIN, 250, 50, 600);

// Null move: tried from NULL_MIN_DEPTH on; the reply is searched NULL_BASE_REDUCTION plies
// shallower, one more per NULL_DEPTH_STEP plies of depth and per NULL_EVAL_STEP of the evaluation
// above beta (at most NULL_EVAL_MAX of those). From NULL_VERIFY_MIN_DEPTH on a null-move cut-off
// counts only when a search of the node itself (without a null move) at the reduced depth confirms it.
constexpr int NULL_MIN_DEPTH = 2;
QUARN_TUNABLE(NULL_BASE_REDUCTION, 4, 2, 6);
QUARN_TUNABLE(NULL_DEPTH_STEP, 6, 2, 12);
QUARN_TUNABLE(NULL_EVAL_STEP, 200, 50, 500);
constexpr int NULL_EVAL_MAX = 3;
constexpr int NULL_VERIFY_MIN_DEPTH = 12;

// Nodes deeper than time_check_depth read the clock. The less time is left (milliseconds), the
// shallower the nodes that read it, so that a limit close ahead is not overrun.
inline int32_t TimeCheckDepth(uint32_t remaining_ms) { return remaining_ms <= 30 ? 3 : remaining_ms < 100 ? 5 : 6; }

// Non-PV nodes from this depth generate every move up front, so that the enhanced transposition
// cut-off can probe all their children.
constexpr int UPFRONT_MIN_DEPTH = 5;

}  // namespace

int Search(ThreadData& td, int depth, int ply, int alpha, int beta, int node_type) {
  Position& pos = td.pos;
  NoteSelDepth(td, ply);

  if (ply == 0) StartNodeEvaluation(td, 0);

  // Beyond the plies the per-thread arrays hold, a line ends in its static evaluation.
  if (ply >= MAX_SEARCH_PLY) return NodeEvaluation(td, ply);

  if (ply < PV_PLIES) {
    td.pv[ply][ply] = 0;
    if (ply < PV_PLIES - 1) td.pv[ply][ply + 1] = 0;
  }

  uint64_t key = SideNeutralKey(pos);

  // Draws by the fifty-move rule (unless mated), by repetition of the path or the game, and by
  // material with which nobody can mate.
  if (ply > 0 && IsDeadPosition(pos)) return 0;
  if (ply > 0 && pos.fifty >= REPETITION_MIN_FIFTY) {
    if (pos.fifty >= FIFTY_MOVE_PLIES) return MateOrStalemate(pos) == 2 ? ply - MATE_SCORE : 0;
    if (RepeatsIn(td.repetition_list, key, ply + 99, ply - pos.fifty + 100)) return 0;
  }

  // Tablebase result: with the whole search inside the tables, the distance to zeroing decides.
  if (tb_count > 0 && ply > 0) {
    int score;
    if (TBScoreInsideTables(pos, ply, score)) return score;
  }

  // Mate-distance bounds.
  if (alpha < ply - MATE_SCORE) alpha = ply - MATE_SCORE;
  if (beta > MATE_SCORE - 1 - ply) beta = MATE_SCORE - 1 - ply;
  if (alpha >= beta) return alpha;

  td.repetition_list[ply + 100] = key;

  if (depth < 1 && td.stack[ply].check_ext == 0) return Quiesce(td, ply, alpha, beta, node_type);

  // Transposition table: the move orders, the bounds cut at non-PV nodes.
  TTProbeResult r;
  r.move = 0;
  const bool tt_hit = TTProbe(depth, pos, r, ply) != 0;
  if (tt_hit && node_type >= ALL_NODE) {
    if (r.upper < beta) {
      beta = r.upper;
      if (r.upper <= alpha) {
        if (ply < PV_PLIES) SetPvHead(td, ply, r.move);
        return r.upper;
      }
    }
    if (r.lower > alpha) {
      alpha = r.lower;
      if (r.lower >= beta) {
        if (ply < PV_PLIES) SetPvHead(td, ply, r.move);
        return r.lower;
      }
    }
  }
  Move hash_move = r.move;

  // Tablebase bounds inside the search: a won, lost or drawn table position ends the node.
  if (tb_count > 0 && ply > 0) {
    int score;
    if (TBScoreInSearch(pos, ply, alpha, beta, node_type, score)) return score;
  }

  int in_check = InCheck(pos);

  // Static evaluation, from the table when it holds one; the table's bound sharpens it for the
  // pruning steps. Improving: above the evaluation two plies up (four when that node was in check).
  int static_eval = TT_NO_EVAL;
  int eval = -INFINITE_SCORE;
  bool improving = false;
  if (!in_check) {
    static_eval = tt_hit && r.eval != TT_NO_EVAL ? r.eval : NodeEvaluation(td, ply);
    eval = static_eval;
    if (tt_hit && r.bound != TT_BOUND_NONE && Abs(r.score) < PRUNING_SCORE_LIMIT &&
        (r.bound & (r.score > eval ? TT_BOUND_LOWER : TT_BOUND_UPPER)))
      eval = r.score;
    int earlier = ply >= 2 ? td.stack[ply - 2].static_eval : TT_NO_EVAL;
    if (earlier == TT_NO_EVAL && ply >= 4) earlier = td.stack[ply - 4].static_eval;
    improving = earlier == TT_NO_EVAL || static_eval > earlier;
  }
  td.stack[ply].static_eval = static_eval;

  const bool trusts_eval = node_type != PV_NODE && !in_check && Abs(beta) < PRUNING_SCORE_LIMIT;

  // Reverse futility: an evaluation far enough above beta is taken as the score.
  if (trusts_eval && depth <= RFP_MAX_DEPTH && eval - RFP_MARGIN * (depth - (improving ? 1 : 0)) >= beta) return eval;

  // Razoring: an evaluation far below alpha fails low when the captures cannot make it up.
  if (trusts_eval && depth <= RAZOR_MAX_DEPTH && eval + RAZOR_MARGIN * depth <= alpha) {
    int v = Quiesce(td, ply, alpha, alpha + 1, 0);
    if (v <= alpha) return v;
  }

  // Null move, reduced by depth and by the margin above beta, with verification at high depth;
  // not when the table already says the node fails low.
  if (trusts_eval && depth >= NULL_MIN_DEPTH && pos.null_move_flag == 0 && eval >= beta && HasPieces(pos) &&
      !(tt_hit && (r.bound & TT_BOUND_UPPER) && r.score < beta)) {
    int by_eval = (eval - beta) / NULL_EVAL_STEP;
    int reduction = NULL_BASE_REDUCTION + depth / NULL_DEPTH_STEP + (by_eval < NULL_EVAL_MAX ? by_eval : NULL_EVAL_MAX);
    uint64_t saved_key = pos.key;
    uint8_t saved_ep = pos.ep_square;
    uint8_t saved_fifty = pos.fifty;
    if (pos.ep_square != NO_SQUARE) {
      pos.key ^= EnPassantKey(FileOf(pos.ep_square));
      pos.ep_square = NO_SQUARE;
    }
    pos.side = static_cast<uint8_t>(3 - pos.side);
    pos.key ^= SideKey;
    pos.psq_mg = static_cast<int16_t>(-pos.psq_mg);
    pos.psq_eg = static_cast<int16_t>(-pos.psq_eg);
    pos.fifty = 0;
    pos.null_move_flag = 1;
    RecordNullMoveForEvaluation(td, ply + 1);
    TTPrefetch(pos.key);
    td.stack[ply + 1].check_ext = 0;
    td.stack[ply + 1].last_to = NO_SQUARE;
    td.stack[ply + 1].continuation = nullptr;
    td.stack[ply + 1].swing = static_cast<int8_t>(-td.stack[ply].swing);
    int v = -Search(td, depth - reduction, ply + 1, -beta, 1 - beta, ChildType[node_type]);
    pos.key = saved_key;
    pos.side = static_cast<uint8_t>(3 - pos.side);
    pos.ep_square = saved_ep;
    pos.psq_mg = static_cast<int16_t>(-pos.psq_mg);
    pos.psq_eg = static_cast<int16_t>(-pos.psq_eg);
    pos.fifty = saved_fifty;
    pos.null_move_flag = 0;
    if (v >= beta && !td.stop.load(std::memory_order_relaxed)) {
      if (v >= MATE_BOUND) v = beta;  // a mate after a null move is no proof of one
      if (depth < NULL_VERIFY_MIN_DEPTH) return v;
      pos.null_move_flag = 1;
      int w = Search(td, depth - reduction, ply, alpha, beta, node_type);
      pos.null_move_flag = 0;
      if (w >= beta) return v;
    }
  }
  pos.null_move_flag = 0;

  // Node limit: checked at every node, so that a search to a node count stops at the same node
  // on every run with one thread.
  const uint64_t nodes_allowed = node_limit.load(std::memory_order_relaxed);
  if (nodes_allowed != 0 && NodeCount() >= nodes_allowed) {
    SetStopAll(1);
    return -INFINITE_SCORE;
  }

  // Clock, read only in nodes deep enough to matter.
  if (depth > time_check_depth.load(std::memory_order_relaxed)) {
    uint32_t now = NowMs();
    uint32_t limit = stop_time.load(std::memory_order_relaxed);
    if (TimeIsPast(now, limit)) {
      time_check_depth.store(TimeCheckDepth(0), std::memory_order_relaxed);
      SetStopAll(1);
      return -INFINITE_SCORE;
    }
    // Stored only when it changes: every thread passes here, and an unchanged word stays in
    // every core's cache.
    const int32_t check_depth = TimeCheckDepth(limit - now);
    if (check_depth != time_check_depth.load(std::memory_order_relaxed))
      time_check_depth.store(check_depth, std::memory_order_relaxed);
  }

  // Root initialisation, once per search of the root: of the thread's own record for a helper,
  // of everything the threads share for the root driver. Helpers keep their own stop flags:
  // theirs are cleared when they take up a search and set when it ends.
  if (ply == 0 && IsHelper(td)) {
    td.stack[0].check_ext = 0;
    td.stack[0].swing = 0;
    td.stack[0].last_to = NO_SQUARE;
    td.stack[0].continuation = nullptr;
  } else if (ply == 0) {
    td.stack[0].check_ext = 0;
    td.stack[0].swing = 0;
    td.stop.store(0);
    time_check_depth.store(TIME_CHECK_DEPTH_START, std::memory_order_relaxed);
    td.stack[0].last_to = NO_SQUARE;
    td.stack[0].continuation = nullptr;
    root_promotion.store(0, std::memory_order_relaxed);
    root_moves_started.store(0, std::memory_order_relaxed);
    previous_root_occupancy[0] = pos.colour_set[0];
    previous_root_occupancy[1] = pos.colour_set[1];
    root_piece_count.store(PopCount(Occupied(pos)), std::memory_order_relaxed);
  }

  // Moves generated up front: all evasions in check, all moves at deep non-PV nodes.
  MovePicker picker;
  int supplied = -1;
  if (in_check) {
    supplied = GenerateEvasions(pos, picker.raw, pos.king_square[pos.side - 1], in_check - 64);
  } else if (depth >= UPFRONT_MIN_DEPTH && node_type >= ALL_NODE) {
    supplied = GenerateAllMoves(pos, picker.raw);
  }

  // A root restricted to some moves (searchmoves) gets exactly those.
  if (ply == 0 && RootMoveCount(td) > 0) {
    supplied = RootMoveCount(td);
    std::memcpy(picker.raw, IsHelper(td) ? lazy_root_moves.moves : root_moves, sizeof(Move) * static_cast<size_t>(supplied));
  }

  // Enhanced transposition cut-off: a child already known to refute beta ends the node.
  if (supplied > 0 && depth >= UPFRONT_MIN_DEPTH && node_type >= ALL_NODE) {
    // Every child's key first, each starting the fetch of its table bucket, so that the probes
    // below overlap their memory waits instead of paying them one after another.
    uint64_t child_keys[MAX_MOVES];
    for (int i = 0; i < supplied; ++i) child_keys[i] = KeyAfterMove(pos, MoveFrom(picker.raw[i]), MoveTo(picker.raw[i]));
    const uint64_t saved_key = pos.key;
    uint64_t child_side_key = pos.side == WHITE ? SideKey : 0;
    for (int i = 0; i < supplied; ++i) {
      Move move = picker.raw[i];
      if (pos.fifty + 1 >= REPETITION_MIN_FIFTY &&
          RepeatsIn(td.repetition_list, child_keys[i] ^ child_side_key, ply + 100, ply - pos.fifty + 100)) {
        if (beta <= 0) {
          if (ply < PV_PLIES) SetPvHead(td, ply, move);
          return 0;
        }
        continue;
      }
      TTProbeResult child;
      child.move = 0;
      pos.key = child_keys[i];
      int hit = TTProbe(depth - 1, pos, child, ply + 1);
      pos.key = saved_key;
      if (hit && -child.upper >= beta) {
        if (ply < PV_PLIES) SetPvHead(td, ply, move);
        return -child.upper;
      }
    }
  }

  // A root searched over some of its moves stores no table entry: the last iteration's best
  // move is searched first instead.
  if (ply == 0 && !IsHelper(td) && root_move_count > 0 && !hash_move) hash_move = root_first_move;

  // Hash-move validation and picker set-up.
  if (hash_move) {
    if (supplied >= 0) {
      bool listed = false;
      for (int i = 0; i < supplied && !listed; ++i) listed = picker.raw[i] == hash_move;
      if (!listed) hash_move = 0;
    } else if (!HashMoveIsPlausible(pos, hash_move)) {
      hash_move = 0;
    }
  }
  InitPicker(picker, hash_move, supplied);

  NodeState state{0, -INFINITE_SCORE, alpha, 0};
  NodeContext node{depth,     ply,     alpha,  beta,    node_type, in_check, eval, static_eval, improving,
                   ply > 0 && !in_check, &picker, &state};
  return MoveLoop(td, node);
}
