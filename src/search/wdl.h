// Win/draw/loss of a reported line: the tables' result inside them, else a model of score and
// material fitted to the engine's self-play games.
#pragma once
#include <cstdint>

#include "board/position.h"
#include "board/types.h"

// Expected result per mille, from the side to move's view; the three sum to 1000.
struct Wdl {
  int win;
  int draw;
  int loss;
};

// The material the model reads: pawns 1, knights and bishops 3, rooks 5, queens 9, both sides
// together (78 at the start).
int WdlMaterial(const Position& pos);
// The model: win and loss chances of a score (side to move's view, centipawns) with this much
// material. The win share never falls as the score rises, the loss share never rises.
Wdl WdlOfScore(int score, int material);
// The line that starts with first (promoting to promotion) from root scored score: a mate is won
// or lost; a line whose first move leads into the tables the search probes takes the table's
// result (a win the fifty-move rule spoils counts as a draw); every other line the model's.
Wdl WdlOfLine(const Position& root, Move first, uint8_t promotion, int score);
