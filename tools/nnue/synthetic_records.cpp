// Random training records scored by material.
#include "nnue/synthetic_records.h"

#include "nnue/training_data.h"

namespace nnue {

namespace {

constexpr int PIECE_VALUE[6] = {100, 300, 300, 500, 900, 0};

uint64_t Next(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

// Codes 0 to 5 are White's and add, 6 to 11 are Black's and subtract: a White rook (3) against a
// Black knight (7) gives 500 - 300 = 200.
int MaterialBalance(const PackedPosition& p) {
  uint8_t squares[32], codes[32];
  const int n = UnpackPieces(p, squares, codes);
  int balance = 0;
  for (int i = 0; i < n; ++i) balance += (codes[i] < 6 ? 1 : -1) * PIECE_VALUE[codes[i] % 6];
  return balance;
}

std::vector<PackedPosition> MakeSyntheticRecords(size_t n, uint64_t seed) {
  std::vector<PackedPosition> out;
  out.reserve(n);
  AdviseHugePages(out.data(), n * sizeof(PackedPosition));
  out.resize(n);
  uint64_t state = seed;
  // Pawns are drawn most often, as on real boards.
  constexpr int KIND_DRAW[10] = {0, 0, 0, 0, 1, 2, 3, 3, 4, 0};
  for (PackedPosition& p : out) {
    int code_at[64];
    for (int& c : code_at) c = -1;
    // Squares are numbered file * 8 + rank, so s % 8 is the rank and pawns stay off the first and
    // last. The redrawing ends because at most 32 pieces cannot fill the 48 squares open to a
    // pawn.
    auto place = [&](int code) {
      for (;;) {
        const int s = static_cast<int>(Next(state) % 64);
        const bool back_rank = s % 8 == 0 || s % 8 == 7;
        if (code_at[s] >= 0 || (code % 6 == 0 && back_rank)) continue;
        code_at[s] = code;
        return;
      }
    };
    place(5);
    place(11);
    // At most 30, so that with the two kings a record keeps within the 32 entries MaterialBalance
    // unpacks into.
    const int extra = static_cast<int>(Next(state) % 31);
    for (int i = 0; i < extra; ++i) place(static_cast<int>(Next(state) % 2) * 6 + KIND_DRAW[Next(state) % 10]);
    p = PackedPosition{};
    int count = 0;
    for (int s = 0; s < 64; ++s) {
      if (code_at[s] < 0) continue;
      p.occupancy |= uint64_t{1} << s;
      // Codes follow the order of the occupancy bits, low nibble first: the third piece (count 2)
      // goes into the low half of pieces[1].
      p.pieces[count / 2] |= static_cast<uint8_t>(code_at[s] << (4 * (count % 2)));
      ++count;
    }
    p.side = static_cast<uint8_t>(Next(state) % 2);
    const int balance = MaterialBalance(p);
    // The extreme, 30 extra queens on one side, is 27000 and fits int16_t.
    p.score = static_cast<int16_t>(balance);
    p.result = balance > 150 ? 2 : balance < -150 ? 0 : 1;
  }
  return out;
}

}  // namespace nnue
