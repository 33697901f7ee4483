// Strength limiting: the playing level the options ask for, its search budget, and the random
// choice among the lines searched.
#include "search/strength.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

namespace {

// UCI_Elo to the internal level, linear between the rows. Measured against a reference engine
// limited to the same Elo at 10+0.1 (tools/strength_calibration.sh); retune the levels here.
// With the gen2 net, levels 0, 0.2, 1.1, 1.9, 2.7, 3.5, 4.3, 5.9 and 8.9 measured 1456, 1497, 1603,
// 1707, 1795, 1742, 2014, 2041 and 2258 (100 games each, about 70 Elo either way). Strength jumps
// where four lines give way to one (above level 3.5), so 1900 sits on the first level of one line;
// 2100 and 2300 lie on the straight line through the three one-line levels. Level 0 plays above the
// lowest Elo, so 1350 lies below it (by the slope of levels 1.1 and 2.7): Skill Level stops at 0,
// UCI_Elo goes on down; there level -0.9 measured 1391. The rows above lead on towards full strength.
struct EloRow {
  int32_t elo;
  double level;
};
constexpr EloRow EloLevels[] = {
    {1350, -0.9}, {1500, 0.2}, {1700, 1.9}, {1900, 3.6}, {2100, 6.3}, {2300, 9.9}, {2700, 18.0}, {2850, 19.0},
};
constexpr int ELO_ROWS = sizeof EloLevels / sizeof EloLevels[0];

// The level's budget: nodes doubling every NODE_DOUBLING_LEVELS levels from LEVEL_ZERO_NODES,
// and at the weakest levels a few lines to choose from with an error shrinking linearly from
// LEVEL_ZERO_ERROR to 0 at ERROR_ZERO_LEVEL (an error on every move costs far more than a
// shallower search, so above that the node budget alone weakens the play). Below level 0 (the
// lowest UCI_Elo settings, down to EloLevels' first row) the nodes go on halving and the error
// doubles with every level.
constexpr int WEAK_LINES = 4;
constexpr double ERROR_ZERO_LEVEL = 5.0;
// Below this error the lines are not worth their search: one line gets the whole budget.
constexpr int MIN_LINES_ERROR = 15;
constexpr double LEVEL_ZERO_NODES = 2000.0;
constexpr double NODE_DOUBLING_LEVELS = 2.0;
constexpr double LEVEL_ZERO_ERROR = 50.0;
// Scores are compared within this range: beyond it every line is simply won or lost.
constexpr int CHOICE_SCORE_CAP = 1500;

uint64_t NextRandom(uint64_t& state) {
  // xorshift64*
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1DULL;
}

// A uniform number in (0, 1].
double Uniform(uint64_t& state) { return (static_cast<double>(NextRandom(state) >> 11) + 1.0) / 9007199254740992.0; }

// A standard normal number (Box-Muller).
double Normal(uint64_t& state) {
  double u = Uniform(state), v = Uniform(state);
  return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

}  // namespace

double LevelOfElo(int32_t elo) {
  if (elo <= EloLevels[0].elo) return EloLevels[0].level;
  for (int i = 1; i < ELO_ROWS; ++i) {
    if (elo > EloLevels[i].elo) continue;
    const EloRow& a = EloLevels[i - 1];
    const EloRow& b = EloLevels[i];
    return a.level + (b.level - a.level) * (elo - a.elo) / (b.elo - a.elo);
  }
  return EloLevels[ELO_ROWS - 1].level;
}

StrengthLimit StrengthOf(const SearchOptions& options) {
  StrengthLimit s;
  // LevelOfElo stays within the table's rows; Skill Level stops at 0.
  s.level = options.limit_strength ? LevelOfElo(options.elo) : std::max(options.skill_level, 0);
  if (s.level >= MAX_SKILL_LEVEL) return s;
  s.active = true;
  s.nodes = static_cast<uint64_t>(LEVEL_ZERO_NODES * std::exp2(s.level / NODE_DOUBLING_LEVELS));
  // Below level 0 the error doubles with every level down: fewer nodes alone hardly weaken the play.
  const double error_share = s.level < 0                ? std::exp2(-s.level)
                            : s.level < ERROR_ZERO_LEVEL ? 1.0 - s.level / ERROR_ZERO_LEVEL
                                                         : 0.0;
  s.error = static_cast<int>(LEVEL_ZERO_ERROR * error_share);
  s.lines = s.error >= MIN_LINES_ERROR ? WEAK_LINES : 1;
  return s;
}

int ChooseLine(const int* scores, int count, const StrengthLimit& strength, uint64_t& random) {
  if (!strength.active || count <= 1) return 0;
  int chosen = 0;
  double chosen_value = 0;
  for (int i = 0; i < count; ++i) {
    int score = scores[i] > CHOICE_SCORE_CAP ? CHOICE_SCORE_CAP : scores[i] < -CHOICE_SCORE_CAP ? -CHOICE_SCORE_CAP : scores[i];
    double value = score + strength.error * Normal(random);
    if (i == 0 || value > chosen_value) {
      chosen = i;
      chosen_value = value;
    }
  }
  return chosen;
}

uint64_t StrengthRandomSeed(uint64_t position_key) {
  uint64_t seed = (NowUs() * 0x9E3779B97F4A7C15ULL) ^ position_key;
  return seed ? seed : 1;
}
