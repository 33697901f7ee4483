// Making and unmaking moves with incremental upkeep of keys, bitboards, sums and counters, and the key-only make.
#include "board/makemove.h"

#include "board/attacks.h"
#include "eval/params.h"
#include "platform/hints.h"

ChildPrefetch child_prefetch = {};

namespace {

inline void PrefetchBucket(uint64_t key) {
  Prefetch(child_prefetch.tt_buckets + (key & child_prefetch.tt_bucket_mask) * 4);
}

template <bool PREFETCH>
inline void PrefetchChild(uint64_t key) {
  if (PREFETCH) {
    PrefetchBucket(key);
    Prefetch(child_prefetch.eval_cache + (key & child_prefetch.eval_cache_mask));
  }
}

// Corner and castled square of the rook for a castling king move, or false if the king
// move is not castling.
inline bool CastlingRook(int from, int to, int& rook_from, int& rook_to) {
  if (from == SQ_E1) {
    if (to == SQ_G1) { rook_from = SQ_H1; rook_to = SQ_F1; return true; }
    if (to == SQ_C1) { rook_from = SQ_A1; rook_to = SQ_D1; return true; }
  } else if (from == SQ_E8) {
    if (to == SQ_G8) { rook_from = SQ_H8; rook_to = SQ_F8; return true; }
    if (to == SQ_C8) { rook_from = SQ_A8; rook_to = SQ_D8; return true; }
  }
  return false;
}

// Squares whose moves can change castling rights: a1, e1, h1, a8, e8, h8.
constexpr Bitboard CASTLING_SQUARES = (1ULL << SQ_A1) | (1ULL << SQ_E1) | (1ULL << SQ_H1) | (1ULL << SQ_A8) |
                                      (1ULL << SQ_E8) | (1ULL << SQ_H8);

// After a double push to `to`, is there an enemy pawn beside it that could take en passant?
inline bool EnemyPawnBeside(const Position& pos, int to, uint8_t enemy_pawn) {
  return (to >= 8 && pos.board[to - 8] == enemy_pawn) || (to < 56 && pos.board[to + 8] == enemy_pawn);
}

// The move maker; PREFETCH starts loading the child's table entries as soon as its key is known.
template <bool PREFETCH>
void MakeMoveWith(Position& pos, int from, int to, UndoRecord& undo) {
  const int c = pos.side - 1;
  const uint8_t mover = pos.board[from];
  const int m = PieceIndexOf(mover);
  const uint8_t x = pos.board[to];

  // Save the key and the byte fields; d moves the mover's key from `from` to `to`.
  undo.key = pos.key;
  undo.king_square[0] = pos.king_square[0];
  undo.king_square[1] = pos.king_square[1];
  undo.side = pos.side;
  undo.ep_square = pos.ep_square;
  undo.fifty = pos.fifty;
  undo.null_move_flag = pos.null_move_flag;
  uint64_t d = PieceKeys[m][from] ^ PieceKeys[m][to];

  // An en-passant square lives for one ply only.
  if (pos.ep_square != NO_SQUARE) {
    pos.key ^= EnPassantKey(FileOf(pos.ep_square));
    pos.ep_square = NO_SQUARE;
  }

  // A move to an empty square already knows the child's key (up to en passant, castling and
  // promotion changes): start fetching its table entries.
  if (!x) {
    pos.key ^= SideKey ^ d;
    PrefetchChild<PREFETCH>(pos.key);
  }

  int dmg = PieceSquareTable[m][to].mg - PieceSquareTable[m][from].mg;
  int deg = PieceSquareTable[m][to].eg - PieceSquareTable[m][from].eg;

  undo.pawn_key = pos.pawn_key;
  undo.castling = pos.castling;
  undo.psq_mg = pos.psq_mg;
  undo.psq_eg = pos.psq_eg;
  undo.material_index = pos.material_index;
  undo.phase = pos.phase;
  undo.flags = 0;
  undo.captured = 0;
  undo.from = static_cast<uint8_t>(from);
  undo.to = static_cast<uint8_t>(to);

  if (x) {
    // Capture on the to-square.
    const int n = PieceIndexOf(x);
    pos.key ^= SideKey ^ PieceKeys[n][to] ^ d;
    PrefetchChild<PREFETCH>(pos.key);
    undo.capture_square = static_cast<uint8_t>(to);
    undo.flags = UNDO_CAPTURE;
    pos.pawn_key ^= (PieceKind(x) == PAWN ? PieceKeys[n][to] : 0) ^ (PieceKind(mover) == PAWN ? d : 0);
    undo.captured = x;
    dmg -= PieceSquareTable[n][to].mg;
    deg -= PieceSquareTable[n][to].eg;
    pos.material_index -= MaterialWeights[n];
    pos.colour_set[1 - c] ^= SquareBit(to);
    pos.piece_set[n] ^= SquareBit(to);
    pos.fifty = 0;
    pos.phase -= PhaseWeight[PieceKind(x)];
  } else if (PieceKind(mover) != PAWN) {
    ++pos.fifty;
  } else {
    pos.fifty = 0;
    const int p = PieceIndex(PAWN, 1 - c);
    if (LineStep[from][to] > 1) {
      // En passant: the enemy pawn stands beside the from-square, on the to-file.
      const int s = to > from ? from + 8 : from - 8;
      pos.key ^= PieceKeys[p][s];
      PrefetchChild<PREFETCH>(pos.key);
      undo.capture_square = static_cast<uint8_t>(s);
      undo.flags = UNDO_CAPTURE | UNDO_EN_PASSANT;
      d ^= PieceKeys[p][s];
      pos.material_index -= MaterialWeights[p];
      dmg -= PieceSquareTable[p][s].mg;
      deg -= PieceSquareTable[p][s].eg;
      undo.captured = pos.board[s];
      pos.board[s] = 0;
      pos.colour_set[1 - c] ^= SquareBit(s);
      pos.piece_set[p] ^= SquareBit(s);
    } else if (SquareDistance[from][to] > 1) {
      // Double push: record the passed square only if an enemy pawn could take there.
      if (EnemyPawnBeside(pos, to, PieceCode(PAWN, 1 - c))) {
        pos.ep_square = static_cast<uint8_t>((from + to) / 2);
        pos.key ^= EnPassantKey(FileOf(pos.ep_square));
        PrefetchChild<PREFETCH>(pos.key);
      }
    }
    pos.pawn_key ^= d;
  }

  pos.colour_set[c] ^= SquareBit(from) | SquareBit(to);
  pos.piece_set[m] ^= SquareBit(from) | SquareBit(to);

  if (pos.castling && ((SquareBit(from) | SquareBit(to)) & CASTLING_SQUARES)) {
    pos.key ^= CastleKeys[pos.castling];
    pos.castling &= static_cast<int32_t>(CastleMask[to] & CastleMask[from]);
    pos.key ^= CastleKeys[pos.castling];
  }

  pos.board[to] = mover;
  pos.board[from] = 0;

  if (PieceKind(mover) == KING) {
    pos.king_square[c] = static_cast<uint8_t>(to);
    int rook_from = 0, rook_to = 0;
    if (CastlingRook(from, to, rook_from, rook_to)) {
      const int r = PieceIndex(ROOK, c);
      pos.key ^= PieceKeys[r][rook_from] ^ PieceKeys[r][rook_to];
      pos.board[rook_to] = pos.board[rook_from];
      pos.board[rook_from] = 0;
      pos.colour_set[c] ^= SquareBit(rook_from) | SquareBit(rook_to);
      pos.piece_set[r] ^= SquareBit(rook_from) | SquareBit(rook_to);
      dmg += PieceSquareTable[r][rook_to].mg - PieceSquareTable[r][rook_from].mg;
      deg += PieceSquareTable[r][rook_to].eg - PieceSquareTable[r][rook_from].eg;
      undo.flags = UNDO_CASTLING;
    }
  } else if (PieceKind(mover) == PAWN && (RankOf(to) == 7 || RankOf(to) == 0)) {
    // Promotion. The pawn's key and piece-square entries on its last rank are the queen's,
    // so only the other pieces need a correction.
    const int queen = PieceIndex(QUEEN, c);
    undo.flags += UNDO_PROMOTION;
    pos.pawn_key ^= PieceKeys[queen][to];
    pos.material_index -= MaterialWeights[m];
    pos.piece_set[m] ^= SquareBit(to);
    const int selector = undo.promotion & 3;
    const uint8_t promoted = static_cast<uint8_t>(mover + 4 - selector);
    const int n = PieceIndexOf(promoted);
    pos.board[to] = promoted;
    pos.material_index += MaterialWeights[n];
    pos.piece_set[n] |= SquareBit(to);
    pos.phase += PhaseWeight[PieceKind(promoted)];
    if (selector) {
      dmg += PieceSquareTable[n][to].mg - PieceSquareTable[queen][to].mg;
      deg += PieceSquareTable[n][to].eg - PieceSquareTable[queen][to].eg;
      pos.key ^= PieceKeys[queen][to] ^ PieceKeys[n][to];
    }
  }

  // The sums always take the side to move's view.
  pos.side = static_cast<uint8_t>(3 - pos.side);
  if (c) {
    dmg = -dmg;
    deg = -deg;
  }
  pos.psq_mg = static_cast<int16_t>(-(pos.psq_mg + dmg));
  pos.psq_eg = static_cast<int16_t>(-(pos.psq_eg + deg));
}

}  // namespace

void MakeMove(Position& pos, int from, int to, UndoRecord& undo) { MakeMoveWith<true>(pos, from, to, undo); }

void MakeMoveNoPrefetch(Position& pos, int from, int to, UndoRecord& undo) {
  MakeMoveWith<false>(pos, from, to, undo);
}

void UnmakeMove(Position& pos, const UndoRecord& undo) {
  pos.key = undo.key;
  pos.pawn_key = undo.pawn_key;
  pos.castling = undo.castling;
  pos.psq_mg = undo.psq_mg;
  pos.psq_eg = undo.psq_eg;
  pos.king_square[0] = undo.king_square[0];
  pos.king_square[1] = undo.king_square[1];
  pos.side = undo.side;
  pos.ep_square = undo.ep_square;
  pos.fifty = undo.fifty;
  pos.null_move_flag = undo.null_move_flag;
  pos.material_index = undo.material_index;
  pos.phase = undo.phase;

  const int c = pos.side - 1;
  const int from = undo.from, to = undo.to;
  if (undo.flags & UNDO_PROMOTION) {
    pos.board[to] = PieceCode(PAWN, c);
    pos.piece_set[PieceIndex(QUEEN - (undo.promotion & 3), c)] ^= SquareBit(to);
    pos.piece_set[PieceIndex(PAWN, c)] ^= SquareBit(to);
  }

  const uint8_t mover = pos.board[to];
  pos.colour_set[c] ^= SquareBit(from) | SquareBit(to);
  pos.piece_set[PieceIndexOf(mover)] ^= SquareBit(from) | SquareBit(to);
  pos.board[from] = mover;
  pos.board[to] = 0;

  if (undo.flags & UNDO_CAPTURE) {
    const int s = undo.capture_square;
    pos.board[s] = undo.captured;
    pos.colour_set[1 - c] ^= SquareBit(s);
    pos.piece_set[PieceIndexOf(undo.captured)] ^= SquareBit(s);
  } else if (undo.flags & UNDO_CASTLING) {
    int rook_from = 0, rook_to = 0;
    CastlingRook(from, to, rook_from, rook_to);
    pos.board[rook_from] = pos.board[rook_to];
    pos.board[rook_to] = 0;
    pos.colour_set[c] ^= SquareBit(rook_from) | SquareBit(rook_to);
    pos.piece_set[PieceIndex(ROOK, c)] ^= SquareBit(rook_from) | SquareBit(rook_to);
  }
}

uint64_t KeyAfterMove(const Position& pos, int from, int to) {
  const uint8_t mover = pos.board[from];
  const uint8_t x = pos.board[to];
  const int m = PieceIndexOf(mover);
  const int c = pos.side - 1;
  uint64_t k = pos.key ^ SideKey;
  if (x) k ^= PieceKeys[PieceIndexOf(x)][to];
  k ^= PieceKeys[m][to] ^ PieceKeys[m][from];
  if (pos.ep_square != NO_SQUARE) k ^= EnPassantKey(FileOf(pos.ep_square));
  if (PieceKind(mover) == PAWN) {
    if (LineStep[from][to] > 1 && !x) {
      k ^= PieceKeys[PieceIndex(PAWN, 1 - c)][to > from ? from + 8 : from - 8];
    } else if (SquareDistance[from][to] > 1 && EnemyPawnBeside(pos, to, PieceCode(PAWN, 1 - c))) {
      k ^= EnPassantKey(FileOf((from + to) / 2));
    }
  } else if (PieceKind(mover) == KING) {
    int rook_from = 0, rook_to = 0;
    if (CastlingRook(from, to, rook_from, rook_to))
      k ^= PieceKeys[PieceIndex(ROOK, c)][rook_from] ^ PieceKeys[PieceIndex(ROOK, c)][rook_to];
  }
  PrefetchBucket(k);
  return k;
}
