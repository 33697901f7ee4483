// Passed-pawn races: king-and-pawn counts, stoppers and the race verdict.
#include <gtest/gtest.h>

#include "board/position.h"
#include "eval/eval_fixtures.h"

namespace {

TEST(PassedPawnRaces, Examples) {
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  struct Row {
    const char* name;
    const char* fen;
    int direct;  // White's view
  };
  const Row rows[] = {
      // a2 against a king on h8, White to move: 6 moves < 7 king steps, unstoppable; the
      // distance bonus (53) is taken back and White wins the race.
      {"KPK, White to move", "7k/8/8/8/8/8/P7/7K w - - 0 1", 228},
      // Black to move: 7 < 7 fails and b7 is empty, so the pawn is stopped and keeps its bonus.
      {"KPK, Black to move", "7k/8/8/8/8/8/P7/7K b - - 0 1", 53},
      // A White piece on b7 blocks the king's path: unstoppable again.
      {"KPK, Black to move, b7 blocked", "7k/1N6/8/8/8/8/P7/7K b - - 0 1", 228},
      // Both pawns run in 4 moves, White to move: 7 plies against 8, no side ahead by two.
      {"equal races", "1K6/8/8/7p/P7/8/8/6k1 w - - 0 1", 0},
      // Black's pawn needs 5 moves: 7 plies against 10.
      {"White's race shorter", "1K6/8/7p/8/P7/8/8/6k1 w - - 0 1", 228},
      {"Black's race shorter, colours exchanged", "6K1/8/8/p7/8/7P/8/1k6 b - - 0 1", -228},
      // Against a lone knight a pawn three moves away is not examined at all.
      {"pawn b5 against no pieces", "7k/8/8/1P6/8/8/8/K7 w - - 0 1", 228},
      {"pawn b5 against a knight", "7k/8/8/1P6/8/8/8/K5n1 w - - 0 1", 0},
      // One step from promotion with White to move (d = 0): a knight that cannot reach b8
      // does not stop it; one that covers b8 does, and the pawn keeps passer_king_distance[15].
      {"pawn b7 against a distant knight", "7k/1P6/8/8/8/8/8/K5n1 w - - 0 1", 228},
      {"pawn b7 against a knight covering b8", "7k/1P1n4/8/8/8/8/8/K7 w - - 0 1", -35},
      // Pawn c6 with White to move (one move from c7) against a dark-squared bishop, c8 being
      // light: the bishop stops it when it guards c7 along a free diagonal, next to it or from
      // afar, and the pawn keeps passer_king_distance[15]; a piece on the diagonal lets it run.
      {"pawn c6 against a bishop next to c7", "8/8/2Pb4/8/8/8/8/K6k w - - 0 1", -35},
      {"pawn c6 against a bishop guarding c7 from g3", "8/8/2P5/8/8/6b1/8/K6k w - - 0 1", -35},
      {"pawn c6 against a bishop on g3 blocked on e5", "8/8/2P5/4N3/8/6b1/8/K6k w - - 0 1", 228},
      // Two knights are 6 material units: the term is off for White's pawns.
      {"pawn b7 against two knights", "7k/1P6/8/8/8/8/8/K4nn1 w - - 0 1", 0},
  };
  for (const Row& row : rows) {
    Position pos, twin;
    ASSERT_TRUE(LoadFen(pos, row.fen)) << row.name;
    EvalTrace trace;
    RootEvaluationTraced(pos, trace);
    EXPECT_EQ(trace.terms[TERM_RACES].direct, row.direct) << row.name;
    EXPECT_EQ(trace.terms[TERM_RACES].mg, 0) << row.name;
    EXPECT_EQ(trace.terms[TERM_RACES].eg, 0) << row.name;
    ASSERT_TRUE(FlipPosition(pos, twin));
    RootEvaluationTraced(twin, trace);
    EXPECT_EQ(trace.terms[TERM_RACES].direct, -row.direct) << row.name << " (colours exchanged)";
  }
}

}  // namespace
