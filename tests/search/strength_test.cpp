// Strength limiting: the level from the options, its budget, and the random choice among lines.
#include <gtest/gtest.h>

#include "search/request.h"
#include "search/search.h"
#include "search/strength.h"

namespace {

TEST(Strength, DefaultOptionsPlayAtFullStrength) {
  EXPECT_FALSE(StrengthOf(SearchOptions{}).active);
  SearchOptions options;
  // The top level means no limit, while 0 to MAX_SKILL_LEVEL - 1 do limit play.
  options.skill_level = MAX_SKILL_LEVEL;
  EXPECT_FALSE(StrengthOf(options).active);
  // UCI_Elo counts only with UCI_LimitStrength.
  options.elo = MIN_ELO;
  EXPECT_FALSE(StrengthOf(options).active);
}

TEST(Strength, EloMapsOntoTheLevelsInOrder) {
  EXPECT_EQ(LevelOfElo(MIN_ELO - 500), LevelOfElo(MIN_ELO));
  EXPECT_EQ(LevelOfElo(MAX_ELO + 500), LevelOfElo(MAX_ELO));
  EXPECT_LT(LevelOfElo(MAX_ELO), MAX_SKILL_LEVEL) << "the strongest limited setting must still be limited";
  for (int elo = MIN_ELO; elo < MAX_ELO; elo += 10) ASSERT_LT(LevelOfElo(elo), LevelOfElo(elo + 10)) << elo;
}

TEST(Strength, TheLowestEloPlaysBelowSkillLevelZero) {
  // Level 0 plays above the lowest UCI_Elo, so the Elo scale goes on below it: fewer nodes, a
  // larger error among as many lines. Skill Level itself never goes below 0.
  SearchOptions options;
  options.skill_level = 0;
  const StrengthLimit skill_zero = StrengthOf(options);
  options.skill_level = -5;
  EXPECT_EQ(StrengthOf(options).level, skill_zero.level);
  options.limit_strength = 1;
  options.elo = MIN_ELO;
  const StrengthLimit lowest = StrengthOf(options);
  ASSERT_TRUE(lowest.active);
  EXPECT_LT(lowest.level, 0.0);
  EXPECT_LT(lowest.nodes, skill_zero.nodes);
  EXPECT_GT(lowest.error, skill_zero.error);
  EXPECT_EQ(lowest.lines, skill_zero.lines);
  EXPECT_GT(lowest.nodes, 0u);
}

TEST(Strength, LimitStrengthTakesTheEloOverTheSkillLevel) {
  SearchOptions options;
  options.skill_level = 3;
  const StrengthLimit by_skill = StrengthOf(options);
  EXPECT_TRUE(by_skill.active);
  EXPECT_EQ(by_skill.level, 3.0);
  options.limit_strength = 1;
  // Skill level 3 is still set, so the Elo has to override it, not just fill a gap.
  options.elo = 2400;
  const StrengthLimit by_elo = StrengthOf(options);
  EXPECT_TRUE(by_elo.active);
  EXPECT_EQ(by_elo.level, LevelOfElo(2400));
}

TEST(Strength, StrongerLevelsSearchMoreAndErrLess) {
  SearchOptions options;
  // Holds the level below; level 0 has none, so its branch doesn't read it.
  StrengthLimit previous;
  for (int level = 0; level < MAX_SKILL_LEVEL; ++level) {
    options.skill_level = level;
    const StrengthLimit s = StrengthOf(options);
    ASSERT_TRUE(s.active) << level;
    EXPECT_GT(s.nodes, 0u) << level;
    if (level == 0) {
      EXPECT_GT(s.lines, 1) << "the weakest level has no lines to err among";
    } else {
      EXPECT_GT(s.nodes, previous.nodes) << level;
      // The error must shrink strictly until it reaches zero, after which it may stay there.
      if (previous.error > 0) {
        EXPECT_LT(s.error, previous.error) << level;
      }
      EXPECT_GE(s.error, 0) << level;
      EXPECT_LE(s.lines, previous.lines) << level;
    }
    previous = s;
  }
}

// How often each of the lines is chosen in many draws from one source.
std::vector<int> Choices(const std::vector<int>& scores, const StrengthLimit& strength, int draws) {
  std::vector<int> counts(scores.size(), 0);
  // A fixed seed makes the counts repeatable, and one variable serves the whole loop so that the
  // draws continue a sequence instead of repeating the first.
  uint64_t random = 12345;
  for (int i = 0; i < draws; ++i) {
    const int chosen = ChooseLine(scores.data(), static_cast<int>(scores.size()), strength, random);
    EXPECT_GE(chosen, 0);
    EXPECT_LT(chosen, static_cast<int>(scores.size()));
    ++counts[static_cast<size_t>(chosen)];
  }
  return counts;
}

TEST(Strength, FullStrengthAndASingleLineAlwaysTakeTheBest) {
  StrengthLimit full;
  // Second place is only 10 behind, yet an inactive limit must never pick it.
  EXPECT_EQ(Choices({30, 20, 10}, full, 200)[0], 200);
  SearchOptions options;
  options.skill_level = 0;
  EXPECT_EQ(Choices({-50}, StrengthOf(options), 200)[0], 200);
}

TEST(Strength, WeakLevelsErrMostlyBetweenCloseLines) {
  SearchOptions options;
  options.skill_level = 0;
  // The lines trail the best by 40, 100 and 860. Of 4000 draws, the second must get over a tenth
  // and the last under a hundredth.
  const std::vector<int> counts = Choices({60, 20, -40, -800}, StrengthOf(options), 4000);
  EXPECT_GT(counts[0], counts[1]);
  EXPECT_GT(counts[1], counts[2]);
  EXPECT_GT(counts[2], counts[3]);
  EXPECT_GT(counts[1], 400) << "the weakest level hardly errs";
  EXPECT_LT(counts[3], 40) << "the weakest level throws away a rook too often";
  // A stronger level errs less.
  options.skill_level = 15;
  // The seed and scores are the same as for level 0, so only the level can shift the counts.
  EXPECT_GT(Choices({60, 20, -40, -800}, StrengthOf(options), 4000)[0], counts[0]);
}

TEST(Strength, AMateCountsAsAWonPositionInTheChoice) {
  // Against a clearly won alternative a mate is not much more attractive; against an even one it is.
  SearchOptions options;
  options.skill_level = 0;
  // Taken raw, the mate would lead by far more than the 860 that leaves a line under one draw in a
  // hundred above. Getting over 400 of 2000 draws, a fifth, needs the mate valued close to 1460.
  EXPECT_GT(Choices({MATE_SCORE - 5, 1460}, StrengthOf(options), 2000)[1], 400);
  // Against 0 the lowered mate value must still dominate: the even line gets under 20 of 2000
  // draws, one in a hundred.
  EXPECT_LT(Choices({MATE_SCORE - 5, 0}, StrengthOf(options), 2000)[1], 20);
}

}  // namespace
