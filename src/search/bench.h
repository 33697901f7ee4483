// Fixed-depth benchmark over built-in positions: the engine's node-count signature and speed.
#pragma once

#include "search/request.h"

constexpr int BENCH_DEFAULT_DEPTH = 13;

// The built-in positions, as FEN texts.
int BenchPositionCount();
const char* BenchPosition(int index);

// Searches every bench position to depth with cleared tables and the given options (the
// tablebase ones count when tables are loaded) and writes a progress line per position, then
// "Nodes searched: N", "Nodes/second: M" and "N nodes M nps"; no other line pairs a number with
// the word nodes or nps. The game position is left as it was.
void RunBench(int depth, const SearchOptions& options);
