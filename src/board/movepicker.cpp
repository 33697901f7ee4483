// Staged move picker: each stage is generated and scored only when the previous one is used up.
#include "board/movepicker.h"

#include <atomic>

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/move_order.h"
#include "board/movegen.h"

namespace {

constexpr int32_t WAITING_QUIET = -1000000000;  // raw_score of a quiet move not yet placed
constexpr int32_t TRIES_RESCALE_LIMIT = 33554432;

// Insertion from the back: equal scores keep their arrival order.
inline void Insert(MovePicker& mp, int32_t score, Move move) {
  uint32_t i = mp.count++;
  while (i > 0 && mp.sorted[i - 1].score < score) {
    mp.sorted[i] = mp.sorted[i - 1];
    --i;
  }
  mp.sorted[i].score = score;
  mp.sorted[i].move = move;
  mp.sorted[i].spare = 0;
}

// `next` is read without the split point's lock by helpers choosing where to join, so every
// write of it is a relaxed atomic store.
inline void SetNext(MovePicker& mp, uint32_t value) {
  std::atomic_ref<uint32_t>(mp.next).store(value, std::memory_order_relaxed);
}

inline int HandOut(MovePicker& mp, PickerEntry& out) {
  out = mp.sorted[mp.next];
  SetNext(mp, mp.next + 1);
  return 1;
}

// Counter move and killers of this ply and of two plies up; 0 when the move is none of them.
inline int32_t QuietSlotScore(const KillerTable& killers, int ply, Move move, Move counter_move) {
  int p = ply >= 2 ? ply - 2 : ply;
  if (move == counter_move) return 95;
  if (move == killers[ply][0]) return 90;
  if (move == killers[ply][1]) return 80;
  if (move == killers[p][0]) return 70;
  if (move == killers[p][1]) return 60;
  return 0;
}

inline int32_t HistoryScore(const HistoryEntry& entry) {
  return static_cast<int32_t>(static_cast<uint32_t>(entry.good.load(std::memory_order_relaxed)) -
                              1000000000u);
}

inline bool IsCaptureLike(const Position& pos, int from, int to) {
  if (pos.board[to]) return ColourOf(pos.board[to]) != pos.side - 1;  // an own rook: castling
  if (PieceKind(pos.board[from]) != PAWN) return false;
  return to == pos.ep_square || RankOf(to) == 0 || RankOf(to) == 7;
}

// Squares from which each piece kind of the side to move would give check, and the squares
// whose pieces may uncover a check.
struct CheckSquares {
  Bitboard by_kind[8];
  Bitboard discovery;
};

void ComputeCheckSquares(const Position& pos, CheckSquares& cs) {
  int us = pos.side - 1;
  int k = pos.king_square[1 - us];
  Bitboard occupied = Occupied(pos);
  Bitboard king = SquareBit(k);
  Bitboard bishop = BishopAttacks(k, occupied);
  Bitboard rook = RookAttacks(k, occupied);
  cs.by_kind[NO_PIECE] = 0;
  cs.by_kind[PAWN] = us == 0 ? (king >> 9) | (king << 7) : (king >> 7) | (king << 9);
  cs.by_kind[KNIGHT] = KnightAttacks[k];
  cs.by_kind[BISHOP] = bishop;
  cs.by_kind[ROOK] = rook;
  cs.by_kind[QUEEN] = bishop | rook;
  cs.by_kind[KING] = 0;
  cs.by_kind[7] = 0;
  Bitboard diagonal = pos.piece_set[PieceIndex(BISHOP, us)] | pos.piece_set[PieceIndex(QUEEN, us)];
  Bitboard straight = pos.piece_set[PieceIndex(ROOK, us)] | pos.piece_set[PieceIndex(QUEEN, us)];
  cs.discovery = 0;
  if (diagonal & BishopRays[k]) cs.discovery |= bishop;
  if (straight & RookRays[k]) cs.discovery |= rook;
}

inline bool GivesCheckByTable(const Position& pos, const CheckSquares& cs, Move move) {
  int from = MoveFrom(move), to = MoveTo(move);
  if (cs.by_kind[PieceKind(pos.board[from])] & SquareBit(to)) return true;
  return (cs.discovery & SquareBit(from)) && DiscoversCheck(pos, from, to, pos.side);
}

}  // namespace

int32_t CaptureScore(const uint8_t* board, int from, int to) {
  return 16 * PieceValue[PieceKind(board[to])] - PieceValue[PieceKind(board[from])] + 200;
}

void InitPicker(MovePicker& mp, Move hash_move, uint32_t late_move_limit, int supplied_count) {
  mp.stage = STAGE_START;
  SetNext(mp, 0);
  mp.count = 0;
  mp.pinned = 0;
  mp.quiet_start = 0;
  mp.late_move_limit = late_move_limit;
  mp.hash_move = hash_move;
  if (supplied_count >= 0) {
    mp.flags = PICKER_SUPPLIED;
    mp.raw_count = static_cast<uint32_t>(supplied_count);
  } else {
    mp.flags = 0;
    mp.raw_count = 0;
  }
}

int NextMove(Position& pos, const NodeOrdering& ordering, int ply, MovePicker& mp, PickerEntry& out) {
  const KillerTable& killers = *ordering.killers;
  const Move counter_move = ordering.counter_move;
  if (mp.flags > 1 && mp.next >= mp.raw_count) return 0;

  // Hash move: handed out before anything is generated.
  if (mp.stage == STAGE_START) {
    mp.stage = STAGE_HASH_DONE;
    if (mp.hash_move) {
      mp.sorted[0].score = HASH_MOVE_SCORE;
      mp.sorted[0].move = mp.hash_move;
      mp.sorted[0].spare = 0;
      mp.count = 1;
      SetNext(mp, 1);
      out = mp.sorted[0];
      return 1;
    }
  }

  // Supplied mode: every move of the node is scored and sorted at once.
  if (mp.stage < 10 && (mp.flags & PICKER_SUPPLIED)) {
    bool rescale = false;
    for (uint32_t i = 0; i < mp.raw_count; ++i) {
      Move move = mp.raw[i];
      if (move == mp.hash_move) {
        mp.raw_score[i] = HASH_MOVE_SCORE;
        continue;
      }
      int from = MoveFrom(move), to = MoveTo(move);
      int32_t score;
      if (IsCaptureLike(pos, from, to)) {
        score = CaptureScore(pos.board, from, to);
      } else {
        score = QuietSlotScore(killers, ply, move, counter_move);
        if (score == 0) {
          HistoryEntry& entry = HistoryOf(pos, move);
          score = HistoryScore(entry);
          if (ordering.rescales_history && entry.tries.load(std::memory_order_relaxed) > TRIES_RESCALE_LIMIT)
            rescale = true;
        }
      }
      mp.raw_score[i] = score;
      Insert(mp, score, move);
    }
    if (rescale) ShiftHistory(1);
    mp.stage = STAGE_ALL_SORTED;
  }

  // Captures and promotions, most valuable victim first.
  if (mp.stage < STAGE_CAPTURES_DONE) {
    mp.flags |= PICKER_CAPTURES;
    mp.raw_count = static_cast<uint32_t>(GenerateCaptures(pos, mp.raw, mp.pinned));
    for (uint32_t i = 0; i < mp.raw_count; ++i) {
      Move move = mp.raw[i];
      if (move == mp.hash_move) {
        mp.raw_score[i] = HASH_MOVE_SCORE;
        continue;
      }
      int32_t score = CaptureScore(pos.board, MoveFrom(move), MoveTo(move));
      mp.raw_score[i] = score;
      Insert(mp, score, move);
    }
    mp.stage = STAGE_CAPTURES_DONE;
  }

  // Counter move and killers: the quiet moves are generated, the matching ones placed.
  if (mp.stage < STAGE_KILLERS_DONE) {
    if (mp.next < mp.count) return HandOut(mp, out);
    mp.flags |= PICKER_QUIETS;
    mp.quiet_start = mp.raw_count;
    int n = GenerateQuiets(pos, mp.raw + mp.raw_count, mp.pinned);
    for (uint32_t i = mp.raw_count; i < mp.raw_count + static_cast<uint32_t>(n); ++i) {
      Move move = mp.raw[i];
      if (move == mp.hash_move) {
        mp.raw_score[i] = HASH_MOVE_SCORE;
        continue;
      }
      int32_t score = QuietSlotScore(killers, ply, move, counter_move);
      if (score) {
        mp.raw_score[i] = score;
        Insert(mp, score, move);
      } else {
        mp.raw_score[i] = WAITING_QUIET;
      }
    }
    mp.raw_count += static_cast<uint32_t>(n);
    mp.stage = STAGE_KILLERS_DONE;
  }

  // Remaining quiet moves by history; beyond the late-move limit only checking moves.
  if (mp.stage < STAGE_ALL_SORTED) {
    if (mp.next < mp.count) return HandOut(mp, out);
    uint32_t limit = mp.late_move_limit;
    bool limited = limit < NO_LATE_MOVE_LIMIT;
    CheckSquares cs;
    if (limited) ComputeCheckSquares(pos, cs);
    for (uint32_t i = mp.quiet_start; i < mp.raw_count; ++i) {
      Move move = mp.raw[i];
      if (move == mp.hash_move || mp.raw_score[i] >= 0) continue;
      const HistoryEntry& entry = HistoryOf(pos, move);
      int32_t score = HistoryScore(entry);
      if (!limited) {
        Insert(mp, score, move);
      } else if (mp.count < limit + 10 &&
                 (mp.count == 0 || mp.count < limit - 10 || entry.good.load(std::memory_order_relaxed) >= 0)) {
        Insert(mp, score, move);
      } else {
        // A move that would sort inside the limit is kept; a limit of 0 (depth-0 nodes) has no
        // entry inside it to compare with, so only checking moves are kept.
        uint32_t kept = limit < mp.count ? limit : mp.count;
        if ((kept > 0 && score > mp.sorted[kept - 1].score) || GivesCheckByTable(pos, cs, move))
          Insert(mp, score, move);
      }
    }
    mp.stage = STAGE_ALL_SORTED;
    mp.raw_count = mp.count;
    if (limited && mp.count > limit) {
      uint32_t keep = limit > mp.next ? limit : mp.next;
      uint32_t write = keep;
      for (uint32_t i = keep; i < mp.count; ++i)
        if (GivesCheckByTable(pos, cs, mp.sorted[i].move)) mp.sorted[write++] = mp.sorted[i];
      mp.raw_count = write;
    }
    if (mp.next >= mp.raw_count) return 0;
    return HandOut(mp, out);
  }

  if (mp.next < mp.raw_count) return HandOut(mp, out);
  return 0;
}
