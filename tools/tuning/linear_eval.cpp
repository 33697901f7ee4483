// The evaluation of a position as a fixed part plus a linear sum over the words of the vector.
#include "tuning/linear_eval.h"

#include <algorithm>
#include <utility>

#include "eval/eval_trace.h"
#include "eval/params.h"

namespace {

// The reads sorted by key, the amounts of one key summed, and the keys whose amounts cancel dropped.
template <typename Read, typename Key, typename Amount>
std::vector<Read> MergeReads(std::vector<Read> reads, Key Read::*key, Amount Read::*amount) {
  std::sort(reads.begin(), reads.end(), [&](const Read& a, const Read& b) { return a.*key < b.*key; });
  std::vector<Read> merged;
  for (const Read& r : reads) {
    if (!merged.empty() && merged.back().*key == r.*key)
      merged.back().*amount = static_cast<Amount>(merged.back().*amount + r.*amount);
    else
      merged.push_back(r);
  }
  merged.erase(std::remove_if(merged.begin(), merged.end(), [&](const Read& r) { return r.*amount == 0; }),
               merged.end());
  return merged;
}

}  // namespace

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

  const int16_t* vector = Params.pawn_pair - PAWN_PAIR_OFFSET;
  LinearEval e;
  e.weight = trace.endgame_weight;
  e.exact = !trace.pawns_clamped && !trace.material_clamped && !trace.cells_overflowed && !trace.words_overflowed;
  e.rounded_terms = trace.rounded_terms;

  // The words ahead of the tables, at the values the evaluation used, each by its tapered factor.
  const double eg_share = e.weight / 1024.0;
  std::vector<WordCoef> words;
  words.reserve(static_cast<size_t>(trace.word_count));
  for (int i = 0; i < trace.word_count; ++i) {
    const EvalWordRead& r = trace.words[i];
    double value = r.coef * vector[r.word];
    double share = r.part == PART_MG ? 1 - eg_share : r.part == PART_EG ? eg_share : 1;
    (r.part == PART_MG ? mg : r.part == PART_EG ? eg : direct) -= value;
    words.push_back({r.word, static_cast<float>(r.coef * share)});
  }
  e.words = MergeReads(std::move(words), &WordCoef::word, &WordCoef::coef);

  // The part the in-place tables make, at the values the evaluation used.
  std::vector<CellCount> reads;
  reads.reserve(static_cast<size_t>(trace.cell_count));
  for (int i = 0; i < trace.cell_count; ++i) {
    const EvalCellRead& r = trace.cells[i];
    mg -= r.sign * vector[2 * r.pair];
    eg -= r.sign * vector[2 * r.pair + 1];
    reads.push_back({r.pair, r.sign});
  }
  e.cells = MergeReads(std::move(reads), &CellCount::pair, &CellCount::count);
  e.fixed = direct + mg + (eg - mg) * e.weight / 1024.0;
  for (int i = 0; i < trace.scale_count; ++i) {
    const EvalScaleRead& r = trace.scales[i];
    e.scale_terms.push_back({r.curve_word, r.scale_entry, r.traced_curve - vector[r.curve_word], r.traced_scale, r.coef});
  }
  return e;
}

double PredictWhite(const LinearEval& e, const int16_t* vector) {
  double mg = 0, eg = 0;
  for (const CellCount& c : e.cells) {
    mg += c.count * vector[2 * c.pair];
    eg += c.count * vector[2 * c.pair + 1];
  }
  double words = 0;
  for (const WordCoef& w : e.words) words += w.coef * vector[w.word];
  return e.fixed + (mg * (1024 - e.weight) + eg * e.weight) / 1024.0 + words;
}

double PredictWhiteWithScale(const LinearEval& e, const int16_t* vector, const int32_t* scale) {
  // The curve words' factors hold the traced scale: the difference to the new one is added.
  double change = 0;
  for (const ScaleTerm& t : e.scale_terms)
    change += t.coef * (t.curve_default + vector[t.curve_word]) * (scale[t.scale_entry] - t.traced_scale);
  return PredictWhite(e, vector) + change;
}
