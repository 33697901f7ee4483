// Self-play games at a small node budget that write quiet positions with the game's result.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct SelfPlayOptions {
  uint64_t seed = 1;
  int64_t nodes = 8000;       // search effort per move, in nodes (met by choosing the depth)
  int min_random_plies = 2;   // random legal plies played after the opening
  int max_random_plies = 5;
  int64_t max_games = 0;      // stop after this many games (0 = no limit)
  int64_t max_positions = 0;  // stop once this many positions are written (0 = no limit)
  int max_plies = 400;        // a longer game is a draw
  bool progress = false;      // one updating progress line on standard error
  // Each line also carries the score of the search that played the move, from White's view
  // (for fitting the win/draw/loss model); positions played without a search are left out.
  bool write_scores = false;
  std::vector<std::string> openings;  // FEN texts; the start position when empty
};

struct SelfPlayStats {
  int64_t games = 0;
  int64_t positions = 0;
  int64_t white_wins = 0;
  int64_t draws = 0;
  int64_t black_wins = 0;
};

// xorshift64*: the games' random choices, the same for the same seed.
uint64_t NextRandom(uint64_t& state);

// Has the current position (the last key) occurred twice before within the fifty reversible plies?
bool ThirdRepetition(const std::vector<uint64_t>& keys, int fifty);

// What a new game forgets of the last one: tables, histories and the root driver's running figures.
void ClearGameTables();

// Reads the positions of an EPD or FEN file (one per line; blank lines and '#' lines skipped).
std::vector<std::string> ReadOpenings(const char* path);

// Plays games between two copies of the engine and appends "<fen> [result]" lines to out,
// result 1.0, 0.5 or 0.0 from White's view ("<fen> [result] score" with write_scores). Runs the search of this process (one game at a
// time); the engine must have been initialised. The same options give the same file.
SelfPlayStats PlaySelfPlayGames(const SelfPlayOptions& options, std::FILE* out);

// One move's search in a self-play game: to a fixed depth from pos with the game's earlier
// side-neutral keys for repetitions, stopped at node_ceiling nodes. Returns the move, its
// promotion piece (0 queen .. 3 knight), the score from the side to move's view and the nodes.
struct Position;
struct SelfPlaySearchResult {
  uint16_t move;
  uint8_t promotion;
  int score;
  uint64_t nodes;
};
SelfPlaySearchResult SearchSelfPlayMove(const Position& pos, const std::vector<uint64_t>& game, int depth,
                                        uint64_t node_ceiling);

// Is the position quiet for training: side to move not in check and the quiescence search
// (on an empty table) equal to the static evaluation? Prepares the evaluation for pos as a
// search from it would.
bool IsQuietPosition(Position& pos);
