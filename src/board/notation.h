// Move text of the protocol: coordinates in and out, castling written as the king's step to its castled square or as the king taking its own rook.
#pragma once
#include <atomic>

#include "board/position.h"
#include "board/types.h"

// Castling is written as the king taking its own rook (e1h1) when true, as the king's
// step to its castled square (e1g1) when false, unless that step would cross fewer than two
// files: then it too is written as the king taking its rook, so that no castling text is also
// the text of a king step. The UCI_Chess960 option sets it; the search thread's
// reports read it while the command loop may set it.
extern std::atomic<bool> chess960_notation;

// The coordinates that name move m of pos: castling in the notation chess960 chooses, every
// other move as it is.
Move NotationOf(const Position& pos, Move m, bool chess960);
// Writes the four coordinate characters of move m of pos in the current notation (no promotion
// letter, no terminator); returns 4.
int AppendUciMove(char* out, const Position& pos, Move m);
// The move among legal[0..count), the legal moves of pos, that the coordinates from -> to
// name in the current notation, else in the other one (castling written either way is
// understood when nothing else bears its name); 0 if none.
Move MoveOfText(const Position& pos, const Move* legal, int count, int from, int to);
