// Tablebases through the real program: the tbprobe command, the table count line, damaged tables, games played inside the tables, tbhits and the bench signature.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/dead_position.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "engine_process.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"
#include "tablebase/tb_test_util.h"

namespace {

#ifdef QUARN_SANITIZED
constexpr int SLOW = 4;
#else
constexpr int SLOW = 1;
#endif
constexpr int ANSWER_MS = 5000 * SLOW;

struct TablebaseEngine : ::testing::Test {
  EngineProcess engine;
  void SetUp() override {
    if (SyzygyDir().empty()) GTEST_SKIP() << "../shared/syzygy is absent: no tables to probe";
    ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn")));
  }
  void TearDown() override { StopEngine(engine); }

  std::string Probe(const std::string& fen) {
    SendLine(engine, "position fen " + fen);
    SendLine(engine, "tbprobe");
    std::string line;
    EXPECT_TRUE(ReadUntil(engine, "wdl ", line, ANSWER_MS));
    return line;
  }
};

TEST_F(TablebaseEngine, TbprobeAnswersWithTheProbesValues) {
  // Before any path is set nothing answers.
  EXPECT_EQ(Probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1"), "wdl 0 dtz 0 success 0");
  SendLine(engine, "setoption name SyzygyPath value " + SyzygyDir());
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "info string", line, ANSWER_MS));
  EXPECT_EQ(line, "info string Found 52 tablebases.");
  EXPECT_EQ(Probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1"), "wdl 2 dtz 11 success 1");
  EXPECT_EQ(Probe("8/8/8/8/8/2k5/8/KQ6 b - - 0 1"), "wdl -2 dtz -14 success 1");
  EXPECT_EQ(Probe("8/8/8/8/5k2/K3Q3/8/3q4 b - - 0 1"), "wdl 2 dtz 1 success 2");
  EXPECT_EQ(Probe("8/3B4/8/1R6/5r2/8/3K4/5k2 w - - 0 1"), "wdl 1 dtz 109 success 1");
  EXPECT_EQ(Probe("8/8/3r4/1R6/7K/8/5k2/8 w - - 0 1"), "wdl 0 dtz 0 success 1");
  // A material beyond the tables.
  EXPECT_EQ(Probe("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), "wdl 0 dtz 0 success 0");
  // "<empty>" takes the tables away again.
  SendLine(engine, "setoption name SyzygyPath value <empty>");
  EXPECT_EQ(Probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1"), "wdl 0 dtz 0 success 0");
}

TEST_F(TablebaseEngine, DamagedTableIsReportedAndTheEngineCarriesOn) {
  TempDir dir;
  CopyTables(dir.path, {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbz"});
  WriteFile(dir.path + "/KRvK.rtbw", ReadFile(SyzygyDir() + "/KRvK.rtbw").substr(0, 100));
  SendLine(engine, "setoption name SyzygyPath value " + dir.path);
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "info string", line, ANSWER_MS));
  EXPECT_EQ(line, "info string Found 2 tablebases.");
  SendLine(engine, "position fen 8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
  SendLine(engine, "tbprobe");
  std::vector<std::string> seen;
  ASSERT_TRUE(ReadUntil(engine, "wdl ", line, ANSWER_MS, &seen));
  EXPECT_EQ(line, "wdl 0 dtz 0 success 0");
  EXPECT_EQ(seen.front(), "Corrupted table");
  // Reported once: the table is dropped.
  EXPECT_EQ(Probe("8/8/8/4k3/8/8/8/R3K3 b - - 0 1"), "wdl 0 dtz 0 success 0");
  EXPECT_EQ(Probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1"), "wdl 2 dtz 11 success 1");
  // A search in the damaged material still ends with a move.
  SendLine(engine, "position fen 8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
  SendLine(engine, "go wtime 1000 btime 1000");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, ANSWER_MS));
  SendLine(engine, "isready");
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, ANSWER_MS));
}

// Plays the move text on pos if it is a legal move (promotions with their letter).
bool PlayLegal(Position& pos, const std::string& text) {
  if (text.size() < 4 || text.size() > 5) return false;
  int from = (text[0] - 'a') * 8 + (text[1] - '1'), to = (text[2] - 'a') * 8 + (text[3] - '1');
  Move list[MAX_MOVES];
  int n = GenerateLegalMoves(pos, list);
  bool legal = false;
  for (int i = 0; i < n; ++i) legal = legal || list[i] == ToMove(from, to);
  bool promotes = PieceKind(pos.board[from]) == PAWN && (RankOf(to) == 0 || RankOf(to) == 7);
  if (!legal || promotes != (text.size() == 5)) return false;
  UndoRecord undo;
  const std::string letters = "qrbn";
  undo.promotion = static_cast<uint8_t>(promotes ? letters.find(text[4]) : 0);
  if (undo.promotion > 3) return false;
  MakeMove(pos, from, to, undo);
  return true;
}

uint64_t TbhitsOf(const std::string& info) {
  size_t at = info.find(" tbhits ");
  return at == std::string::npos ? 0 : std::stoull(info.substr(at + 8));
}

enum class Expect { WIN, DRAW };

struct GameSummary {
  int plies = 0;
  bool mated = false;
  bool dead = false;  // ended with material that cannot mate
  uint64_t tbhits = 0;
};

// The engine plays both sides from fen at a fast clock. After every move the test's own probes
// judge the position: a won game must stay won for the side that started (and every capture or
// pawn move must come before the fifty-move rule ends the game), a drawn one must stay drawn.
// The game ends at mate, in a dead position (nothing left to search) or after max_plies.
GameSummary PlayOut(EngineProcess& engine, const std::string& fen, Expect expect, int max_plies) {
  GameSummary game;
  Position pos = TablePosition(fen);
  const int winner = pos.side;
  std::string moves;
  for (; game.plies < max_plies; ++game.plies) {
    Move list[MAX_MOVES];
    if (GenerateLegalMoves(pos, list) == 0) {
      game.mated = InCheck(pos) != 0;
      EXPECT_TRUE(game.mated) << "stalemate after" << moves;
      break;
    }
    if (IsDeadPosition(pos)) {
      game.dead = true;
      break;
    }
    EXPECT_LT(pos.fifty, 100) << "the fifty-move rule ends the game after" << moves;
    SendLine(engine, "position fen " + fen + (moves.empty() ? "" : " moves" + moves));
    SendLine(engine, "go wtime 1000 btime 1000");
    std::vector<std::string> seen;
    std::string line;
    if (!ReadUntil(engine, "bestmove", line, 10000 * SLOW, &seen)) {
      ADD_FAILURE() << "no bestmove after" << moves;
      break;
    }
    for (const std::string& info : seen) game.tbhits = std::max(game.tbhits, TbhitsOf(info));
    std::string move = line.substr(9, line.find(' ', 9) == std::string::npos ? std::string::npos : line.find(' ', 9) - 9);
    if (!PlayLegal(pos, move)) {
      ADD_FAILURE() << "illegal move " << move << " after" << moves;
      break;
    }
    moves += " " + move;
    int success = 1;
    int wdl = TBProbeWDL(pos, -2, 2, success);
    EXPECT_NE(success, 0) << moves;
    if (expect == Expect::WIN) {
      EXPECT_EQ(wdl, pos.side == winner ? 2 : -2) << "the win slipped after" << moves;
    } else {
      EXPECT_EQ(wdl, 0) << "the draw was lost after" << moves;
    }
    if (::testing::Test::HasFailure()) break;
  }
  return game;
}

struct TablebaseGame : TablebaseEngine {
  void SetUp() override {
    TablebaseEngine::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(TBInit(SyzygyDir().c_str()), 52);
    SendLine(engine, "setoption name Hash value 16");
    SendLine(engine, "setoption name SyzygyPath value " + SyzygyDir());
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "info string Found 52", line, ANSWER_MS));
  }
  void TearDown() override {
    TBInit("");
    TablebaseEngine::TearDown();
  }
};

TEST_F(TablebaseGame, WonEndingsAreMatedWithinTheFiftyMoveRule) {
  // The defending side is played by the engine too, with the longest resistance the tables give.
  // Rook and pawn against rook goes through several tables: the pawn's advance, the promotion,
  // the won rook, the mate.
  for (const char* fen : {"8/8/8/4k3/8/8/8/3QK3 w - - 0 1", "8/8/8/4k3/8/8/8/R3K3 w - - 0 1",
                          "r3k3/8/8/8/3K4/8/8/8 b - - 0 1", "8/8/6R1/5K2/2P5/8/5r2/k7 w - - 0 1",
                          "8/7K/4k3/3r4/8/8/7p/4R3 b - - 0 1"}) {
    SCOPED_TRACE(fen);
    GameSummary game = PlayOut(engine, fen, Expect::WIN, 200);
    EXPECT_TRUE(game.mated) << game.plies << " plies";
    EXPECT_GT(game.tbhits, 0u);
    // The games after a failed one would stop at their first move.
    if (HasFailure()) break;
  }
}

// The score, depth and first move of an info line ("" when it has none).
struct InfoSummary {
  int depth = 0;
  std::string score;  // "cp N" or "mate N"
  std::string first;
  size_t moves = 0;
};

InfoSummary Summarise(const std::string& info) {
  InfoSummary s;
  std::istringstream in(info);
  std::string word;
  while (in >> word) {
    if (word == "depth") in >> s.depth;
    if (word == "score") {
      std::string kind, value;
      in >> kind >> value;
      s.score = kind + " " + value;
    }
    if (word == "pv") {
      while (in >> word) {
        if (s.moves++ == 0) s.first = word;
      }
    }
  }
  return s;
}

// A won table position: a mate within the search's reach is reported as one, with its whole
// line and a ponder move; other won lines with a table-win score between 8000 and 9000.
bool DecisiveWin(const std::string& score) {
  if (score.rfind("mate ", 0) == 0) return std::stoi(score.substr(5)) > 0;
  if (score.rfind("cp ", 0) != 0) return false;
  const int cp = std::stoi(score.substr(3));
  return cp >= 8000 && cp <= 9000;
}

TEST_F(TablebaseGame, InsideTheTablesTheSearchReportsMatesWithTheirLines) {
  const std::string position = "position fen k7/8/2K5/8/8/8/8/7R w - - 0 1";
  SendLine(engine, position);
  SendLine(engine, "go depth 10");
  std::vector<std::string> seen;
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, ANSWER_MS, &seen));
  ASSERT_GE(seen.size(), 2u);
  InfoSummary last = Summarise(seen[seen.size() - 2]);
  EXPECT_EQ(last.score, "mate 2");
  EXPECT_EQ(last.moves, 3u) << seen[seen.size() - 2];
  EXPECT_NE(line.find(" ponder "), std::string::npos) << line;

  // Three lines, each with its own first move and a mate.
  SendLine(engine, "setoption name MultiPV value 3");
  SendLine(engine, position);
  SendLine(engine, "go depth 10");
  seen.clear();
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, ANSWER_MS, &seen));
  ASSERT_GE(seen.size(), 4u);
  std::vector<std::string> firsts;
  for (size_t i = seen.size() - 4; i + 1 < seen.size(); ++i) {
    InfoSummary s = Summarise(seen[i]);
    EXPECT_EQ(s.score.rfind("mate ", 0), 0u) << seen[i];
    EXPECT_GE(s.moves, 2u) << seen[i];
    firsts.push_back(s.first);
  }
  ASSERT_EQ(firsts.size(), 3u);
  EXPECT_NE(firsts[0], firsts[1]);
  EXPECT_NE(firsts[1], firsts[2]);
  EXPECT_NE(firsts[0], firsts[2]);
  SendLine(engine, "setoption name MultiPV value 1");
}

TEST_F(TablebaseGame, StopRightAfterGoPlaysTheShortestWin) {
  // A stop in the same moment as go ends the search after depth 1, which proves no mate: among
  // the won moves the tables' shortest win leads, here one of the two mates in 2.
  for (int round = 0; round < 5; ++round) {
    SendLine(engine, "ucinewgame");
    SendLine(engine, "position fen k7/8/2K5/8/8/8/8/7R w - - 0 1");
    SendLine(engine, "go infinite\nstop");
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, ANSWER_MS));
    const std::string move = line.substr(9, 4);
    EXPECT_TRUE(move == "c6b6" || move == "c6c7") << line;
  }
}

TEST_F(TablebaseGame, EachIterationInsideTheTablesStartsWithTheLastBestMove) {
  // The root searches only the moves that keep the win and stores no table entry for itself;
  // the best move of one iteration is still the first the next one searches (and reports).
  SendLine(engine, "position fen k7/8/2K5/8/8/8/8/7R w - - 0 1");
  SendLine(engine, "go depth 6");
  std::vector<std::string> seen;
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, ANSWER_MS, &seen));
  int depth = 0;
  std::string last_best;
  for (const std::string& info : seen) {
    InfoSummary s = Summarise(info);
    if (s.first.empty()) continue;
    if (s.depth != depth && !last_best.empty()) {
      EXPECT_EQ(s.first, last_best) << info;
    }
    depth = s.depth;
    last_best = s.first;
  }
  EXPECT_EQ(depth, 6);
}

TEST_F(TablebaseGame, GoInfiniteInsideTheTablesKeepsDeepening) {
  SendLine(engine, "position fen 8/8/8/4k3/8/8/8/K6R w - - 0 1");
  SendLine(engine, "go infinite");
  std::vector<std::string> seen;
  std::string line;
  // Everything the engine says in the first second and a half: info lines only.
  EXPECT_FALSE(ReadUntil(engine, "bestmove", line, 1500, &seen));
  SendLine(engine, "stop");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, ANSWER_MS, &seen));
  EXPECT_NE(line.find(" ponder "), std::string::npos) << line;
  int first_depth = 0, last_depth = 0;
  for (const std::string& info : seen) {
    InfoSummary s = Summarise(info);
    if (s.score.empty()) continue;
    EXPECT_TRUE(DecisiveWin(s.score)) << info;
    EXPECT_GE(s.moves, 2u) << info;
    if (first_depth == 0) first_depth = s.depth;
    last_depth = s.depth;
  }
  EXPECT_GT(last_depth, first_depth);
  EXPECT_LT(last_depth, 46) << "the search ran out of depths";
}

TEST_F(TablebaseGame, Syzygy50MoveRuleDecidesHowASpoiltWinIsReported) {
  // Won by the tables, but 109 plies from the next zeroing move.
  for (auto [rule, expect_win] : {std::pair{"true", false}, std::pair{"false", true}}) {
    SCOPED_TRACE(rule);
    SendLine(engine, std::string("setoption name Syzygy50MoveRule value ") + rule);
    SendLine(engine, "position fen 8/3B4/8/1R6/5r2/8/3K4/5k2 w - - 0 1");
    SendLine(engine, "go depth 8");
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, ANSWER_MS, &seen));
    ASSERT_GE(seen.size(), 2u);
    const std::string score = Summarise(seen[seen.size() - 2]).score;
    if (expect_win) {
      EXPECT_TRUE(DecisiveWin(score)) << seen[seen.size() - 2];
    } else {
      EXPECT_EQ(score, "cp 0") << seen[seen.size() - 2];
    }
  }
}

TEST_F(TablebaseGame, DrawnRookEndingStaysDrawn) {
  GameSummary game = PlayOut(engine, "8/8/3r4/1R6/7K/8/5k2/8 w - - 0 1", Expect::DRAW, 40);
  EXPECT_TRUE(game.plies == 40 || game.dead) << game.plies << " plies";
  EXPECT_GT(game.tbhits, 0u);
}

TEST_F(TablebaseGame, SettingTheTablesDuringASearchStopsItFirst) {
  SendLine(engine, "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  SendLine(engine, "go infinite");
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "info depth", line, ANSWER_MS));
  SendLine(engine, "setoption name SyzygyPath value " + SyzygyDir());
  std::vector<std::string> seen;
  ASSERT_TRUE(ReadUntil(engine, "info string", line, ANSWER_MS, &seen));
  int answers = 0;
  for (const std::string& l : seen) answers += l.rfind("bestmove ", 0) == 0;
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(line, "info string Found 52 tablebases.");
  EXPECT_EQ(Probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1"), "wdl 2 dtz 11 success 1");
}

// Several search threads inside the tables: the lazy table loads and the DTZ cache are shared.
TEST(ParallelTablebaseSearch, ThreeThreadsConvertAndAnswer) {
  if (SyzygyDir().empty()) GTEST_SKIP() << "../shared/syzygy is absent: no tables to probe";
  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn")));
  SendLine(engine, "setoption name Hash value 16");
  SendLine(engine, "setoption name Threads value 3");
  SendLine(engine, "setoption name SyzygyPath value " + SyzygyDir());
  std::string line;
  // Six pieces: the search probes the five-piece tables after captures; then a five-piece root.
  for (const char* fen : {"8/8/2r5/5k2/1P6/4RK2/8/3b4 w - - 0 1", "8/8/6R1/5K2/2P5/8/5r2/k7 w - - 0 1",
                          "8/3B4/8/1R6/5r2/8/3K4/5k2 w - - 0 1"}) {
    SendLine(engine, std::string("position fen ") + fen);
    SendLine(engine, "go wtime 10000 btime 10000");
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 30000 * SLOW)) << fen;
    Position pos = TablePosition(fen);
    EXPECT_TRUE(PlayLegal(pos, line.substr(9, line.find(' ', 9) == std::string::npos ? std::string::npos
                                                                                     : line.find(' ', 9) - 9)))
        << line;
  }
  SendLine(engine, "isready");
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, ANSWER_MS));
}

// The bench node count is the search's signature: without tables it is what it was before the
// tables existed, and setting tables and taking them away again leaves it so. (The evaluation
// work changes it with new tables; it is then updated here.)
TEST(TablebaseBench, WithoutTablesTheSignatureIsUnchanged) {
  constexpr const char* SIGNATURE = "Nodes searched: 68297";
  if (SyzygyDir().empty()) GTEST_SKIP() << "../shared/syzygy is absent: no tables to probe";
  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn_popcnt")));
  std::string line;
  SendLine(engine, "bench 7");
  ASSERT_TRUE(ReadUntil(engine, "Nodes searched:", line, 120000 * SLOW));
  EXPECT_EQ(line, SIGNATURE);
  SendLine(engine, "setoption name SyzygyPath value " + SyzygyDir());
  SendLine(engine, "bench 7");
  ASSERT_TRUE(ReadUntil(engine, "Nodes searched:", line, 120000 * SLOW));
  SendLine(engine, "setoption name SyzygyPath value <empty>");
  SendLine(engine, "bench 7");
  ASSERT_TRUE(ReadUntil(engine, "Nodes searched:", line, 120000 * SLOW));
  EXPECT_EQ(line, SIGNATURE);
}

}  // namespace
