// Strength limiting: the playing level the options ask for, its search budget, and the random
// choice among the lines searched.
#pragma once
#include <cstdint>

#include "search/request.h"

// The range of UCI_Elo and of Skill Level; Skill Level 20 is full strength.
constexpr int32_t MIN_ELO = 1350;
constexpr int32_t MAX_ELO = 2850;
constexpr int32_t MAX_SKILL_LEVEL = 20;

// How a weakened search plays. A level of MAX_SKILL_LEVEL (or more) is full strength, and then
// nothing else applies.
struct StrengthLimit {
  double level = MAX_SKILL_LEVEL;  // 0 (weakest) .. 20, fractional from UCI_Elo
  bool active = false;             // below full strength
  int lines = 1;                   // lines searched to choose from
  uint64_t nodes = 0;              // node budget of the whole move
  int error = 0;                   // spread (one standard deviation) of the error added to each line's score, cp
};

// The internal level that plays at the given Elo, from the calibration table.
double LevelOfElo(int32_t elo);
// The level the options ask for: UCI_Elo when UCI_LimitStrength is on, else Skill Level.
StrengthLimit StrengthOf(const SearchOptions& options);
// The line a weakened search plays: the best of scores[0 .. count) after a random error of the
// level's spread is added to each (random is the source, advanced as it is used). Scores are
// taken within a few pawns, so that a mate is not much more attractive than a won position.
// Returns the index chosen; 0 (the best line) at full strength.
int ChooseLine(const int* scores, int count, const StrengthLimit& strength, uint64_t& random);
// A fresh random source for one search's choice.
uint64_t StrengthRandomSeed(uint64_t position_key);
