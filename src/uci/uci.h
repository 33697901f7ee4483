// The UCI command loop and the state it keeps for the search.
#pragma once
#include <atomic>
#include <cstdint>

// Reads standard input in raw chunks and executes every command; returns only at end of input.
void CommandLoop();
