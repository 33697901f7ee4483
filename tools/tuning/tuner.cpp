// Logistic regression of game results on the evaluation, over the free in-place table cells and words.
#include "tuning/tuner.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Turns game positions into a sparse linear model and fits its free values to the game results by
// gradient descent. Add splits an evaluation into one fixed number plus entries for the free cells
// and words, appended to flat arrays that Predict later reads back per position. ExpectedScore
// maps that prediction to a score between 0 and 1, and MeanSquaredError compares it with the
// results. FitScale searches for the scale k, which TuneCells takes as a constant while it moves
// the values. Cell and word numbers stored in the set index the value lists directly, so both must
// use the same numbering.
void TuningSet::Add(const LinearEval& e, double r, const std::vector<bool>& free_cell, const int16_t* vector,
                    const std::vector<bool>& free_word) {
  double w = e.weight / 1024.0;
  double fixed_part = e.fixed;
  for (const CellCount& c : e.cells) {
    int index = c.pair - FIRST_TABLE_PAIR;
    if (index >= 0 && index < TABLE_CELLS && free_cell[static_cast<size_t>(index)]) {
      cell.push_back(static_cast<uint16_t>(index));
      count.push_back(c.count);
    } else {
      // A pair p sits at words 2p (middle game) and 2p + 1 (end game), blended by the end-game
      // weight. With e.weight 256, w is 0.25, so a count of 2 on the pair (40, 80) adds 2 * (30 +
      // 20) = 100.
      fixed_part += c.count * (vector[2 * c.pair] * (1 - w) + vector[2 * c.pair + 1] * w);
    }
  }
  // Inside this loop w is the word entry and hides the end-game weight of the same name; word
  // terms are not blended by phase here.
  for (const WordCoef& w : e.words) {
    if (w.word < free_word.size() && free_word[w.word]) {
      word.push_back(w.word);
      word_coef.push_back(w.coef);
    } else {
      fixed_part += w.coef * vector[w.word];
    }
  }
  // A free attacker-scale entry: its king-safety terms leave the fixed part (at the traced scale)
  // and enter with the entry's factor, the curve's value at vector. The curve word must be fixed
  // then (a product of two free values is no linear term); with a free curve word the term stays.
  for (const ScaleTerm& t : e.scale_terms) {
    const size_t id = SCALE_WORD_BASE + t.scale_entry;
    // A free_word list without scale entries, or an empty one, ends here, so the term stays in the
    // fixed part at its traced scale.
    if (id >= free_word.size() || !free_word[id] || free_word[t.curve_word]) continue;
    const double curve = t.curve_default + vector[t.curve_word];
    // With coef 2, curve 10 and traced scale 3, 60 leaves the fixed part and the entry gets factor
    // 20. At the value 3 it gives the 60 back, so the prediction is unchanged until the entry
    // moves.
    fixed_part -= t.coef * curve * t.traced_scale;
    word.push_back(static_cast<uint16_t>(id));
    word_coef.push_back(static_cast<float>(t.coef * curve));
  }
  // Written after all the position's word entries, since this end offset is also the next
  // position's start. The offset lists begin with a 0 and so stay one longer than result.
  word_start.push_back(static_cast<uint32_t>(word.size()));
  result.push_back(static_cast<float>(r));
  fixed.push_back(static_cast<float>(fixed_part));
  weight.push_back(static_cast<float>(w));
  start.push_back(static_cast<uint32_t>(cell.size()));
}

// Works backwards from the end of the line: trailing blanks, optional score, then the bracketed
// result. On refusal fen and result are untouched, but score may already have been written. An
// accepted fen keeps any space before the bracket.
bool ParseDataLine(const std::string& line, std::string& fen, double& result, int* score) {
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == ' ')) --end;
  // A search score after the result: a signed whole number, kept when asked for.
  size_t digits = end;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(line[digits - 1]))) --digits;
  size_t number_start = digits > 0 && line[digits - 1] == '-' ? digits - 1 : digits;
  // The number counts as a score only with a space before it. In "[0.5] -35" the score is -35 and
  // end moves back to just after the bracket.
  if (digits < end && number_start > 0 && line[number_start - 1] == ' ') {
    if (score) *score = std::atoi(line.c_str() + number_start);
    end = number_start - 1;
    while (end > 0 && line[end - 1] == ' ') --end;
  } else if (score) {
    *score = NO_SEARCH_SCORE;
  }
  size_t open = line.rfind('[', end);
  if (end == 0 || line[end - 1] != ']' || open == std::string::npos || open == 0) return false;
  const std::string number = line.substr(open + 1, end - 1 - open - 1);
  if (number == "1.0" || number == "1")
    result = 1.0;
  else if (number == "0.5")
    result = 0.5;
  else if (number == "0.0" || number == "0")
    result = 0.0;
  else
    return false;
  fen = line.substr(0, open);
  return true;
}

// An evaluation of 0 gives 0.5 for every k; at k = 1, 400 gives 1 / 1.1, about 0.91.
double ExpectedScore(double eval, double k) { return 1.0 / (1.0 + std::pow(10.0, -k * eval / 400.0)); }

// The gradient loop in TuneCells differentiates this sum by hand, so a change to the blend or to
// the word part has to be made there as well.
double Predict(const TuningSet& set, size_t i, const CellValues& values, const WordValues& words) {
  double w = set.weight[i], mg = 0, eg = 0;
  for (uint32_t j = set.start[i]; j < set.start[i + 1]; ++j) {
    const auto& v = values[set.cell[j]];
    mg += set.count[j] * v[0];
    eg += set.count[j] * v[1];
  }
  double head = 0;
  for (uint32_t j = set.word_start[i]; j < set.word_start[i + 1]; ++j) head += set.word_coef[j] * words[set.word[j]];
  return set.fixed[i] + mg * (1 - w) + eg * w + head;
}

double MeanSquaredError(const TuningSet& set, const CellValues& values, double k, const WordValues& words) {
  if (set.size() == 0) return 0;
  double sum = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    double d = set.result[i] - ExpectedScore(Predict(set, i, values, words), k);
    sum += d * d;
  }
  return sum / static_cast<double>(set.size());
}

// Assumes the error has a single minimum between lo and hi. Each pass keeps about 0.618 of the
// interval.
double FitScale(const TuningSet& set, const CellValues& values, const WordValues& words, double lo, double hi) {
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
  double fa = MeanSquaredError(set, values, a, words), fb = MeanSquaredError(set, values, b, words);
  while (hi - lo > 1e-4) {
    if (fa < fb) {
      hi = b;
      // The ratio satisfies ratio * ratio = 1 - ratio, so the old inner point lands where the new
      // interval needs one. Only one new pass over the set is made per step.
      b = a;
      fb = fa;
      a = hi - ratio * (hi - lo);
      fa = MeanSquaredError(set, values, a, words);
    } else {
      lo = a;
      a = b;
      fa = fb;
      b = lo + ratio * (hi - lo);
      fb = MeanSquaredError(set, values, b, words);
    }
  }
  return (lo + hi) / 2;
}

namespace {

// Adam's state for one (mg, eg) value list.
struct Adam {
  CellValues m, v;
  explicit Adam(size_t n) : m(n, {0.0, 0.0}), v(n, {0.0, 0.0}) {}
  // epoch must start at 1, as both corrections are 0 at epoch 0. On the first step the corrected
  // averages are the gradient and its square, so a value moves by about rate whatever the
  // gradient's size.
  void Step(std::array<double, 2>& value, const std::array<double, 2>& gradient, size_t i, int epoch, double rate) {
    const double beta1 = 0.9, beta2 = 0.999, epsilon = 1e-8;
    double correction1 = 1 - std::pow(beta1, epoch), correction2 = 1 - std::pow(beta2, epoch);
    for (int h = 0; h < 2; ++h) {
      m[i][h] = beta1 * m[i][h] + (1 - beta1) * gradient[h];
      v[i][h] = beta2 * v[i][h] + (1 - beta2) * gradient[h] * gradient[h];
      value[h] -= rate * (m[i][h] / correction1) / (std::sqrt(v[i][h] / correction2) + epsilon);
    }
  }
};

}  // namespace

TunerReport TuneCells(const TuningSet& set, CellValues& values, double k, const TunerOptions& o,
                      const SharedTerms* shared_terms, WordValues* words) {
  WordValues no_words;
  // Word entries in the set index head unchecked, so a set with free words needs a words list that
  // covers them.
  WordValues& head = words ? *words : no_words;
  // A copy, because head changes every epoch while the pull on words stays anchored to the
  // starting values.
  const WordValues head_start = head;
  const size_t cells = values.size();
  const SharedTerms none = NoSharedTerms(static_cast<int>(cells));
  const SharedTerms& terms = shared_terms ? *shared_terms : none;
  const size_t term_count = static_cast<size_t>(terms.count);
  TunerReport report;
  report.positions_per_cell.assign(cells, 0);
  report.positions_per_term.assign(term_count, 0);
  for (uint16_t c : set.cell) ++report.positions_per_cell[c];
  // A term's count is the sum over its cells: three cells read 10 times each give 30, enough for a
  // minimum of 20 that none of them reaches alone.
  for (size_t c = 0; c < cells; ++c)
    for (uint32_t j = terms.start[c]; j < terms.start[c + 1]; ++j)
      report.positions_per_term[terms.terms[j]] += report.positions_per_cell[c];
  CellValues own = values;
  std::vector<bool> active(cells), term_active(term_count);
  for (size_t c = 0; c < cells; ++c) {
    active[c] = report.positions_per_cell[c] >= o.min_positions;
    if (!active[c]) own[c] = {0, 0};
  }
  for (size_t t = 0; t < term_count; ++t) term_active[t] = report.positions_per_term[t] >= o.min_positions;
  report.shared.assign(term_count, {0.0, 0.0});
  // Rebuilds values from own and shared parts rather than adding to them, so repeated calls do not
  // accumulate. It must run after each change of either part, because Predict sees only values.
  auto whole_values = [&] {
    for (size_t c = 0; c < cells; ++c) {
      values[c] = own[c];
      for (uint32_t j = terms.start[c]; j < terms.start[c + 1]; ++j)
        for (int h = 0; h < 2; ++h) values[c][h] += report.shared[terms.terms[j]][h];
    }
  };
  whole_values();
  report.positions_per_word.assign(head.size(), 0);
  for (uint16_t w : set.word) ++report.positions_per_word[w];

  // Adam over the (mg, eg) values of the active cells and terms, on the full batch.
  const double n = static_cast<double>(set.size());
  // The derivative of ExpectedScore by the evaluation is s * (1 - s) * slope.
  const double slope = k * std::log(10.0) / 400.0;
  CellValues gradient(cells), term_gradient(term_count);
  Adam own_adam(cells), term_adam(term_count);
  // The words' Adam state: a word's value in slot 0 of a pair, slot 1 unused.
  CellValues word_gradient(head.size());
  Adam word_adam(head.size());
  auto start = std::chrono::steady_clock::now();
  for (int epoch = 1; epoch <= o.epochs; ++epoch) {
    for (auto& g : gradient) g = {0, 0};
    for (auto& g : word_gradient) g = {0, 0};
    double error = 0;
    for (size_t i = 0; i < set.size(); ++i) {
      double s = ExpectedScore(Predict(set, i, values, head), k);
      double d = set.result[i] - s;
      error += d * d;
      // d(error)/d(eval) for this position, shared by its cells.
      double g = -2 * d * s * (1 - s) * slope / n;
      double w = set.weight[i];
      for (uint32_t j = set.start[i]; j < set.start[i + 1]; ++j) {
        auto& gc = gradient[set.cell[j]];
        gc[0] += g * set.count[j] * (1 - w);
        gc[1] += g * set.count[j] * w;
      }
      for (uint32_t j = set.word_start[i]; j < set.word_start[i + 1]; ++j)
        word_gradient[set.word[j]][0] += g * set.word_coef[j];
    }
    for (auto& g : term_gradient) g = {0, 0};
    // A shared value is added to each of its cells, so its gradient is the sum of theirs. Cells
    // too rarely read for an own value still contribute here.
    for (size_t c = 0; c < cells; ++c)
      for (uint32_t j = terms.start[c]; j < terms.start[c + 1]; ++j)
        for (int h = 0; h < 2; ++h) term_gradient[terms.terms[j]][h] += gradient[c][h];
    for (size_t c = 0; c < cells; ++c) {
      if (!active[c]) continue;
      std::array<double, 2> g;
      // The pull acts on the own part only, not the whole value; the shared part has its own pull
      // below. It is the derivative of lambda / n * own squared.
      for (int h = 0; h < 2; ++h) g[h] = gradient[c][h] + 2 * o.lambda / n * own[c][h];
      own_adam.Step(own[c], g, c, epoch, o.learning_rate);
    }
    for (size_t t = 0; t < term_count; ++t) {
      if (!term_active[t]) continue;
      std::array<double, 2> g;
      for (int h = 0; h < 2; ++h) g[h] = term_gradient[t][h] + 2 * o.lambda_shared / n * report.shared[t][h];
      term_adam.Step(report.shared[t], g, t, epoch, o.learning_rate);
    }
    for (size_t w = 0; w < head.size(); ++w) {
      if (report.positions_per_word[w] < o.min_positions) continue;
      // Step works on pairs, so the word travels in slot 0; slot 1 has value and gradient 0 and
      // stays 0.
      std::array<double, 2> value = {head[w], 0};
      std::array<double, 2> g = {word_gradient[w][0] + 2 * o.lambda_words / n * (head[w] - head_start[w]), 0};
      word_adam.Step(value, g, w, epoch, o.learning_rate);
      head[w] = value[0];
    }
    whole_values();
    // error was summed before this epoch's step, whereas values and head are already past it.
    if (o.on_epoch) o.on_epoch(epoch, error / (n > 0 ? n : 1), values, head);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report.seconds_per_epoch = seconds / epoch;
    if (o.progress) {
      double left = report.seconds_per_epoch * (o.epochs - epoch);
      // The carriage return redraws the same line, and the trailing spaces cover leftovers of a
      // longer one. 90 seconds left prints as 1:30.
      std::fprintf(stderr, "\repoch %d/%d  training error %.6f  %.2f s/epoch  %d:%02d left   ", epoch, o.epochs,
                   error / (n > 0 ? n : 1), report.seconds_per_epoch, static_cast<int>(left) / 60,
                   static_cast<int>(left) % 60);
      std::fflush(stderr);
    }
  }
  if (o.progress) std::fprintf(stderr, "\n");
  return report;
}
