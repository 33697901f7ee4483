// Logistic regression of game results on the evaluation, over the free in-place table cells and,
// when asked, the words of the vector ahead of them.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "eval/kingsafety.h"
#include "eval/params.h"
#include "tuning/linear_eval.h"
#include "tuning/shared_terms.h"

// The in-place cells in pair numbering: pawn pairs, then piece-pawn and knight-bishop, one
// contiguous run of pairs. Cell index = pair - FIRST_TABLE_PAIR.
constexpr int FIRST_TABLE_PAIR = PAWN_PAIR_OFFSET / 2;
constexpr int TABLE_CELLS = (KNIGHT_BISHOP_OFFSET + KNIGHT_BISHOP_WORDS - PAWN_PAIR_OFFSET) / 2;
// The words ahead of the in-place tables: pawn terms, piece-square values, mobility and the rest.
constexpr int HEAD_WORDS = PAWN_PAIR_OFFSET;
// The attacker scale's entries follow them in the tuner's word numbering: word SCALE_WORD_BASE + e
// is entry e of the king-safety scale (not part of the vector).
constexpr int SCALE_WORD_BASE = HEAD_WORDS;
constexpr int TUNER_WORDS = HEAD_WORDS + ATTACKER_SCALE_ENTRIES;

// Training positions in a flat layout: position i reads the entries [start[i], start[i + 1]).
struct TuningSet {
  std::vector<float> result;  // 1, 0.5, 0 from White's view
  std::vector<float> fixed;   // White-view evaluation without the free cells
  std::vector<float> weight;  // end-game weight / 1024
  std::vector<uint32_t> start{0};
  std::vector<uint16_t> cell;  // free cell index
  std::vector<int16_t> count;  // net reads, White's view
  // Free words: position i reads the entries [word_start[i], word_start[i + 1]).
  std::vector<uint32_t> word_start{0};
  std::vector<uint16_t> word;     // word of the vector below HEAD_WORDS, or a scale entry (SCALE_WORD_BASE + e)
  std::vector<float> word_coef;   // its factor in the White-view evaluation

  size_t size() const { return result.size(); }
  // Adds a position: the model's words and cells that are not free go into the fixed part at their
  // values in vector. free_word (HEAD_WORDS or TUNER_WORDS entries, or empty for none) says which
  // words, and which attacker-scale entries, are free.
  void Add(const LinearEval& e, double result, const std::vector<bool>& free_cell, const int16_t* vector,
           const std::vector<bool>& free_word = {});
};

// A data line "<fen> [r]" or "<fen> [r] s", r being 1.0, 0.5 or 0.0 (1 and 0 are taken too) and s
// the score of a search of the position, White's view (self-play --scores). Anything else, such
// as a line cut short inside the result, is refused. score (if given) receives s, or
// NO_SEARCH_SCORE for a line without one.
constexpr int NO_SEARCH_SCORE = -1000000;
bool ParseDataLine(const std::string& line, std::string& fen, double& result, int* score = nullptr);

// Cell values: [cell][0] mg, [cell][1] eg.
using CellValues = std::vector<std::array<double, 2>>;
// Values of the words ahead of the tables by word (HEAD_WORDS entries, TUNER_WORDS with the
// attacker scale's entries), or empty when no word is free.
using WordValues = std::vector<double>;

// Sigmoid of a White-view evaluation: the expected score at scale k.
double ExpectedScore(double eval, double k);
// White-view evaluation of position i with the cell values (and the word values, if any are free).
double Predict(const TuningSet& set, size_t i, const CellValues& values, const WordValues& words = {});
// Mean squared error of the results against the expected scores.
double MeanSquaredError(const TuningSet& set, const CellValues& values, double k, const WordValues& words = {});
// The scale k in [lo, hi] with the smallest error (golden-section search).
double FitScale(const TuningSet& set, const CellValues& values, const WordValues& words = {}, double lo = 0.05,
                double hi = 4.0);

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
  // The pull of free words toward the values they start from, in the same units: the words
  // ahead of the tables are hand-set values read in most positions, not corrections around 0.
  double lambda_words = 0.1;
  bool progress = false;       // one updating line per epoch on standard error
  // Called after every epoch with the epoch, the training error of the values the epoch started
  // from (the loss's error part, without the pulls) and the values after its step.
  std::function<void(int epoch, double training_error, const CellValues& values, const WordValues& words)> on_epoch;
};

struct TunerReport {
  double seconds_per_epoch;
  std::vector<int> positions_per_cell;
  std::vector<int> positions_per_term;  // per shared term
  CellValues shared;                    // the shared terms' values
  std::vector<int> positions_per_word;  // per word, when words are tuned
};

// Minimises the mean squared error plus the pull toward zero over the free cells with Adam.
// A cell's value is its own value plus its shared terms' values (none when shared is null);
// own values start from values, shared ones from 0. Own values of cells seen in too few
// positions are set to 0 and left there. On return values holds each cell's whole value. With
// words, the set's free words are tuned too, from the values words holds; a word read in fewer
// than min_positions positions keeps its value.
TunerReport TuneCells(const TuningSet& set, CellValues& values, double k, const TunerOptions& options,
                      const SharedTerms* shared = nullptr, WordValues* words = nullptr);
