// The program run with arguments: `quarn bench [depth]` as testing frameworks run it and the
// figures they read from its output; --help, --version and the error for anything else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "tools/run_command.h"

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
// letters, digits and blanks dropped, case ignored. (Scanned by words: <regex> draws false
// maybe-uninitialized warnings from this compiler's library.)
std::string FirstFrameworkFigure(const std::vector<std::string>& lines, const std::string& word) {
  auto same_word = [&](const std::string& token) {
    if (token.size() != word.size()) return false;
    for (size_t i = 0; i < token.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(token[i])) != std::tolower(static_cast<unsigned char>(word[i])))
        return false;
    return true;
  };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::string line : lines) {
    for (char& c : line)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = ' ';
    std::vector<std::string> tokens;
    std::istringstream words(line);
    for (std::string token; words >> token;) tokens.push_back(token);
    // The leftmost figure wins: digits ending the word before it, or starting the word after it.
    for (size_t j = 0; j + 1 < tokens.size(); ++j) {
      const std::string& here = tokens[j];
      if (same_word(tokens[j + 1]) && is_digit(here.back())) {
        size_t start = here.size();
        while (start > 0 && is_digit(here[start - 1])) --start;
        return here.substr(start);
      }
      if (same_word(here) && is_digit(tokens[j + 1][0])) {
        const std::string& next = tokens[j + 1];
        size_t end = 0;
        while (end < next.size() && is_digit(next[end])) ++end;
        return next.substr(0, end);
      }
    }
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
  // With two threads the bench writes the helpers' line too; neither output may offer a
  // framework any other figure first.
  struct Row {
    std::vector<std::string> arguments;
    std::string input;
    int helper_lines;  // lines that begin with the helpers' line
  } rows[] = {
      {{"bench", "4"}, "", 0},
      {{}, "setoption name Threads value 2\nbench 4\n", 1},
  };
  for (const Row& row : rows) {
    int status = -1;
    const std::vector<std::string> lines = RunToTheEnd(row.arguments, row.input, status);
    int helper_lines = 0;
    for (const std::string& line : lines) helper_lines += line.rfind("Helpers: 1 searched the root on their own, ", 0) == 0;
    EXPECT_EQ(helper_lines, row.helper_lines) << row.input;
    const std::string nodes = Figure(lines, "Nodes searched: ");
    const std::string nps = Figure(lines, "Nodes/second: ");
    ASSERT_FALSE(nodes.empty()) << row.input;
    ASSERT_FALSE(nps.empty()) << row.input;
    EXPECT_EQ(FirstFrameworkFigure(lines, "nodes"), nodes) << row.input;
    EXPECT_EQ(FirstFrameworkFigure(lines, "nps"), nps) << row.input;
  }
}

// Starts the program with one argument and standard input left open: it must answer and end
// by itself, without waiting for input.
std::vector<std::string> AnswerWithInputOpen(const std::string& program, const std::string& argument, int& status) {
  EngineProcess engine;
  EngineGuard guard{engine};
  std::vector<std::string> lines;
  status = -1;
  EXPECT_TRUE(StartEngine(engine, EngineProgram(program.c_str()), 0, {argument}));
  std::string line;
  while (ReadLine(engine, line, 10000 * ENGINE_SLOWDOWN)) lines.push_back(line);
  EXPECT_TRUE(WaitExit(engine, 10000 * ENGINE_SLOWDOWN)) << program << " " << argument << " waited for input";
  status = engine.exit_status;
  return lines;
}

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// The lines the usage names are the lines the bench writes.
const char* const BENCH_LINE_FORMS[] = {"Position ", "Total time (ms): ", "Nodes searched: ", "Nodes/second: ",
                                        " nodes ", "Cut-offs: "};

TEST(HelpArgument, PrintsTheUsageWithTheBenchLinesAndExits) {
  for (const char* argument : {"--help", "-h"}) {
    int status = -1;
    const std::vector<std::string> usage = AnswerWithInputOpen("quarn_popcnt", argument, status);
    EXPECT_TRUE(ExitedWith(status, 0)) << argument << ": status " << status;
    ASSERT_FALSE(usage.empty()) << argument;
    EXPECT_EQ(usage[0], "usage: quarn_popcnt [bench [DEPTH] | --help | --version]") << argument;
    std::string text;
    for (const std::string& line : usage) text += line + "\n";
    for (const char* word : {"UCI", "standard input", "bench [DEPTH]", "--version"})
      EXPECT_NE(text.find(word), std::string::npos) << argument << " does not mention " << word << ":\n" << text;
    for (const char* form : BENCH_LINE_FORMS)
      EXPECT_NE(text.find(form), std::string::npos) << "the usage does not show the line " << form;
  }
  // Every line form the usage shows is one the bench writes.
  int status = -1;
  const std::vector<std::string> bench = RunToTheEnd({"bench", "3"}, "", status);
  for (const char* form : BENCH_LINE_FORMS) {
    bool written = false;
    for (const std::string& line : bench) written = written || line.find(form) != std::string::npos;
    EXPECT_TRUE(written) << "bench 3 wrote no line with " << form;
  }
}

TEST(VersionArgument, PrintsTheNameTheUciCommandGives) {
  int status = -1;
  const std::vector<std::string> uci = RunToTheEnd({}, "uci\n", status);
  ASSERT_FALSE(uci.empty());
  ASSERT_EQ(uci[0].rfind("id name ", 0), 0u) << uci[0];
  for (const char* program : {"quarn", "quarn_popcnt"}) {
    const std::vector<std::string> version = AnswerWithInputOpen(program, "--version", status);
    EXPECT_TRUE(ExitedWith(status, 0)) << program << ": status " << status;
    ASSERT_EQ(version.size(), 1u) << program;
    EXPECT_EQ(version[0], uci[0].substr(8)) << program;
  }
}

TEST(UnknownArgument, OneLineOnStandardErrorAndExitCodeTwo) {
  const std::string program = EngineProgram("quarn_popcnt");
  for (const char* argument : {"--frobnicate", "-x", "help", "Bench", "--help=yes", ""}) {
    // Standard output stays empty; standard error carries one line naming the argument.
    CommandOutput out = RunCommand("'" + program + "' '" + argument + "' 2>/dev/null </dev/null");
    EXPECT_EQ(out.text, "") << "'" << argument << "'";
    EXPECT_TRUE(ExitedWith(out.status, 2)) << "'" << argument << "': status " << out.status;
    CommandOutput err = RunCommand("'" + program + "' '" + argument + "' 2>&1 >/dev/null </dev/null");
    EXPECT_EQ(std::count(err.text.begin(), err.text.end(), '\n'), 1) << err.text;
    EXPECT_EQ(err.text.rfind("quarn_popcnt: unknown argument '" + std::string(argument) + "'", 0), 0u) << err.text;
  }
}

}  // namespace
