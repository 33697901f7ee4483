// The `eval` command's report, built from the traced evaluation.
#include "eval/eval_report.h"

#include "eval/eval_trace.h"
#include "eval/root_prepare.h"
#include "platform/console.h"

namespace {

// Indexed by EvalTerm, so the order must match the enum; a name left out would leave a null
// pointer for the %s below.
constexpr const char* TermNames[TERM_COUNT] = {
    "Material and piece squares", "Material table", "Pieces against pawns", "Knight against bishop",
    "Knight mobility", "Bishop mobility", "Rook mobility", "Queen mobility", "Outposts",
    "X-rays and connected rooks", "Threat", "White king safety", "Black king safety", "Passed-pawn races",
    "Pawn structure",
};

}  // namespace

void PrintEvaluation(Position& pos) {
  PrepareRootEvaluation(pos);
  EvalTrace trace;
  int32_t score = EvaluateTraced(pos, trace);
  TermScore total = {0, 0, 0};
  WriteFormatted("%-28s %7s %7s %7s\n", "Term (white side)", "mg", "eg", "direct");
  for (int t = 0; t < TERM_COUNT; ++t) {
    const TermScore& term = trace.terms[t];
    WriteFormatted("%-28s %7d %7d %7d\n", TermNames[t], term.mg, term.eg, term.direct);
    total.mg += term.mg;
    total.eg += term.eg;
    total.direct += term.direct;
  }
  // These sums are untapered. The final score blends them as direct + mg + ((eg - mg) * weight >>
  // 10): mg 40, eg 20, direct 5 and weight 512 give 35.
  WriteFormatted("%-28s %7d %7d %7d\n", "Total", total.mg, total.eg, total.direct);
  WriteFormatted("Phase: %d, endgame weight: %d/1024\n", trace.phase, trace.endgame_weight);
  // EvaluateTraced returns the side to move's view, unlike the White-view terms above, so Black's
  // score is negated.
  WriteFormatted("Final evaluation: %d (white side)\n", pos.side == BLACK ? -score : score);
}
