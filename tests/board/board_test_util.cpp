// Helpers shared by the board tests.
#include "board_test_util.h"

#include "board/attacks.h"

// Implements the board tests' shared helpers: they turn moves and positions into text for failure
// messages, set up positions from FEN, recompute derived fields to catch drift in the incremental
// updates, and fill the piece-square table with simple values.
std::string MoveText(Move m, int selector) {
  std::string s;
  s += static_cast<char>('a' + FileOf(MoveFrom(m)));
  s += static_cast<char>('1' + RankOf(MoveFrom(m)));
  s += static_cast<char>('a' + FileOf(MoveTo(m)));
  s += static_cast<char>('1' + RankOf(MoveTo(m)));
  // Selectors 0 to 3 mean queen, rook, bishop and knight.
  if (selector >= 0) s += "qrbn"[selector];
  return s;
}

Position PositionFrom(const char* fen) {
  Position pos;
  // Tests compare whole positions with memcmp, so padding bytes need a defined value too.
  std::memset(&pos, 0, sizeof pos);
  EXPECT_TRUE(SetPosition(pos, fen)) << "rejected: " << fen;
  return pos;
}

std::string FenOf(const Position& pos) {
  char text[128];
  PositionToFen(pos, text, sizeof text);
  return text;
}

std::string InconsistentFields(const Position& pos) {
  std::string bad;
  if (pos.key != ComputeKey(pos)) bad += " key";
  if (pos.pawn_key != ComputePawnKey(pos)) bad += " pawn_key";
  if (pos.psq_mg != static_cast<int16_t>(ComputePsqMg(pos))) bad += " psq_mg";
  if (pos.psq_eg != static_cast<int16_t>(ComputePsqEg(pos))) bad += " psq_eg";
  // The sets are rebuilt in a copy, which leaves the position under test unchanged.
  Position scratch = pos;
  ComputeBitboards(scratch);
  if (std::memcmp(scratch.piece_set, pos.piece_set, sizeof pos.piece_set)) bad += " piece_set";
  if (std::memcmp(scratch.colour_set, pos.colour_set, sizeof pos.colour_set)) bad += " colour_set";
  if (scratch.phase != pos.phase) bad += " phase";
  if (pos.material_index != ComputeMaterialIndex(scratch)) bad += " material_index";
  for (int c = 0; c < 2; ++c)
    if (pos.king_square[c] >= 64 || pos.board[pos.king_square[c]] != PieceCode(KING, c)) bad += " king_square";
  return bad;
}

void InstallPlainPieceValues() {
  static const int16_t value[7] = {0, 100, 300, 300, 500, 900, 0};
  for (int kind = PAWN; kind <= KING; ++kind)
    for (int colour = 0; colour < 2; ++colour)
      for (int s = 0; s < 64; ++s) {
        int16_t v = value[kind];
        // Colour 1 is Black, whose pawns promote on rank index 0; White's do so on 7.
        if (kind == PAWN && RankOf(s) == (colour ? 0 : 7)) v = value[QUEEN];
        if (colour) v = static_cast<int16_t>(-v);
        PieceSquareTable[PieceIndex(kind, colour)][s] = {v, v};
      }
}
