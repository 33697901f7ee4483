// Logistic regression of game results on the evaluation, over the free in-place table cells.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "eval/params.h"
#include "tuning/linear_eval.h"
#include "tuning/shared_terms.h"

// The in-place cells in pair numbering: pawn pairs, then piece-pawn and knight-bishop, one
// contiguous run of pairs. Cell index = pair - FIRST_TABLE_PAIR.
constexpr int FIRST_TABLE_PAIR = PAWN_PAIR_OFFSET / 2;
constexpr int TABLE_CELLS = (KNIGHT_BISHOP_OFFSET + KNIGHT_BISHOP_WORDS - PAWN_PAIR_OFFSET) / 2;

// Training positions in a flat layout: position i reads the entries [start[i], start[i + 1]).
struct TuningSet {
  std::vector<float> result;  // 1, 0.5, 0 from White's view
  std::vector<float> fixed;   // White-view evaluation without the free cells
  std::vector<float> weight;  // end-game weight / 1024
  std::vector<uint32_t> start{0};
  std::vector<uint16_t> cell;  // free cell index
  std::vector<int16_t> count;  // net reads, White's view

  size_t size() const { return result.size(); }
  // Adds a position: the model's words and the cells that are not free go into the fixed part at their
  // values in vector.
  void Add(const LinearEval& e, double result, const std::vector<bool>& free_cell, const int16_t* vector);
};

// A data line "<fen> [r]", r being 1.0, 0.5 or 0.0 (1 and 0 are taken too). Anything else, such
// as the last line of a file cut short while it is being written, is refused.
bool ParseDataLine(const std::string& line, std::string& fen, double& result);

// Cell values: [cell][0] mg, [cell][1] eg.
using CellValues = std::vector<std::array<double, 2>>;

// Sigmoid of a White-view evaluation: the expected score at scale k.
double ExpectedScore(double eval, double k);
// White-view evaluation of position i with the cell values.
double Predict(const TuningSet& set, size_t i, const CellValues& values);
// Mean squared error of the results against the expected scores.
double MeanSquaredError(const TuningSet& set, const CellValues& values, double k);
// The scale k in [lo, hi] with the smallest error (golden-section search).
double FitScale(const TuningSet& set, const CellValues& values, double lo = 0.05, double hi = 4.0);

struct TunerOptions {
  int epochs = 300;
  double learning_rate = 2.0;  // Adam step, in evaluation units
  // The loss is the mean squared error plus lambda / positions x the sum of squared values
  // (evaluation units), so the pull keeps its weight against a cell's share of the error
  // whatever the size of the set and a cell read in few positions stays near zero. Results
  // shared by a whole game make the data say less than its size suggests: on self-play data the
  // least held-out error came with lambda around 0.03 to 0.3.
  double lambda = 0.1;
  int min_positions = 20;      // a cell read in fewer training positions keeps an own value of 0
  // The pull toward zero on shared terms (see shared_terms.h), in the same units; a term read
  // in fewer than min_positions positions keeps the value 0.
  double lambda_shared = 0.1;
  bool progress = false;       // one updating line per epoch on standard error
};

struct TunerReport {
  double seconds_per_epoch;
  std::vector<int> positions_per_cell;
  std::vector<int> positions_per_term;  // per shared term
  CellValues shared;                    // the shared terms' values
};

// Minimises the mean squared error plus the pull toward zero over the free cells with Adam.
// A cell's value is its own value plus its shared terms' values (none when shared is null);
// own values start from values, shared ones from 0. Own values of cells seen in too few
// positions are set to 0 and left there. On return values holds each cell's whole value.
TunerReport TuneCells(const TuningSet& set, CellValues& values, double k, const TunerOptions& options,
                      const SharedTerms* shared = nullptr);
