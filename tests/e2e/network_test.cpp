// The network through the real programs: EvalFile's refusals keep the net, searches with
// Use NNUE play legal moves, and draws, tables, win/draw/loss shares and levels work with it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "engine_process.h"
#include "nnue/net_layout.h"
#include "nnue/random_net.h"
#include "tablebase/tb_test_util.h"

namespace {

#ifdef QUARN_SANITIZED
// A sanitized build multiplies both waits below by 4, to 20000 ms for an answer and 120000 ms for
// a search.
constexpr int SLOW = 4;
#else
constexpr int SLOW = 1;
#endif
constexpr int ANSWER_MS = 5000 * SLOW;
constexpr int SEARCH_MS = 30000 * SLOW;

std::string NetBytes(uint64_t seed) {
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(seed);
  // Built from the iterator range, so zero bytes inside the net do not cut the string short.
  return std::string(bytes.begin(), bytes.end());
}

// The score of the "Network evaluation:" line that eval writes, and the line itself.
int NetworkEvaluation(EngineProcess& engine, std::string& line) {
  SendLine(engine, "eval");
  EXPECT_TRUE(ReadUntil(engine, "Network evaluation: ", line, ANSWER_MS));
  // stoi stops at the first character after the number; the whole line stays with the caller, who
  // also looks for the net's name in it.
  return std::stoi(line.substr(std::string("Network evaluation: ").size()));
}

// Plays a move of the protocol (either castling notation, a promotion letter) on pos if it is legal.
bool PlayIfLegal(Position& pos, const std::string& text) {
  if (text.size() < 4 || text.size() > 5) return false;
  Move legal[MAX_MOVES];
  const int n = GenerateLegalMoves(pos, legal);
  const Move move = MoveOfText(pos, legal, n, (text[0] - 'a') * 8 + (text[1] - '1'), (text[2] - 'a') * 8 + (text[3] - '1'));
  if (!move) return false;
  UndoRecord undo;
  undo.promotion = PROMOTE_QUEEN;
  // An unknown letter makes find return npos, which the cast turns into 255, so the check against
  // PROMOTE_KNIGHT refuses it. Text of four characters keeps the queen set above.
  if (text.size() == 5) undo.promotion = static_cast<uint8_t>(std::string("qrbn").find(text[4]));
  if (undo.promotion > PROMOTE_KNIGHT) return false;
  // The squares come from the matched move, not from the text, because the two castling notations
  // name different target squares for the same move.
  MakeMove(pos, MoveFrom(move), MoveTo(move), undo);
  return true;
}

std::string BestMoveOf(const std::string& line) {
  std::istringstream words(line);
  std::string keyword, move;
  words >> keyword >> move;
  // The empty string fails PlayIfLegal's length check, so a line with another keyword counts as an
  // illegal move.
  return keyword == "bestmove" ? move : "";
}

// The last line before bestmove that carries a score.
std::string LastScoreLine(const std::vector<std::string>& seen) {
  // Walks backwards, so the score of the last report wins over those of earlier depths; with no
  // scored line the result is empty and the callers' searches in it fail.
  for (auto it = seen.rbegin(); it != seen.rend(); ++it)
    if (it->find(" score ") != std::string::npos) return *it;
  return "";
}

// One engine process serves the whole test, so each step starts from the net the step before left
// in use. The evaluation of one fixed position shows which net that is.
TEST(NetworkOptions, EvalFileRefusalsKeepTheNetAndSayWhy) {
  TempDir dir;
  const std::string good = NetBytes(31);
  std::string other_layout = good;
  // Bytes 8 and 9 hold the hidden count, low byte first; a count of 512 would be 0x00 and then
  // 0x02. Only these header bytes change and the file keeps its correct size, so the refusal has
  // to come from the layout check and not from the size check.
  other_layout[8] = static_cast<char>((2 * nnue::HIDDEN) & 0xFF);  // twice the hidden units
  other_layout[9] = static_cast<char>((2 * nnue::HIDDEN) >> 8);
  const std::string size = std::to_string(nnue::FILE_BYTES);
  const std::string mirroring = nnue::MIRRORED ? "on" : "off";
  const std::string layout = "768, " + std::to_string(nnue::HIDDEN) + ", " + std::to_string(nnue::OUTPUT_BUCKETS) +
                             ", 255, 64, 400, " + mirroring;
  struct Row {
    std::string name;
    std::string bytes;
    std::string reason;
  } rows[] = {
      {"truncated.qnn", good.substr(0, good.size() - 1000),
       "has the wrong size: " + std::to_string(nnue::FILE_BYTES - 1000) + " bytes, where a net has " + size +
           " (truncated)"},
      {"long.qnn", good + "x",
       "has the wrong size: " + std::to_string(nnue::FILE_BYTES + 1) + " bytes, where a net has " + size +
           " (too long)"},
      {"magic.qnn", "QNN0" + good.substr(4), "is not a net file (it does not begin with QNN1 or QNN2)"},
      {"layout.qnn", other_layout,
       "is a net of another layout (inputs 768, hidden " + std::to_string(2 * nnue::HIDDEN) + ", buckets " +
           std::to_string(nnue::OUTPUT_BUCKETS) + ", qa 255, qb 64, scale 400, mirroring " + mirroring +
           "; this engine reads " + layout + ")"},
  };
  for (const Row& row : rows) WriteFile(dir.path + "/" + row.name, row.bytes);
  WriteFile(dir.path + "/good.qnn", good);

  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn_popcnt")));
  SendLine(engine, "position fen r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10");
  std::string line;
  const int built_in = NetworkEvaluation(engine, line);
  EXPECT_NE(line.find(", net default.qnn, "), std::string::npos) << line;

  // Refusals while the built-in net is in use, then while a loaded one is.
  for (const std::string& kept : {std::string("default.qnn"), dir.path + "/good.qnn"}) {
    // Taken afresh on each pass: the built-in net's value the first time, good.qnn's the second.
    const int before = NetworkEvaluation(engine, line);
    // missing.qnn is never written to the directory. With the four damaged files that makes five
    // refusals a pass, ten in all.
    std::vector<std::pair<std::string, std::string>> refusals = {
        {dir.path + "/missing.qnn", "cannot be opened (no such file, or not a readable regular file)"}};
    for (const Row& row : rows) refusals.push_back({dir.path + "/" + row.name, row.reason});
    for (const auto& [path, reason] : refusals) {
      SendLine(engine, "setoption name EvalFile value " + path);
      ASSERT_TRUE(ReadUntil(engine, "info string", line, ANSWER_MS)) << path;
      // The whole line is compared before the next call, since NetworkEvaluation overwrites line
      // with the engine's eval answer.
      EXPECT_EQ(line, "info string EvalFile " + path + " " + reason + "; the net stays " + kept);
      EXPECT_EQ(NetworkEvaluation(engine, line), before) << path;
      EXPECT_NE(line.find(", net " + kept + ", "), std::string::npos) << line;
    }
    // On the first pass this puts good.qnn in use, which the second pass needs as the net to be
    // kept. The second pass loads the same file again and expects the same answer.
    SendLine(engine, "setoption name EvalFile value " + dir.path + "/good.qnn");
    ASSERT_TRUE(ReadUntil(engine, "info string", line, ANSWER_MS));
    EXPECT_EQ(line, "info string EvalFile " + dir.path + "/good.qnn loaded");
    // The two nets must differ on this position, or the evaluations could not tell a kept net from
    // a replaced one.
    EXPECT_NE(NetworkEvaluation(engine, line), built_in);
  }
  // <empty> goes back to the built-in net.
  SendLine(engine, "setoption name EvalFile value <empty>");
  EXPECT_EQ(NetworkEvaluation(engine, line), built_in);
  EXPECT_NE(line.find(", net default.qnn, "), std::string::npos) << line;
  SendLine(engine, "quit");
  EXPECT_TRUE(WaitExit(engine, ANSWER_MS));
}

TEST(NetworkOptions, SearchesWithTheNetPlayLegalMovesInBothPrograms) {
  struct Row {
    const char* position;  // behind "position "
    // Has to be kept in step with position by hand: the move is checked on a separate board set up
    // from this text, so for the first row it already includes e2e4 e7e5 and has White to move.
    const char* fen;       // the position it reaches
    const char* go;
  } rows[] = {
      {"startpos moves e2e4 e7e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", "go depth 9"},
      {"fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
       "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "go depth 8"},
      {"fen n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "go depth 8"},
      {"fen 2rkr3/pppppppp/8/8/8/8/PPPPPPPP/2RKR3 w ECec - 0 1", "2rkr3/pppppppp/8/8/8/8/PPPPPPPP/2RKR3 w ECec - 0 1",
       "go depth 8"},
      {"startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "go wtime 2000 btime 2000"},
  };
  for (const char* program : {"quarn", "quarn_popcnt"}) {
    EngineProcess engine;
    EngineGuard guard{engine};
    ASSERT_TRUE(StartEngine(engine, EngineProgram(program)));
    SendLine(engine, "setoption name Hash value 16");
    // Stays on for every row, the ordinary ones too, so castling may come back as king takes rook
    // (e1h1), which this file's PlayIfLegal accepts.
    SendLine(engine, "setoption name UCI_Chess960 value true");
    SendLine(engine, "setoption name Use NNUE value true");
    // Two programs, two thread counts and five rows give 20 searches; within a program they share
    // one process.
    for (int threads : {1, 2}) {
      SendLine(engine, "setoption name Threads value " + std::to_string(threads));
      for (const Row& row : rows) {
        SendLine(engine, std::string("position ") + row.position);
        SendLine(engine, row.go);
        std::string line;
        // New for each search, so LastScoreLine cannot pick up a score from the row before.
        std::vector<std::string> seen;
        ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS, &seen)) << program << ": " << row.position;
        Position pos;
        ASSERT_TRUE(SetPosition(pos, row.fen));
        EXPECT_TRUE(PlayIfLegal(pos, BestMoveOf(line))) << program << ", " << row.position << ": " << line;
        EXPECT_NE(LastScoreLine(seen).find(" pv "), std::string::npos) << program << ": " << row.position;
      }
    }
    SendLine(engine, "quit");
    EXPECT_TRUE(WaitExit(engine, ANSWER_MS));
  }
}

TEST(NetworkOptions, DrawsTablesSharesAndLevelsWorkWithTheNet) {
  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn_popcnt")));
  SendLine(engine, "setoption name Hash value 16");
  SendLine(engine, "setoption name Use NNUE value true");
  SendLine(engine, "setoption name UCI_ShowWDL value true");
  struct Row {
    const char* fen;
    // The shares are win, draw and loss in thousandths for the side to move: Black, to move
    // against a lone queen, expects 0 0 1000. The rows that need tables check the shares without a
    // score.
    const char* expected;  // in the last scored line
    bool tables;           // needs the shared tables
  } rows[] = {
      // Nobody can mate: a draw whatever the net thinks of the knight (the shares come from the
      // tables when they are there, else from the score).
      {"8/8/4k3/8/8/3NK3/8/8 w - - 0 1", " score cp 0 wdl ", false},
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", " score mate 1 wdl 1000 0 0 ", false},
      {"k7/2K5/8/8/8/8/8/7R w - - 0 1", " wdl 1000 0 0 ", true},
      {"8/8/8/4k3/8/8/3Q4/4K3 b - - 0 1", " wdl 0 0 1000 ", true},
  };
  const bool have_tables = !SyzygyDir().empty();
  if (have_tables) {
    SendLine(engine, "setoption name SyzygyPath value " + SyzygyDir());
    std::string line;
    // Waits for the report on the tables before the first search is sent. When the tables are
    // there, the rows that do not need them run with them as well.
    ASSERT_TRUE(ReadUntil(engine, "info string Found", line, ANSWER_MS));
  }
  for (const Row& row : rows) {
    // Leaves out just this row, so the other rows and the level check below still run without
    // tables.
    if (row.tables && !have_tables) continue;
    SendLine(engine, std::string("position fen ") + row.fen);
    SendLine(engine, "go depth 8");
    std::string line;
    std::vector<std::string> seen;
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS, &seen)) << row.fen;
    EXPECT_NE(LastScoreLine(seen).find(row.expected), std::string::npos) << row.fen << ": " << LastScoreLine(seen);
  }
  // The weakest level answers from a small budget with a legal move.
  SendLine(engine, "setoption name Skill Level value 0");
  SendLine(engine, "position startpos moves e2e4");
  SendLine(engine, "go wtime 60000 btime 60000");
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, SEARCH_MS));
  Position pos;
  // The en passant field can stay empty after e2e4: no black pawn stands beside e4, so Black's
  // legal replies are the same.
  ASSERT_TRUE(SetPosition(pos, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"));
  EXPECT_TRUE(PlayIfLegal(pos, BestMoveOf(line))) << line;
  // Comes last because it returns from the test; by now all the other checks have run, and a
  // failure among them still counts as a failure.
  if (!have_tables) GTEST_SKIP() << "../shared/syzygy is absent: the table rows were not run";
}

}  // namespace
