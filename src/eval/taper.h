// Taper weight by game phase: 1024 is a pure end game, 0 a pure middle game.
#pragma once
#include <array>
#include <cstdint>

constexpr int ENDGAME_WEIGHT_ENTRIES = 105;  // phase 0..104

constexpr std::array<int32_t, ENDGAME_WEIGHT_ENTRIES> MakeEndgameWeight() {
  std::array<int32_t, ENDGAME_WEIGHT_ENTRIES> w{};
  for (int p = 0; p < ENDGAME_WEIGHT_ENTRIES; ++p) {
    if (p <= 11)
      w[p] = 1024;
    else if (p <= 55)
      w[p] = (2 * 1024 * (56 - p) + 45) / 90;  // round(1024 * (56 - p) / 45)
    else
      w[p] = 0;
  }
  return w;
}

inline constexpr std::array<int32_t, ENDGAME_WEIGHT_ENTRIES> EndgameWeight = MakeEndgameWeight();

// A phase beyond the table (several promotions) is as much middle game as phase 56.
inline int32_t EndgameWeightOf(int phase) {
  return static_cast<unsigned>(phase) < ENDGAME_WEIGHT_ENTRIES ? EndgameWeight[phase] : 0;
}
