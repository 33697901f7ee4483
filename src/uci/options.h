// The engine options: one table from which the uci lines, the start-up values and the clamps come.
#pragma once
#include <cstdint>

#include "search/request.h"
#include "uci/input.h"
#include "uci/scanner.h"

// The options a search reads, as setoption left them; every go hands its search a copy.
extern SearchOptions search_options;
// The last non-empty SyzygyPath value, NUL-terminated.
extern char syzygy_path[READ_BUFFER_BYTES];

// The most that one command may ask for. The engine keeps these values (Hash and Threads are
// bounded by the options' own maximums alone); the fuzz targets lower them so that every input
// runs in a moment.
struct CommandBounds {
  int32_t perft_depth = 10;
  int32_t bench_depth = 46;
  uint32_t hash_mb = UINT32_MAX;
  uint32_t threads = UINT32_MAX;
};
extern CommandBounds command_bounds;

// Writes one "option name ..." line per option, in the table's order.
void WriteOptionLines();
// setoption; behind is the position behind the keyword, and "name <id> [value <x>]" runs to the
// end of the line. Option names are matched whole, letter case aside. A value of the wrong type
// or out of range, and an unknown option, get an info string line and change nothing.
void SetOption(Scanner& s, uint32_t behind);
// Every option but Threads and Hash (which size tables) back to its start-up value.
void ResetOptions();
