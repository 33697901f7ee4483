// Logistic regression of game results on the evaluation, over the free in-place table cells.
#include "tuning/tuner.h"

#include <chrono>
#include <cmath>
#include <cstdio>

void TuningSet::Add(const LinearEval& e, double r, const std::vector<bool>& free_cell, const int16_t* vector) {
  double w = e.weight / 1024.0;
  double fixed_part = e.fixed;
  for (const CellCount& c : e.cells) {
    int index = c.pair - FIRST_TABLE_PAIR;
    if (index >= 0 && index < TABLE_CELLS && free_cell[static_cast<size_t>(index)]) {
      cell.push_back(static_cast<uint16_t>(index));
      count.push_back(c.count);
    } else {
      fixed_part += c.count * (vector[2 * c.pair] * (1 - w) + vector[2 * c.pair + 1] * w);
    }
  }
  result.push_back(static_cast<float>(r));
  fixed.push_back(static_cast<float>(fixed_part));
  weight.push_back(static_cast<float>(w));
  start.push_back(static_cast<uint32_t>(cell.size()));
}

double ExpectedScore(double eval, double k) { return 1.0 / (1.0 + std::pow(10.0, -k * eval / 400.0)); }

double Predict(const TuningSet& set, size_t i, const CellValues& values) {
  double w = set.weight[i], mg = 0, eg = 0;
  for (uint32_t j = set.start[i]; j < set.start[i + 1]; ++j) {
    const auto& v = values[set.cell[j]];
    mg += set.count[j] * v[0];
    eg += set.count[j] * v[1];
  }
  return set.fixed[i] + mg * (1 - w) + eg * w;
}

double MeanSquaredError(const TuningSet& set, const CellValues& values, double k) {
  if (set.size() == 0) return 0;
  double sum = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    double d = set.result[i] - ExpectedScore(Predict(set, i, values), k);
    sum += d * d;
  }
  return sum / static_cast<double>(set.size());
}

double FitScale(const TuningSet& set, const CellValues& values, double lo, double hi) {
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
  double fa = MeanSquaredError(set, values, a), fb = MeanSquaredError(set, values, b);
  while (hi - lo > 1e-4) {
    if (fa < fb) {
      hi = b;
      b = a;
      fb = fa;
      a = hi - ratio * (hi - lo);
      fa = MeanSquaredError(set, values, a);
    } else {
      lo = a;
      a = b;
      fa = fb;
      b = lo + ratio * (hi - lo);
      fb = MeanSquaredError(set, values, b);
    }
  }
  return (lo + hi) / 2;
}

TunerReport TuneCells(const TuningSet& set, CellValues& values, double k, const TunerOptions& o) {
  const size_t cells = values.size();
  TunerReport report;
  report.positions_per_cell.assign(cells, 0);
  for (uint16_t c : set.cell) ++report.positions_per_cell[c];
  std::vector<bool> active(cells);
  for (size_t c = 0; c < cells; ++c) {
    active[c] = report.positions_per_cell[c] >= o.min_positions;
    if (!active[c]) values[c] = {0, 0};
  }

  // Adam over the (mg, eg) values of the active cells, on the full batch.
  const double beta1 = 0.9, beta2 = 0.999, epsilon = 1e-8;
  const double n = static_cast<double>(set.size());
  const double slope = k * std::log(10.0) / 400.0;
  CellValues gradient(cells), m(cells), v(cells);
  for (size_t c = 0; c < cells; ++c) m[c] = v[c] = {0, 0};
  auto start = std::chrono::steady_clock::now();
  for (int epoch = 1; epoch <= o.epochs; ++epoch) {
    for (auto& g : gradient) g = {0, 0};
    double error = 0;
    for (size_t i = 0; i < set.size(); ++i) {
      double s = ExpectedScore(Predict(set, i, values), k);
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
    }
    double correction1 = 1 - std::pow(beta1, epoch), correction2 = 1 - std::pow(beta2, epoch);
    for (size_t c = 0; c < cells; ++c) {
      if (!active[c]) continue;
      for (int h = 0; h < 2; ++h) {
        double g = gradient[c][h] + 2 * o.lambda / n * values[c][h];
        m[c][h] = beta1 * m[c][h] + (1 - beta1) * g;
        v[c][h] = beta2 * v[c][h] + (1 - beta2) * g * g;
        values[c][h] -= o.learning_rate * (m[c][h] / correction1) / (std::sqrt(v[c][h] / correction2) + epsilon);
      }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report.seconds_per_epoch = seconds / epoch;
    if (o.progress) {
      double left = report.seconds_per_epoch * (o.epochs - epoch);
      std::fprintf(stderr, "\repoch %d/%d  training error %.6f  %.2f s/epoch  %d:%02d left   ", epoch, o.epochs,
                   error / (n > 0 ? n : 1), report.seconds_per_epoch, static_cast<int>(left) / 60,
                   static_cast<int>(left) % 60);
      std::fflush(stderr);
    }
  }
  if (o.progress) std::fprintf(stderr, "\n");
  return report;
}
