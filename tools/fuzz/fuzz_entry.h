// Entry points of the fuzz targets, shared with the test that replays their saved inputs.
#pragma once
#include <cstddef>
#include <cstdint>

// Once per process: start-up with small tables, output to /dev/null, and the bounds that keep
// every input quick (shallow perft and bench, a small Hash, few threads).
void FuzzSetUp();

// Feeds data to the command loop as standard input would bring it: the first byte chooses the
// size of the reads (1 to 16,384 bytes), the rest is the input, followed by the end of input.
// Every input starts from the start-up state. Returns null, or what went wrong.
const char* FuzzCommandLoop(const uint8_t* data, size_t size);

// Reads data as FEN text; a position it accepts must keep every derived field equal to its
// from-scratch value through make and unmake of every legal move, write itself back as FEN
// that reads to the same position, and evaluate as its colour-flipped twin does. Returns null,
// or what went wrong.
const char* FuzzFenReader(const uint8_t* data, size_t size);
