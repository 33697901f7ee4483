// The game: set-up by the position command, its positions' keys and its repetitions.
#pragma once
#include <cstdint>

#include "uci/scanner.h"

// The shortest move token with its separator is five bytes, so one read holds fewer than
// 3,300 moves; the key list has room for all of them and the set-up position.
constexpr uint32_t GAME_KEYS_CAPACITY = 4200;

// side_neutral_key of every position of the game as last sent by position: [0] the set-up
// position, [game_length - 1] the current one. The game position itself is MainThread.pos.
extern uint64_t game_keys[GAME_KEYS_CAPACITY];
extern uint32_t game_length;

// position; behind is the position behind the keyword, and "startpos" or "fen <FEN>", then maybe
// "moves <move> ...", run to the end of the line. An invalid FEN or a word other than moves
// behind startpos leaves the game as it was; a move that is malformed or illegal ends the move
// list there. Each gets an info string line saying why.
void SetUpPosition(Scanner& s, uint32_t behind);
// The start position with an empty key list (until the next position command).
void ResetGame();
// The game's repetition list for a search request.
void GameRepetitions(uint64_t* list);
// Move number of the game position, as its FEN would give it.
uint32_t GameFullmoveNumber();
// The promotion piece a move word's fifth character names: n, b and r (or N, B, R) under-promote,
// any other character (or none) makes a queen.
uint8_t PromotionPiece(char letter);
