// The real program over its standard input and output: identification, isready during a search,
// pondering, stop, quit and end of input, bad input of every kind, and memory that runs short.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "engine_process.h"

namespace {

const std::vector<std::string> IDENTIFICATION = {
    "id name Quarn 1.7",
    "id author Tavrin",
    "option name Threads type spin default 1 min 1 max 1024",
    "option name Hash type spin default 128 min 1 max 16384",
    "option name Ponder type check default false",
    "option name SyzygyPath type string default <empty>",
    "option name UseEGTBInsideSearch type check default true",
    "option name EGTBProbeLimit type spin default 5 min 0 max 6",
    "option name Syzygy50MoveRule type check default true",
    "option name MultiPV type spin default 1 min 1 max 256",
    "option name Move Overhead type spin default 10 min 0 max 5000",
    "option name Clear Hash type button",
    "option name UCI_ShowWDL type check default false",
    "option name UCI_LimitStrength type check default false",
    "option name UCI_Elo type spin default 1350 min 1350 max 2850",
    "option name Skill Level type spin default 20 min 0 max 20",
    "option name UCI_Chess960 type check default false",
    "option name EvalFile type string default default.qnn",
    "option name Use NNUE type check default true",
    "uciok",
};

// Under the sanitizers the programs start and run several times slower.
#ifdef QUARN_SANITIZED
constexpr int SLOW = 4;
#else
constexpr int SLOW = 1;
#endif
constexpr int ANSWER_MS = 2000 * SLOW;  // for answers that come at once
constexpr int SEARCH_MS = 20000 * SLOW;

// The move of a "bestmove" line, or "" when the line is not one.
std::string BestMoveOf(const std::string& line) {
  if (line.rfind("bestmove ", 0) != 0) return "";
  // "bestmove " is 9 characters; "bestmove e2e4 ponder e7e5" gives "e2e4", and without a second
  // blank the rest of the line is kept.
  std::string rest = line.substr(9);
  return rest.substr(0, rest.find(' '));
}

// The legal moves of a position in coordinate notation; promotions with every piece letter.
std::vector<std::string> LegalMoves(const char* fen) {
  Position pos{};
  EXPECT_TRUE(SetPosition(pos, fen)) << fen;
  Move moves[MAX_MOVES];
  int count = GenerateLegalMoves(pos, moves);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    int from = MoveFrom(moves[i]), to = MoveTo(moves[i]);
    std::string name = {char('a' + FileOf(from)), char('1' + RankOf(from)), char('a' + FileOf(to)),
                        char('1' + RankOf(to))};
    // The promotion is recognised from the board, not read from the move: a pawn reaching either
    // last rank is listed four times, as in a7a8q, a7a8r, a7a8b and a7a8n.
    bool promotion = PieceKind(pos.board[from]) == PAWN && (RankOf(to) == 0 || RankOf(to) == 7);
    if (!promotion) names.push_back(name);
    for (const char* letter : {"q", "r", "b", "n"})
      if (promotion) names.push_back(name + letter);
  }
  return names;
}

// An empty move, which BestMoveOf returns for another kind of line, matches nothing and counts as
// illegal.
bool IsLegalIn(const std::string& move, const char* fen) {
  for (const std::string& legal : LegalMoves(fen))
    if (legal == move) return true;
  return false;
}

// exit_status is a wait status, not an exit code: it has to be tested for a normal end first,
// because a process killed by a signal has no exit code to read.
bool ExitedWithZero(const EngineProcess& engine) {
  return WIFEXITED(engine.exit_status) && WEXITSTATUS(engine.exit_status) == 0;
}

class EngineTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on a started
  // program.
  void SetUp() override { ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn"))) << "cannot start the program"; }
  void TearDown() override { StopEngine(engine); }
  // Asks isready and expects readyok at once; lines before it go to seen.
  void ExpectReady(std::vector<std::string>* seen = nullptr) {
    std::string line;
    ASSERT_TRUE(SendLine(engine, "isready"));
    // The readyok line itself also ends up in seen. A failure here leaves this helper alone, and
    // the test body goes on.
    ASSERT_TRUE(ReadUntil(engine, "readyok", line, ANSWER_MS, seen)) << "no readyok";
    EXPECT_EQ(line, "readyok");
  }
  EngineProcess engine;
};

TEST_F(EngineTest, IdentifiesExactly) {
  ASSERT_TRUE(SendLine(engine, "uci"));
  for (const std::string& expected : IDENTIFICATION) {
    std::string line;
    // Reads line by line instead of skipping ahead, so an extra, missing or reordered option
    // fails.
    ASSERT_TRUE(ReadLine(engine, line, ANSWER_MS)) << "missing: " << expected;
    EXPECT_EQ(line, expected);
  }
  ExpectReady();
}

TEST_F(EngineTest, UciIsRecognisedAsAWholeWord) {
  // A read that ends right behind the word: recognised.
  ASSERT_TRUE(SendRaw(engine, "uci", 3));
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "uciok", line, ANSWER_MS)) << "uci at the end of a read was not recognised";
  // A blank behind the word: recognised too.
  ASSERT_TRUE(SendLine(engine, "uci "));
  ASSERT_TRUE(ReadUntil(engine, "uciok", line, ANSWER_MS)) << "uci followed by a blank was not recognised";
  // A longer word is no uci.
  ASSERT_TRUE(SendLine(engine, "ucix"));
  std::vector<std::string> seen;
  ExpectReady(&seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"info string Unknown command: ucix", "readyok"}));
}

TEST_F(EngineTest, StartsReadyAndSearchesTheStartPosition) {
  ExpectReady();
  // No position command comes first: the program has to begin with the start position set up.
  ASSERT_TRUE(SendLine(engine, "go wtime 1000 btime 1000"));
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS));
  EXPECT_TRUE(IsLegalIn(BestMoveOf(line), StartFen)) << line;
}

TEST_F(EngineTest, IsreadyIsAnsweredDuringASearch) {
  const char* after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  for (const char* go : {"go infinite", "go ponder wtime 10000 btime 10000"}) {
    const bool ponder = std::string(go).find("ponder") != std::string::npos;
    ASSERT_TRUE(SendLine(engine, "position startpos moves e2e4"));
    ASSERT_TRUE(SendLine(engine, go));
    std::vector<std::string> seen;
    ExpectReady(&seen);
    // An infinite search may end by itself (after its last iteration); a pondering one may not.
    std::string best;
    // The search may have answered before readyok, and that line has then been consumed. It is
    // kept, since waiting for another bestmove below would run into the time limit.
    for (const std::string& line : seen)
      if (!BestMoveOf(line).empty()) best = line;
    if (ponder) {
      EXPECT_EQ(best, "") << "bestmove while pondering";
    }
    ASSERT_TRUE(SendLine(engine, "stop"));
    if (best.empty()) {
      ASSERT_TRUE(ReadUntil(engine, "bestmove", best, SEARCH_MS)) << go << ": stop brought no bestmove";
    }
    EXPECT_TRUE(IsLegalIn(BestMoveOf(best), after_e4)) << go << ": " << best;
  }
}

TEST_F(EngineTest, PonderAnswersOnlyAfterPonderhitOrStop) {
  // Both rounds use one process, so the second also shows that pondering can start again after a
  // ponderhit.
  for (const char* end : {"ponderhit", "stop"}) {
    ASSERT_TRUE(SendLine(engine, "position startpos"));
    ASSERT_TRUE(SendLine(engine, "go ponder wtime 2000 btime 2000"));
    // Half a second of pondering: info lines may come, bestmove may not.
    std::string line;
    while (ReadLine(engine, line, 500)) ASSERT_EQ(line.rfind("bestmove", 0), std::string::npos) << "while pondering";
    ExpectReady();
    ASSERT_TRUE(SendLine(engine, end));
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS)) << "no bestmove after " << end;
    EXPECT_TRUE(IsLegalIn(BestMoveOf(line), StartFen)) << line;
  }
}

TEST_F(EngineTest, QuitExitsWithZero) {
  ExpectReady();
  ASSERT_TRUE(SendLine(engine, "quit"));
  ASSERT_TRUE(WaitExit(engine, ANSWER_MS)) << "quit did not end the process";
  EXPECT_TRUE(ExitedWithZero(engine)) << "status " << engine.exit_status;
}

TEST_F(EngineTest, QuitDuringASearchExitsWithZero) {
  ASSERT_TRUE(SendLine(engine, "go ponder"));
  // Once readyok is back, the go before it has been read, so quit arrives during the search.
  ExpectReady();
  ASSERT_TRUE(SendLine(engine, "quit"));
  ASSERT_TRUE(WaitExit(engine, ANSWER_MS)) << "quit did not end the process";
  EXPECT_TRUE(ExitedWithZero(engine)) << "status " << engine.exit_status;
}

// The thread of a search that ended by itself is joined before the process ends (a
// ThreadSanitizer build of the program reports a thread never joined as a leak, exit code 66).
void FinishOneSearch(EngineProcess& engine) {
  ASSERT_TRUE(SendLine(engine, "position startpos"));
  ASSERT_TRUE(SendLine(engine, "go depth 1"));
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS));
  // A full second of silence is expected, which also leaves the search thread time to finish
  // before the process is told to end.
  EXPECT_FALSE(ReadLine(engine, line, 1000)) << "output after bestmove: " << line;
}

TEST_F(EngineTest, QuitAfterASearchThatEndedByItselfExitsWithZero) {
  FinishOneSearch(engine);
  ASSERT_TRUE(SendLine(engine, "quit"));
  ASSERT_TRUE(WaitExit(engine, ANSWER_MS)) << "quit did not end the process";
  EXPECT_TRUE(ExitedWithZero(engine)) << "status " << engine.exit_status;
}

TEST_F(EngineTest, EndOfInputAfterASearchThatEndedByItselfExitsWithZero) {
  FinishOneSearch(engine);
  CloseInput(engine);
  ASSERT_TRUE(WaitExit(engine, ANSWER_MS)) << "end of input did not end the process";
  EXPECT_TRUE(ExitedWithZero(engine)) << "status " << engine.exit_status;
}

TEST_F(EngineTest, EndOfInputExitsWithZero) {
  ExpectReady();
  CloseInput(engine);
  ASSERT_TRUE(WaitExit(engine, ANSWER_MS)) << "end of input did not end the process";
  EXPECT_TRUE(ExitedWithZero(engine)) << "status " << engine.exit_status;
}

TEST_F(EngineTest, EndOfInputDuringASearchExitsWithZero) {
  ASSERT_TRUE(SendLine(engine, "go ponder"));
  ExpectReady();
  // No stop is sent: a ponder search would otherwise wait for ponderhit or stop, so the end of
  // input has to end it.
  CloseInput(engine);
  ASSERT_TRUE(WaitExit(engine, ANSWER_MS)) << "end of input did not end the process";
  EXPECT_TRUE(ExitedWithZero(engine)) << "status " << engine.exit_status;
}

TEST(PipedInput, TheLastSearchAnswersBeforeTheProcessEnds) {
  // A script that pipes its commands (printf 'position startpos\ngo depth 10\n' | quarn) gets
  // the search's reports and its bestmove: a bounded search finishes, one that would run until
  // stop is stopped, and the process then exits with 0.
  struct Row {
    const char* go;
    bool finishes;  // runs to its own limit
    // The depth row is checked by its text instead, and rows with 0 set no lower bound.
    long long at_least;  // the final report's depth or nodes, or the milliseconds taken
  } rows[] = {
      {"go depth 10", true, 10},
      {"go nodes 30000", true, 30000},
      {"go movetime 300", true, 250},
      {"go wtime 2000 btime 2000", true, 0},
      {"go infinite", false, 0},
      {"go ponder wtime 2000 btime 2000", false, 0},
      {"go", false, 0},
  };
  for (const Row& row : rows) {
    EngineProcess engine;
    EngineGuard guard{engine};
    ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn_popcnt")));
    const std::string input = std::string("position startpos\n") + row.go + "\n";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendRaw(engine, input.data(), input.size()));
    // Closed before any output is read, so the program can meet the end of input while it is still
    // searching.
    CloseInput(engine);
    std::vector<std::string> lines;
    std::string line;
    while (ReadLine(engine, line, SEARCH_MS)) lines.push_back(line);
    const long long used =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WaitExit(engine, SEARCH_MS)) << row.go;
    EXPECT_TRUE(ExitedWithZero(engine)) << row.go << ": status " << engine.exit_status;
    // The last line must be the bestmove and the one before it the final report; without two lines
    // the index below would wrap around.
    ASSERT_GE(lines.size(), 2u) << row.go << ": the search did not answer";
    EXPECT_TRUE(IsLegalIn(BestMoveOf(lines.back()), StartFen)) << row.go << ": " << lines.back();
    const std::string& report = lines[lines.size() - 2];
    ASSERT_EQ(report.rfind("info depth ", 0), 0u) << row.go << ": " << report;
    const std::string go = row.go;
    if (go == "go depth 10") {
      // The blank after 10 keeps a depth such as 100 from matching.
      EXPECT_EQ(report.rfind("info depth 10 ", 0), 0u) << report;
    } else if (go == "go nodes 30000") {
      const size_t at = report.find(" nodes ");
      ASSERT_NE(at, std::string::npos) << report;
      // " nodes " is 7 characters, and stoll stops at the blank behind the number.
      EXPECT_GE(std::stoll(report.substr(at + 7)), row.at_least) << report;
    } else if (go == "go movetime 300") {
      // The bound of 250 for a 300 ms search leaves room for an answer slightly before the time is
      // up.
      EXPECT_GE(used, row.at_least);
    }
    if (!row.finishes) {
      // The end of input has to stop these searches within 2 seconds, 8 under the sanitizers.
      EXPECT_LT(used, ANSWER_MS) << row.go << ": not stopped at the end of input";
    }
  }
}

TEST_F(EngineTest, BadPositionInputLeavesASoundGame) {
  const char* after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  struct Row {
    const char* lines;
    const char* fen;  // the game position the search must see
  } rows[] = {
      {"position startpos moves e2e4 e2e4 d2d4", after_e4},  // an illegal move ends the list
      {"position startpos moves e2e4 e7e9 d7d5", after_e4},  // a malformed one too
      {"position startpos moves e2e4\nposition fen 8/8/8/8/8/8/8/8 w - - 0 1 moves e2e4", after_e4},
      {"position startpos moves e2e4\nposition fen rnbqkbnr/pppppppp w KQkq - 0 1", after_e4},
      {"position startpos moves e2e4\nposition fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 xyz moves", after_e4},  // 7 fields
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(SendLine(engine, row.lines));
    ASSERT_TRUE(SendLine(engine, "go wtime 1000 btime 1000"));
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS)) << row.lines;
    EXPECT_TRUE(IsLegalIn(BestMoveOf(line), row.fen)) << row.lines << " -> " << line;
  }
}

// Bad input of every kind gets an info string that says what was wrong, and nothing that stood
// before is lost: the game position (shown by d), the options (shown by what a search or perft
// writes), the process itself. One fresh engine per row.
TEST(BadInput, IsReportedAndLosesNothing) {
  const char* after_e4 = "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  const char* e4_e5 = "Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
  const char* start = "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const std::string not_played = " (it and the moves after it are not played)";
  struct Row {
    std::string setup;     // lines that set up what must not be lost
    std::string input;     // the bad line
    std::string reported;  // the info string it gets; "" for input that is read as good
    std::string probe;     // a command whose answer shows what stands afterwards
    std::string expected;  // text that a line of that answer holds
  } rows[] = {
      // FEN texts that are no position leave the game as it was.
      {"position startpos moves e2e4", "position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1 9",
       "info string Invalid FEN: 7 fields, at most 6", "d", after_e4},
      {"position startpos moves e2e4", "position fen 4k3/8/8/8/8/8/8/4K3",
       "info string Invalid FEN: no side to move", "d", after_e4},
      {"position startpos moves e2e4", "position fen 8/8/8/8 w - - 0 1", "info string Invalid FEN: 4 ranks, not 8", "d",
       after_e4},
      {"position startpos moves e2e4", "position fen 4k3/8/8/7/8/8/8/4K3 w - - 0 1",
       "info string Invalid FEN: rank 5 has 7 squares", "d", after_e4},
      {"position startpos moves e2e4", "position fen 4k3/8/8/8/8/8/8/3KK3 w - - 0 1",
       "info string Invalid FEN: 2 white kings", "d", after_e4},
      {"position startpos moves e2e4", "position fen 8/8/8/8/8/8/8/4K3 w - - 0 1", "info string Invalid FEN: no black king",
       "d", after_e4},
      {"position startpos moves e2e4", "position fen 8/8/8/8/8/8/8/8 w - - 0 1", "info string Invalid FEN: no white king",
       "d", after_e4},
      {"position startpos moves e2e4", "position fen P3k3/8/8/8/8/8/8/4K3 b - - 0 1", "info string Invalid FEN: pawn on a8",
       "d", after_e4},
      {"position startpos moves e2e4", "position fen 4k3/8/8/8/8/8/8/4RK2 w - - 0 1",
       "info string Invalid FEN: the side not to move is in check", "d", after_e4},
      {"position startpos moves e2e4", "position fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1",
       "info string Invalid FEN: side to move 'x' is neither w nor b", "d", after_e4},
      {"position startpos moves e2e4", "position fen r3k2r/8/8/8/8/8/8/4K2R w KQkq - 0 1",
       "info string Invalid FEN: castling right 'Q' names no rook", "d", after_e4},
      {"position startpos moves e2e4", "position fen 4k3/8/8/8/8/8/8/4K3 b - e3 0 1",
       "info string Invalid FEN: no double push can have passed e3", "d", after_e4},
      {"position startpos moves e2e4", "position fen 4k3/8/8/8/8/8/8/4K3 w - e9 0 1",
       "info string Invalid FEN: en-passant field 'e9' is no square", "d", after_e4},
      {"position startpos moves e2e4", "position 4k3/8/8/8/8/8/8/4K3 w - - 0 1",
       "info string position without startpos or fen: 4k3/8/8/8/8/8/8/4K3 w - - 0 1", "d", after_e4},
      // Several blanks or a tab between fields read as one blank.
      {"", "position fen r3k2r/8/8/8/8/8/8/R3K2R  w\tKQkq   - 0  1", "", "d",
       "Fen: r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
      // A malformed or illegal move ends the list: the game is the one after the last legal move.
      {"", "position startpos moves e2e4 e7e5 e1e3 g1f3", "info string Illegal move: e1e3" + not_played, "d", e4_e5},
      {"", "position startpos moves e2e4 zzzz e7e5", "info string Malformed move: zzzz" + not_played, "d", after_e4},
      {"", "position startpos moves e2e4e", "info string Malformed move: e2e4e" + not_played, "d", start},
      {"", "position startpos moves e2e4 e7e5q", "info string Illegal move: e7e5q" + not_played, "d", after_e4},
      // Option values out of range or of the wrong type leave the option as it was.
      {"setoption name MultiPV value 2\nposition startpos", "setoption name MultiPV value 999",
       "info string Option MultiPV: value 999 is out of range 1..256", "go depth 3", " multipv 2 "},
      {"setoption name MultiPV value 2\nposition startpos", "setoption name MultiPV value two",
       "info string Option MultiPV: value two is not a number", "go depth 3", " multipv 2 "},
      {"setoption name UCI_Chess960 value true\nposition fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
       "setoption name UCI_Chess960 value yes", "info string Option UCI_Chess960: value yes is neither true nor false",
       "perft 1", "e1h1: 1"},
      {"setoption name UCI_Chess960 value true\nposition fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
       "setoption name UCI_Chess960 value", "info string Option UCI_Chess960: no value", "perft 1", "e1h1: 1"},
      {"", "setoption name Hash value 0", "info string Option Hash: value 0 is out of range 1..16384", "isready",
       "readyok"},
      {"", "setoption name Threads value 1025", "info string Option Threads: value 1025 is out of range 1..1024",
       "isready", "readyok"},
      {"", "setoption name Contempt value 20", "info string Unknown option: Contempt", "isready", "readyok"},
      // Commands are whole words, and a command's arguments end at the end of its line.
      {"", "quitx", "info string Unknown command: quitx", "isready", "readyok"},
      {"", "setoption name Hash value 16 quit", "info string Option Hash: value 16 quit is not a number", "isready",
       "readyok"},
      {"position startpos moves e2e4", "gox", "info string Unknown command: gox", "d", after_e4},
  };
  for (const Row& row : rows) {
    EngineProcess engine;
    EngineGuard guard{engine};
    ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn")));
    if (!row.setup.empty()) {
      ASSERT_TRUE(SendLine(engine, row.setup));
    }
    ASSERT_TRUE(SendLine(engine, row.input));
    ASSERT_TRUE(SendLine(engine, row.probe));
    std::vector<std::string> lines;
    std::string line;
    // A search answers before the engine is asked to end; then everything up to the end.
    if (row.probe.rfind("go", 0) == 0) ReadUntil(engine, "bestmove", line, SEARCH_MS, &lines);
    ASSERT_TRUE(SendLine(engine, "isready\nquit"));
    while (ReadLine(engine, line, SEARCH_MS)) lines.push_back(line);
    EXPECT_TRUE(WaitExit(engine, ANSWER_MS)) << row.input;

    std::vector<std::string> reports;
    for (const std::string& l : lines)
      if (l.rfind("info string", 0) == 0) reports.push_back(l);
    const std::vector<std::string> expected_reports =
        row.reported.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.reported};
    EXPECT_EQ(reports, expected_reports) << row.input;
    bool shown = false;
    for (const std::string& l : lines) shown = shown || l.find(row.expected) != std::string::npos;
    EXPECT_TRUE(shown) << row.input << ": no line holds \"" << row.expected << "\" after " << row.probe;
    // The final isready is answered once: the bad line did not quit, and no word of it ran.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "readyok"), row.probe == "isready" ? 2 : 1) << row.input;
  }
}

TEST_F(EngineTest, GoParametersEndAtTheEndOfTheirLine) {
  // isready behind go's parameters is no command: no readyok comes before the search's answer.
  ASSERT_TRUE(SendLine(engine, "position startpos\ngo depth 1 isready"));
  std::vector<std::string> seen;
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS, &seen));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "readyok"), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "info string Unknown go parameter: isready"), 1);
  ExpectReady();
}

TEST_F(EngineTest, AWholeReadOfMovesIsPlayed) {
  // Exactly one read of 16,383 bytes: four leading blanks pad the knight moves to the size.
  std::string text = "    position startpos moves";
  const char* cycle[] = {" g1f3", " g8f6", " f3g1", " f6g8"};
  int moves = 0;
  while (text.size() + 5 + 1 <= 16383) text += cycle[moves++ % 4];
  // 27 characters of command plus 3271 moves of 5 make 16382, and the line break that SendLine
  // adds makes 16383.
  ASSERT_EQ(text.size() + 1, 16383u);
  ASSERT_TRUE(SendLine(engine, text));
  ExpectReady();
  ASSERT_TRUE(SendLine(engine, "go wtime 1000 btime 1000"));
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS));
  const char* reached[4] = {StartFen, "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1",
                            "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 2 2",
                            "rnbqkb1r/pppppppp/5n2/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 3 2"};
  // The knights are back home after a cycle of four, so the remainder decides: 3271 = 4 * 817 + 3
  // leaves the position after f3g1, with Black to move.
  EXPECT_TRUE(IsLegalIn(BestMoveOf(line), reached[moves % 4])) << moves << " moves: " << line;
}

TEST_F(EngineTest, LinesCutShortLeaveTheNextLineToBeRead) {
  // One write: each line ends where an argument should follow, and each is followed by isready.
  std::string text;
  const char* lines[] = {"position fen", "position", "setoption name", "setoption name Hash value",
                         "position startpos moves", "go movestogo", "stop", "setoption name Threads value 1"};
  for (const char* line : lines) text += std::string(line) + "\nisready\n";
  // A command that looked for its argument beyond the line break would swallow the isready there,
  // and one readyok would be missing below.
  ASSERT_TRUE(SendRaw(engine, text.data(), text.size()));
  std::string line;
  for (const char* cut : lines) ASSERT_TRUE(ReadUntil(engine, "readyok", line, SEARCH_MS)) << "lost behind: " << cut;
}

TEST_F(EngineTest, ABurstLargerThanTheReadBufferGetsEveryAnswer) {
  std::string moves;
  const char* cycle[] = {" g1f3", " g8f6", " f3g1", " f6g8"};
  // 201 leaves a remainder of 1, so the list ends with g1f3 and that knight stands on f3.
  for (int i = 0; i < 201; ++i) moves += cycle[i % 4];
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += "isready\n";
  burst += "position startpos moves" + moves + "\n";
  for (int i = 0; i < 1000; ++i) burst += "isready\n";
  burst += "d\n";
  // 2000 isready lines of 8 bytes make 16000; the position line of 1029 and the final d line bring
  // it to 17031.
  ASSERT_GT(burst.size(), 16384u);
  ASSERT_TRUE(SendRaw(engine, burst.data(), burst.size()));
  std::string line;
  int answers = 0;
  while (answers < 2000 && ReadLine(engine, line, SEARCH_MS)) answers += line == "readyok";
  EXPECT_EQ(answers, 2000);
  ASSERT_TRUE(ReadUntil(engine, "Fen: ", line, ANSWER_MS));
  // 201 knight moves: Black to move in move 101.
  EXPECT_EQ(line, "Fen: rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 201 101");
}

// Random bytes, NULs, overlong lines and pieces of commands: no crash, no hang, and the loop
// still answers afterwards.
TEST_F(EngineTest, AnyBytesLeaveTheLoopAnswering) {
  // A fixed seed gives the same chunks in all runs, so a failing round can be repeated.
  std::mt19937 random(20240611);
  const char* const pieces[] = {
      "uci",       "ucinewgame", "isready",  "setoption name ", "setoption name Threads value 2",
      "setopt",    "position ", "position fen ", "position startpos moves e2e4 e7e5 ", "moves ",
      "e7e8q ",    "a1h8 ",      "go ",      "go ponder ",      "go wtime 100 btime 100 ", "go infinite ",
      "movestogo ", "stop",      "ponderhit", "ponderh",        "position fen 8/8/8/8/8/8/8/8 ",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 ", "setoption name Ponder value ",
      "setoption name SyzygyPath value ;", "setoption name EGTBProbeLimit value ", "\r\n", "\n", " ", "\t",
  };
  const int rounds = 400;
  std::string line;
  for (int round = 0; round < rounds; ++round) {
    std::string chunk;
    // About four in ten rounds send random bytes and one in ten NULs mixed with letters. A 5 gives
    // the overlong chunk when the round is a multiple of 40, and otherwise falls through to a
    // command piece, as 6 to 9 do.
    int kind = static_cast<int>(random() % 10);
    if (kind < 4) {
      int n = static_cast<int>(random() % 64);
      for (int i = 0; i < n; ++i) chunk += static_cast<char>(random() % 256);
    } else if (kind < 5) {
      int n = static_cast<int>(random() % 16);
      for (int i = 0; i < n; ++i) chunk += random() % 2 ? '\0' : static_cast<char>('a' + random() % 8);
    } else if (kind < 6 && round % 40 == 0) {
      // Longer than one read.
      chunk = std::string(20000 + random() % 5000, 'x');
      for (char& c : chunk)
        if (random() % 50 == 0) c = static_cast<char>(random() % 256);
    } else {
      // Just two of the pieces hold a line break, so chunks run together into longer, often
      // malformed lines.
      chunk = pieces[random() % (sizeof pieces / sizeof pieces[0])];
    }
    ASSERT_TRUE(SendRaw(engine, chunk.data(), chunk.size())) << "the program stopped reading at round " << round;
    // Takes the waiting output without blocking; left unread, it could fill the pipe and stall the
    // program while this test is still writing.
    while (ReadLine(engine, line, 0)) {
    }
  }
  // The leading line break closes whatever partial line the noise left, and stop ends a search it
  // may have started.
  ASSERT_TRUE(SendRaw(engine, "\nstop\n", 6));
  std::vector<std::string> seen;
  ASSERT_TRUE(SendLine(engine, "isready"));
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, SEARCH_MS, &seen)) << "no readyok after the noise";
  ASSERT_TRUE(SendLine(engine, "quit"));
  ASSERT_TRUE(WaitExit(engine, SEARCH_MS));
  EXPECT_TRUE(ExitedWithZero(engine)) << "status " << engine.exit_status;
}

// Memory limits: the address-space limit also counts the sanitizers' shadow memory, so these run
// only in ordinary builds.
TEST(EngineMemoryLimit, HashThatDoesNotFitIsHalvedUntilItDoes) {
#ifdef QUARN_SANITIZED
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizers' shadow memory";
#else
  EngineProcess engine;
  EngineGuard guard{engine};
  // 1 GiB of address space for the whole program.
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn"), uint64_t{1} << 30));
  std::string line;
  // Asks for 16 GiB, sixteen times the limit. Halving passes 1024 MiB, which would fill the limit
  // by itself, so 512 MiB is the largest table that can fit.
  ASSERT_TRUE(SendLine(engine, "setoption name Hash value 16384\nucinewgame\nisready"));
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, SEARCH_MS)) << "no answer after a Hash larger than the limit";
  // Searching afterwards shows that the program can still play with the table it ended up with,
  // not just that the loop answers.
  ASSERT_TRUE(SendLine(engine, "position startpos moves d2d4\ngo wtime 1000 btime 1000"));
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS));
  EXPECT_TRUE(IsLegalIn(BestMoveOf(line), "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1")) << line;
  ASSERT_TRUE(SendLine(engine, "quit"));
  ASSERT_TRUE(WaitExit(engine, ANSWER_MS));
  EXPECT_TRUE(ExitedWithZero(engine)) << "status " << engine.exit_status;
#endif
}

TEST(EngineMemoryLimit, StartsWhenTheDefaultTableDoesNotFit) {
#ifdef QUARN_SANITIZED
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizers' shadow memory";
#else
  EngineProcess engine;
  EngineGuard guard{engine};
  // The default table alone is 128 MiB.
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn"), uint64_t{112} << 20));
  std::string line;
  ASSERT_TRUE(SendLine(engine, "isready"));
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, SEARCH_MS)) << "the program did not start under the limit";
  // The search has to work with whatever table was obtained under 112 MiB.
  ASSERT_TRUE(SendLine(engine, "go wtime 1000 btime 1000"));
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS));
  EXPECT_TRUE(IsLegalIn(BestMoveOf(line), StartFen)) << line;
#endif
}

// More threads than the limit has room for (a helper's records are over a mebibyte, its stack
// several): the pool shrinks to what fits, says so, and searches with it; a later Threads that
// fits starts in full.
TEST(EngineMemoryLimit, ThreadsThatDoNotFitLeaveFewerHelpers) {
#ifdef QUARN_SANITIZED
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizers' shadow memory";
#else
  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn"), uint64_t{1} << 30));
  std::string line;
  std::vector<std::string> seen;
  ASSERT_TRUE(SendLine(engine, "setoption name Threads value 1024\nisready"));
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, SEARCH_MS, &seen)) << "no answer after Threads 1024";
  const std::string prefix = "info string Threads 1024: the system gave memory and threads for ";
  int given = 0;
  for (const std::string& l : seen)
    if (l.compare(0, prefix.size(), prefix) == 0) given = std::atoi(l.c_str() + prefix.size());
  EXPECT_GT(given, 1) << "no helper started, or no message";
  EXPECT_LT(given, 1024);
  ASSERT_TRUE(SendLine(engine, "position startpos moves e2e4\ngo depth 8"));
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS));
  EXPECT_TRUE(IsLegalIn(BestMoveOf(line), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1")) << line;
  seen.clear();
  ASSERT_TRUE(SendLine(engine, "setoption name Threads value 4\nisready"));
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, SEARCH_MS, &seen));
  for (const std::string& l : seen) EXPECT_EQ(l.find("info string"), std::string::npos) << l;
  ASSERT_TRUE(SendLine(engine, "go depth 8"));
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS));
  EXPECT_TRUE(IsLegalIn(BestMoveOf(line), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1")) << line;
  ASSERT_TRUE(SendLine(engine, "quit"));
  ASSERT_TRUE(WaitExit(engine, ANSWER_MS));
  EXPECT_TRUE(ExitedWithZero(engine)) << "status " << engine.exit_status;
#endif
}

}  // namespace
