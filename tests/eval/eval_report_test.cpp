// The eval report: its parts add up to the final line, which is the evaluation from White's view.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/eval_fixtures.h"
#include "eval/eval_report.h"
#include "eval/taper.h"

namespace {

struct ParsedReport {
  TermScore total = {0, 0, 0};
  int term_lines = 0;
  bool has_final = false;
  int final_score = 0;
  bool final_is_last = false;
};

// Term lines hold a name followed by three integers; the total line is not counted.
ParsedReport Parse(const std::string& text) {
  ParsedReport r;
  std::istringstream lines(text);
  std::string line, last;
  while (std::getline(lines, line)) {
    last = line;
    if (std::sscanf(line.c_str(), "Final evaluation: %d (white side)", &r.final_score) == 1) {
      r.has_final = line == "Final evaluation: " + std::to_string(r.final_score) + " (white side)";
      continue;
    }
    if (line.rfind("Total", 0) == 0) continue;
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (words.size() < 4) continue;
    int mg, eg, direct;
    size_t n = words.size();
    if (std::sscanf(words[n - 3].c_str(), "%d", &mg) == 1 && std::sscanf(words[n - 2].c_str(), "%d", &eg) == 1 &&
        std::sscanf(words[n - 1].c_str(), "%d", &direct) == 1) {
      r.total.mg += mg;
      r.total.eg += eg;
      r.total.direct += direct;
      ++r.term_lines;
    }
  }
  r.final_is_last = last.rfind("Final evaluation: ", 0) == 0;
  return r;
}

TEST(EvalReport, PartsAddUpToTheFinalScore) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R1BQ1RK1 b - - 0 8",
      "2r3k1/5ppp/4PQ2/3n4/8/2B5/5PPP/3R2K1 w - - 0 1",
      "8/5pk1/6p1/8/3P4/6P1/5K2/8 b - - 0 1",
      "7k/8/8/8/8/8/P7/7K w - - 0 1",
  };
  for (const char* fen : fens) {
    Position pos;
    ASSERT_TRUE(LoadFen(pos, fen)) << fen;
    testing::internal::CaptureStdout();
    PrintEvaluation(pos);
    std::string text = testing::internal::GetCapturedStdout();
    ParsedReport r = Parse(text);
    EXPECT_TRUE(r.has_final) << fen << "\n" << text;
    EXPECT_TRUE(r.final_is_last) << fen << "\n" << text;
    EXPECT_EQ(r.term_lines, TERM_COUNT) << fen << "\n" << text;

    // The final line is the evaluation the search sees, turned to White's view.
    int32_t score = RootEvaluation(pos);
    int32_t white_view = pos.side == BLACK ? -score : score;
    EXPECT_EQ(r.final_score, white_view) << fen;
    // The printed parts reproduce it through the taper.
    int32_t from_parts = TaperedScore(r.total, pos.side, pos.phase);
    EXPECT_EQ(pos.side == BLACK ? -from_parts : from_parts, r.final_score) << fen << "\n" << text;
  }
}

}  // namespace
