// Self-play writer: legal, quiet positions with a result, and the same file for the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "nnue/network.h"
#include "tuning/selfplay.h"

namespace {

// Plays a few seeded self-play games into a temporary file and checks what was written. PlayToText
// runs the games, holds their statistics against the text and returns that text whole. One test
// reads it back line by line as a position and a result, another compares the texts of equal and
// different seeds. The last one tries the quiet check by itself on three fixed positions.
std::string PlayToText(uint64_t seed, int games) {
  SelfPlayOptions o;
  o.seed = seed;
  o.nodes = 1500;
  o.max_games = games;
  o.openings = {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
                "rnbqkb1r/pp1ppppp/5n2/2p5/2P5/2N5/PP1PPPPP/R1BQKBNR w KQkq - 2 3",
                "8/5k2/3p4/1p1Pp2p/pP2Pp1P/P4P1K/8/8 b - - 0 1"};
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  SelfPlayStats stats = PlaySelfPlayGames(o, file);
  EXPECT_EQ(stats.games, games);
  EXPECT_EQ(stats.white_wins + stats.draws + stats.black_wins, games);
  std::string text;
  // The games leave the stream at its end, so without going back to the start the first fread
  // would return nothing.
  std::rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  // One line stands for one position, so the line ends must add up to the count in the statistics.
  EXPECT_EQ(static_cast<int64_t>(std::count(text.begin(), text.end(), '\n')), stats.positions);
  return text;
}

// The quietness test compares the quiescence search with the stand-pat score of the evaluation the
// games are played with, so it must hold in either mode.
class SelfPlayWriterIn : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { nnue::use_nnue = GetParam(); }
  void TearDown() override { nnue::use_nnue = nnue::USE_NNUE_DEFAULT; }
};

INSTANTIATE_TEST_SUITE_P(Evaluations, SelfPlayWriterIn, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "network" : "hand_written"; });

TEST_P(SelfPlayWriterIn, WritesLegalQuietPositionsWithAResult) {
  std::string text = PlayToText(7, 3);
  ASSERT_FALSE(text.empty());
  size_t begin = 0;
  int lines = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    ++lines;
    size_t open = line.rfind(" [");
    ASSERT_NE(open, std::string::npos) << line;
    std::string result = line.substr(open + 2);
    EXPECT_TRUE(result == "1.0]" || result == "0.5]" || result == "0.0]") << line;
    Position pos;
    // The reader rejects what no game reaches: the side to move able to take the king, pawns
    // on the last ranks, missing kings.
    ASSERT_TRUE(SetPosition(pos, line.substr(0, open).c_str())) << line;
    EXPECT_FALSE(InCheck(pos)) << line;
    EXPECT_LT(pos.fifty, 100) << line;
    Move list[MAX_MOVES];
    EXPECT_GT(GenerateLegalMoves(pos, list), 0) << line;
    EXPECT_TRUE(IsQuietPosition(pos)) << line;
  }
  EXPECT_GT(lines, 20);
}

TEST(SelfPlayWriter, SameSeedSameFile) {
  std::string first = PlayToText(11, 2);
  EXPECT_EQ(PlayToText(11, 2), first);
  EXPECT_NE(PlayToText(12, 2), first);
}

TEST(SelfPlayEvaluation, NamesAndNetFiles) {
  const std::string net = QUARN_EMBEDDED_NET_FILE;  // a net of the build's layout
  struct Case {
    const char* name;
    const char* net_path;
    bool accepted;
    bool network;  // use_nnue afterwards (unchanged when refused)
  };
  const Case cases[] = {
      {"hand-written", nullptr, true, false},
      {"network", nullptr, true, true},
      {"hand-written", nullptr, true, false},
      {"Network", nullptr, false, false},
      {"nnue", nullptr, false, false},
      {"network", "/nonexistent/net.qnn", false, false},
      {"network", net.c_str(), true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseSelfPlayEvaluation(c.name, c.net_path), c.accepted) << c.name;
    EXPECT_EQ(nnue::use_nnue, c.network) << c.name << " " << (c.net_path ? c.net_path : "");
  }
  EXPECT_STREQ(nnue::ActiveNetName(), net.c_str());
  ASSERT_TRUE(nnue::UseEmbeddedNet());
  nnue::use_nnue = nnue::USE_NNUE_DEFAULT;
}

TEST(SelfPlayWriter, QuietTestRejectsChecksAndHangingPieces) {
  Position pos;
  ASSERT_TRUE(SetPosition(pos, "4k3/8/8/8/8/8/8/R3K3 w - - 0 1"));
  EXPECT_TRUE(IsQuietPosition(pos));
  ASSERT_TRUE(SetPosition(pos, "4k3/8/8/8/8/8/8/4R1K1 b - - 0 1"));
  EXPECT_FALSE(IsQuietPosition(pos));  // in check
  ASSERT_TRUE(SetPosition(pos, "4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1"));
  EXPECT_FALSE(IsQuietPosition(pos));  // the pawn takes the queen
}

// The depth of a self-play move follows the node budget, so in small endings it climbs high;
// there one depth can explode (this rook ending at depth 32 ran past 225 million nodes) and the
// shard stalled. The node ceiling ends such a search with a legal move.
TEST(SelfPlaySearch, TheNodeCeilingEndsASearchWhoseDepthExplodes) {
  Position pos;
  ASSERT_TRUE(SetPosition(pos, "2k5/7R/4K3/8/8/8/8/8 w - - 79 1"));
  const std::vector<uint64_t> game = {SideNeutralKey(pos)};
  constexpr uint64_t CEILING = 20000;
  SelfPlaySearchResult r = SearchSelfPlayMove(pos, game, 32, CEILING);
  EXPECT_GE(r.nodes, CEILING);  // depth 32 needs more: the ceiling, not the depth, ended it
  EXPECT_LE(r.nodes, CEILING + 100);
  Move list[MAX_MOVES];
  const int n = GenerateLegalMoves(pos, list);
  EXPECT_NE(std::find(list, list + n, r.move), list + n);
}

}  // namespace
