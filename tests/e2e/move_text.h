// Moves as the engine writes them, read back onto a board by the end-to-end tests.
#pragma once
#include <string>

struct Position;

// A move in coordinate text with an optional promotion letter, made on pos if it is legal
// (a promotion must carry its letter, and only a promotion may).
bool PlayIfLegal(Position& pos, const std::string& text);
