// Move generators: legal captures, legal quiet moves, check evasions and the quiescence captures.
// King steps onto squares attacked by enemy knights or sliders are still produced: callers
// finish the test with AttackedByPieces for moves that start on their own king's square.
#pragma once
#include "board/position.h"
#include "board/types.h"

int GenerateCaptures(Position& pos, Move* list, Bitboard& pinned);
int GenerateQuiets(Position& pos, Move* list, Bitboard pinned);
int GenerateAllMoves(Position& pos, Move* list);
int GenerateEvasions(Position& pos, Move* list, int king_square, int checker_square);
int GenerateQuiescenceMoves(Position& pos, Move* list);
int GenerateEnPassant(Position& pos, Move* list, int side);
int GenerateKingQuiets(Position& pos, Move* list, int side, int king_square);
int EmitQueenMoves(Move* list, int square, Bitboard occupied, Bitboard targets);
int GenerateMovesTo(Position& pos, Move* list, int square, int capture);

// Every legal move of the position (evasions in check, else captures then quiet moves), with
// the caller's king-move test already applied. Returns the count.
int GenerateLegalMoves(Position& pos, Move* list);

// Number of legal moves, a promotion counted once per piece, without listing the moves
// (the leaves of perft).
int CountLegalMoves(Position& pos);
