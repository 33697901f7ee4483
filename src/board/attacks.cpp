// Attack tables: king, knight, pawn and ray sets, square relations, castling keys, and the magic slider blocks.
#include "board/attacks.h"

#include <cstring>

#include "board/position.h"

Bitboard KingAttacks[64];
Bitboard KnightAttacks[64];
Bitboard RookRays[64];
Bitboard BishopRays[64];
Bitboard PawnAttacks[2][64];
uint8_t SquareDistance[64][64];
uint8_t LineStep[64][64];
Bitboard Between[64][64];
Bitboard LineMask[5][64];
const uint8_t LineIndexOfStep[10] = {0, 1, 0, 0, 0, 0, 0, 2, 3, 4};
uint64_t CastleKeys[16];
Bitboard FileMask[8];
Bitboard RankMask[8];

Bitboard RookMask[64], BishopMask[64];
int32_t RookShift[64], BishopShift[64];
Bitboard* RookTable[64];
Bitboard* BishopTable[64];

// Multipliers found by the collision search below, run once from all-zero multipliers and the
// search generator's initial state; each fills its block at the first attempt.
uint64_t RookMagic[64] = {
#include "board/rook_magics.inc"
};
uint64_t BishopMagic[64] = {
#include "board/bishop_magics.inc"
};

uint32_t slider_multipliers_drawn = 0;

namespace {

// Generator of sparse multiplier candidates; its state survives across squares and rebuilds.
uint64_t magic_rng_state = 0x231DF0E27AC6903BULL;

// Scrambles a generator state so that its low bits are as random as its high ones.
inline uint64_t MixState(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// One sparse candidate: the AND of three successive outputs. The raw states of a
// power-of-two-modulus LCG have periodic low bits (the AND of three successive states always
// has bits 0-2 clear), and a multiplier without low bits cannot tell apart occupancy bits near
// the top of the board (rook on h1: the h7 bit moves the product by multiplier << 62), so
// each state is mixed before the AND.
uint64_t MagicRngDraw(uint64_t& state) {
  uint64_t result = ~0ULL;
  for (int i = 0; i < 3; ++i) {
    state = state * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
    result &= MixState(state);
  }
  return result;
}

inline int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }

// Walks the four rays of the square by square-number steps; a step that lands more than one
// king step from the previous square has wrapped across the board edge and ends the ray.
// With `stop_at` set, each ray ends after the first square that is in it.
Bitboard RayWalk(int square, const int steps[4], Bitboard stop_at) {
  Bitboard set = 0;
  for (int d = 0; d < 4; ++d) {
    int prev = square;
    for (int next = square + steps[d]; next >= 0 && next < 64 && SquareDistance[prev][next] == 1;
         next += steps[d]) {
      set |= SquareBit(next);
      if (stop_at & SquareBit(next)) break;
      prev = next;
    }
  }
  return set;
}

// Fills the lookups of one slider kind for squares 0..63, blocks laid out back to back from
// start. A multiplier that maps two different attack sets to one entry is replaced by
// candidates from the generator until one fills its block without collision.
Bitboard* BuildSliderTable(const int steps[4], Bitboard* start, Bitboard masks[64], uint64_t magics[64],
                           int32_t shifts[64], Bitboard* tables[64], uint64_t& rng_state, uint32_t& drawn) {
  static Bitboard subsets[4096], attack_sets[4096];
  Bitboard* block = start;
  for (int s = 0; s < 64; ++s) {
    const Bitboard edges = ((0xFF000000000000FFULL & ~FileMask[FileOf(s)]) | (0x8181818181818181ULL & ~RankMask[RankOf(s)]));
    const Bitboard mask = RayWalk(s, steps, 0) & ~edges;
    const int bits = static_cast<int>(PopCount(mask));
    masks[s] = mask;
    shifts[s] = 64 - bits;
    tables[s] = block;

    // Every subset of the mask (carry-rippler), with its attack set.
    int count = 0;
    Bitboard subset = 0;
    do {
      subsets[count] = subset;
      attack_sets[count] = RayWalk(s, steps, subset);
      ++count;
      subset = (subset - mask) & mask;
    } while (subset);

    for (;;) {
      std::memset(block, 0, sizeof(Bitboard) * (size_t{1} << bits));
      bool collision = false;
      for (int i = 0; i < count && !collision; ++i) {
        uint32_t index = static_cast<uint32_t>((subsets[i] * magics[s]) >> shifts[s]);
        if (block[index] && block[index] != attack_sets[i])
          collision = true;
        else
          block[index] = attack_sets[i];
      }
      if (!collision) break;
      magics[s] = MagicRngDraw(rng_state);
      ++drawn;
    }
    block += size_t{1} << bits;
  }
  return block;
}

const int ROOK_STEPS[4] = {8, 1, -8, -1};
const int BISHOP_STEPS[4] = {9, -7, -9, 7};

}  // namespace

void InitBoardTables() {
  // Castling keys from the keys of white pawns on a1..d1, squares no pawn can occupy.
  const uint64_t base[4] = {PieceKeys[WHITE_PAWN][SQ_A1], PieceKeys[WHITE_PAWN][SQ_B1],
                            PieceKeys[WHITE_PAWN][SQ_C1], PieceKeys[WHITE_PAWN][SQ_D1]};
  for (int r = 0; r < 16; ++r) {
    uint64_t k = 0;
    for (int bit = 0; bit < 4; ++bit)
      if (r & (1 << bit)) k ^= base[bit];
    CastleKeys[r] = k;
  }

  std::memset(LineStep, 0, sizeof LineStep);
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) {
      const int df = FileOf(j) - FileOf(i), dr = RankOf(j) - RankOf(i);
      const int adf = AbsDiff(FileOf(i), FileOf(j)), adr = AbsDiff(RankOf(i), RankOf(j));
      SquareDistance[i][j] = static_cast<uint8_t>(adf > adr ? adf : adr);
      if (i == j) continue;
      if (dr == 0)
        LineStep[i][j] = 8;
      else if (df == 0)
        LineStep[i][j] = 1;
      else if (df == dr)
        LineStep[i][j] = 9;
      else if (df == -dr)
        LineStep[i][j] = 7;
    }

  // King steps and empty-board rays, by (rank delta, file delta); knight jumps.
  static const int dirs[8][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  static const int jumps[8][2] = {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}, {2, 1}, {2, -1}, {-2, 1}, {-2, -1}};
  for (int s = 0; s < 64; ++s) {
    KingAttacks[s] = KnightAttacks[s] = RookRays[s] = BishopRays[s] = 0;
    for (int d = 0; d < 8; ++d) {
      int rank = RankOf(s) + dirs[d][0], file = FileOf(s) + dirs[d][1];
      if (rank >= 0 && rank < 8 && file >= 0 && file < 8) KingAttacks[s] |= SquareBit(SquareAt(file, rank));
      for (; rank >= 0 && rank < 8 && file >= 0 && file < 8; rank += dirs[d][0], file += dirs[d][1])
        (d < 4 ? BishopRays[s] : RookRays[s]) |= SquareBit(SquareAt(file, rank));
    }
    for (int d = 0; d < 8; ++d) {
      int rank = RankOf(s) + jumps[d][0], file = FileOf(s) + jumps[d][1];
      if (rank >= 0 && rank < 8 && file >= 0 && file < 8) KnightAttacks[s] |= SquareBit(SquareAt(file, rank));
    }
    // Pawn captures: white one rank up, black one rank down, one file to each side.
    PawnAttacks[0][s] = PawnAttacks[1][s] = 0;
    for (int df = -1; df <= 1; df += 2) {
      int file = FileOf(s) + df;
      if (file < 0 || file > 7) continue;
      if (RankOf(s) < 7) PawnAttacks[1][s] |= SquareBit(SquareAt(file, RankOf(s) + 1));
      if (RankOf(s) > 0) PawnAttacks[0][s] |= SquareBit(SquareAt(file, RankOf(s) - 1));
    }
  }

  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) {
      Bitboard b = 0;
      if (int step = LineStep[i][j]) {
        const int lo = i < j ? i : j, hi = i < j ? j : i;
        for (int s = lo + step; s < hi; s += step) b |= SquareBit(s);
      }
      Between[i][j] = b;
    }

  for (int i = 0; i < 64; ++i) {
    for (int m = 0; m < 5; ++m) LineMask[m][i] = ~0ULL;
    for (int j = 0; j < 64; ++j) {
      const Bitboard bit = SquareBit(j);
      if (LineStep[i][j] == 0) LineMask[0][i] &= ~bit;
      if (LineStep[i][j] != 1) LineMask[1][i] &= ~bit;
      if (LineStep[i][j] != 7) LineMask[2][i] &= ~bit;
      if (LineStep[i][j] != 8) LineMask[3][i] &= ~bit;
      if (LineStep[i][j] != 9) LineMask[4][i] &= ~bit;
    }
  }
}

void InitSliderAttacks(Bitboard* pool) {
  for (int i = 0; i < 8; ++i) {
    FileMask[i] = 0xFFULL << (8 * i);
    RankMask[i] = 0x0101010101010101ULL << i;
  }
  Bitboard* next = BuildSliderTable(ROOK_STEPS, pool, RookMask, RookMagic, RookShift, RookTable, magic_rng_state,
                                    slider_multipliers_drawn);
  BuildSliderTable(BISHOP_STEPS, next, BishopMask, BishopMagic, BishopShift, BishopTable, magic_rng_state,
                   slider_multipliers_drawn);
}

void SearchSliderMultipliers(Bitboard* pool, uint64_t rook[64], uint64_t bishop[64]) {
  for (int i = 0; i < 8; ++i) {
    FileMask[i] = 0xFFULL << (8 * i);
    RankMask[i] = 0x0101010101010101ULL << i;
  }
  uint64_t state = 0x231DF0E27AC6903BULL;
  uint32_t drawn = 0;
  Bitboard masks[64];
  int32_t shifts[64];
  Bitboard* tables[64];
  for (int s = 0; s < 64; ++s) rook[s] = bishop[s] = 0;
  Bitboard* next = BuildSliderTable(ROOK_STEPS, pool, masks, rook, shifts, tables, state, drawn);
  BuildSliderTable(BISHOP_STEPS, next, masks, bishop, shifts, tables, state, drawn);
}
