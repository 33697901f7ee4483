// Shared terms of the in-place tables: values that many cells of like geometry have in common.
#include "tuning/shared_terms.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "eval/params.h"
#include "tuning/tuner.h"

namespace {

// Cell indices of the tables (cell = pair - FIRST_TABLE_PAIR).
constexpr int PIECE_PAWN_CELLS = PIECE_PAWN_TABLE_WORDS / 2;
// The offsets count vector words and a cell is a pair of two words, hence the division by 2.
constexpr int PIECE_PAWN_FIRST = (PIECE_PAWN_OFFSET - PAWN_PAIR_OFFSET) / 2;
constexpr int KNIGHT_BISHOP_FIRST = (KNIGHT_BISHOP_OFFSET - PAWN_PAIR_OFFSET) / 2;

// A piece-pawn table's name in reports: its layout name in lower case with dashes.
std::string TableName(int table) {
  std::string name = ParamLayout[static_cast<int>(ParamBlock::KING_ENEMY_PAWN) + table].name;
  for (char& c : name) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The square of pawn index i (0..47): file i / 6, rank i % 6 + 1.
int PawnSquare(int index) { return index / 6 * 8 + index % 6 + 1; }

int Clamp(int x, int lo, int hi) { return x < lo ? lo : x > hi ? hi : x; }

// A term is identified by this text: "pawn-pair distance" with {2, 1} gives "pawn-pair distance 2
// 1", and cells that produce the same text share one term.
std::string Key(const char* family, std::initializer_list<int> parts) {
  std::string key = family;
  for (int p : parts) key += " " + std::to_string(p);
  return key;
}

// The keys of the terms a free, possible cell belongs to.
std::vector<std::string> KeysOf(int cell) {
  if (cell < PIECE_PAWN_FIRST) {
    int h = 1;
    while ((h + 1) * h / 2 <= cell) ++h;
    // Inverts the triangular code h * (h - 1) / 2 + l, where l < h. For cell 4 the loop stops at h
    // = 3, because 4 * 3 / 2 = 6 is above 4, and the lower pawn index is 4 - 3 = 1.
    int p = PawnSquare(h), q = PawnSquare(cell - h * (h - 1) / 2);
    int files = std::abs(FileOf(p) - FileOf(q)), ranks = std::abs(RankOf(p) - RankOf(q));
    int front = std::max(RankOf(p), RankOf(q));
    return {Key("pawn-pair distance", {files, ranks}),
            Key("pawn-pair near, by rank", {std::min(files, 2), std::min(ranks, 2), front})};
  }
  if (cell < KNIGHT_BISHOP_FIRST) {
    int table = (cell - PIECE_PAWN_FIRST) / PIECE_PAWN_CELLS, entry = (cell - PIECE_PAWN_FIRST) % PIECE_PAWN_CELLS;
    // Piece squares run only from 0 to 31, which is files 0 to 3, because a square is file * 8 +
    // rank.
    int pawn = PawnSquare(entry / 32), piece = entry % 32;
    // The rank distance keeps its sign, positive when the pawn is on the higher rank, so pawns
    // ahead of and behind the piece get different terms.
    int files = std::abs(FileOf(pawn) - FileOf(piece)), ranks = RankOf(pawn) - RankOf(piece);
    std::string name = TableName(table);
    std::vector<std::string> keys = {
        Key((name + " offset").c_str(), {files, ranks}),
        Key((name + " near, by pawn rank").c_str(), {std::min(files, 2), Clamp(ranks, -2, 2), RankOf(pawn)})};
    if (table == BISHOP_OWN_PAWN || table == BISHOP_ENEMY_PAWN) {
      bool same_colour = ((FileOf(pawn) + RankOf(pawn)) & 1) == ((FileOf(piece) + RankOf(piece)) & 1);
      keys.push_back(Key((name + " pawn on bishop's colour, by pawn rank").c_str(), {same_colour, RankOf(pawn)}));
    }
    return keys;
  }
  int entry = cell - KNIGHT_BISHOP_FIRST, bishop = entry / 32, knight = entry % 32;
  return {Key("knight-bishop offset", {std::abs(FileOf(bishop) - FileOf(knight)), RankOf(bishop) - RankOf(knight)})};
}

}  // namespace

bool PawnPairCodeReadable(int code) {
  // Built once, on the first call, by marking the code of every ordered pair of distinct squares
  // on ranks 1 to 6. Codes left unmarked come from no such pair.
  static const std::vector<bool> readable = [] {
    std::vector<bool> r(PAWN_PAIR_CODES, false);
    for (int p = 0; p < 64; ++p)
      for (int q = 0; q < 64; ++q)
        if (p != q && RankOf(p) >= 1 && RankOf(p) <= 6 && RankOf(q) >= 1 && RankOf(q) <= 6) r[PawnPairCode(p, q)] = true;
    return r;
  }();
  // The range tests come first so that an out-of-range code gives false instead of indexing past
  // the table.
  return code >= 0 && code < PAWN_PAIR_CODES && readable[code];
}

bool ImpossibleCell(int cell) {
  if (cell < PIECE_PAWN_FIRST) return !PawnPairCodeReadable(cell);
  if (cell < KNIGHT_BISHOP_FIRST) {
    int entry = (cell - PIECE_PAWN_FIRST) % PIECE_PAWN_CELLS;
    // For example entry 100 has pawn index 3, which is square 4, and piece square 100 % 32 = 4, so
    // it is impossible.
    return PawnSquare(entry / 32) == entry % 32;
  }
  int entry = cell - KNIGHT_BISHOP_FIRST;
  return entry / 32 == entry % 32;
}

SharedTerms NoSharedTerms(int cells) {
  SharedTerms s;
  // One more entry than there are cells, all 0, so that start[c] .. start[c + 1] is an empty range
  // for the last cell too.
  s.start.assign(static_cast<size_t>(cells) + 1, 0);
  return s;
}

SharedTerms GeometryTerms(const std::vector<bool>& free_cell) {
  SharedTerms s;
  std::map<std::string, uint32_t> ids;
  // The leading 0 opens the first cell's range; the loop then adds one end offset per cell, even
  // for a cell without terms, which keeps start indexed by cell.
  s.start.push_back(0);
  for (int c = 0; c < static_cast<int>(free_cell.size()); ++c) {
    if (free_cell[c] && !ImpossibleCell(c)) {
      for (const std::string& key : KeysOf(c)) {
        // emplace leaves an existing key and its id alone. The new id is the current length of
        // names, so a new key must be pushed there at once for names[id] to stay its text.
        auto [it, added] = ids.emplace(key, static_cast<uint32_t>(s.names.size()));
        if (added) s.names.push_back(key);
        s.terms.push_back(it->second);
      }
    }
    s.start.push_back(static_cast<uint32_t>(s.terms.size()));
  }
  s.count = static_cast<int>(s.names.size());
  return s;
}
