// The search through the real program: line formats, immediate answers, stop, and self-play
// in which every move is legal and no side overruns its clock.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/dead_position.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "e2e/move_text.h"
#include "engine_process.h"
#include "search/search.h"
#include "tablebase/tb_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

// Under the sanitizers the programs start and search several times slower.
#ifdef QUARN_SANITIZED
constexpr int SLOW = 4;
#else
constexpr int SLOW = 1;
#endif


int ElapsedMs(Clock::time_point since) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Coordinate text of a move: four characters a-h, 1-8, a-h, 1-8 (and a promotion letter when
// allowed).
bool IsMoveText(const std::string& t, bool promotion_allowed) {
  if (t.size() != 4 && !(promotion_allowed && t.size() == 5)) return false;
  if (t[0] < 'a' || t[0] > 'h' || t[1] < '1' || t[1] > '8' || t[2] < 'a' || t[2] > 'h' || t[3] < '1' || t[3] > '8')
    return false;
  return t.size() == 4 || std::strchr("qrbn", t[4]) != nullptr;
}

bool IsNumber(const std::string& t, bool sign_allowed) {
  size_t i = sign_allowed && !t.empty() && t[0] == '-' ? 1 : 0;
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The number behind a keyword of an info line, or -1 when the line has none.
long long InfoValue(const std::string& line, const std::string& key) {
  std::vector<std::string> w = Words(line);
  for (size_t i = 0; i + 1 < w.size(); ++i)
    if (w[i] == key && IsNumber(w[i + 1], true)) return std::stoll(w[i + 1]);
  return -1;
}

// "info depth D seldepth S [multipv K] score (cp V | mate N) [lowerbound | upperbound] [wdl W D L]
// time T nodes N nps R tbhits H [hashfull F] pv M..." with promotion letters on the moves that
// promote; the three wdl shares sum to 1000.
bool IsReportLine(const std::string& line) {
  std::vector<std::string> w = Words(line);
  size_t i = 0;
  auto word = [&](const char* expected) { return i < w.size() && w[i] == expected && ++i; };
  auto number = [&](bool sign_allowed) { return i < w.size() && IsNumber(w[i], sign_allowed) && ++i; };
  if (!(word("info") && word("depth") && number(false) && word("seldepth") && number(false))) return false;
  if (word("multipv") && !number(false)) return false;
  if (!word("score")) return false;
  if (!((word("cp") || word("mate")) && number(true))) return false;
  if (!word("lowerbound")) word("upperbound");
  if (word("wdl")) {
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
      if (i >= w.size() || !IsNumber(w[i], false)) return false;
      sum += std::stoi(w[i++]);
    }
    if (sum != 1000) return false;
  }
  if (!(word("time") && number(false) && word("nodes") && number(false) && word("nps") && number(false) &&
        word("tbhits") && number(false)))
    return false;
  if (word("hashfull") && !number(false)) return false;
  if (!word("pv") || i >= w.size()) return false;
  for (; i < w.size(); ++i)
    if (!IsMoveText(w[i], true)) return false;
  return line.find("  ") == std::string::npos;
}

// "bestmove M[promotion] [ponder M[promotion]]"
bool IsBestmoveLine(const std::string& line) {
  std::vector<std::string> w = Words(line);
  if (w.size() != 2 && w.size() != 4) return false;
  if (w[0] != "bestmove" || !IsMoveText(w[1], true)) return false;
  if (w.size() == 4 && (w[2] != "ponder" || !IsMoveText(w[3], true))) return false;
  return line.find("  ") == std::string::npos;
}

struct SearchEngineTest : ::testing::Test {
  EngineProcess engine;
  void SetUp() override {
    ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn_popcnt")));
    SendLine(engine, "setoption name Hash value 16");
    SendLine(engine, "isready");
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "readyok", line, 10000 * SLOW));
  }
  void TearDown() override { StopEngine(engine); }
};

// Reads the engine's lines for ms milliseconds; none may be a bestmove.
void Watch(EngineProcess& engine, int ms, const char* go) {
  std::string line;
  for (Clock::time_point since = Clock::now(); ElapsedMs(since) < ms;) {
    if (ReadLine(engine, line, 50)) {
      ASSERT_NE(line.rfind("bestmove", 0), 0u) << go << ": a bestmove nobody asked for yet";
    }
  }
}

TEST_F(SearchEngineTest, InfoAndBestmoveLinesHaveTheirFormat) {
  SendLine(engine, "position startpos moves e2e4 e7e5");
  SendLine(engine, "go wtime 3000 btime 3000 winc 100 binc 100");
  std::vector<std::string> seen;
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 10000, &seen));
  int infos = 0;
  for (size_t i = 0; i + 1 < seen.size(); ++i) {
    EXPECT_TRUE(IsReportLine(seen[i])) << seen[i];
    ++infos;
  }
  EXPECT_GE(infos, 2);
  EXPECT_TRUE(IsBestmoveLine(line)) << line;
  Position pos;
  ASSERT_TRUE(SetPosition(pos, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"));
  EXPECT_TRUE(PlayIfLegal(pos, line.substr(9, 4)));
}

TEST_F(SearchEngineTest, SingleLegalMoveIsSearchedAFewPlies) {
  // A game search answers a single legal move at once, with the score and the ponder move of a
  // shallow search rather than a score carried over from the last search.
  struct Row {
    const char* fen;
    const char* bestmove;
    const char* score;
  } rows[] = {
      {"k7/8/1K6/8/8/8/8/7R b - - 0 1", "bestmove a8b8 ponder h1h8", " score mate -1 "},  // the king's step, then mate
      // Takes the queen: bare kings, a draw with nothing left to ponder.
      {"4k3/8/8/8/8/8/4q3/4K3 w - - 0 1", "bestmove e1e2", " score cp 0 "},
      // The knight's interposition gives up the queen behind it.
      {"r5k1/pbp2ppp/1pn5/8/4P3/2PQ4/PPR1N1PP/5q1K w - - 0 1", "bestmove e2g1 ponder f1d3", " score cp -"},
  };
  for (const Row& row : rows) {
    // A previous search of another position leaves its score behind.
    SendLine(engine, "position startpos");
    SendLine(engine, "go depth 6");
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 10000 * SLOW));
    SendLine(engine, std::string("position fen ") + row.fen);
    Clock::time_point start = Clock::now();
    SendLine(engine, "go wtime 60000 btime 60000");
    std::vector<std::string> seen;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 5000 * SLOW, &seen)) << row.fen;
    EXPECT_LT(ElapsedMs(start), 500 * SLOW) << row.fen;
    EXPECT_EQ(line.rfind(row.bestmove, 0), 0u) << row.fen << ": " << line;
    EXPECT_TRUE(IsBestmoveLine(line)) << line;
    ASSERT_GE(seen.size(), 2u);
    const std::string& last = seen[seen.size() - 2];
    EXPECT_TRUE(IsReportLine(last)) << last;
    EXPECT_NE(last.find(row.score), std::string::npos) << row.fen << ": " << last;
    EXPECT_GE(std::stoi(Words(last)[2]), 2) << "too shallow for a ponder move: " << last;
    EXPECT_LE(std::stoi(Words(last)[2]), 6) << "deeper than an immediate answer needs: " << last;
  }
}

TEST_F(SearchEngineTest, AGameThatIsOverIsAnsweredWithItsResultAndTheNullMove) {
  struct Row {
    const char* fen;
    const char* go;
    const char* info;
  } rows[] = {
      {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", "go wtime 1000 btime 1000", "info depth 0 score mate 0"},  // checkmate
      {"k7/8/1QK5/8/8/8/8/8 b - - 0 1", "go depth 5", "info depth 0 score cp 0"},             // stalemate
      {"k7/8/2K5/8/8/8/8/8 w - - 0 1", "go movetime 500", "info depth 0 score cp 0"},          // bare kings
      {"k7/8/2K5/8/8/3B4/8/8 b - - 0 1", "go nodes 1000", "info depth 0 score cp 0"},          // a lone bishop
      {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", "go infinite", "info depth 0 score mate 0"},
      {"k7/8/1QK5/8/8/8/8/8 b - - 0 1", "go ponder wtime 1000 btime 1000", "info depth 0 score cp 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.fen) + ", " + row.go);
    SendLine(engine, std::string("position fen ") + row.fen);
    SendLine(engine, row.go);
    std::vector<std::string> seen;
    std::string line;
    const bool waits = std::string(row.go) == "go infinite" || std::string(row.go).rfind("go ponder", 0) == 0;
    if (waits) {
      ASSERT_TRUE(ReadUntil(engine, "info", line, 2000 * SLOW, &seen));
      ASSERT_NO_FATAL_FAILURE(Watch(engine, 300, row.go));
      SendLine(engine, "stop");
    }
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 2000 * SLOW, &seen));
    ASSERT_EQ(seen.size(), 2u) << "one info line, then bestmove";
    EXPECT_EQ(seen[0], row.info);
    EXPECT_EQ(seen[1], "bestmove 0000");
  }
}

TEST(Currmove, NamesOnlyLegalMovesWrittenLikeThePv) {
  // Long searches name the root move they start (after three seconds): only moves that are
  // legal, a promotion with its letter, numbered within the legal moves. The king may not step
  // to e2, which the bishop on b5 attacks; the pawn on h7 promotes by taking the knight, a
  // losing capture searched late in every iteration.
  const char* fen = "rn1qkbnr/pppppp1P/8/1b6/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1";
  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn_popcnt")));
  SendLine(engine, "setoption name Hash value 16");
  SendLine(engine, std::string("position fen ") + fen);
  SendLine(engine, "go infinite");
  Position root;
  ASSERT_TRUE(SetPosition(root, fen));
  Move legal[MAX_MOVES];
  const int count = GenerateLegalMoves(root, legal);
  int named = 0;
  std::string line;
  for (Clock::time_point start = Clock::now(); named < 40 && ElapsedMs(start) < 8000 * SLOW;) {
    if (!ReadLine(engine, line, 50) || line.find(" currmove ") == std::string::npos) continue;
    ++named;
    std::vector<std::string> w = Words(line);
    ASSERT_EQ(w.size(), 7u) << line;
    EXPECT_TRUE(w[1] == "depth" && w[3] == "currmove" && w[5] == "currmovenumber") << line;
    Position pos = root;
    EXPECT_TRUE(PlayIfLegal(pos, w[4])) << "not a legal move as the pv writes it: " << line;
    ASSERT_TRUE(IsNumber(w[6], false)) << line;
    EXPECT_GE(std::stoi(w[6]), 1) << line;
    EXPECT_LE(std::stoi(w[6]), count) << count << " legal moves: " << line;
  }
  EXPECT_GT(named, 0) << "no currmove line: the test shows nothing";
  SendLine(engine, "stop");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 2000 * SLOW));
}

TEST_F(SearchEngineTest, PromotionIsWrittenWithItsLetter) {
  // The pawn is lost unless it promotes at once.
  SendLine(engine, "position fen 8/1P6/2k5/8/8/8/8/K7 w - - 0 1");
  SendLine(engine, "go wtime 2000 btime 2000");
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 10000));
  EXPECT_EQ(line.substr(0, 14), "bestmove b7b8q") << line;
}

TEST_F(SearchEngineTest, StopBringsBestmovePromptly) {
  for (const char* position : {"startpos", "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"}) {
    SendLine(engine, std::string("position ") + position);
    SendLine(engine, "go infinite");
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "info depth", line, 10000));
    Clock::time_point start = Clock::now();
    SendLine(engine, "stop");
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 5000));
    EXPECT_LT(ElapsedMs(start), 300) << position;
    EXPECT_NE(line.find("bestmove "), std::string::npos);
  }
  // A stop the moment after go still answers with a legal move.
  SendLine(engine, "position startpos");
  SendLine(engine, "go infinite\nstop");
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 5000));
  Position pos;
  ASSERT_TRUE(SetPosition(pos, StartFen));
  EXPECT_TRUE(PlayIfLegal(pos, line.substr(9, 4))) << line;
}

TEST_F(SearchEngineTest, StopRightBehindGoIsNotLost) {
  // The root clears the stop flags as it starts; a stop that arrives at that moment must still
  // end the search at once, not at the front end's next round a tenth of a second later.
  SendLine(engine, "position startpos moves e2e4");
  std::string burst;
  for (int i = 0; i < 30; ++i) burst += "go infinite\nstop\n";
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(SendRaw(engine, burst.data(), burst.size()));
  std::string line;
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 5000 * SLOW)) << "stop " << i;
  EXPECT_LT(ElapsedMs(start), 1000 * SLOW);
}

TEST_F(SearchEngineTest, MateScoresAreReportedInMoves) {
  struct Row {
    const char* fen;
    const char* score;
  } rows[] = {
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "score mate 1"},
      {"k7/8/2K5/8/8/8/8/7R w - - 0 1", "score mate 2"},
      {"k7/8/1K6/8/8/8/8/7R b - - 0 1", "score mate -1"},  // its only move, then mate
      {"1k6/8/1K6/8/8/8/8/7R b - - 0 1", "score mate -2"},
  };
  for (const Row& row : rows) {
    SendLine(engine, std::string("position fen ") + row.fen);
    SendLine(engine, "go depth 8");
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 10000 * SLOW, &seen)) << row.fen;
    ASSERT_GE(seen.size(), 2u);
    const std::string& last = seen[seen.size() - 2];
    EXPECT_NE(last.find(std::string(" ") + row.score + " time "), std::string::npos) << row.fen << ": " << last;
    // An iteration too shallow to see the mate may score the position in centipawns; a mate
    // score itself (MATE_BOUND and beyond) is never written as cp.
    for (const std::string& l : seen) {
      if (l.rfind("info", 0) == 0) {
        EXPECT_LT(std::abs(InfoValue(l, "cp")), MATE_BOUND) << "a mate shown in centipawns: " << l;
      }
    }
  }
}

TEST_F(SearchEngineTest, CommandsDuringASearchStopItFirst) {
  // Each of these commands, sent while a search runs, ends that search with its bestmove
  // before it takes effect.
  const char* commands[] = {"position startpos moves e2e4", "setoption name Hash value 32",
                            "setoption name Threads value 2", "setoption name SyzygyPath value /nonexistent",
                            "ucinewgame"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    SendLine(engine, "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    SendLine(engine, "go infinite");
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "info depth", line, 10000));
    SendLine(engine, command);
    SendLine(engine, "isready");
    std::vector<std::string> seen;
    ASSERT_TRUE(ReadUntil(engine, "readyok", line, 10000, &seen));
    int answers = 0;
    for (const auto& l : seen) answers += l.compare(0, 9, "bestmove ") == 0;
    EXPECT_EQ(answers, 1);
  }
  // The position set during the search is the one searched next.
  SendLine(engine, "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  SendLine(engine, "go infinite");
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "info depth", line, 10000));
  SendLine(engine, "position fen 4k3/8/8/8/8/8/4q3/4K3 w - - 0 1");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 10000));
  SendLine(engine, "go wtime 1000 btime 1000");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 10000));
  ASSERT_GE(Words(line).size(), 2u) << line;
  EXPECT_EQ(Words(line)[1], "e1e2") << line;
}

TEST(BenchCommand, SameNodeCountTwiceInARow) {
  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn_popcnt")));
  std::string first, second, line;
  SendLine(engine, "bench 6");
  ASSERT_TRUE(ReadUntil(engine, "Nodes searched:", first, 120000));
  ASSERT_TRUE(ReadUntil(engine, "Nodes/second:", line, 10000));
  // A search in between must not change the signature.
  SendLine(engine, "position startpos\ngo wtime 1000 btime 1000");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 10000));
  SendLine(engine, "bench 6");
  ASSERT_TRUE(ReadUntil(engine, "Nodes searched:", second, 120000));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, "Nodes searched: 0");
}

// Fast self-play: both sides played by one engine process, clocks kept by the test.
TEST(SelfPlay, EveryMoveIsLegalAndNoClockIsOverrun) {
#ifdef QUARN_SANITIZED
  const int total_plies = 60;
  const int base_ms = 4000;
#else
  const int total_plies = 300;
  const int base_ms = 3000;
#endif
  const int increment_ms = 50;
  const int margin_ms = 50;
  const char* openings[] = {"startpos", "fen r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
                            "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"};
  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn")));
  SendLine(engine, "setoption name Hash value 16");
  int plies = 0;
  for (int game = 0; plies < total_plies; ++game) {
    const char* opening = openings[game % 3];
    Position pos;
    ASSERT_TRUE(SetPosition(pos, std::string(opening) == "startpos" ? StartFen : opening + 4));
    SendLine(engine, "ucinewgame");
    std::string moves;
    int clock[2] = {base_ms, base_ms};
    for (int ply = 0; ply < 200 && plies < total_plies; ++ply, ++plies) {
      Move list[MAX_MOVES];
      // A game that is over (mate, stalemate, the fifty-move rule, a dead position, which the
      // engine answers with bestmove 0000) starts the next one.
      if (GenerateLegalMoves(pos, list) == 0 || pos.fifty >= 100 || IsDeadPosition(pos)) break;
      int us = pos.side - 1;
      SendLine(engine, std::string("position ") + opening + (moves.empty() ? "" : " moves" + moves));
      SendLine(engine, "go wtime " + std::to_string(clock[0]) + " btime " + std::to_string(clock[1]) + " winc " +
                           std::to_string(increment_ms) + " binc " + std::to_string(increment_ms));
      Clock::time_point start = Clock::now();
      std::string line;
      ASSERT_TRUE(ReadUntil(engine, "bestmove", line, clock[us] + 2000)) << "no answer at ply " << ply;
      int used = ElapsedMs(start);
      ASSERT_LE(used, clock[us] + margin_ms) << "overran its clock at ply " << ply << " of game " << game;
      clock[us] += increment_ms - used;
      if (clock[us] < 0) clock[us] = 0;
      std::string move = line.substr(9, line.find(' ', 9) == std::string::npos ? std::string::npos : line.find(' ', 9) - 9);
      ASSERT_TRUE(PlayIfLegal(pos, move)) << "illegal bestmove " << move << " at ply " << ply << " of game " << game;
      moves += " " + move;
    }
  }
}

// --- go limits, Move Overhead and Clear Hash ----------------------------------------------------

// The move of a bestmove line.
std::string BestMoveOf(const std::string& line) {
  std::vector<std::string> w = Words(line);
  return w.size() >= 2 && w[0] == "bestmove" ? w[1] : "";
}

// The last info line with a depth before the bestmove line (seen ends with the bestmove line).
std::string LastReport(const std::vector<std::string>& seen) {
  for (size_t i = seen.size(); i-- > 0;)
    if (seen[i].rfind("info depth ", 0) == 0 && InfoValue(seen[i], "nodes") >= 0) return seen[i];
  return "";
}

// Can the side to move mate in at most `moves` moves, whatever the defence?
bool MatesWithin(Position& pos, int moves) {
  Move list[MAX_MOVES];
  int n = GenerateLegalMoves(pos, list);
  for (int i = 0; i < n; ++i) {
    UndoRecord undo;
    undo.promotion = PROMOTE_QUEEN;
    MakeMove(pos, MoveFrom(list[i]), MoveTo(list[i]), undo);
    Move replies[MAX_MOVES];
    int m = GenerateLegalMoves(pos, replies);
    bool mates = m == 0 && InCheck(pos);
    if (m > 0 && moves > 1) {
      mates = true;
      for (int j = 0; j < m && mates; ++j) {
        UndoRecord reply;
        reply.promotion = PROMOTE_QUEEN;
        MakeMove(pos, MoveFrom(replies[j]), MoveTo(replies[j]), reply);
        mates = MatesWithin(pos, moves - 1);
        UnmakeMove(pos, reply);
      }
    }
    UnmakeMove(pos, undo);
    if (mates) return true;
  }
  return false;
}

TEST_F(SearchEngineTest, GoDepthEndsWithThatDepth) {
  // The second search finds deeper results in the table and still stops at depth 5.
  for (const char* go : {"go depth 5", "go depth 10", "go depth 5"}) {
    SendLine(engine, "position startpos moves e2e4 e7e5");
    SendLine(engine, go);
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 60000 * SLOW, &seen)) << go;
    int wanted = std::stoi(std::string(go).substr(9));
    for (const std::string& l : seen) {
      if (l.rfind("info depth", 0) == 0) {
        EXPECT_LE(InfoValue(l, "depth"), wanted) << go << ": " << l;
      }
    }
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(InfoValue(seen[seen.size() - 2], "depth"), wanted) << go << ": " << seen[seen.size() - 2];
    Position pos;
    ASSERT_TRUE(SetPosition(pos, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"));
    EXPECT_TRUE(PlayIfLegal(pos, BestMoveOf(line))) << line;
  }
}

// Best move and final node count of go nodes 20000 on a middlegame position.
void SearchNodes(EngineProcess& engine, std::string& best, long long& nodes) {
  SendLine(engine, "position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  SendLine(engine, "go nodes 20000");
  std::vector<std::string> seen;
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 30000 * SLOW, &seen));
  best = BestMoveOf(line);
  nodes = InfoValue(LastReport(seen), "nodes");
}

TEST(GoNodes, StopsNearTheCountAndRepeatsItsMove) {
  std::string first_best;
  long long first_nodes = 0;
  for (int process = 0; process < 2; ++process) {
    EngineProcess engine;
    EngineGuard guard{engine};
    ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn")));
    SendLine(engine, "setoption name Hash value 16");
    for (int run = 0; run < 2; ++run) {
      std::string best;
      long long nodes = 0;
      SearchNodes(engine, best, nodes);
      EXPECT_GE(nodes, 20000) << "process " << process << " run " << run;
      EXPECT_LE(nodes, 21000) << "process " << process << " run " << run;
      if (process == 0 && run == 0) {
        first_best = best;
        first_nodes = nodes;
      } else {
        EXPECT_EQ(best, first_best) << "process " << process << " run " << run;
        EXPECT_EQ(nodes, first_nodes) << "process " << process << " run " << run;
      }
      SendLine(engine, "ucinewgame");
    }
  }
}

TEST_F(SearchEngineTest, GoMovetimeThinksThatLong) {
  SendLine(engine, "position startpos moves d2d4 g8f6 c2c4");
  SendLine(engine, "isready");
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, 5000));
  Clock::time_point start = Clock::now();
  SendLine(engine, "go movetime 300");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 5000 * SLOW));
  int used = ElapsedMs(start);
  EXPECT_GE(used, 250);
  // Under the sanitizers a node takes many times longer, and so does the wait for the next
  // clock check.
  EXPECT_LE(used, SLOW == 1 ? 400 : 1500);
}

TEST_F(SearchEngineTest, GoMateAnswersTheMatingMoveAndStops) {
  const char* fen = "k7/8/2K5/8/8/8/8/7R w - - 0 1";  // mate in two, not in one
  SendLine(engine, std::string("position fen ") + fen);
  Clock::time_point start = Clock::now();
  SendLine(engine, "go mate 2");
  std::vector<std::string> seen;
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 10000 * SLOW, &seen));
  EXPECT_LT(ElapsedMs(start), 1000 * SLOW);
  std::string report = LastReport(seen);
  EXPECT_LT(InfoValue(report, "depth"), 46) << "did not stop at the mate: " << report;
  EXPECT_NE(report.find(" score mate 2 "), std::string::npos) << report;
  Position pos;
  ASSERT_TRUE(SetPosition(pos, fen));
  ASSERT_FALSE(MatesWithin(pos, 1));
  ASSERT_TRUE(PlayIfLegal(pos, BestMoveOf(line))) << line;
  // Every defence allows a mate in one.
  Move replies[MAX_MOVES];
  int n = GenerateLegalMoves(pos, replies);
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; ++i) {
    UndoRecord undo;
    undo.promotion = PROMOTE_QUEEN;
    MakeMove(pos, MoveFrom(replies[i]), MoveTo(replies[i]), undo);
    EXPECT_TRUE(MatesWithin(pos, 1)) << line << " allows an escape";
    UnmakeMove(pos, undo);
  }
}

TEST_F(SearchEngineTest, SearchmovesRestrictsTheAnswer) {
  struct Row {
    const char* position;
    const char* go;
    std::vector<std::string> allowed;  // empty: any legal move
  } rows[] = {
      {"startpos", "go depth 6 searchmoves a2a3 h2h4", {"a2a3", "h2h4"}},
      // A king walk it would never choose, with a move that is not legal there.
      {"startpos moves e2e4 e7e5", "go depth 6 searchmoves e1e2 e2e4", {"e1e2"}},
      {"startpos moves e2e4 e7e5", "go movetime 200 searchmoves e1e2", {"e1e2"}},
      // No legal move among them: every move.
      {"startpos", "go depth 4 searchmoves a1a8 e2e5", {}},
  };
  for (const Row& row : rows) {
    SendLine(engine, std::string("position ") + row.position);
    SendLine(engine, row.go);
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 30000 * SLOW)) << row.go;
    std::string best = BestMoveOf(line);
    if (!row.allowed.empty()) {
      EXPECT_NE(std::find(row.allowed.begin(), row.allowed.end(), best), row.allowed.end()) << row.go << ": " << line;
    }
    Position pos;
    ASSERT_TRUE(SetPosition(pos, StartFen));
    std::vector<std::string> played = Words(row.position);
    for (size_t i = 2; i < played.size(); ++i) ASSERT_TRUE(PlayIfLegal(pos, played[i]));
    EXPECT_TRUE(PlayIfLegal(pos, best)) << row.go << ": " << line;
  }
}

TEST_F(SearchEngineTest, Chess960CastlingInMovesSearchmovesPvAndBestmove) {
  // White has castled with the rook on a1; Black is made to castle with the rook on h8.
  struct Row {
    const char* option;
    const char* position;
    const char* go;
    const char* best;
  } rows[] = {
      {"true", "fen 1k5r/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w KQk - 0 1 moves b1a1", "go depth 5 searchmoves b8h8",
       "b8h8"},
      {"false", "fen 1k5r/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w KQk - 0 1 moves b1a1", "go depth 5 searchmoves b8g8",
       "b8g8"},
      // Castling is the only move: the king stays on g1, the rook goes to f1. Either way it is
      // written as the king taking its rook (g1g1 would name no move).
      {"true", "fen k4r2/8/8/3b4/8/7p/7P/6KR w K - 0 1", "go depth 5", "g1h1"},
      {"false", "fen k4r2/8/8/3b4/8/7p/7P/6KR w K - 0 1", "go depth 5", "g1h1"},
      // Castling to the h-side would read as the king's step f1g1.
      {"false", "fen 5k2/8/8/8/8/8/8/4RK1R w HE - 0 1", "go depth 3 searchmoves f1h1", "f1h1"},
  };
  for (const Row& row : rows) {
    SendLine(engine, std::string("setoption name UCI_Chess960 value ") + row.option);
    SendLine(engine, std::string("position ") + row.position);
    SendLine(engine, row.go);
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 30000 * SLOW, &seen)) << row.go;
    EXPECT_EQ(BestMoveOf(line), row.best) << row.position << ": " << line;
    ASSERT_GE(seen.size(), 2u);
    const std::vector<std::string> last_info = Words(seen[seen.size() - 2]);
    const auto pv = std::find(last_info.begin(), last_info.end(), "pv");
    ASSERT_NE(pv, last_info.end()) << seen[seen.size() - 2];
    EXPECT_EQ(*(pv + 1), row.best) << seen[seen.size() - 2];
  }
}

TEST_F(SearchEngineTest, SearchmovesKeepTheirPromotionLettersAndPassOverWordsThatAreNoMoves) {
  const char* promotion = "fen 8/P7/8/8/8/8/8/k1K5 w - - 0 1";  // a queen is the search's own choice
  struct Row {
    const char* position;
    const char* go;
    std::vector<std::string> allowed;
  } rows[] = {
      {promotion, "go depth 3 searchmoves a7a8n", {"a7a8n"}},
      {promotion, "go nodes 100 searchmoves a7a8n", {"a7a8n"}},
      {promotion, "go depth 3 searchmoves a7a8r a7a8b", {"a7a8r", "a7a8b"}},
      {promotion, "go depth 3 searchmoves a7a8b c1d2", {"a7a8b", "c1d2"}},
      // The list goes on behind a word that is no move.
      {"startpos", "go depth 3 searchmoves 0000 g1f3", {"g1f3"}},
      {"fen 4k3/8/8/8/8/8/3q4/3QK3 w - - 0 1", "go depth 3 searchmoves e1f1 0000 d1d2", {"d1d2"}},  // takes the queen
      {"fen 4k3/8/8/8/8/8/3q4/3QK3 w - - 0 1", "go depth 3 searchmoves e1f1 e1e2x d1d2 depth 3", {"d1d2"}},
  };
  for (const Row& row : rows) {
    SendLine(engine, std::string("position ") + row.position);
    SendLine(engine, row.go);
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 30000 * SLOW, &seen)) << row.go;
    std::string best = BestMoveOf(line);
    EXPECT_NE(std::find(row.allowed.begin(), row.allowed.end(), best), row.allowed.end()) << row.go << ": " << line;
    // The report's line starts with the move played, promotion letter included.
    std::string report = LastReport(seen);
    EXPECT_NE(report.find(" pv " + best), std::string::npos) << row.go << ": " << report;
  }
}

TEST_F(SearchEngineTest, PonderhitLeavesASearchThatDoesNotPonderAlone) {
  for (const char* go : {"go infinite", "go depth 40", "go nodes 2000000000"}) {
    SendLine(engine, "position startpos");
    SendLine(engine, go);
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "info depth", line, 10000 * SLOW)) << go;
    // Half a second on, the iterations are long enough for the search to look at its clock
    // before the next one begins; then a second's watch, in which no bestmove may come.
    ASSERT_NO_FATAL_FAILURE(Watch(engine, 500, go));
    SendLine(engine, "ponderhit");
    ASSERT_NO_FATAL_FAILURE(Watch(engine, 1000, go));
    SendLine(engine, "stop");
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 2000 * SLOW)) << go << ": stop brought no bestmove";
  }
}

TEST_F(SearchEngineTest, OptionsTheSearchReadsMayChangeWhileItRuns) {
  if (SyzygyDir().empty()) GTEST_SKIP() << "../shared/syzygy is absent: no tables to probe";
  // With tables loaded every node reads the probe options; a race on them ends a
  // ThreadSanitizer build of the program at once.
  SendLine(engine, "setoption name SyzygyPath value " + SyzygyDir());
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "info string", line, 10000 * SLOW));
  SendLine(engine, "position startpos moves e2e4");
  SendLine(engine, "go infinite");
  ASSERT_TRUE(ReadUntil(engine, "info depth", line, 10000 * SLOW));
  const char* settings[] = {
      "setoption name Ponder value true",         "setoption name UseEGTBInsideSearch value false",
      "setoption name EGTBProbeLimit value 3",    "setoption name Ponder value false",
      "setoption name UseEGTBInsideSearch value true", "setoption name EGTBProbeLimit value 5",
  };
  std::vector<std::string> seen;
  for (int round = 0; round < 3; ++round) {
    for (const char* setting : settings) {
      SendLine(engine, setting);
      while (ReadLine(engine, line, 30)) seen.push_back(line);
    }
  }
  SendLine(engine, "isready");
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, 5000 * SLOW, &seen)) << "the program stopped answering";
  // These options do not end the search.
  for (const std::string& l : seen) EXPECT_NE(l.rfind("bestmove", 0), 0u) << l;
  SendLine(engine, "stop");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 5000 * SLOW));
  SendLine(engine, "quit");
  ASSERT_TRUE(WaitExit(engine, 5000 * SLOW));
  EXPECT_TRUE(WIFEXITED(engine.exit_status) && WEXITSTATUS(engine.exit_status) == 0) << "status " << engine.exit_status;
}

TEST_F(SearchEngineTest, InfiniteWritesBestmoveOnlyAfterStop) {
  struct Row {
    const char* fen;
    const char* go;
  } rows[] = {
      {"4k3/8/8/8/8/8/4q3/4K3 w - - 0 1", "go infinite"},  // one legal move
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "go infinite"},    // mate in one
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "go"},             // bare go is infinite too
  };
  for (const Row& row : rows) {
    SendLine(engine, std::string("position fen ") + row.fen);
    SendLine(engine, row.go);
    std::string line;
    // Half a second, far longer than these searches need to reach their last depth.
    while (ReadLine(engine, line, 500)) ASSERT_NE(line.rfind("bestmove", 0), 0u) << row.fen << ": before stop";
    SendLine(engine, "stop");
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 2000 * SLOW)) << row.fen;
    Position pos;
    ASSERT_TRUE(SetPosition(pos, row.fen));
    EXPECT_TRUE(PlayIfLegal(pos, BestMoveOf(line))) << line;
    // A later go with a clock plays on it.
    SendLine(engine, "go wtime 300 btime 300");
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 2000 * SLOW)) << row.fen << ": the next go stayed infinite";
  }
}

TEST_F(SearchEngineTest, NegativeOrMissingNumbersAnswerAtOnce) {
  const char* gos[] = {"go wtime -120 btime -120", "go wtime -120 btime -120 winc -100 binc -100", "go movetime",
                       "go movetime -5", "go wtime", "go nodes 0", "go depth 0", "go wtime 0 btime 0 movestogo 0"};
  for (const char* go : gos) {
    SendLine(engine, "position startpos moves g1f3");
    Clock::time_point start = Clock::now();
    SendLine(engine, go);
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 2000 * SLOW)) << go;
    EXPECT_LT(ElapsedMs(start), 500 * SLOW) << go;
    Position pos;
    ASSERT_TRUE(SetPosition(pos, "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1"));
    EXPECT_TRUE(PlayIfLegal(pos, BestMoveOf(line))) << go << ": " << line;
  }
}

TEST_F(SearchEngineTest, TinyClockIsAnsweredWithinIt) {
  // Five milliseconds for the last move before the time control (the overhead alone is more):
  // the move must come within the clock, or a millisecond behind it at worst. The search's own
  // time must stay within the clock; the time the test sees also holds the start of the search
  // thread and the pipes, which a loaded machine delays now and then, so its median is judged.
  for (const char* go : {"go wtime 5 btime 5 movestogo 1", "go wtime 5 btime 5"}) {
    SendLine(engine, "position startpos moves e2e4 c7c5 g1f3 d7d6");
    SendLine(engine, go);  // the first search of a position warms the caches
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 2000 * SLOW)) << go;
    std::vector<int> used;
    std::string times, searched;
    int late = 0;
    for (int run = 0; run < 20; ++run) {
      SendLine(engine, "isready");
      ASSERT_TRUE(ReadUntil(engine, "readyok", line, 2000 * SLOW));
      Clock::time_point start = Clock::now();
      SendLine(engine, go);
      std::vector<std::string> seen;
      ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 2000 * SLOW, &seen)) << go;
      used.push_back(ElapsedMs(start));
      times += " " + std::to_string(used.back());
      const long long time = InfoValue(LastReport(seen), "time");
      searched += " " + std::to_string(time);
      late += time > 5 * SLOW;
      Position pos;
      ASSERT_TRUE(SetPosition(pos, "rnbqkbnr/pp2pppp/3p4/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 3"));
      EXPECT_TRUE(PlayIfLegal(pos, BestMoveOf(line))) << line;
    }
    EXPECT_LE(late, 1) << go << ": milliseconds searched" << searched;
    std::sort(used.begin(), used.end());
    EXPECT_LE(used[used.size() / 2], 6 * SLOW) << go << ": milliseconds used" << times;
  }
}

TEST_F(SearchEngineTest, MoveOverheadIsKeptBackFromTheBudget) {
  SendLine(engine, "setoption name Move Overhead value 200");
  SendLine(engine, "position startpos moves e2e4 c7c5");
  std::string line;
  // The last move before the time control, one second on the clock.
  Clock::time_point start = Clock::now();
  SendLine(engine, "go wtime 1000 btime 1000 movestogo 1");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 5000 * SLOW));
  EXPECT_LT(ElapsedMs(start), SLOW == 1 ? 800 : 1500) << "the move came too late for a link that takes 200 ms";
  // movetime less the overhead.
  start = Clock::now();
  SendLine(engine, "go movetime 600");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 5000 * SLOW));
  int used = ElapsedMs(start);
  EXPECT_GE(used, 350);
  EXPECT_LE(used, SLOW == 1 ? 500 : 1500);
}

// Final node count of go depth 9 on the position.
long long NodesToDepth(EngineProcess& engine, const char* fen) {
  SendLine(engine, std::string("position fen ") + fen);
  SendLine(engine, "go depth 9");
  std::vector<std::string> seen;
  std::string line;
  if (!ReadUntil(engine, "bestmove", line, 60000 * SLOW, &seen)) return -1;
  return InfoValue(LastReport(seen), "nodes");
}

TEST(ClearHash, GivesTheNodeCountOfAFreshStart) {
  const char* fen = "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 7";
  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn")));
  SendLine(engine, "setoption name Hash value 16");
  long long fresh = NodesToDepth(engine, fen);
  ASSERT_GT(fresh, 0);
  NodesToDepth(engine, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  long long warm = NodesToDepth(engine, fen);
  EXPECT_NE(warm, fresh) << "the tables a search leaves made no difference: the test shows nothing";
  SendLine(engine, "setoption name Clear Hash");
  EXPECT_EQ(NodesToDepth(engine, fen), fresh);
}

// --- Principal variations, bounds and several lines ---------------------------------------------

// The moves behind "pv" in an info line.
std::vector<std::string> PvOf(const std::string& line) {
  std::vector<std::string> w = Words(line);
  auto at = std::find(w.begin(), w.end(), "pv");
  return at == w.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, w.end());
}

TEST_F(SearchEngineTest, EveryPvAndPonderMoveIsLegalInSequence) {
  const char* fens[] = {
      "n1n5/1Pk5/8/8/8/8/5Kp1/5N1N w - - 0 1",  // promotions on both sides, under-promotions among them
      "8/1P6/8/8/8/7k/6p1/K7 w - - 0 1",
      "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
  };
  size_t longest = 0;
  int promotions = 0;
  for (const char* fen : fens) {
    SendLine(engine, std::string("position fen ") + fen);
    SendLine(engine, SLOW == 1 ? "go depth 12" : "go depth 9");
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 60000 * SLOW, &seen)) << fen;
    for (const std::string& report : seen) {
      if (report.rfind("info depth", 0) != 0 || report.find(" pv ") == std::string::npos) continue;
      EXPECT_TRUE(IsReportLine(report)) << report;
      Position pos;
      ASSERT_TRUE(SetPosition(pos, fen));
      std::vector<std::string> pv = PvOf(report);
      for (const std::string& move : pv) {
        ASSERT_TRUE(PlayIfLegal(pos, move)) << move << " in " << report;
        promotions += move.size() == 5;
      }
      longest = std::max(longest, pv.size());
    }
    // The bestmove and its ponder move, in sequence.
    EXPECT_TRUE(IsBestmoveLine(line)) << line;
    std::vector<std::string> w = Words(line);
    Position pos;
    ASSERT_TRUE(SetPosition(pos, fen));
    ASSERT_TRUE(PlayIfLegal(pos, w[1])) << line;
    if (w.size() == 4) {
      EXPECT_TRUE(PlayIfLegal(pos, w[3])) << line;
    }
  }
  EXPECT_GT(longest, 8u) << "no principal variation longer than eight moves";
  EXPECT_GT(promotions, 0);
}

TEST(Reports, FailedAspirationWindowsAreMarkedAsBounds) {
  // A fresh single-threaded search of this position fails high on its aspiration window at the
  // depth where it finds the queen sacrifice.
  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn")));
  SendLine(engine, "setoption name Hash value 16");
  SendLine(engine, "position fen 2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1");
  SendLine(engine, "go depth 12");
  std::vector<std::string> seen;
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 60000 * SLOW, &seen));
  int bounds = 0;
  for (const std::string& report : seen) bounds += report.find(" lowerbound ") != std::string::npos;
  EXPECT_GT(bounds, 0);
  ASSERT_GE(seen.size(), 2u);
  const std::string& last = seen[seen.size() - 2];
  EXPECT_EQ(last.find("bound"), std::string::npos) << "the final report is a bound: " << last;
}

// The info lines of several lines, grouped by depth: depth -> line number -> line.
std::vector<std::vector<std::string>> LinesByDepth(const std::vector<std::string>& seen, int last_depth) {
  std::vector<std::vector<std::string>> groups(static_cast<size_t>(last_depth) + 1);
  for (const std::string& l : seen) {
    long long depth = InfoValue(l, "depth"), k = InfoValue(l, "multipv");
    if (l.rfind("info depth", 0) != 0 || k < 1 || depth < 1 || depth > last_depth) continue;
    std::vector<std::string>& group = groups[static_cast<size_t>(depth)];
    if (static_cast<long long>(group.size()) < k) group.resize(static_cast<size_t>(k));
    group[static_cast<size_t>(k - 1)] = l;  // the final report repeats the last group
  }
  return groups;
}

int ScoreOf(const std::string& line) {
  long long cp = InfoValue(line, "cp");
  if (cp != -1 || line.find(" cp -1 ") != std::string::npos) return static_cast<int>(cp);
  long long mate = InfoValue(line, "mate");
  return mate > 0 ? 10000 - static_cast<int>(mate) : -10000 - static_cast<int>(mate);
}

TEST_F(SearchEngineTest, MultiPvReportsDistinctLinesBestFirst) {
  struct Row {
    const char* position;
    const char* go;
    int multipv;
    size_t lines;  // lines per depth
  } rows[] = {
      {"startpos", "go depth 8", 3, 3},
      {"fen 7k/8/8/8/8/8/1p6/K7 w - - 0 1", "go depth 6", 5, 3},  // three legal moves
      {"startpos moves e2e4", "go depth 6 searchmoves a7a6 b7b6", 4, 2},
  };
  for (const Row& row : rows) {
    SendLine(engine, "setoption name MultiPV value " + std::to_string(row.multipv));
    SendLine(engine, std::string("position ") + row.position);
    SendLine(engine, row.go);
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 60000 * SLOW, &seen)) << row.go;
    int last_depth = std::stoi(Words(row.go)[2]);
    std::vector<std::vector<std::string>> groups = LinesByDepth(seen, last_depth);
    for (int depth = 1; depth <= last_depth; ++depth) {
      const std::vector<std::string>& group = groups[static_cast<size_t>(depth)];
      ASSERT_EQ(group.size(), row.lines) << row.position << " depth " << depth;
      std::vector<std::string> firsts;
      for (size_t k = 0; k < group.size(); ++k) {
        ASSERT_FALSE(group[k].empty()) << row.position << " depth " << depth << " line " << k + 1;
        EXPECT_TRUE(IsReportLine(group[k])) << group[k];
        std::string first = PvOf(group[k]).at(0);
        EXPECT_EQ(std::find(firsts.begin(), firsts.end(), first), firsts.end()) << "repeated: " << group[k];
        firsts.push_back(first);
        if (k > 0) {
          EXPECT_LE(ScoreOf(group[k]), ScoreOf(group[k - 1])) << group[k];
        }
      }
      if (depth == last_depth) {
        EXPECT_EQ(BestMoveOf(line), firsts[0]) << line;
      }
    }
  }
  // Back to one line: the lines carry no number again.
  SendLine(engine, "setoption name MultiPV value 1");
  SendLine(engine, "position startpos");
  SendLine(engine, "go depth 5");
  std::vector<std::string> seen;
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 10000 * SLOW, &seen));
  for (const std::string& l : seen) EXPECT_EQ(l.find("multipv"), std::string::npos) << l;
}

// The search's reports of one go (seen ends with its bestmove line): every depth line has the
// full set of fields, the depth never goes down and the selective depth is never below it, and
// the last line and bestmove carry a reply to ponder on (the positions searched all have one).
void ExpectFullReports(const std::vector<std::string>& seen, const std::string& what) {
  SCOPED_TRACE(what);
  long long depth = 0;
  for (const std::string& l : seen) {
    if (l.rfind("info depth ", 0) != 0 || l.find(" currmove ") != std::string::npos) continue;
    EXPECT_TRUE(IsReportLine(l)) << l;
    EXPECT_GE(InfoValue(l, "depth"), depth) << "the depth went down: " << l;
    depth = InfoValue(l, "depth");
    EXPECT_GE(InfoValue(l, "seldepth"), depth) << l;
  }
  const std::string report = LastReport(seen);
  ASSERT_FALSE(report.empty());
  EXPECT_GT(InfoValue(report, "nodes"), 1) << "not searched: " << report;
  const std::vector<std::string> pv = PvOf(report);
  ASSERT_GE(pv.size(), 2u) << report;
  const std::vector<std::string> best = Words(seen.back());
  ASSERT_EQ(best.size(), 4u) << "no ponder move: " << seen.back();
  EXPECT_EQ(best[1], pv[0]) << seen.back();
  EXPECT_EQ(best[3], pv[1]) << seen.back();
}

TEST_F(SearchEngineTest, EveryGoSearchesAndReportsInFull) {
  // The same position again (the table holds all of it), then other limits on it; a position
  // whose aspiration windows fail high; a stop in the middle of an iteration.
  struct Row {
    const char* position;
    const char* go;
    int stop_after_ms;  // 0: the search ends by itself
  } rows[] = {
      {"startpos", "go depth 10", 0},
      {"startpos", "go depth 10", 0},
      {"startpos", "go depth 12", 0},
      {"startpos", "go movetime 300", 0},
      {"startpos", "go infinite", 300},
      {"fen 2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1", "go depth 12", 0},
      {"fen 2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1", "go depth 12", 0},
      {"fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "go infinite", 700},
  };
  for (const Row& row : rows) {
    SendLine(engine, std::string("position ") + row.position);
    SendLine(engine, row.go);
    std::vector<std::string> seen;
    std::string line;
    if (row.stop_after_ms > 0) {
      Clock::time_point start = Clock::now();
      while (ElapsedMs(start) < row.stop_after_ms)
        if (ReadLine(engine, line, 10)) seen.push_back(line);
      SendLine(engine, "stop");
    }
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 60000 * SLOW, &seen)) << row.go;
    ExpectFullReports(seen, std::string(row.position) + ", " + row.go);
  }
}

TEST_F(SearchEngineTest, StopRightAfterGoAnswersAFinishedIteration) {
  // Some GUIs send stop in the same moment as go. The search still finishes depth 1 first, so
  // the answer is a move an iteration chose and reported, never merely the first one generated.
  for (const char* position : {"fen k7/8/2K5/8/8/8/8/7R w - - 0 1", "startpos",
                               "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"}) {
    for (int round = 0; round < 10; ++round) {
      SendLine(engine, "ucinewgame");
      SendLine(engine, std::string("position ") + position);
      SendLine(engine, "go infinite\nstop");
      std::vector<std::string> seen;
      std::string line;
      ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 5000 * SLOW, &seen)) << position;
      const std::string report = LastReport(seen);
      ASSERT_FALSE(report.empty()) << position << ": no finished iteration before " << line;
      EXPECT_TRUE(IsReportLine(report)) << report;
      EXPECT_GE(InfoValue(report, "depth"), 1) << report;
      EXPECT_EQ(PvOf(report).at(0), BestMoveOf(line)) << position << ": " << report;
      // A line of two moves and a ponder move, although depth 1 searches no reply.
      EXPECT_GE(PvOf(report).size(), 2u) << position << ": " << report;
      EXPECT_EQ(Words(line).size(), 4u) << position << ": no ponder move in " << line;
    }
  }
}

TEST_F(SearchEngineTest, ShowWdlAddsTheSharesToEveryScoredLine) {
  SendLine(engine, "setoption name UCI_ShowWDL value true");
  struct Row {
    const char* position;
    const char* go;
    const char* last;  // what the best line's report must hold, or null
  } rows[] = {
      {"startpos", "go depth 8", nullptr},
      {"fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "go depth 6", nullptr},
      {"fen k7/8/1K6/8/8/8/8/7R w - - 0 1", "go depth 4", " score mate 1 wdl 1000 0 0 "},
      {"fen k7/8/1K6/8/8/8/8/7R b - - 0 1", "go depth 4", " score mate -1 wdl 0 0 1000 "},
  };
  for (int multi_pv : {1, 3}) {
    SendLine(engine, "setoption name MultiPV value " + std::to_string(multi_pv));
    for (const Row& row : rows) {
      SendLine(engine, std::string("position ") + row.position);
      SendLine(engine, row.go);
      std::vector<std::string> seen;
      std::string line;
      ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 20000 * SLOW, &seen)) << row.position;
      for (const std::string& l : seen) {
        if (l.find(" score ") == std::string::npos) continue;
        EXPECT_NE(l.find(" wdl "), std::string::npos) << l;
        EXPECT_TRUE(IsReportLine(l)) << l;  // the three shares sum to 1000
      }
      if (row.last) {
        // The best line's report, the last one when a single line is searched.
        bool found = false;
        for (const std::string& l : seen) found = found || l.find(row.last) != std::string::npos;
        EXPECT_TRUE(found) << row.position << ": no line with" << row.last;
      }
    }
  }
  // Off again: no shares.
  SendLine(engine, "setoption name MultiPV value 1");
  SendLine(engine, "setoption name UCI_ShowWDL value false");
  SendLine(engine, "position startpos");
  SendLine(engine, "go depth 5");
  std::vector<std::string> seen;
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 10000 * SLOW, &seen));
  for (const std::string& l : seen) EXPECT_EQ(l.find("wdl"), std::string::npos) << l;
}

TEST_F(SearchEngineTest, ShowWdlInsideTheTablesGivesTheTablesResult) {
  REQUIRE_SYZYGY();
  SendLine(engine, "setoption name SyzygyPath value " + SyzygyDir());
  SendLine(engine, "setoption name UCI_ShowWDL value true");
  struct Row {
    const char* fen;
    const char* wdl;
  } rows[] = {
      {"k7/8/2K5/8/8/8/8/7R w - - 0 1", " wdl 1000 0 0 "},
      {"8/8/8/4k3/8/8/3NN3/4K3 w - - 0 1", " wdl 0 1000 0 "},  // two knights cannot force a mate
      {"8/8/8/4k3/8/8/3Q4/4K3 b - - 0 1", " wdl 0 0 1000 "},
  };
  for (const Row& row : rows) {
    SendLine(engine, std::string("position fen ") + row.fen);
    SendLine(engine, "go depth 8");
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 20000 * SLOW, &seen)) << row.fen;
    EXPECT_NE(LastReport(seen).find(row.wdl), std::string::npos) << row.fen << ": " << LastReport(seen);
  }
}

TEST_F(SearchEngineTest, LimitedStrengthVariesItsMovesWithinASmallBudget) {
  // The weakest level answers at once from a small search, with a move that varies from game to
  // game, and reports one line as MultiPV 1 asks.
  SendLine(engine, "setoption name Skill Level value 0");
  std::set<std::string> moves;
  for (int game = 0; game < 12; ++game) {
    SendLine(engine, "position startpos moves e2e4 e7e5 g1f3");
    Clock::time_point start = Clock::now();
    SendLine(engine, "go wtime 60000 btime 60000");
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 5000 * SLOW, &seen));
    EXPECT_LT(ElapsedMs(start), 1000 * SLOW) << "a weak level must not think long";
    Position pos;
    ASSERT_TRUE(SetPosition(pos, "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"));
    EXPECT_TRUE(PlayIfLegal(pos, BestMoveOf(line))) << line;
    EXPECT_LE(InfoValue(LastReport(seen), "nodes"), 4000) << LastReport(seen);
    EXPECT_EQ(PvOf(LastReport(seen)).at(0), BestMoveOf(line)) << "the final report shows the line played";
    for (const std::string& l : seen) EXPECT_EQ(l.find("multipv"), std::string::npos) << l;
    moves.insert(BestMoveOf(line));
  }
  EXPECT_GE(moves.size(), 2u) << "the weakest level always chose the same move";

  // UCI_Elo counts only with UCI_LimitStrength; Skill Level 20 is full strength.
  struct Row {
    const char* options;
    bool limited;
  } rows[] = {
      {"setoption name Skill Level value 20\nsetoption name UCI_Elo value 1350", false},
      {"setoption name UCI_LimitStrength value true", true},
      {"setoption name UCI_LimitStrength value false\nsetoption name Skill Level value 5", true},
      {"setoption name Skill Level value 20", false},
  };
  for (const Row& row : rows) {
    SendLine(engine, row.options);
    SendLine(engine, "ucinewgame");  // no deep entry of the previous row to answer from
    SendLine(engine, "position startpos");
    SendLine(engine, "go depth 13");
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 20000 * SLOW, &seen)) << row.options;
    // The budget of the weakened levels ends the search long before depth 13.
    EXPECT_EQ(InfoValue(LastReport(seen), "depth") < 13, row.limited) << row.options << ": " << LastReport(seen);
  }
}

TEST_F(SearchEngineTest, WeakenedPlayWaitsForStopOrPonderhit) {
  // A weakened level spends its small node budget in moments; while pondering or analysing it
  // must still keep bestmove back until the GUI ends the search.
  struct Row {
    const char* options;
    const char* go;
    const char* end;
  } rows[] = {
      {"setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1500",
       "go ponder wtime 60000 btime 60000", "ponderhit"},
      {"setoption name Skill Level value 3", "go infinite", "stop"},
      {"setoption name Skill Level value 10", "go infinite", "stop"},
      {"setoption name Skill Level value 0", "go ponder wtime 60000 btime 60000", "stop"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    SendLine(engine, row.options);
    SendLine(engine, "position startpos moves e2e4");
    SendLine(engine, row.go);
    ASSERT_NO_FATAL_FAILURE(Watch(engine, 500, row.go));
    Clock::time_point start = Clock::now();
    SendLine(engine, row.end);
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 2000 * SLOW)) << row.end << " brought no bestmove";
    EXPECT_LT(ElapsedMs(start), 300 * SLOW) << "the move was chosen long before " << row.end;
    EXPECT_TRUE(IsBestmoveLine(line)) << line;
    Position pos;
    ASSERT_TRUE(SetPosition(pos, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"));
    EXPECT_TRUE(PlayIfLegal(pos, BestMoveOf(line))) << line;
    SendLine(engine, "setoption name UCI_LimitStrength value false\nsetoption name Skill Level value 20");
  }
}

}  // namespace
