// tools/strength_table.py: the level it shows beside each UCI_Elo is the one the engine plays at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "search/strength.h"
#include "tools/run_command.h"

namespace {

// The level column of the table row of this Elo, as the script wrote it.
std::string LevelShown(const std::string& table, int elo) {
  const std::string head = "| " + std::to_string(elo) + " | ";
  const size_t at = table.find(head);
  if (at == std::string::npos) return "(no row)";
  const size_t from = at + head.size();
  return table.substr(from, table.find(" |", from) - from);
}

TEST(StrengthTableScript, LevelsAreTheEnginesOwnAtEveryElo) {
  const std::string source = QUARN_SOURCE_DIR;
  // Rows below the lowest level, on the table's rows, between them and above the strongest.
  const int elos[] = {MIN_ELO, MIN_ELO + 75, 1500, 1600, 1900, 2250, 2700, MAX_ELO};
  std::string input;
  for (int elo : elos) input += std::to_string(elo) + " 100 40 40 20\\n";
  CommandOutput out = RunCommand("printf '" + input + "' | python3 '" + source + "/tools/strength_table.py' '" +
                                 source + "/src/search/strength.cpp' 2>&1");
  ASSERT_EQ(out.status, 0) << "strength_table.py failed (is python3 installed?)\n" << out.text;
  for (int elo : elos) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.1f", LevelOfElo(elo));
    EXPECT_EQ(LevelShown(out.text, elo), expected) << elo << "\n" << out.text;
  }
}

}  // namespace
