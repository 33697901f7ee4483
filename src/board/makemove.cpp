// Making and unmaking moves with incremental upkeep of keys, bitboards, sums and counters, and the key-only make.
#include "board/makemove.h"

#include "board/attacks.h"
#include "eval/params.h"
#include "platform/hints.h"

ChildPrefetch child_prefetch = {};

namespace {

inline void PrefetchBucket(uint64_t key) {
  Prefetch(child_prefetch.tt_buckets + ((key & child_prefetch.tt_bucket_mask) << child_prefetch.tt_bucket_shift));
}

template <bool PREFETCH>
inline void PrefetchChild(uint64_t key) {
  if (PREFETCH) {
    PrefetchBucket(key);
    Prefetch(child_prefetch.eval_cache + (key & child_prefetch.eval_cache_mask));
  }
}

// The keys of king and rook on their squares before and after castling.
inline uint64_t CastlingPieceKeys(int c, int from, const CastlingSquares& cs) {
  const int king = PieceIndex(KING, c), rook = PieceIndex(ROOK, c);
  return PieceKeys[king][from] ^ PieceKeys[king][cs.king_to] ^ PieceKeys[rook][cs.rook_from] ^
         PieceKeys[rook][cs.rook_to];
}

// The castling rights whose rook starts on square s.
inline int32_t RightsOfRookSquare(const Position& pos, int s) {
  return (pos.castle_rook[0] == s) | (pos.castle_rook[1] == s) << 1 | (pos.castle_rook[2] == s) << 2 |
         (pos.castle_rook[3] == s) << 3;
}

inline void SetCastling(Position& pos, int32_t castling) {
  pos.key ^= CastleKeys[pos.castling] ^ CastleKeys[castling];
  pos.castling = castling;
}

// Everything UnmakeMove restores from the record.
inline void SaveState(const Position& pos, int from, int to, UndoRecord& undo) {
  undo.key = pos.key;
  undo.pawn_key = pos.pawn_key;
  undo.castling = pos.castling;
  undo.psq_mg = pos.psq_mg;
  undo.psq_eg = pos.psq_eg;
  undo.king_square[0] = pos.king_square[0];
  undo.king_square[1] = pos.king_square[1];
  undo.side = pos.side;
  undo.ep_square = pos.ep_square;
  undo.fifty = pos.fifty;
  undo.null_move_flag = pos.null_move_flag;
  undo.material_index = pos.material_index;
  undo.phase = pos.phase;
  undo.flags = 0;
  undo.captured = 0;
  undo.from = static_cast<uint8_t>(from);
  undo.to = static_cast<uint8_t>(to);
}

// The other side moves next; the sums, changed by (dmg, deg) from White's view by the mover of
// colour c, take its view.
inline void PassTheMove(Position& pos, int c, int dmg, int deg) {
  pos.side = static_cast<uint8_t>(3 - pos.side);
  if (c) {
    dmg = -dmg;
    deg = -deg;
  }
  pos.psq_mg = static_cast<int16_t>(-(pos.psq_mg + dmg));
  pos.psq_eg = static_cast<int16_t>(-(pos.psq_eg + deg));
}

// Castling moves two pieces whose squares may overlap (a king on d1 hands its square to the
// rook), so both leave the board before either lands.
inline void PlaceCastlingPieces(Position& pos, int c, int king_from, int king_to, int rook_from, int rook_to) {
  const Bitboard king_move = SquareBit(king_from) ^ SquareBit(king_to);
  const Bitboard rook_move = SquareBit(rook_from) ^ SquareBit(rook_to);
  pos.piece_set[PieceIndex(KING, c)] ^= king_move;
  pos.piece_set[PieceIndex(ROOK, c)] ^= rook_move;
  pos.colour_set[c] ^= king_move ^ rook_move;
  pos.board[king_from] = 0;
  pos.board[rook_from] = 0;
  pos.board[king_to] = PieceCode(KING, c);
  pos.board[rook_to] = PieceCode(ROOK, c);
  pos.king_square[c] = static_cast<uint8_t>(king_to);
}

template <bool PREFETCH>
void MakeCastling(Position& pos, int from, int to, UndoRecord& undo) {
  const int c = pos.side - 1;
  const CastlingSquares cs = CastlingSquaresOf(pos, from, to);
  pos.key ^= SideKey ^ CastlingPieceKeys(c, from, cs);
  if (pos.ep_square != NO_SQUARE) {
    pos.key ^= EnPassantKey(FileOf(pos.ep_square));
    pos.ep_square = NO_SQUARE;
  }
  SetCastling(pos, pos.castling & ~(c ? BLACK_RIGHTS : WHITE_RIGHTS));
  PrefetchChild<PREFETCH>(pos.key);
  undo.flags = UNDO_CASTLING;
  ++pos.fifty;
  PlaceCastlingPieces(pos, c, from, cs.king_to, cs.rook_from, cs.rook_to);
  const int king = PieceIndex(KING, c), rook = PieceIndex(ROOK, c);
  const int dmg = PieceSquareTable[king][cs.king_to].mg - PieceSquareTable[king][from].mg +
                  PieceSquareTable[rook][cs.rook_to].mg - PieceSquareTable[rook][cs.rook_from].mg;
  const int deg = PieceSquareTable[king][cs.king_to].eg - PieceSquareTable[king][from].eg +
                  PieceSquareTable[rook][cs.rook_to].eg - PieceSquareTable[rook][cs.rook_from].eg;
  PassTheMove(pos, c, dmg, deg);
}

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

  SaveState(pos, from, to, undo);
  if (PieceKind(mover) == KING && IsCastling(pos, from, to)) {
    MakeCastling<PREFETCH>(pos, from, to, undo);
    return;
  }
  // d moves the mover's key from `from` to `to`.
  uint64_t d = PieceKeys[m][from] ^ PieceKeys[m][to];

  // An en-passant square lives for one ply only.
  if (pos.ep_square != NO_SQUARE) {
    pos.key ^= EnPassantKey(FileOf(pos.ep_square));
    pos.ep_square = NO_SQUARE;
  }

  // A move to an empty square already knows the child's key (up to en passant, castling-right
  // and promotion changes): start fetching its table entries.
  if (!x) {
    pos.key ^= SideKey ^ d;
    PrefetchChild<PREFETCH>(pos.key);
  }

  int dmg = PieceSquareTable[m][to].mg - PieceSquareTable[m][from].mg;
  int deg = PieceSquareTable[m][to].eg - PieceSquareTable[m][from].eg;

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

  // Rights end when the king moves and when a rook leaves or is taken on its start square.
  if (pos.castling) {
    int32_t lost = RightsOfRookSquare(pos, from) | RightsOfRookSquare(pos, to);
    if (PieceKind(mover) == KING) lost |= c ? BLACK_RIGHTS : WHITE_RIGHTS;
    if (pos.castling & lost) SetCastling(pos, pos.castling & ~lost);
  }

  pos.board[to] = mover;
  pos.board[from] = 0;

  if (PieceKind(mover) == KING) {
    pos.king_square[c] = static_cast<uint8_t>(to);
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

  PassTheMove(pos, c, dmg, deg);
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
  if (undo.flags & UNDO_CASTLING) {
    const CastlingSquares cs = CastlingSquaresOf(pos, from, to);
    PlaceCastlingPieces(pos, c, cs.king_to, from, cs.rook_to, cs.rook_from);
    return;
  }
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
  }
}

uint64_t KeyAfterMove(const Position& pos, int from, int to) {
  const uint8_t mover = pos.board[from];
  const uint8_t x = pos.board[to];
  const int m = PieceIndexOf(mover);
  const int c = pos.side - 1;
  uint64_t k = pos.key ^ SideKey;
  if (pos.ep_square != NO_SQUARE) k ^= EnPassantKey(FileOf(pos.ep_square));
  if (PieceKind(mover) == KING && IsCastling(pos, from, to)) {
    k ^= CastlingPieceKeys(c, from, CastlingSquaresOf(pos, from, to));
  } else {
    if (x) k ^= PieceKeys[PieceIndexOf(x)][to];
    k ^= PieceKeys[m][to] ^ PieceKeys[m][from];
  }
  if (PieceKind(mover) == PAWN) {
    if (LineStep[from][to] > 1 && !x) {
      k ^= PieceKeys[PieceIndex(PAWN, 1 - c)][to > from ? from + 8 : from - 8];
    } else if (SquareDistance[from][to] > 1 && EnemyPawnBeside(pos, to, PieceCode(PAWN, 1 - c))) {
      k ^= EnPassantKey(FileOf((from + to) / 2));
    }
  }
  PrefetchBucket(k);
  return k;
}
