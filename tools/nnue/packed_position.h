// Training data of the network: one 32-byte record per position, as the self-play generator
// writes it and the trainer reads it. Files are plain arrays of records, little-endian.
#pragma once
#include <cstdint>

namespace nnue {

struct PackedPosition {
  uint64_t occupancy;  // bit s set when square s holds a piece (squares as the board numbers them)
  // One 4-bit code per occupied square in ascending square order, low nibble first:
  // colour * 6 + kind (White 0, Black 1; pawn 0 .. king 5).
  uint8_t pieces[16];
  int16_t score;     // the search's score in centipawns, White's view
  uint8_t result;    // the game's result: 0 Black won, 1 draw, 2 White won
  uint8_t side;      // side to move: 0 White, 1 Black
  uint8_t fifty;     // plies since the last capture or pawn move
  uint8_t flags;     // bit 0: the game started from a Chess960 position
  uint16_t ply;      // plies played in the game before this position
};
static_assert(sizeof(PackedPosition) == 32, "the data format is 32 bytes a record");

// The pieces of a record in ascending square order: squares[i] holds codes[i] (colour * 6 +
// kind). Returns the number of pieces (at most 32).
inline int UnpackPieces(const PackedPosition& p, uint8_t squares[32], uint8_t codes[32]) {
  int n = 0;
  for (uint64_t occupied = p.occupancy; occupied && n < 32; occupied &= occupied - 1, ++n) {
    squares[n] = static_cast<uint8_t>(__builtin_ctzll(occupied));
    codes[n] = static_cast<uint8_t>((p.pieces[n / 2] >> (4 * (n % 2))) & 0xF);
  }
  return n;
}

}  // namespace nnue
