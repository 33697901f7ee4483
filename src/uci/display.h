// The d command: the game position as a text diagram with its FEN, hash key and checking pieces.
#pragma once
#include <cstdint>

#include "board/position.h"

// Squares of the enemy pieces that give check to the side to move.
Bitboard CheckingPieces(const Position& pos);

// Writes the diagram (White at the bottom), then "Fen: ", "Key: " (16 hex digits) and
// "Checkers:" lines; fullmove is the FEN's move number.
void WritePositionDiagram(const Position& pos, uint32_t fullmove);
