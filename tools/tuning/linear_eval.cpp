// The evaluation of a position as a fixed part plus a linear sum over the in-place table cells.
#include "tuning/linear_eval.h"

#include <algorithm>

#include "eval/eval_trace.h"
#include "eval/params.h"

LinearEval TraceLinearEval(Position& pos) {
  // As the root preparation does, less the cache clearing: the traced evaluation reads no cache.
  ChoosePawnTable(pos);
  pos.psq_mg = static_cast<int16_t>(ComputePsqMg(pos));
  pos.psq_eg = static_cast<int16_t>(ComputePsqEg(pos));
  EvalTrace trace;
  EvaluateTraced(pos, trace);

  // White-view sums of the whole evaluation (the piece-square term is already White's view).
  double mg = 0, eg = 0, direct = 0;
  for (const TermScore& t : trace.terms) {
    mg += t.mg;
    eg += t.eg;
    direct += t.direct;
  }

  // The part the in-place tables make, at the values the evaluation used.
  const int16_t* vector = Params.pawn_pair - PAWN_PAIR_OFFSET;
  LinearEval e;
  e.weight = trace.endgame_weight;
  e.exact = !trace.pawns_clamped && !trace.cells_overflowed;
  std::vector<CellCount> reads;
  reads.reserve(static_cast<size_t>(trace.cell_count));
  for (int i = 0; i < trace.cell_count; ++i) {
    const EvalCellRead& r = trace.cells[i];
    mg -= r.sign * vector[2 * r.pair];
    eg -= r.sign * vector[2 * r.pair + 1];
    reads.push_back({r.pair, r.sign});
  }
  std::sort(reads.begin(), reads.end(), [](const CellCount& a, const CellCount& b) { return a.pair < b.pair; });
  for (const CellCount& r : reads) {
    if (!e.cells.empty() && e.cells.back().pair == r.pair)
      e.cells.back().count = static_cast<int16_t>(e.cells.back().count + r.count);
    else
      e.cells.push_back(r);
  }
  e.cells.erase(std::remove_if(e.cells.begin(), e.cells.end(), [](const CellCount& c) { return c.count == 0; }),
                e.cells.end());
  e.fixed = direct + mg + (eg - mg) * e.weight / 1024.0;
  return e;
}

double PredictWhite(const LinearEval& e, const int16_t* vector) {
  double mg = 0, eg = 0;
  for (const CellCount& c : e.cells) {
    mg += c.count * vector[2 * c.pair];
    eg += c.count * vector[2 * c.pair + 1];
  }
  return e.fixed + (mg * (1024 - e.weight) + eg * e.weight) / 1024.0;
}
