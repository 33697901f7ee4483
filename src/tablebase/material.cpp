// Materials: the key of a material (from a position or a table name), the table name of a position, and every material of up to six pieces.
#include "tablebase/material.h"

#include <cstdio>
#include <cstring>

#include "board/types.h"

namespace {

// Piece letters in name order; letter number i (1..5) stands for the piece kind LetterKind[i].
const char Letters[] = " QRBNP";
const int LetterKind[6] = {0, QUEEN, ROOK, BISHOP, KNIGHT, PAWN};

// Flat PieceKeys entry of the k-th piece of a kind of the first or second side. The entries
// are spread over the table so that no two materials of up to six pieces share a key.
inline uint64_t MaterialPieceKey(int kind, int second_side, int k) {
  int flat = 128 * (kind - 1) + (second_side ? 137 : 201) + k;
  return PieceKeys[flat / 64][flat % 64];
}

// Key of a material given as piece counts [side][kind], first side first.
uint64_t KeyOfCounts(const int counts[2][7]) {
  uint64_t key = 0;
  for (int side = 0; side < 2; ++side)
    for (int kind = PAWN; kind <= QUEEN; ++kind)
      for (int k = 0; k < counts[side][kind]; ++k) key ^= MaterialPieceKey(kind, side, k);
  return key;
}

}  // namespace

void TBCountsOfName(const char* name, int counts[2][7]) {
  std::memset(counts, 0, sizeof(int) * 2 * 7);
  int side = 0;
  for (const char* c = name; *c; ++c) {
    if (*c == 'v') {
      side = 1;
      continue;
    }
    for (int i = 1; i <= 5; ++i)
      if (*c == Letters[i]) ++counts[side][LetterKind[i]];
    if (*c == 'K') ++counts[side][KING];
  }
}

void TBEnumerateMaterials(void (*visit)(const char* name, void* context), void* context) {
  char name[TB_NAME_BYTES];
  auto L = [](int i) { return Letters[i]; };
  for (int i = 1; i <= 5; ++i) {
    std::snprintf(name, sizeof name, "K%cvK", L(i));
    visit(name, context);
  }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j) {
      std::snprintf(name, sizeof name, "K%cvK%c", L(i), L(j));
      visit(name, context);
    }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j) {
      std::snprintf(name, sizeof name, "K%c%cvK", L(i), L(j));
      visit(name, context);
    }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j)
      for (int k = 1; k <= 5; ++k) {
        std::snprintf(name, sizeof name, "K%c%cvK%c", L(i), L(j), L(k));
        visit(name, context);
      }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j)
      for (int k = j; k <= 5; ++k) {
        std::snprintf(name, sizeof name, "K%c%c%cvK", L(i), L(j), L(k));
        visit(name, context);
      }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j)
      for (int k = i; k <= 5; ++k)
        for (int l = (k == i ? j : k); l <= 5; ++l) {
          std::snprintf(name, sizeof name, "K%c%cvK%c%c", L(i), L(j), L(k), L(l));
          visit(name, context);
        }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j)
      for (int k = j; k <= 5; ++k)
        for (int l = 1; l <= 5; ++l) {
          std::snprintf(name, sizeof name, "K%c%c%cvK%c", L(i), L(j), L(k), L(l));
          visit(name, context);
        }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j)
      for (int k = j; k <= 5; ++k)
        for (int l = k; l <= 5; ++l) {
          std::snprintf(name, sizeof name, "K%c%c%c%cvK", L(i), L(j), L(k), L(l));
          visit(name, context);
        }
}

uint64_t TBMaterialKey(const Position& pos, int exchange) {
  int counts[2][7] = {};
  for (int side = 0; side < 2; ++side) {
    int colour = side ^ exchange;
    for (int kind = PAWN; kind <= QUEEN; ++kind)
      counts[side][kind] = static_cast<int>(PopCount(pos.piece_set[PieceIndex(kind, colour)]));
  }
  return KeyOfCounts(counts);
}

uint64_t TBMaterialKeyOfName(const char* name, int exchange) {
  int counts[2][7];
  TBCountsOfName(name, counts);
  if (!exchange) return KeyOfCounts(counts);
  int swapped[2][7];
  std::memcpy(swapped[0], counts[1], sizeof counts[1]);
  std::memcpy(swapped[1], counts[0], sizeof counts[0]);
  return KeyOfCounts(swapped);
}

void TBMaterialName(const Position& pos, int exchange, char* buffer) {
  char* out = buffer;
  for (int side = 0; side < 2; ++side) {
    int colour = side ^ exchange;
    *out++ = 'K';
    for (int i = 1; i <= 5; ++i) {
      int n = static_cast<int>(PopCount(pos.piece_set[PieceIndex(LetterKind[i], colour)]));
      // A position has at most 16 pieces of a side; the name buffer holds six-piece names, so
      // longer materials are cut (they are never registered anyway).
      for (int k = 0; k < n && out - buffer < TB_NAME_BYTES - 3; ++k) *out++ = Letters[i];
    }
    if (side == 0) *out++ = 'v';
  }
  *out = '\0';
}

