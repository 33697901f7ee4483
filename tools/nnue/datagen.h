// Training data for the network: self-play games at a small node budget whose positions are
// written as packed records with the search's score and the game's result.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "nnue/packed_position.h"

struct Position;

struct DataGenOptions {
  uint64_t seed = 1;
  int64_t nodes = 5000;         // node budget per move, met by choosing the depth from move to move
  int64_t node_ceiling = 0;     // hard stop of one move's search (0: 8 times the budget)
  int min_random_plies = 8;     // random legal plies that open each game
  int max_random_plies = 9;
  int chess960_percent = 10;    // share of the games that start from a random Chess960 position
  int64_t max_games = 0;        // stop after this many games (0 = no limit)
  int64_t max_positions = 0;    // stop once this many positions are written (0 = no limit)
  int max_plies = 400;          // a longer game is a draw
  bool progress = false;        // one updating progress line on standard error
};

struct DataGenStats {
  int64_t games = 0;
  int64_t positions = 0;
  int64_t white_wins = 0;
  int64_t draws = 0;
  int64_t black_wins = 0;
  int64_t moves_searched = 0;
  uint64_t nodes = 0;
};

// The FEN of Chess960 start position number n (0..959, the standard numbering; 518 is the
// standard start), with Shredder-FEN castling rights.
std::string Chess960Fen(int n);

// The record of a position: pieces, score (side to move's view in, White's view stored), result
// (0 Black won, 1 draw, 2 White won), ply and flags.
nnue::PackedPosition PackPosition(const Position& pos, int score_side_to_move, int result, int ply, bool chess960);

// Does the record hold exactly the pieces and side to move of pos?
bool RecordMatches(const nnue::PackedPosition& record, const Position& pos);

// Plays games between two copies of the engine (one game at a time, the search of this
// process) and appends the records of each finished game to out. The engine must have been
// initialised. The same options give the same file.
DataGenStats PlayDataGames(const DataGenOptions& options, std::FILE* out);
