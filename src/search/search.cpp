// The alpha-beta node procedure and its move loop.
#include "search/search.h"

#include <cstring>
#include <iterator>

#include "board/attacks.h"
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
#include "search/parallel.h"
#include "search/quiesce.h"
#include "search/rootsearch.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "tablebase/registry.h"
#include "search/tbsearch.h"

const int32_t PruneMargin[7] = {0, 0, 80, 150, 250, 450, 910};
const int32_t LateMoveLimit[10] = {0, 11, 12, 10, 20, 27, 29, 58, 53, 69};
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
const float LmrScale[4] = {0.0f, 0.52f, 0.46f, 0.44444f};
const float LmrBias[4] = {0.0f, -0.6f, -0.5f, 1.33f};

Move root_moves[MAX_MOVES];
int root_move_count = 0;
uint64_t node_limit = 0;
bool root_move_reports = true;

std::atomic<uint8_t> root_promotion{0};
double root_effort = 0.0;
uint64_t effort_base = 0;

int LateMoveReduction(int move_index, int depth, int node_type) {
  float r = LogTable[move_index < 63 ? move_index : 63] * LogTable[depth < 63 ? depth : 63] * LmrScale[node_type] +
            LmrBias[node_type];
  int reduction = static_cast<int>(r);
  return reduction > 0 ? reduction : 0;
}

// The futility depth shrinks with ln(move index) * ln(depth), scaled as the reductions of PV nodes.
constexpr float FUTILITY_SCALE = 0.52f;
constexpr float FUTILITY_BIAS = -0.6f;

int FutilityDepth(int move_index, int depth) {
  float r = LogTable[move_index < 63 ? move_index : 63] * LogTable[depth < 63 ? depth : 63] * FUTILITY_SCALE +
            FUTILITY_BIAS;
  int d = depth - static_cast<int>(r);
  return d > 0 ? d : 0;
}

namespace {

inline int Abs(int v) { return v < 0 ? -v : v; }

inline bool TimeIsPast(uint32_t now, uint32_t limit) { return now > limit; }

// Does the side to move have a bishop, rook or queen?
inline bool HasSliders(const Position& pos) {
  int us = pos.side - 1;
  return (pos.piece_set[PieceIndex(BISHOP, us)] | pos.piece_set[PieceIndex(ROOK, us)] |
          pos.piece_set[PieceIndex(QUEEN, us)]) != 0;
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
// root's window (an aspiration window that failed).
void WriteRootReport(const ThreadData& td, int depth, int score, int alpha, int beta) {
  if (search_depth_limit > 0 || !root_move_reports) return;  // fixed-depth runs write no protocol lines
  // A window already narrowed to the mate-distance bounds (9999 and -10000 at the root) cannot
  // be passed: a score on it is exact.
  int bound = score >= beta && beta < MATE_SCORE - 1    ? SCORE_LOWER_BOUND
              : score <= alpha && alpha > -MATE_SCORE ? SCORE_UPPER_BOUND
                                                       : SCORE_EXACT;
  WriteInfoLine(static_cast<uint32_t>(depth), score, bound, 0, td.pos, td.pv[0], td.pv_promotion[0]);
}

// What the move loop takes over from the node set-up (or from the split point a helper joins).
struct NodeContext {
  int depth;
  int ply;
  int loop_alpha;  // alpha and beta as they stood when the move loop began
  int beta;
  int node_type;
  int in_check;
  int eval;
  bool exchange_pruning;
  bool futility_pruning;
  int late_move_limit;  // quiet moves from this index on are searched only when they check; -1 none
  MovePicker* picker;
  NodeState* state;  // the node's own, or the split point's
  SplitPoint* split;  // the node's split point, as owner or helper
  bool helper;        // this thread entered the node through the split point
};

// The root reports a new best move from this depth on: shallower iterations end in moments, and
// their lines would only flood the interface.
constexpr int ROOT_REPORT_MIN_DEPTH = 4;

// New best score: the node's result, its principal variation and, at the root, the report.
void RecordBest(ThreadData& td, NodeContext& node, int v, Move move, uint8_t promotion) {
  NodeState& state = *node.state;
  int ply = node.ply;
  if (node.split) AcquireSpin(*node.split);
  if (v > state.best.load(std::memory_order_relaxed)) {
    state.best.store(v, std::memory_order_relaxed);
    state.best_move = move;
    if (v > state.alpha.load(std::memory_order_relaxed)) state.alpha.store(v, std::memory_order_relaxed);
    if (ply < PV_PLIES) {
      UpdatePv(td, ply, move, promotion);
      if (node.split) {
        for (int k = ply; k < PV_PLIES; ++k) {
          node.split->pv[ply][k] = td.pv[ply][k];
          node.split->pv_promotion[ply][k] = td.pv_promotion[ply][k];
          if (MoveFrom(td.pv[ply][k]) == MoveTo(td.pv[ply][k])) break;
        }
      }
    }
    if (node.split && node.split->helpers.load(std::memory_order_relaxed) != 0 &&
        state.alpha.load(std::memory_order_relaxed) >= node.beta) {
      // Cut-off at a shared node: every other worker abandons its move here.
      SplitPoint& sp = *node.split;
      sp.open.store(0, std::memory_order_relaxed);
      td.stop.store(2);
      uint64_t others = sp.workers.load(std::memory_order_relaxed) & ~(uint64_t{1} << td.thread_index);
      while (others) ThreadRecord(static_cast<uint32_t>(PopLowest(others))).stop.store(2);
    }
    if (ply == 0) {
      root_promotion.store(promotion, std::memory_order_relaxed);
      if (node.depth >= ROOT_REPORT_MIN_DEPTH) WriteRootReport(td, node.depth, v, node.loop_alpha, node.beta);
    }
  }
  if (node.split) ReleaseSpin(*node.split);
}

// Long searches name each root move as they start it: from this depth, once this long has passed.
constexpr int CURRMOVE_MIN_DEPTH = 15;
constexpr uint32_t CURRMOVE_DELAY_MS = 3000;

// Exchange pruning skips a move that puts a valuable piece where the exchange loses more than
// EXCHANGE_PRUNE_LOSS (about two pawns). Valuable: an end-game table value of at least
// EXCHANGE_PRUNE_MIN_VALUE, which every piece has and, among pawns, only those on the seventh rank.
constexpr int EXCHANGE_PRUNE_MIN_VALUE = 201;
constexpr int EXCHANGE_PRUNE_LOSS = -200;

// Futility pruning of quiet moves: up to this futility depth (PruneMargin's margins), and with a
// further slack for what the piece-square gain does not see.
constexpr int FUTILITY_MAX_DEPTH = 5;
constexpr int FUTILITY_SLACK = 40;

// A check is extended only when the exchange on the checking piece's square loses less than about
// two pawns: a check that gives material away is not worth a deeper search.
constexpr int SAFE_CHECK_MIN_EXCHANGE = -199;

// Late moves are reduced only in nodes at least this deep.
constexpr int LMR_MIN_DEPTH = 4;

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
    UpdateHistory(QuietHistory[side][from][to], delta);
    for (PieceToHistory* table : ordering.continuation)
      if (table) UpdateHistory((*table)[piece][to], delta);
  };
  if (best_quiet) {
    StoreKiller(td.killers, ply, best);
    int last_to = td.stack[ply].last_to;
    if (last_to < NO_SQUARE && pos.board[last_to]) td.counter_moves[CounterMoveRow(pos.board[last_to])][last_to] = best;
    quiet_update(best, bonus);
  } else {
    UpdateHistory(CaptureHistoryOf(pos, best), bonus);
  }
  for (int i = 0; i < move_index; ++i) {
    const PickerEntry& tried = picker.handed[i];
    if (tried.move == best) continue;
    bool capture = IsCaptureLike(pos, MoveFrom(tried.move), MoveTo(tried.move));
    if (!capture) {
      if (best_quiet) quiet_update(tried.move, -bonus);
    } else {
      UpdateHistory(CaptureHistoryOf(pos, tried.move), -bonus);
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
  Bitboard opp_attacks = OpponentAttacks(pos);
  NodeOrdering ordering{&td.killers, 0, {td.stack[ply].continuation, ply >= 1 ? td.stack[ply - 1].continuation : nullptr}};
  {
    int last_to = td.stack[ply].last_to;
    if (last_to < NO_SQUARE && pos.board[last_to]) {
      uint8_t piece = pos.board[last_to];
      ordering.counter_move = td.counter_moves[CounterMoveRow(piece)][last_to];
    }
  }
  uint64_t nodes_at_move[MAX_MOVES + 1];
  const int us = pos.side - 1;
  bool owner = false;

  for (;;) {
    // Take the next move: from the split point, from the picker, and maybe share the rest.
    ++move_index;
    PickerEntry entry;
    if (node.split) {
      if (!TakeSplitMove(td, *node.split, ply, ordering, entry, move_index)) break;
    } else {
      if (!NextMove(pos, ordering, ply, *node.picker, entry)) break;
      if (thread_limit >= 2) {
        SplitRefusal decision = SplitDecision(*node.picker, depth, ply, node_type, move_index);
        if (decision == SPLIT_NOW) {
          node.split = CreateSplitPoint(td, *node.picker, *state, depth, ply, beta, node_type, node.in_check);
          node.state = state = &node.split->state;
          owner = true;
        } else if (move_index == 1 && depth >= 4) {
          CountRefusal(decision);
        }
      }
    }
    Move move = entry.move;
    int from = MoveFrom(move), to = MoveTo(move);

    if (ply == 0) {
      if (depth >= CURRMOVE_MIN_DEPTH && search_depth_limit == 0) {
        uint32_t elapsed = NowMs() - search_start_time.load(std::memory_order_relaxed);
        if (elapsed > CURRMOVE_DELAY_MS) {
          char text[5] = {};
          AppendUciMove(text, pos, move);
          WriteFormatted("info depth %u currmove %s currmovenumber %u\n", static_cast<unsigned>(depth), text,
                         static_cast<unsigned>(move_index + 1));
        }
      }
      if (move_index <= MAX_MOVES) nodes_at_move[move_index] = NodeCount();
    }

    uint8_t mover = pos.board[from];
    int mover_kind = PieceKind(mover);
    int victim_kind = PieceKind(pos.board[to]);

    // A king may not step into check; the generators leave knights and sliders to this test.
    if (from == pos.king_square[us]) {
      if (!KingMoveIsSafe(pos, to)) continue;
    } else if (node.exchange_pruning && (opp_attacks & SquareBit(to)) &&
               Abs(PieceSquareTable[PieceIndexOf(mover)][from].eg) >= EXCHANGE_PRUNE_MIN_VALUE &&
               PieceValue[mover_kind] > PieceValue[victim_kind] && !DiscoversCheck(pos, from, to, pos.side) &&
               StaticExchange(pos, from, to) < EXCHANGE_PRUNE_LOSS) {
      // Exchange pruning: a piece moved onto an attacked square where it is lost.
      state->searched.store(1, std::memory_order_relaxed);
      continue;
    }

    // Futility pruning of quiet moves that cannot lift the score to alpha.
    bool gives_check_known = false;
    int gives_check = 0;
    if (node.futility_pruning && IsQuietKind(entry.kind)) {
      int d = FutilityDepth(move_index, depth);
      if (d <= FUTILITY_MAX_DEPTH) {
        int index = PieceIndexOf(mover);
        int g_mg = PieceSquareTable[index][to].mg - PieceSquareTable[index][from].mg;
        int g_eg = PieceSquareTable[index][to].eg - PieceSquareTable[index][from].eg;
        if (us == 1) {
          g_mg = -g_mg;
          g_eg = -g_eg;
        }
        int gain = g_mg + (((g_eg - g_mg) * EndgameWeightOf(pos.phase)) >> 10);
        if (gain < node.loop_alpha - PruneMargin[d] - node.eval - FUTILITY_SLACK) {
          gives_check = GivesCheck(pos, from, to);
          gives_check_known = true;
          if (!gives_check) {
            state->searched.store(1, std::memory_order_relaxed);
            continue;
          }
        }
      }
    }

    if (!gives_check_known) gives_check = GivesCheck(pos, from, to);

    // Late-move pruning: beyond the depth's limit a quiet move is searched only when it checks.
    if (node.late_move_limit >= 0 && move_index >= node.late_move_limit && IsQuietKind(entry.kind) && !gives_check) {
      state->searched.store(1, std::memory_order_relaxed);
      continue;
    }
    uint8_t child_check_ext = gives_check && StaticExchange(pos, from, to) >= SAFE_CHECK_MIN_EXCHANGE ? 1 : 0;

    // Search the move; a promotion is searched as queen, rook, bishop and knight in turn.
    for (uint8_t promotion = PROMOTE_QUEEN;; ++promotion) {
      if (promotion != PROMOTE_QUEEN) child_check_ext = 0;
      // searchmoves may name only some pieces of a root promotion.
      if (ply == 0 && !RootPromotionAllowed(move, promotion)) {
        if (promotion < PROMOTE_KNIGHT) continue;
        break;
      }
      UndoRecord undo;
      undo.promotion = promotion;
      MakeMove(pos, from, to, undo);
      int captured_weight = PhaseWeight[PieceKind(undo.captured)];
      td.stack[ply + 1].check_ext = child_check_ext;
      td.stack[ply + 1].swing = static_cast<int8_t>(captured_weight - td.stack[ply].swing);
      td.stack[ply + 1].last_to = static_cast<uint8_t>(to);
      td.stack[ply + 1].continuation = &ContinuationHistory[PieceIndexOf(pos.board[to])][to];

      int new_depth = depth - 1;
      if (td.stack[ply].check_ext) {
        ++new_depth;
      } else if ((captured_weight == 3 || captured_weight == 5) && ply > 0 && !(opp_attacks & SquareBit(to)) &&
                 Abs(td.stack[ply].swing - td.stack[ply - 1].swing) == captured_weight) {
        ++new_depth;  // recapture of a minor piece or rook (weights 3 and 5) restoring the balance
      }

      int reduction = 0;
      if (depth >= LMR_MIN_DEPTH && move_index > 0 && PieceValue[mover_kind] > PieceValue[PieceKind(undo.captured)] &&
          (entry.kind == MOVE_QUIET || entry.kind == MOVE_BAD_CAPTURE || entry.kind == MOVE_GOOD_CAPTURE) && !gives_check &&
          !(undo.flags & (UNDO_CASTLING | UNDO_PROMOTION)))
        reduction = LateMoveReduction(move_index, depth, node_type);

      ++moves_made;
      int v = SearchChildWindows(
          [state] { return state->alpha.load(std::memory_order_relaxed); },
          [&td, ply](int child_depth, int lo, int hi, int child_type) {
            return -Search(td, child_depth, ply + 1, -hi, -lo, child_type);
          },
          node_type == PV_NODE && state->searched.load(std::memory_order_relaxed) == 0, node_type, new_depth,
          reduction, beta);
      state->searched.store(1, std::memory_order_relaxed);
      UnmakeMove(pos, undo);

      if (td.stop.load(std::memory_order_relaxed)) goto leave;

      if (ply == 0) {
        uint32_t limit = max_stop_time.load(std::memory_order_relaxed);
        if (stop_time.load(std::memory_order_relaxed) < limit) stop_time.store(limit, std::memory_order_relaxed);
      }

      bool quiet = (undo.flags & ~UNDO_CASTLING) == 0;

      if (v > state->best.load(std::memory_order_relaxed)) RecordBest(td, node, v, move, promotion);

      if (state->alpha.load(std::memory_order_relaxed) < beta) {
        if ((undo.flags & UNDO_PROMOTION) && promotion < PROMOTE_KNIGHT) continue;
        break;
      }

      // Cut-off: reward the move that refuted the node, and lower the moves tried before it.
      if (node.picker) UpdateOrderingAtCutoff(td, ply, depth, ordering, *node.picker, move, quiet, move_index);
      goto leave;
    }
  }

leave:
  // A helper leaves its split point; the owner's result is made up when it joins.
  if (node.helper) {
    LeaveSplitPoint(td, *node.split, moves_made);
    return 0;
  }
  NodeState local;
  if (owner) {
    JoinSplitPoint(td, *node.split, local, ply);
    if (td.stop.load() == 2 &&
        (local.best.load(std::memory_order_relaxed) >= beta || local.searched.load(std::memory_order_relaxed) == 0))
      td.stop.store(0);
    --td.split_count;
    state = &local;
  }

  if (ply == 0) {
    uint64_t nodes = NodeCount();
    if (move_index <= MAX_MOVES) nodes_at_move[move_index] = nodes;
    if (td.stop.load(std::memory_order_relaxed) == 0 && nodes > effort_base && move_index >= 1)
      root_effort = static_cast<double>(nodes_at_move[1] - effort_base) / static_cast<double>(nodes - effort_base);
    effort_base = nodes;
  }
  AddNodes(td, moves_made);

  int best = state->best.load(std::memory_order_relaxed);
  if (td.stop.load(std::memory_order_relaxed)) return best;
  // A root searched over some of its moves has no result to store for the position.
  if (ply == 0 && root_move_count > 0) return best == -INFINITE_SCORE ? node.loop_alpha - PRUNED_NODE_MARGIN : best;

  if (state->searched.load(std::memory_order_relaxed) == 0) {
    int score = node.in_check ? ply - MATE_SCORE : 0;
    TTStore(-INFINITE_SCORE, INFINITE_SCORE, score, 0, TT_MAX_DEPTH, pos, ply);
    return score;
  }
  if (best == -INFINITE_SCORE) best = node.loop_alpha - PRUNED_NODE_MARGIN;
  TTStore(node.loop_alpha, beta, best, state->best_move, depth, pos, ply);
  return best;
}

// A position can repeat only after this many plies without a capture or pawn move.
constexpr int REPETITION_MIN_FIFTY = 4;
constexpr int FIFTY_MOVE_PLIES = 100;

// The pruning steps that trust the static evaluation (pruning by quiescence, razoring, the null
// move) run only while |beta| is below this: an ordinary evaluation, far from mate and tablebase scores.
constexpr int PRUNING_SCORE_LIMIT = 3000;
// Pruning by quiescence: from depth 0 up to this, the last depth with a PruneMargin.
constexpr int QS_PRUNE_MAX_DEPTH = 6;
// Razoring: up to RAZOR_MAX_DEPTH, an evaluation RAZOR_MARGIN or more below alpha is checked by a
// quiescence search with a null window at that margin, and the node fails low if that does.
constexpr int RAZOR_MAX_DEPTH = 3;
constexpr int RAZOR_MARGIN = 365;

// Null move: tried from NULL_MIN_DEPTH on and searched NULL_REDUCTION plies shallower than a move,
// NULL_DEEP_REDUCTION from NULL_DEEP_MIN_DEPTH on when the evaluation beats beta by
// NULL_DEEP_MARGIN. From NULL_VERIFY_MIN_DEPTH on a null-move cut-off counts only when a search
// of the node itself (without a null move) at the reduced depth confirms it.
constexpr int NULL_MIN_DEPTH = 2;
constexpr int NULL_REDUCTION = 2;
constexpr int NULL_DEEP_REDUCTION = 3;
constexpr int NULL_DEEP_MIN_DEPTH = 8;
constexpr int NULL_DEEP_MARGIN = 100;
constexpr int NULL_VERIFY_MIN_DEPTH = 10;

// Nodes deeper than time_check_depth read the clock. The less time is left (milliseconds), the
// shallower the nodes that read it, so that a limit close ahead is not overrun.
inline int32_t TimeCheckDepth(uint32_t remaining_ms) { return remaining_ms <= 30 ? 3 : remaining_ms < 100 ? 5 : 6; }

// Non-PV nodes from this depth generate every move up front, so that the enhanced transposition
// cut-off can probe all their children.
constexpr int UPFRONT_MIN_DEPTH = 5;

// Non-PV nodes out of check up to LIMITED_MAX_DEPTH (the last row of LateMoveLimit) hand out only
// their first quiet moves and the checking ones; up to EXCHANGE_PRUNE_MAX_DEPTH they also prune
// losing exchanges. They prune futile quiet moves only while the opponent has at least
// FUTILITY_MIN_OPPONENT_PIECES pieces besides its pawns, its king counted.
constexpr int LIMITED_MAX_DEPTH = 9;
constexpr int EXCHANGE_PRUNE_MAX_DEPTH = 6;
constexpr int FUTILITY_MIN_OPPONENT_PIECES = 3;

static_assert(static_cast<int>(std::size(PruneMargin)) == QS_PRUNE_MAX_DEPTH + 1, "a margin for every pruned depth");
static_assert(FUTILITY_MAX_DEPTH <= QS_PRUNE_MAX_DEPTH, "futility margins come from PruneMargin");
static_assert(static_cast<int>(std::size(LateMoveLimit)) == LIMITED_MAX_DEPTH + 1, "a limit for every limited depth");

}  // namespace

int Search(ThreadData& td, int depth, int ply, int alpha, int beta, int node_type) {
  Position& pos = td.pos;
  if (static_cast<uint32_t>(ply) > sel_depth.load(std::memory_order_relaxed))
    sel_depth.store(static_cast<uint32_t>(ply), std::memory_order_relaxed);

  // Helper entry: the node is a split point joined by this thread; straight to the move loop.
  if (td.split_entry) {
    td.split_entry = 0;
    SplitPoint& sp = *td.split_point;
    td.stack[ply].check_ext = static_cast<uint8_t>(sp.check_ext);
    NodeContext node{depth, ply, alpha, beta, node_type, sp.in_check, 0, false, false, -1, sp.picker, &sp.state, &sp, true};
    return MoveLoop(td, node);
  }

  // Beyond the plies the per-thread arrays hold, a line ends in its static evaluation.
  if (ply >= MAX_SEARCH_PLY) return StaticEvaluation(pos);

  if (ply < PV_PLIES) {
    td.pv[ply][ply] = 0;
    if (ply < PV_PLIES - 1) td.pv[ply][ply + 1] = 0;
  }

  uint64_t key = SideNeutralKey(pos);

  // Draws by the fifty-move rule (unless mated) and by repetition of the path or the game.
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
  if (TTProbe(depth, pos, r, ply) && node_type >= ALL_NODE) {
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
  int eval = StaticEvaluation(pos);

  // Pruning by quiescence, and razoring.
  if (depth <= QS_PRUNE_MAX_DEPTH && depth >= 0 && node_type >= ALL_NODE && !in_check &&
      Abs(beta) < PRUNING_SCORE_LIMIT) {
    int m = beta + PruneMargin[depth];
    if (Quiesce(td, ply, m - 1, m, 0) >= m) return beta;
    int r = alpha - RAZOR_MARGIN;
    if (depth <= RAZOR_MAX_DEPTH && eval <= r) {
      if (Quiesce(td, ply, r, r + 1, 0) <= r) return alpha;
    }
  }

  // Null move with verification at high depth.
  if (depth >= NULL_MIN_DEPTH && node_type >= ALL_NODE && !in_check && pos.null_move_flag == 0 &&
      Abs(beta) < PRUNING_SCORE_LIMIT && HasSliders(pos) && eval >= beta) {
    int reduction =
        depth >= NULL_DEEP_MIN_DEPTH && eval >= beta + NULL_DEEP_MARGIN ? NULL_DEEP_REDUCTION : NULL_REDUCTION;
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
    TTPrefetch(pos.key);
    td.stack[ply + 1].check_ext = 0;
    td.stack[ply + 1].last_to = NO_SQUARE;
    td.stack[ply + 1].continuation = nullptr;
    td.stack[ply + 1].swing = static_cast<int8_t>(-td.stack[ply].swing);
    int v = -Search(td, depth - reduction - 1, ply + 1, -beta, 1 - beta, ChildType[node_type]);
    pos.key = saved_key;
    pos.side = static_cast<uint8_t>(3 - pos.side);
    pos.ep_square = saved_ep;
    pos.psq_mg = static_cast<int16_t>(-pos.psq_mg);
    pos.psq_eg = static_cast<int16_t>(-pos.psq_eg);
    pos.fifty = saved_fifty;
    pos.null_move_flag = 0;
    if (v >= beta) {
      if (depth < NULL_VERIFY_MIN_DEPTH) return v;
      pos.null_move_flag = 1;
      int w = Search(td, depth - reduction - 1, ply, alpha, beta, node_type);
      pos.null_move_flag = 0;
      if (w >= beta) return v;
    }
  }
  pos.null_move_flag = 0;

  // Node limit: checked at every node, so that a search to a node count stops at the same node
  // on every run with one thread.
  if (node_limit != 0 && NodeCount() >= node_limit) {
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
    uint32_t remaining = limit - now;
    time_check_depth.store(TimeCheckDepth(remaining), std::memory_order_relaxed);
  }

  // Root initialisation, once per search of the root.
  if (ply == 0) {
    td.stack[0].check_ext = 0;
    td.stack[0].swing = 0;
    SetStopAll(0);
    time_check_depth.store(TIME_CHECK_DEPTH_START, std::memory_order_relaxed);
    td.split_count = 0;
    td.stack[0].last_to = NO_SQUARE;
    td.stack[0].continuation = nullptr;
    root_promotion.store(0, std::memory_order_relaxed);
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
  if (ply == 0 && root_move_count > 0) {
    std::memcpy(picker.raw, root_moves, sizeof(Move) * static_cast<size_t>(root_move_count));
    supplied = root_move_count;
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
  bool limited = node_type >= ALL_NODE && !in_check && depth <= LIMITED_MAX_DEPTH;
  InitPicker(picker, hash_move, supplied);
  bool exchange_pruning = limited && depth <= EXCHANGE_PRUNE_MAX_DEPTH;
  bool futility_pruning = false;
  if (limited) {
    int them = 2 - pos.side;
    futility_pruning =
        PopCount(pos.colour_set[them] & ~pos.piece_set[PieceIndex(PAWN, them)]) >= FUTILITY_MIN_OPPONENT_PIECES;
  }

  NodeState state;
  state.searched.store(0, std::memory_order_relaxed);
  state.best.store(-INFINITE_SCORE, std::memory_order_relaxed);
  state.alpha.store(alpha, std::memory_order_relaxed);
  state.best_move = 0;
  int late_move_limit = limited && depth >= 0 ? LateMoveLimit[depth] : -1;
  NodeContext node{depth,           ply,     alpha,  beta,    node_type, in_check, eval, exchange_pruning, futility_pruning,
                   late_move_limit, &picker, &state, nullptr, false};
  return MoveLoop(td, node);
}
