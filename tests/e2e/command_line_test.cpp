// The program run with arguments, as testing frameworks run it: `quarn bench [depth]` and the
// figures they read from its output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

constexpr int BENCH_MS = 120000 * ENGINE_SLOWDOWN;

// Every line the program writes until it ends, and its wait status.
std::vector<std::string> RunToTheEnd(const std::vector<std::string>& arguments, const std::string& input,
                                     int& status) {
  EngineProcess engine;
  EngineGuard guard{engine};
  std::vector<std::string> lines;
  status = -1;
  EXPECT_TRUE(StartEngine(engine, EngineProgram("quarn_popcnt"), 0, arguments));
  if (!input.empty()) {
    EXPECT_TRUE(SendRaw(engine, input.data(), input.size()));
  }
  CloseInput(engine);
  std::string line;
  while (ReadLine(engine, line, BENCH_MS)) lines.push_back(line);
  EXPECT_TRUE(WaitExit(engine, BENCH_MS)) << "the program did not end";
  status = engine.exit_status;
  return lines;
}

// The figure behind a "label: N" line, or "" when there is none.
std::string Figure(const std::vector<std::string>& lines, const std::string& label) {
  for (const std::string& line : lines)
    if (line.rfind(label, 0) == 0) return line.substr(label.size());
  return "";
}

// The first "N word" or "word N" figure, read as the frameworks read it: every character but
// letters, digits and blanks dropped, case ignored.
std::string FirstFrameworkFigure(const std::vector<std::string>& lines, const std::string& word) {
  const std::regex pattern("([0-9]+) " + word + "\\b|\\b" + word + " ([0-9]+)", std::regex::icase);
  for (std::string line : lines) {
    for (char& c : line)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ') c = ' ';
    line = std::regex_replace(line, std::regex(" +"), " ");
    std::smatch match;
    if (std::regex_search(line, match, pattern)) return match[1].matched ? match[1].str() : match[2].str();
  }
  return "";
}

TEST(BenchArgument, RunsTheBenchAndExitsWithTheCommandsNodeCount) {
  int status = -1;
  const std::vector<std::string> by_argument = RunToTheEnd({"bench", "5"}, "", status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string nodes = Figure(by_argument, "Nodes searched: ");
  ASSERT_FALSE(nodes.empty());
  EXPECT_NE(nodes, "0");

  const std::vector<std::string> by_command = RunToTheEnd({}, "bench 5\n", status);
  EXPECT_EQ(Figure(by_command, "Nodes searched: "), nodes);
  // Another depth is another search.
  const std::vector<std::string> shallower = RunToTheEnd({"bench", "4"}, "", status);
  EXPECT_NE(Figure(shallower, "Nodes searched: "), nodes);
}

TEST(BenchArgument, TheFirstNodeAndSpeedFiguresAreTheTotals) {
  // With two threads the bench writes its sharing statistics too; neither output may offer a
  // framework any other figure first.
  struct Row {
    std::vector<std::string> arguments;
    std::string input;
  } rows[] = {
      {{"bench", "4"}, ""},
      {{}, "setoption name Threads value 2\nbench 4\n"},
  };
  for (const Row& row : rows) {
    int status = -1;
    const std::vector<std::string> lines = RunToTheEnd(row.arguments, row.input, status);
    const std::string nodes = Figure(lines, "Nodes searched: ");
    const std::string nps = Figure(lines, "Nodes/second: ");
    ASSERT_FALSE(nodes.empty()) << row.input;
    ASSERT_FALSE(nps.empty()) << row.input;
    EXPECT_EQ(FirstFrameworkFigure(lines, "nodes"), nodes) << row.input;
    EXPECT_EQ(FirstFrameworkFigure(lines, "nps"), nps) << row.input;
  }
}

}  // namespace
