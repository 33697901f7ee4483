// Self-play in shards spread by GNU parallel: a shard that fails is played again alone, and the
// finished shards are kept as they are.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_dir.h"

namespace {

const std::string SOURCE = QUARN_SOURCE_DIR;
const std::string SELFPLAY = std::string(QUARN_BIN_DIR) + "/tools/selfplay";
// A few openings of the clone's own, so that the test needs nothing beside the clone.
const std::string OPENINGS = SOURCE + "/tests/tools/openings.epd";

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(SelfPlayShards, AFailedShardIsPlayedAgainAloneAndFinishedOnesAreKept) {
  if (Shell("command -v parallel") != 0) GTEST_SKIP() << "GNU parallel is not installed (apt-get install parallel)";
  TempDir folder("quarn-shards");
  ASSERT_FALSE(folder.path.empty());
  const std::string dir = folder.path;
  const std::string out = dir + "/games";
  // A stand-in program that crashes on seed 12 and plays every other seed.
  const std::string failing = dir + "/failing_selfplay.sh";
  {
    std::ofstream script(failing);
    script << "#!/bin/sh\nprev=\nfor a in \"$@\"; do\n  if [ \"$prev\" = --seed ] && [ \"$a\" = 12 ]; then exit 3; fi\n"
              "  prev=$a\ndone\nexec '" << SELFPLAY << "' \"$@\"\n";
  }
  ASSERT_EQ(Shell("chmod +x '" + failing + "'"), 0);
  const std::string shards = "cd '" + SOURCE + "' && tools/tuning/selfplay_shards.sh --out '" + out +
                             "' --shards 3 --seed 11 --positions 60 --nodes 300 --jobs 2 --openings '" + OPENINGS +
                             "' --selfplay ";

  // First run: the shard of seed 12 fails, the script says so, the other two are finished.
  EXPECT_NE(Shell(shards + "'" + failing + "'"), 0);
  EXPECT_TRUE(Exists(out + "/shard-11.txt"));
  EXPECT_FALSE(Exists(out + "/shard-12.txt"));
  EXPECT_TRUE(Exists(out + "/shard-13.txt"));
  const std::string first11 = ReadFile(out + "/shard-11.txt");
  const std::string first13 = ReadFile(out + "/shard-13.txt");
  EXPECT_FALSE(first11.empty());

  // Second run with the real program: only the missing shard is played.
  const std::string log_before = ReadFile(out + "/joblog");
  EXPECT_EQ(Shell(shards + "'" + SELFPLAY + "'"), 0);
  ASSERT_TRUE(Exists(out + "/shard-12.txt"));
  EXPECT_FALSE(ReadFile(out + "/shard-12.txt").empty());
  EXPECT_EQ(ReadFile(out + "/shard-11.txt"), first11);
  EXPECT_EQ(ReadFile(out + "/shard-13.txt"), first13);
  const std::string log_after = ReadFile(out + "/joblog");
  ASSERT_EQ(log_after.compare(0, log_before.size(), log_before), 0) << "the job log is appended to";
  const std::string added = log_after.substr(log_before.size());
  EXPECT_NE(added.find("--seed 12 "), std::string::npos) << added;
  EXPECT_EQ(added.find("--seed 11 "), std::string::npos) << added;
  EXPECT_EQ(added.find("--seed 13 "), std::string::npos) << added;

  // A finished shard whose file is removed is played again, with the same seed the same file.
  ASSERT_EQ(std::remove((out + "/shard-13.txt").c_str()), 0);
  EXPECT_EQ(Shell(shards + "'" + SELFPLAY + "'"), 0);
  EXPECT_EQ(ReadFile(out + "/shard-13.txt"), first13);
}

}  // namespace
