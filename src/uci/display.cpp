// The d command: the game position as a text diagram with its FEN, hash key and checking pieces.
#include "uci/display.h"

#include <cstdio>
#include <cstring>

#include "board/attacks.h"
#include "platform/console.h"

Bitboard CheckingPieces(const Position& pos) {
  const int us = pos.side - 1, them = 1 - us;
  const int king = pos.king_square[us];
  const Bitboard occupied = Occupied(pos);
  const Bitboard* set = pos.piece_set;
  Bitboard queens = set[PieceIndex(QUEEN, them)];
  // A pawn of the enemy checks from the squares a pawn of ours on the king square would attack.
  return (PawnAttacks[us == 0 ? 1 : 0][king] & set[PieceIndex(PAWN, them)]) |
         (KnightAttacks[king] & set[PieceIndex(KNIGHT, them)]) |
         (BishopAttacks(king, occupied) & (set[PieceIndex(BISHOP, them)] | queens)) |
         (RookAttacks(king, occupied) & (set[PieceIndex(ROOK, them)] | queens));
}

void WritePositionDiagram(const Position& pos, uint32_t fullmove) {
  static const char rule[] = " +---+---+---+---+---+---+---+---+\n";
  char text[2048];
  size_t n = 0;
  auto append = [&](const char* part) {
    size_t length = std::strlen(part);
    std::memcpy(text + n, part, length);
    n += length;
  };

  append(rule);
  for (int rank = 7; rank >= 0; --rank) {
    append(" ");
    for (int file = 0; file < 8; ++file) {
      uint8_t code = pos.board[SquareAt(file, rank)];
      char letter = code ? " PNBRQK"[PieceKind(code)] : ' ';
      if (code && ColourOf(code) == 1) letter = static_cast<char>(letter - 'A' + 'a');
      const char cell[] = {'|', ' ', letter, ' ', '\0'};
      append(cell);
    }
    const char end[] = {'|', ' ', static_cast<char>('1' + rank), '\n', '\0'};
    append(end);
    append(rule);
  }
  append("   a   b   c   d   e   f   g   h\n\n");

  // The FEN writer gives move number 1; the game's own number replaces it.
  char fen[128];
  PositionToFen(pos, fen, sizeof fen);
  char* last_field = std::strrchr(fen, ' ');
  if (last_field) *last_field = '\0';
  n += static_cast<size_t>(std::snprintf(text + n, sizeof text - n, "Fen: %s %u\nKey: %016llX\nCheckers:", fen,
                                         fullmove, static_cast<unsigned long long>(pos.key)));
  for (Bitboard checkers = CheckingPieces(pos); checkers;) {
    int square = PopLowest(checkers);
    const char name[] = {' ', static_cast<char>('a' + FileOf(square)), static_cast<char>('1' + RankOf(square)), '\0'};
    append(name);
  }
  append("\n");
  WriteOut(text, n);
}
