// Fixed-depth benchmark over built-in positions: the engine's node-count signature and speed.
#pragma once

constexpr int BENCH_DEFAULT_DEPTH = 13;

// The built-in positions, as FEN texts.
int BenchPositionCount();
const char* BenchPosition(int index);

// Searches every bench position to depth with cleared tables and writes a progress line per
// position, then "Nodes searched: N" and "Nodes/second: M". The game position and the clock
// values of go are left as they were.
void RunBench(int depth);
