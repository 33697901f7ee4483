// Helpers shared by the board tests: FEN set-up, square and move text, a piece-square table guard, consistency checks.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/position.h"
#include "eval/params.h"

// Square number of a name such as "e4".
inline int Sq(const char* name) { return (name[0] - 'a') * 8 + (name[1] - '1'); }

// "e2e4" as a Move.
inline Move MoveOf(const char* text) { return ToMove(Sq(text), Sq(text + 2)); }

// Coordinate text of a move, with the promotion letter when selector >= 0.
std::string MoveText(Move m, int selector = -1);

// Position from FEN text; fails the current test when the reader rejects it.
Position PositionFrom(const char* fen);

// The position as FEN text, for failure messages.
std::string FenOf(const Position& pos);

// Every derived field of pos compared with its from-scratch value; empty when all agree,
// otherwise the names of the fields that differ.
std::string InconsistentFields(const Position& pos);

// Saves PieceSquareTable on construction and restores it on destruction, so a test can
// install values of its own.
class PieceSquareTableGuard {
 public:
  PieceSquareTableGuard() { std::memcpy(saved_, PieceSquareTable, sizeof saved_); }
  ~PieceSquareTableGuard() { std::memcpy(PieceSquareTable, saved_, sizeof saved_); }
  PieceSquareTableGuard(const PieceSquareTableGuard&) = delete;
  PieceSquareTableGuard& operator=(const PieceSquareTableGuard&) = delete;

 private:
  PsqEntry saved_[12][64];
};

// Installs plain piece values (the same in middle and end game): pawn 100, knight 300,
// bishop 300, rook 500, queen 900, king 0, White positive and Black negative; a pawn on its
// last rank is worth a queen, as the real table guarantees.
void InstallPlainPieceValues();
