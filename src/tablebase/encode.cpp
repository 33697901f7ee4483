// Tablebase position indices: folding the board by its symmetries, the leading group's number, and combinations for the other groups.
#include "tablebase/encode.h"

#include <utility>

#include "tablebase/indextables.h"

namespace {

// Mirrors all n squares: ^ 7 exchanges the files a..h, ^ 56 the ranks 1..8.
inline void MirrorAll(int* p, int n, int mask) {
  for (int i = 0; i < n; ++i) p[i] ^= mask;
}

// Number of the m equal pieces at p[i .. i + m) among their possible placements: the squares,
// sorted, are counted only among those not taken by the pieces before them, less `skip` squares
// that none of them can stand on (the first rank, for pawns).
inline uint64_t GroupIndex(int* p, int i, int m, int skip) {
  for (int j = i + 1; j < i + m; ++j)
    for (int k = j; k > i && p[k - 1] > p[k]; --k) std::swap(p[k], p[k - 1]);
  uint64_t s = 0;
  for (int j = 0; j < m; ++j) {
    int below = 0;
    for (int k = 0; k < i; ++k) below += p[k] < p[i + j];
    s += Choose[j][p[i + j] - below - skip];
  }
  return s;
}

// The groups of equal pieces from place i on, each weighed by its factor.
inline uint64_t FurtherGroups(const TBSideData& side, int* p, int i, int n) {
  uint64_t idx = 0;
  while (i < n) {
    const int m = side.groups[i];
    idx += GroupIndex(p, i, m, 0) * side.factor[i];
    i += m;
  }
  return idx;
}

}  // namespace

uint64_t TBEncodePieces(const TBTableRecord& record, const TBSideData& side, int* p) {
  const int n = record.piece_count;
  // Fold the first piece into the a1-d1-d4 triangle.
  if (p[0] & 4) MirrorAll(p, n, 7);
  if (p[0] & 32) MirrorAll(p, n, 56);
  const int lead = record.encoding == 0 ? 3 : 2;
  int i = 0;
  while (i < lead && DiagonalSide[p[i]] == 0) ++i;
  if (i < lead && DiagonalSide[p[i]] > 0)
    for (int j = 0; j < n; ++j) p[j] = Transpose[p[j]];

  uint64_t idx;
  if (record.encoding == 0) {
    int a = p[1] > p[0];
    int c = (p[2] > p[0]) + (p[2] > p[1]);
    if (DiagonalSide[p[0]])
      idx = TriangleFold[p[0]] * 63 * 62 + (p[1] - a) * 62 + (p[2] - c);
    else if (DiagonalSide[p[1]])
      idx = 6 * 63 * 62 + LongDiagonalIndex[p[0]] * 28 * 62 + BelowDiagonalIndex[p[1]] * 62 + p[2] - c;
    else if (DiagonalSide[p[2]])
      idx = 6 * 63 * 62 + 4 * 28 * 62 + LongDiagonalIndex[p[0]] * 7 * 28 + (LongDiagonalIndex[p[1]] - a) * 28 +
            BelowDiagonalIndex[p[2]];
    else
      idx = 6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + LongDiagonalIndex[p[0]] * 7 * 6 +
            (LongDiagonalIndex[p[1]] - a) * 6 + (LongDiagonalIndex[p[2]] - c);
  } else {
    idx = static_cast<uint64_t>(KingPairIndex[TriangleFold[p[0]]][p[1]]);
  }
  return idx * side.factor[0] + FurtherGroups(side, p, lead, n);
}

uint64_t TBEncodePawns(const TBTableRecord& record, const TBSideData& side, int* p) {
  const int n = record.piece_count;
  const int lead = record.encoding, other = record.other_pawns;
  if (p[0] & 4) MirrorAll(p, n, 7);
  // The other leading pawns, largest twist order first.
  for (int j = 2; j < lead; ++j)
    for (int k = j; k > 1 && PawnTwistOrder[p[k - 1]] < PawnTwistOrder[p[k]]; --k) std::swap(p[k], p[k - 1]);
  uint64_t idx = PawnGroupOffset[lead - 1][PawnLeadIndex[p[0]]];
  for (int i = lead - 1; i >= 1; --i) idx += Choose[lead - 1 - i][PawnTwistOrder[p[i]]];
  idx *= side.factor[0];

  // The other colour's pawns never stand on the first rank.
  int i = lead;
  if (other > 0) {
    idx += GroupIndex(p, lead, other, 8) * side.factor[lead];
    i += other;
  }
  return idx + FurtherGroups(side, p, i, n);
}
