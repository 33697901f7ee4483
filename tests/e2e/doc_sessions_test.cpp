// Every example session of the README and the docs, run against the real program: the moves, scores
// and keywords must still be what the docs show (the rules are in doc_sessions.h).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/doc_sessions.h"
#include "engine_process.h"
#include "tablebase/tb_test_util.h"

namespace {

const std::string SOURCE = QUARN_SOURCE_DIR;
const std::string TABLES_PLACEHOLDER = "/path/to/syzygy";
// The longest wait for the answers the docs show (a search on a clock takes a few seconds), and
// the silence after which answers that end in "..." count as complete.
constexpr int ANSWER_MS = 60000 * ENGINE_SLOWDOWN;
constexpr int QUIET_MS = 1000 * ENGINE_SLOWDOWN;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The README and every Markdown file under docs/, by path.
std::vector<std::string> DocFiles() {
  std::vector<std::string> files = {"README.md"};
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SOURCE + "/docs", error))
    if (entry.is_regular_file() && entry.path().extension() == ".md")
      files.push_back(std::filesystem::relative(entry.path(), SOURCE).string());
  std::sort(files.begin() + 1, files.end());
  return files;
}

std::vector<DocSession> AllSessions() {
  std::vector<DocSession> sessions;
  for (const std::string& file : DocFiles()) {
    std::vector<DocSession> found = ReadSessions(file, ReadText(SOURCE + "/" + file));
    sessions.insert(sessions.end(), found.begin(), found.end());
  }
  return sessions;
}

bool NeedsTables(const DocSession& session) {
  for (const SessionLine& line : session.lines)
    if (line.text.find(TABLES_PLACEHOLDER) != std::string::npos) return true;
  return false;
}

std::string WithTables(std::string text, const std::string& tables) {
  for (size_t at; (at = text.find(TABLES_PLACEHOLDER)) != std::string::npos;)
    text.replace(at, TABLES_PLACEHOLDER.size(), tables);
  return text;
}

std::string FirstWord(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}

std::string Listed(const std::vector<std::string>& lines, const char* mark) {
  std::string text;
  for (const std::string& line : lines) text += std::string("  ") + mark + " " + line + "\n";
  return text;
}

// Runs one session against quarn_popcnt; "" when every answer matched, else what differed. A
// session goes on after answers that differ, so that one run shows every place to refresh.
std::string RunSession(const DocSession& session, const std::string& tables) {
  const std::string where = session.file + ":" + std::to_string(session.line_number);
  if (!session.error.empty()) return where + ": " + session.error;
  std::string differences;
  EngineProcess engine;
  EngineGuard guard{engine};
  if (!StartEngine(engine, EngineProgram("quarn_popcnt"))) return where + ": cannot start quarn_popcnt";
  SessionState state;
  const std::vector<SessionLine>& lines = session.lines;
  for (size_t i = 0; i < lines.size();) {
    for (; i < lines.size() && lines[i].input; ++i) {
      if (!SendLine(engine, WithTables(lines[i].text, tables)))
        return differences + where + ": the engine stopped reading before line " +
               std::to_string(lines[i].line_number);
      Advance(state, lines[i].text);
    }
    const int first = i < lines.size() ? lines[i].line_number : 0;
    std::vector<std::string> expected;
    for (; i < lines.size() && !lines[i].input; ++i) expected.push_back(WithTables(lines[i].text, tables));
    const bool last = i == lines.size();
    const SessionMatch match = state.match;
    if (last) CloseInput(engine);
    if (expected.empty() && !last) continue;

    // The answers: all of them up to the end for the last lines; otherwise until they match, and
    // when the example ends in "..." on until the engine falls silent (a stall of a loaded machine
    // before the lines the example shows does not cut them off).
    std::vector<std::string> answers;
    std::string line;
    if (last) {
      while (ReadLine(engine, line, ANSWER_MS)) answers.push_back(line);
    } else if (expected.back() == "...") {
      while (!LinesMatch(expected, answers, match) && ReadLine(engine, line, ANSWER_MS)) answers.push_back(line);
      while (ReadLine(engine, line, QUIET_MS)) answers.push_back(line);
    } else {
      // An answer that ends a reply (bestmove, readyok, uciok ...) with other words than the example
      // shows ends the wait as well.
      const std::string ending = FirstWord(expected.back());
      while (!LinesMatch(expected, answers, match) && ReadLine(engine, line, ANSWER_MS)) {
        answers.push_back(line);
        if (ending != "info" && !ending.empty() && FirstWord(line) == ending && !LinesMatch(expected, answers, match))
          break;
      }
    }
    if (!LinesMatch(expected, answers, match))
      differences += where + ": the answers from line " + std::to_string(first) + " differ.\nThe example:\n" +
                     Listed(expected, "<") + "The engine:\n" + Listed(answers, "<");
  }
  if (!WaitExit(engine, ANSWER_MS)) return differences + where + ": the engine did not end after the session";
  if (!WIFEXITED(engine.exit_status) || WEXITSTATUS(engine.exit_status) != 0)
    differences += where + ": the engine ended with status " + std::to_string(engine.exit_status);
  return differences;
}

TEST(DocSessions, EveryExampleSessionRunsAsShown) {
  const std::vector<DocSession> sessions = AllSessions();
  ASSERT_FALSE(sessions.empty()) << "no ```uci-session block in README.md or docs/";
  for (const DocSession& session : sessions) {
    if (NeedsTables(session)) continue;
    // The differences as plain lines, which tools/refresh_doc_sessions.py reads.
    const std::string difference = RunSession(session, "");
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

TEST(DocSessions, ExampleSessionsWithTheTestTablesRunAsShown) {
  if (SyzygyDir().empty()) GTEST_SKIP() << "../shared/syzygy is absent: the sessions with tables cannot run";
  for (const DocSession& session : AllSessions()) {
    if (!NeedsTables(session)) continue;
    const std::string difference = RunSession(session, SyzygyDir());
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

TEST(DocSessions, BlocksAreReadAsSessionsOnlyWhenMarked) {
  const std::string text =
      "Intro\n"
      "```\n> not a session\n```\n"
      "```uci-session\n> uci\n< id name X\n\n< ...\n```\n"
      "```sh\n```uci-session inside another block\n```\n"
      "  ```uci-session\n  > isready\n  < readyok\n  ```\n"
      "```uci-session\n> d\nFen: no marker\n```\n";
  const std::vector<DocSession> sessions = ReadSessions("x.md", text);
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].line_number, 5);
  ASSERT_EQ(sessions[0].lines.size(), 3u);
  EXPECT_TRUE(sessions[0].lines[0].input);
  EXPECT_EQ(sessions[0].lines[0].text, "uci");
  EXPECT_FALSE(sessions[0].lines[1].input);
  EXPECT_EQ(sessions[0].lines[1].text, "id name X");
  EXPECT_EQ(sessions[0].lines[2].text, "...");
  EXPECT_EQ(sessions[0].lines[2].line_number, 9);
  EXPECT_EQ(sessions[0].error, "");
  ASSERT_EQ(sessions[1].lines.size(), 2u) << "an indented block (in a list) is a session too";
  EXPECT_EQ(sessions[1].lines[1].text, "readyok");
  EXPECT_NE(sessions[2].error.find("line 20"), std::string::npos) << sessions[2].error;
}

TEST(DocSessions, ComparisonRules) {
  using M = SessionMatch;
  struct Row {
    const char* example;
    const char* answer;
    M match;
    bool same;
  } rows[] = {
      // Machine figures are free, everything else is compared.
      {"info depth 6 seldepth 8 score cp -13 time 2 nodes 1768 nps 884000 tbhits 0 pv g8h8 e1d3",
       "info depth 6 seldepth 8 score cp -13 time 40 nodes 1790 nps 44750 tbhits 0 pv g8h8 e1d3", M::EXACT, true},
      {"info depth 6 seldepth 8 score cp -13 time 2 nodes 1768 nps 884000 tbhits 0 pv g8h8 e1d3",
       "info depth 6 seldepth 8 score cp -20 time 2 nodes 1768 nps 884000 tbhits 0 pv g8h8 e1d3", M::EXACT, false},
      {"info depth 6 seldepth 8 score cp -13 time 2 nodes 1768 nps 884000 tbhits 0 pv g8h8 e1d3",
       "info depth 6 seldepth 8 score cp -13 time 2 nodes 1768 nps 884000 tbhits 0 pv g8h8 e1f3", M::EXACT, false},
      {"bestmove g8h8 ponder e1d3", "bestmove g8h8", M::EXACT, false},
      {"info depth 4 score cp 10 time 5 nodes 9 nps 9 pv e2e4", "info depth 4 score cp 10 time 1200 nodes 9 nps 9 "
       "hashfull 3 pv e2e4", M::EXACT, true},
      {"Total time (ms): 1511", "Total time (ms): 1733", M::EXACT, true},
      {"Nodes/second: 1582565", "Nodes/second: 9", M::EXACT, true},
      {"Nodes searched: 2391257", "Nodes searched: 2391258", M::EXACT, false},
      {"2391257 nodes 1582565 nps", "2391257 nodes 7 nps", M::EXACT, true},
      {"option name Hash type spin default 128 min 1 max 65536", "option name Hash type spin default 128 min 1 max 4096",
       M::EXACT, false},
      // "..." for any words, none included.
      {"info depth 12 seldepth 15 score cp 8969 ... pv h1h4 e5f6", "info depth 12 seldepth 15 score cp 8969 time 3 "
       "nodes 5 nps 5 tbhits 9 pv h1h4 e5f6", M::EXACT, true},
      {"info ... pv h1h4 ...", "info depth 1 pv h1h4", M::EXACT, true},
      {"info ... pv h1h4 ...", "info depth 1 pv h1h5", M::EXACT, false},
      // Stopped searches: depth free; on a clock: keywords only.
      {"info depth 46 seldepth 8 score mate 4 time 1 nodes 1 nps 1 pv h1h7", "info depth 31 seldepth 9 score mate 4 "
       "time 1 nodes 1 nps 1 pv h1h7", M::STOPPED, true},
      {"info depth 46 seldepth 8 score mate 4 time 1 nodes 1 nps 1 pv h1h7", "info depth 46 seldepth 8 score mate 3 "
       "time 1 nodes 1 nps 1 pv h1h7", M::STOPPED, false},
      {"info depth 14 seldepth 29 score cp 36 time 2419 nodes 1 nps 1 tbhits 0 pv g1f3 f8c5", "info depth 12 "
       "seldepth 20 score cp 21 upperbound time 999 nodes 7 nps 7 tbhits 0 hashfull 9 pv b1c3", M::TIMED, true},
      {"bestmove g1f3 ponder f8c5", "bestmove b1c3 ponder g8f6", M::TIMED, true},
      {"bestmove g1f3 ponder f8c5", "bestmove b1c3", M::TIMED, false},
      {"info depth 14 score cp 36 pv g1f3", "info depth 14 score mate 3 pv g1f3", M::TIMED, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(LineMatches(row.example, row.answer, row.match), row.same) << row.example << "\n" << row.answer;

  // "< ..." alone: any number of lines; the other lines in order, all of them.
  const std::vector<std::string> example = {"id name Quarn 1.7", "...", "option name MultiPV type spin", "...",
                                            "uciok"};
  EXPECT_TRUE(LinesMatch(example, {"id name Quarn 1.7", "option name MultiPV type spin", "uciok"}, M::EXACT));
  EXPECT_TRUE(LinesMatch(example, {"id name Quarn 1.7", "a", "b", "option name MultiPV type spin", "c", "uciok"},
                         M::EXACT));
  EXPECT_FALSE(LinesMatch(example, {"id name Quarn 1.7", "option name MultiPV type spin"}, M::EXACT));
  EXPECT_FALSE(LinesMatch(example, {"id name Quarn 1.7", "option name MultiPV type spin", "uciok", "more"}, M::EXACT));
  EXPECT_FALSE(LinesMatch({"readyok"}, {}, M::EXACT));

  // A go sets the comparison for its answers; a command that is not part of the search resets it.
  // After a search on a clock or ended by stop, searches count as TIMED until ucinewgame.
  struct Step {
    const char* input;
    M match;
  };
  const std::vector<std::vector<Step>> sessions = {
      {{"go depth 6", M::EXACT}, {"isready", M::EXACT}, {"go mate 2", M::EXACT},
       {"go nodes 5000 searchmoves e2e4", M::EXACT}, {"go", M::STOPPED}, {"stop", M::STOPPED},
       {"position startpos", M::EXACT}, {"go depth 6", M::TIMED}, {"ucinewgame", M::EXACT},
       {"go depth 6", M::EXACT}},
      {{"go infinite searchmoves h1h7 h1h6", M::STOPPED}, {"stop", M::STOPPED}, {"d", M::EXACT},
       {"setoption name Clear Hash", M::EXACT}, {"go mate 3", M::EXACT}},
      {{"go ponder wtime 1000 btime 1000", M::TIMED}, {"ponderhit", M::TIMED}, {"go depth 3", M::TIMED},
       {"setoption name Hash value 16", M::EXACT}, {"go depth 3", M::TIMED}},
      {{"go wtime 60000 btime 60000 winc 1000 binc 1000", M::TIMED}},
      {{"go depth 20 movetime 500", M::TIMED}},
  };
  for (const std::vector<Step>& session : sessions) {
    SessionState state;
    for (const Step& step : session) {
      Advance(state, step.input);
      EXPECT_EQ(state.match, step.match) << step.input;
    }
  }
}

}  // namespace
