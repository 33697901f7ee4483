// Staged move picker: each stage is generated and scored only when the previous one is used up.
#include "board/movepicker.h"

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/see.h"

namespace {

// Scores of the supplied mode, where every move is sorted into one list: the stages' order.
constexpr int32_t SUPPLIED_GOOD_CAPTURE = 1 << 28;
constexpr int32_t SUPPLIED_KILLER = 1 << 27;
constexpr int32_t SUPPLIED_BAD_CAPTURE = -(1 << 28);

// Insertion from the back: equal scores keep their arrival order.
inline void Insert(PickerEntry* list, uint32_t& count, int32_t score, Move move, uint16_t kind) {
  uint32_t i = count++;
  while (i > 0 && list[i - 1].score < score) {
    list[i] = list[i - 1];
    --i;
  }
  list[i] = {score, move, kind};
}

inline int HandOut(MovePicker& mp, const PickerEntry& entry, PickerEntry& out) {
  mp.handed[mp.next++] = entry;
  out = entry;
  return 1;
}

// Killer slot of a quiet move: counter move, the killers of this ply, those of two plies up;
// 0 when it is none of them.
inline int32_t KillerRank(const KillerTable& killers, int ply, Move move, Move counter_move) {
  int p = ply >= 2 ? ply - 2 : ply;
  if (move == killers[ply][0]) return 5;
  if (move == killers[ply][1]) return 4;
  if (move == counter_move) return 3;
  if (move == killers[p][0]) return 2;
  if (move == killers[p][1]) return 1;
  return 0;
}

inline int32_t CaptureOrderScore(const Position& pos, const NodeOrdering& ordering, Move move) {
  return CaptureScore(pos.board, MoveFrom(move), MoveTo(move)) +
         ReadHistory(CaptureHistoryOf(ordering.history, pos, move)) / 32;
}

// A capture loses material when the exchange on its square costs more than it wins; taking a
// piece worth at least the mover, promoting and taking en passant never do.
inline bool LosesMaterial(const Position& pos, Move move) {
  int from = MoveFrom(move), to = MoveTo(move);
  uint8_t victim = pos.board[to];
  if (!victim || ColourOf(victim) == pos.side - 1) return false;  // no capture, or castling
  if (PieceValue[PieceKind(victim)] >= PieceValue[PieceKind(pos.board[from])]) return false;
  return StaticExchange(pos, from, to) < 0;
}

}  // namespace

int32_t CaptureScore(const uint8_t* board, int from, int to) {
  return 16 * PieceValue[PieceKind(board[to])] - PieceValue[PieceKind(board[from])] + 200;
}

void InitPicker(MovePicker& mp, Move hash_move, int supplied_count, Move excluded) {
  mp.stage = STAGE_HASH;
  mp.next = 0;
  mp.list_next = mp.list_count = 0;
  mp.bad_count = 0;
  mp.pinned = 0;
  mp.skip_quiets.store(0, std::memory_order_relaxed);
  mp.excluded = excluded;
  mp.hash_move = hash_move == excluded ? 0 : hash_move;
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
  for (;;) {
    switch (mp.stage) {
      case STAGE_HASH:
        // Hash move: handed out before anything is generated.
        mp.stage = (mp.flags & PICKER_SUPPLIED) ? STAGE_SUPPLIED : STAGE_GOOD_CAPTURES;
        if (mp.hash_move) return HandOut(mp, {0, mp.hash_move, MOVE_HASH}, out);
        break;

      case STAGE_SUPPLIED: {
        // Every move of the node given at once: scored and sorted in the stages' order.
        if (mp.list_count == 0 && mp.list_next == 0) {
          uint32_t kept = 0;
          for (uint32_t i = 0; i < mp.raw_count; ++i) {
            Move move = mp.raw[i];
            if (move == mp.hash_move || move == mp.excluded) continue;
            int from = MoveFrom(move), to = MoveTo(move);
            if (IsCaptureLike(pos, from, to)) {
              bool bad = LosesMaterial(pos, move);
              int32_t score = CaptureOrderScore(pos, ordering, move);
              Insert(mp.list, mp.list_count, (bad ? SUPPLIED_BAD_CAPTURE : SUPPLIED_GOOD_CAPTURE) + score, move,
                     bad ? MOVE_BAD_CAPTURE : MOVE_GOOD_CAPTURE);
            } else if (int32_t rank = KillerRank(killers, ply, move, ordering.counter_move)) {
              Insert(mp.list, mp.list_count, SUPPLIED_KILLER + rank, move, MOVE_KILLER);
            } else {
              Insert(mp.list, mp.list_count, QuietHistoryScore(pos, ordering, move), move, MOVE_QUIET);
            }
            ++kept;
          }
          mp.flags |= PICKER_CAPTURES | PICKER_QUIETS;
          mp.raw_count = mp.next + kept;
        }
        while (mp.list_next < mp.list_count) {
          const PickerEntry& entry = mp.list[mp.list_next++];
          if (IsQuietKind(entry.kind) && mp.skip_quiets.load(std::memory_order_relaxed)) continue;
          PickerEntry e = entry;
          if (e.kind == MOVE_KILLER) e.score = QuietHistoryScore(pos, ordering, e.move);
          return HandOut(mp, e, out);
        }
        mp.stage = STAGE_DONE;
        break;
      }

      case STAGE_GOOD_CAPTURES:
        // Captures and promotions by victim and capture history; a losing one waits for the end.
        if (!(mp.flags & PICKER_CAPTURES)) {
          mp.flags |= PICKER_CAPTURES;
          int n = GenerateCaptures(pos, mp.raw, mp.pinned);
          for (int i = 0; i < n; ++i) {
            Move move = mp.raw[i];
            if (move == mp.hash_move || move == mp.excluded) continue;
            Insert(mp.list, mp.list_count, CaptureOrderScore(pos, ordering, move), move, MOVE_GOOD_CAPTURE);
          }
        }
        while (mp.list_next < mp.list_count) {
          const PickerEntry& entry = mp.list[mp.list_next++];
          if (LosesMaterial(pos, entry.move)) {
            mp.bad[mp.bad_count++] = {entry.score, entry.move, MOVE_BAD_CAPTURE};
            continue;
          }
          return HandOut(mp, entry, out);
        }
        // Quiet moves: killers and the counter move first, then by history.
        mp.list_next = mp.list_count = 0;
        if (!mp.skip_quiets.load(std::memory_order_relaxed)) {
          int n = GenerateQuiets(pos, mp.raw, mp.pinned);
          for (int i = 0; i < n; ++i) {
            Move move = mp.raw[i];
            if (move == mp.hash_move || move == mp.excluded) continue;
            if (int32_t rank = KillerRank(killers, ply, move, ordering.counter_move))
              Insert(mp.list, mp.list_count, SUPPLIED_KILLER + rank, move, MOVE_KILLER);
            else
              Insert(mp.list, mp.list_count, QuietHistoryScore(pos, ordering, move), move, MOVE_QUIET);
          }
        }
        mp.flags |= PICKER_QUIETS;
        mp.raw_count = mp.next + mp.list_count + mp.bad_count;
        mp.stage = STAGE_QUIETS;
        break;

      case STAGE_QUIETS:
        while (mp.list_next < mp.list_count) {
          if (mp.skip_quiets.load(std::memory_order_relaxed)) {
            mp.raw_count -= mp.list_count - mp.list_next;
            mp.list_next = mp.list_count;
            break;
          }
          PickerEntry e = mp.list[mp.list_next++];
          if (e.kind == MOVE_KILLER) e.score = QuietHistoryScore(pos, ordering, e.move);
          return HandOut(mp, e, out);
        }
        mp.list_next = 0;
        mp.stage = STAGE_BAD_CAPTURES;
        break;

      case STAGE_BAD_CAPTURES:
        if (mp.list_next < mp.bad_count) return HandOut(mp, mp.bad[mp.list_next++], out);
        mp.stage = STAGE_DONE;
        break;

      default:
        return 0;
    }
  }
}
