// The search request: everything one search is asked to do, handed to the root driver as a value.
#pragma once
#include <cstdint>

#include "board/types.h"

// Slots 0..99 of the repetition list hold the game's repeated positions, newest in slot 99.
constexpr uint32_t GAME_REPETITION_SLOTS = 100;

// Clock values of a go for the side to move, in milliseconds.
struct SearchClock {
  int32_t remaining = 0;
  int32_t increment = 0;
  int32_t moves_to_go = 0;  // moves to the next time control; 0 when the clock is for the rest of the game
  int32_t period_time = 0;  // remaining / moves_to_go at the first move of the time-control period
};

// Limits of a go beyond the clock; a field the go did not give holds its "none" value.
struct SearchLimits {
  int32_t depth = 0;       // last iteration to complete (1..46), 0 none
  uint64_t nodes = 0;      // stop once this many nodes are searched, 0 none
  int32_t movetime = -1;   // milliseconds to think, -1 none
  int32_t mate = 0;        // stop once a mate in at most this many moves is found, 0 none
  bool infinite = false;   // bestmove only after stop (or ponderhit and the end of the search)
  bool use_clock = true;   // the clock values bound the search
  int32_t search_move_count = 0;  // searchmoves: the legal moves given, 0 for all
  Move search_moves[MAX_MOVES] = {};
  // For each search move, the promotion pieces it may play: bit p for promotion p (queen 0 ..
  // knight 3). A move that promotes nothing has the queen's bit, the one its search uses.
  uint8_t search_move_promotions[MAX_MOVES] = {};
};

// The options a search reads, as they stood when it was asked for. The defaults here are the
// options' start-up values.
struct SearchOptions {
  int32_t multi_pv = 1;             // lines to report (MultiPV)
  int32_t move_overhead = 10;       // milliseconds kept back from every time budget (Move Overhead)
  int32_t ponder = 0;               // 1: the GUI may ponder, so each move's share of the clock is larger (Ponder)
  int32_t probe_limit = 5;          // largest piece count probed (EGTBProbeLimit)
  int32_t probe_inside_search = 1;  // 1: tables end the nodes of a normal search (UseEGTBInsideSearch)
  int32_t syzygy_50_move_rule = 1;  // 1: table wins and losses beyond the fifty-move rule count as draws (Syzygy50MoveRule)
  int32_t show_wdl = 0;             // 1: scored info lines carry win/draw/loss per mille (UCI_ShowWDL)
  int32_t limit_strength = 0;       // 1: play at the strength elo names (UCI_LimitStrength)
  int32_t elo = 1350;               // UCI_Elo
  int32_t skill_level = 20;         // 0..20, 20 full strength (Skill Level)
};

struct SearchRequest {
  SearchClock clock;
  SearchLimits limits;
  SearchOptions options;
  bool ponder = false;       // go ponder: search on the opponent's time until ponderhit or stop
  int32_t fixed_depth = 0;   // bench and self-play: search to this depth with no clock and no protocol lines
  uint32_t game_length = 1;  // positions of the game so far (plies played + 1); early moves get more time
  // The game's repeated positions for the repetition guard, as BuildRepetitionList makes them.
  uint64_t repetitions[GAME_REPETITION_SLOTS] = {};
};

// Keys of the positions that occurred at least twice within the reversible part of a game, newest
// first from slot 99 downward, ended by a zero key. keys holds the side-neutral key of every
// position of the game, the current one last; fifty is the current position's fifty-move
// counter. A counter above 100 could repeat more positions than the slots hold; the list then
// keeps the 99 newest.
void BuildRepetitionList(const uint64_t* keys, uint32_t count, uint32_t fifty, uint64_t* list);
