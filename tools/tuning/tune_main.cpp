// Tuner: fits the in-place evaluation tables to self-play results by logistic regression.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/params.h"
#include "tuning/tuner.h"
#include "uci/startup.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: tune --data FILE [--data FILE ...] --frozen FILE --out FILE\n"
               "            [--epochs N] [--lambda X] [--rate X] [--min-positions N] [--max-positions N]\n"
               "Reads \"<fen> [result]\" lines, fits the sigmoid scale with the built-in tables, then\n"
               "the free in-place cells (every cell not listed in the frozen file); writes the learned\n"
               "cells as \"pair mg eg\" lines. Every tenth block of 100 lines is held out.\n");
}

// "<fen> [r]": the result in brackets at the end of the line.
bool ParseLine(const std::string& line, std::string& fen, double& result) {
  size_t open = line.rfind('[');
  if (open == std::string::npos || open == 0) return false;
  fen = line.substr(0, open);
  result = std::atof(line.c_str() + open + 1);
  return result == 0.0 || result == 0.5 || result == 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> data_paths;
  const char* frozen_path = nullptr;
  const char* out_path = nullptr;
  TunerOptions o;
  o.progress = true;
  long long max_positions = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* arg = argv[i];
    const char* value = argv[i + 1];
    if (!std::strcmp(arg, "--data"))
      data_paths.push_back(value);
    else if (!std::strcmp(arg, "--frozen"))
      frozen_path = value;
    else if (!std::strcmp(arg, "--out"))
      out_path = value;
    else if (!std::strcmp(arg, "--epochs"))
      o.epochs = std::atoi(value);
    else if (!std::strcmp(arg, "--lambda"))
      o.lambda = std::atof(value);
    else if (!std::strcmp(arg, "--rate"))
      o.learning_rate = std::atof(value);
    else if (!std::strcmp(arg, "--min-positions"))
      o.min_positions = std::atoi(value);
    else if (!std::strcmp(arg, "--max-positions"))
      max_positions = std::atoll(value);
    else {
      Usage();
      return 2;
    }
  }
  if (argc % 2 == 0 || data_paths.empty() || !frozen_path || !out_path) {
    Usage();
    return 2;
  }

  InitEngine();
  std::vector<bool> free_cell(TABLE_CELLS, true);
  {
    std::ifstream in(frozen_path);
    if (!in) {
      std::perror(frozen_path);
      return 1;
    }
    int pair;
    while (in >> pair)
      if (pair >= FIRST_TABLE_PAIR && pair < FIRST_TABLE_PAIR + TABLE_CELLS) free_cell[pair - FIRST_TABLE_PAIR] = false;
  }

  // Positions, traced with the built-in tables; every tenth block of 100 lines held out.
  TuningSet train, held_out;
  long long lines = 0, skipped = 0;
  for (const char* path : data_paths) {
    std::ifstream in(path);
    if (!in) {
      std::perror(path);
      return 1;
    }
    std::string line, fen;
    double result;
    while (std::getline(in, line) && (max_positions == 0 || lines < max_positions)) {
      Position pos;
      if (!ParseLine(line, fen, result) || !SetPosition(pos, fen.c_str())) {
        ++skipped;
        continue;
      }
      LinearEval e = TraceLinearEval(pos);
      if (!e.exact) {
        ++skipped;
        continue;
      }
      (lines / 100 % 10 == 9 ? held_out : train).Add(e, result, free_cell, ParamVector);
      if (++lines % 100000 == 0) {
        std::fprintf(stderr, "\rtraced %lld positions   ", lines);
        std::fflush(stderr);
      }
    }
  }
  std::fprintf(stderr, "\n");
  std::printf("positions: %zu training, %zu held out, %lld lines skipped\n", train.size(), held_out.size(), skipped);

  CellValues values(TABLE_CELLS);
  for (int c = 0; c < TABLE_CELLS; ++c)
    values[c] = {static_cast<double>(ParamVector[2 * (FIRST_TABLE_PAIR + c)]),
                 static_cast<double>(ParamVector[2 * (FIRST_TABLE_PAIR + c) + 1])};
  double k = FitScale(train, values);
  std::printf("scale K = %.4f\n", k);
  std::printf("before: training error %.6f, held-out error %.6f\n", MeanSquaredError(train, values, k),
              MeanSquaredError(held_out, values, k));
  std::fflush(stdout);

  TunerReport report = TuneCells(train, values, k, o);
  std::printf("after:  training error %.6f, held-out error %.6f\n", MeanSquaredError(train, values, k),
              MeanSquaredError(held_out, values, k));
  int active = 0;
  for (int c = 0; c < TABLE_CELLS; ++c) active += free_cell[c] && report.positions_per_cell[c] >= o.min_positions;
  std::printf("cells tuned: %d of %d free; %.3f s per epoch (%d epochs, lambda %g, rate %g)\n", active,
              static_cast<int>(std::count(free_cell.begin(), free_cell.end(), true)), report.seconds_per_epoch,
              o.epochs, o.lambda, o.learning_rate);

  std::FILE* out = std::fopen(out_path, "w");
  if (!out) {
    std::perror(out_path);
    return 1;
  }
  std::fprintf(out, "# in-place table cells learned by tools/tuning/tune: pair mg eg (pair = vector word / 2)\n");
  for (int c = 0; c < TABLE_CELLS; ++c) {
    if (!free_cell[c]) continue;
    long mg = std::lround(values[c][0]), eg = std::lround(values[c][1]);
    mg = mg < -32768 ? -32768 : mg > 32767 ? 32767 : mg;
    eg = eg < -32768 ? -32768 : eg > 32767 ? 32767 : eg;
    if (mg || eg) std::fprintf(out, "%d %ld %ld\n", FIRST_TABLE_PAIR + c, mg, eg);
  }
  std::fclose(out);
  return 0;
}
