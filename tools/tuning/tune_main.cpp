// Tuner: fits the in-place evaluation tables, and on request the words ahead of them, to self-play
// results by logistic regression.
#include <algorithm>
#include <cctype>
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
               "            [--shared none|geometry] [--lambda-shared X] [--terms-out FILE]\n"
               "            [--words-out FILE] [--lambda-words X] [--scale-out FILE] [--blend X] [--curve FILE]\n"
               "Reads \"<fen> [result]\" lines, fits the sigmoid scale with the built-in tables, then\n"
               "the free in-place cells (every cell not listed in the frozen file); writes the learned\n"
               "cells as \"pair mg eg\" lines. Every tenth game is held out. --lambda and --lambda-shared\n"
               "take comma-separated lists: every combination is tuned and the one with the least\n"
               "held-out error is written. --shared geometry adds terms shared by cells of like geometry.\n"
               "--words-out frees the words ahead of the tables too (pulled toward their built-in values\n"
               "by --lambda-words) and writes them as \"word value\" lines. --scale-out frees the king-\n"
               "safety attacker scale's entries (same pull), the attack curve's words held fixed for this\n"
               "turn, and writes them as \"entry value\" lines. --blend takes weights of the\n"
               "game result against the search score of scored lines (\"<fen> [result] score\"): the\n"
               "training target is w x result + (1 - w) x the score's expected result at the fitted\n"
               "scale; the held-out error is always against the results. Default 1 (results only).\n"
               "--curve writes the training and held-out error after each epoch of the kept run as\n"
               "\"epoch,training_error,held_out_error\" lines.\n");
}

// Pieces on the board and castling rights of a FEN, to tell where a game ends in a data file.
struct GameMarks {
  // Captures lower this and a promotion leaves it alone, as a pawn is swapped for one piece. A
  // rise between two lines therefore cannot happen within a game.
  int pieces = 0;
  // K is bit 0, Q bit 1, k bit 2 and q bit 3, so "Kq" gives 1 + 8 = 9 and "-" gives 0.
  int castling = 0;  // bit set of KQkq
};

GameMarks MarksOf(const std::string& fen) {
  GameMarks m;
  size_t i = 0;
  // Only letters count in the board field; the digits for empty squares and the slashes do not.
  // The start position gives 32.
  for (; i < fen.size() && fen[i] != ' '; ++i) m.pieces += std::isalpha(static_cast<unsigned char>(fen[i])) != 0;
  // i stands on the space after the board field, so this finds the space after the side to move,
  // and the castling field begins one further. In a text without that space the result is npos,
  // which the loop tests before it reads a character, leaving castling at 0.
  size_t rights = fen.find(' ', i + 1);
  for (size_t j = rights + 1; rights != std::string::npos && j < fen.size() && fen[j] != ' '; ++j) {
    // strchr also matches the terminating zero of "KQkq", which would set a fifth bit; the test of
    // fen[j] on the next line rules that out.
    const char* k = std::strchr("KQkq", fen[j]);
    if (k && fen[j]) m.castling |= 1 << (k - "KQkq");
  }
  return m;
}

// A line starts a new game when its result differs from the line before, or when pieces or
// castling rights come back (a game only ever loses them); the writer keeps each game's lines
// together, so whole games can be held out.
bool StartsNewGame(const GameMarks& before, double result_before, const GameMarks& now, double result) {
  // The last test keeps the rights that now has and before lacks: from KQ (3) to k (4) gives 4 &
  // ~3 = 4, a new game, while from KQ to K gives 0. Neighbouring games without any of these signs
  // count as one and so stay on the same side of the split. The lines must keep the order in which
  // they were written, as shuffled ones would look like many short games.
  return result != result_before || now.pieces > before.pieces || (now.castling & ~before.castling) != 0;
}

// "x,y,z": numbers separated by commas.
std::vector<double> ParseList(const char* text) {
  // Text that is not a number empties the whole list, and main answers an empty list with the
  // usage text. "1,,2" and "1,x" are refused this way; "1," is accepted as the single value 1.
  std::vector<double> list;
  for (const char* p = text; *p;) {
    char* end;
    list.push_back(std::strtod(p, &end));
    if (end == p) return {};
    p = *end == ',' ? end + 1 : end;
  }
  return list;
}

// Opens path for writing, saying why on standard error when it cannot.
std::FILE* OpenForWriting(const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (!out) std::perror(path);
  return out;
}

// A learned value as a vector word: rounded and held to 16 bits.
long ToWord(double value) {
  // lround takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3. The clamp follows on
  // the wider type: 40000 becomes 32767 instead of wrapping round to a negative word.
  long word = std::lround(value);
  return word < -32768 ? -32768 : word > 32767 ? 32767 : word;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> data_paths;
  const char* frozen_path = nullptr;
  const char* out_path = nullptr;
  const char* terms_path = nullptr;
  const char* words_path = nullptr;
  const char* scale_path = nullptr;
  const char* curve_path = nullptr;
  bool geometry = false;
  TunerOptions o;
  o.progress = true;
  // Each list starts with one value, so without these options the loops over the combinations make
  // a single run.
  std::vector<double> lambdas{o.lambda}, lambdas_shared{o.lambda_shared}, blends{1.0};
  long long max_positions = 0;
  // Options are read strictly in pairs. A leftover argument at the end is not seen by this loop;
  // the test of argc below catches it, since the program name plus whole pairs makes an odd count.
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
      lambdas = ParseList(value);
    else if (!std::strcmp(arg, "--rate"))
      o.learning_rate = std::atof(value);
    else if (!std::strcmp(arg, "--min-positions"))
      o.min_positions = std::atoi(value);
    else if (!std::strcmp(arg, "--max-positions"))
      max_positions = std::atoll(value);
    else if (!std::strcmp(arg, "--lambda-shared"))
      lambdas_shared = ParseList(value);
    else if (!std::strcmp(arg, "--words-out"))
      words_path = value;
    else if (!std::strcmp(arg, "--scale-out"))
      scale_path = value;
    else if (!std::strcmp(arg, "--curve"))
      curve_path = value;
    else if (!std::strcmp(arg, "--blend"))
      blends = ParseList(value);
    else if (!std::strcmp(arg, "--lambda-words"))
      o.lambda_words = std::atof(value);
    else if (!std::strcmp(arg, "--terms-out"))
      terms_path = value;
    else if (!std::strcmp(arg, "--shared") && (!std::strcmp(value, "none") || !std::strcmp(value, "geometry")))
      geometry = !std::strcmp(value, "geometry");
    else {
      // Reached for an unknown option and also for --shared with a value other than none or
      // geometry.
      Usage();
      return 2;
    }
  }
  if (argc % 2 == 0 || data_paths.empty() || !frozen_path || !out_path || lambdas.empty() || lambdas_shared.empty() ||
      blends.empty()) {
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
    // The file holds plain integers between white space, and reading ends at the first token that
    // is not one. The numbers are pairs of the whole vector, so they are shifted by
    // FIRST_TABLE_PAIR to become cell indices, and pairs outside the tables are passed over.
    while (in >> pair)
      if (pair >= FIRST_TABLE_PAIR && pair < FIRST_TABLE_PAIR + TABLE_CELLS) free_cell[pair - FIRST_TABLE_PAIR] = false;
  }

  // With --words-out every word ahead of the tables is free; with --scale-out the attacker scale's
  // entries, and the attack curve's words are held fixed (the two multiply: one turn each).
  std::vector<bool> free_word(scale_path ? TUNER_WORDS : words_path ? HEAD_WORDS : 0, words_path != nullptr);
  // free_word is empty when neither option is given, and the tuning then concerns cells only. With
  // --scale-out alone all its flags start false and just the scale entries are set below; with
  // both options the head words are free as well, apart from the curve's.
  if (scale_path) {
    const ParamBlockInfo curve = LayoutBlock(ParamBlock::KING_ATTACK_CURVE);
    for (int w = curve.offset; w < curve.offset + curve.words; ++w) free_word[static_cast<size_t>(w)] = false;
    for (int e = 0; e < ATTACKER_SCALE_ENTRIES; ++e) free_word[static_cast<size_t>(SCALE_WORD_BASE + e)] = true;
  }

  // Positions, traced with the built-in tables; every tenth game held out.
  TuningSet train, held_out;
  // This list and the next stay in step with train: entry i belongs to training position i, which
  // the blending below relies on. A push to one needs a push to the others.
  std::vector<float> train_results;  // the game results of the training positions
  std::vector<int> train_scores;     // their search scores, NO_SEARCH_SCORE where a line has none
  long long lines = 0, skipped = 0, games = 0, scored = 0;
  GameMarks marks_before;
  // No result has this value, so the first readable line always opens game 1.
  double result_before = -1;
  for (const char* path : data_paths) {
    std::ifstream in(path);
    if (!in) {
      std::perror(path);
      return 1;
    }
    std::string line, fen;
    double result;
    int score;
    // The limit counts the positions kept over all the data files together; skipped lines do not
    // use it up.
    while (std::getline(in, line) && (max_positions == 0 || lines < max_positions)) {
      Position pos;
      // A last line without its newline may be cut short inside the score: left out.
      if (in.eof() || !ParseDataLine(line, fen, result, &score) || !SetPosition(pos, fen.c_str())) {
        // getline reports the end of the file only when it meets it before a newline, so a last
        // line that has its newline is still used.
        ++skipped;
        continue;
      }
      GameMarks marks = MarksOf(fen);
      if (StartsNewGame(marks_before, result_before, marks, result)) ++games;
      // The marks move on before the exactness test, so a position dropped there still takes part
      // in telling the games apart.
      marks_before = marks;
      result_before = result;
      LinearEval e = TraceLinearEval(pos);
      // With a clamped term or an overflowed trace the linear sum no longer reproduces the
      // evaluation, and its factors would pull the tables the wrong way.
      if (!e.exact) {
        ++skipped;
        continue;
      }
      // Games are numbered from 1, so 9, 19, 29 and so on are held out. The split is by game
      // because the positions of one game share its result and resemble each other; splitting by
      // line would make the held-out error look better than it is.
      if (games % 10 == 9) {
        held_out.Add(e, result, free_cell, ParamVector, free_word);
      } else {
        train.Add(e, result, free_cell, ParamVector, free_word);
        train_results.push_back(static_cast<float>(result));
        train_scores.push_back(score);
        scored += score != NO_SEARCH_SCORE;
      }
      if (++lines % 100000 == 0) {
        std::fprintf(stderr, "\rtraced %lld positions   ", lines);
        std::fflush(stderr);
      }
    }
  }
  std::fprintf(stderr, "\n");
  std::printf("positions: %zu training (%lld with a search score), %zu held out (every tenth of %lld games), "
              "%lld lines skipped\n",
              train.size(), scored, held_out.size(), games, skipped);

  // Cell c takes the words 2 x (FIRST_TABLE_PAIR + c) for mg and the one after it for eg. These
  // built-in values are the start of every run, not zeros.
  CellValues initial(TABLE_CELLS);
  for (int c = 0; c < TABLE_CELLS; ++c)
    initial[c] = {static_cast<double>(ParamVector[2 * (FIRST_TABLE_PAIR + c)]),
                  static_cast<double>(ParamVector[2 * (FIRST_TABLE_PAIR + c) + 1])};
  // The order must match free_word: first the head words, then the scale entries, which are looked
  // up later at SCALE_WORD_BASE + e. The head words are filled in even when only the scale is
  // tuned, so that those positions hold.
  WordValues initial_words;
  if (!free_word.empty())
    for (int w = 0; w < HEAD_WORDS; ++w) initial_words.push_back(ParamVector[w]);
  if (scale_path)
    for (int e = 0; e < ATTACKER_SCALE_ENTRIES; ++e) initial_words.push_back(AttackerScaleTable[e]);
  // Fitted once, while the training targets are still the plain game results, and then held fixed.
  // With a new scale for each run the errors of the combinations could not be compared.
  double k = FitScale(train, initial, initial_words);
  std::printf("scale K = %.4f\n", k);
  std::printf("before: training error %.6f, held-out error %.6f\n", MeanSquaredError(train, initial, k, initial_words),
              MeanSquaredError(held_out, initial, k, initial_words));
  std::fflush(stdout);

  // Every combination of blend and pulls; the one with the least held-out error is kept.
  SharedTerms terms = geometry ? GeometryTerms(free_cell) : NoSharedTerms(TABLE_CELLS);
  CellValues values, best_values;
  WordValues words, best_words;
  // Per epoch of the run under way and of the kept run: training and held-out error.
  std::vector<std::array<double, 2>> curve, best_curve;
  // Set only on request, as it measures the held-out error anew after each epoch. The lambda holds
  // references, so it fills whichever run's curve is under way.
  if (curve_path)
    o.on_epoch = [&](int, double training_error, const CellValues& now, const WordValues& now_words) {
      curve.push_back({training_error, MeanSquaredError(held_out, now, k, now_words)});
    };
  TunerReport best;
  // Results and predictions lie between 0 and 1, so a mean squared error is at most 1 and the
  // first run beats this 2.
  double best_error = 2, best_lambda = 0, best_lambda_shared = 0, best_blend = 1;
  // Targets are rebuilt from train_results, since train.result still holds the mixture of the
  // previous blend. With blend 0.7, a win and an expected score of 0.6, the target is 0.7 + 0.3 x
  // 0.6 = 0.88. The held-out targets stay the game results, which keeps the blends comparable.
  for (double blend : blends) {
    // The training target: the game result, blended with the search score's expected result.
    for (size_t i = 0; i < train.size(); ++i)
      train.result[i] = train_scores[i] == NO_SEARCH_SCORE
                            ? train_results[i]
                            : static_cast<float>(blend * train_results[i] +
                                                 (1 - blend) * ExpectedScore(train_scores[i], k));
    for (double lambda : lambdas) {
      // Without shared terms their pull has nothing to act on, so one pass with 0 replaces the
      // list, which would only repeat the same run.
      for (double lambda_shared : geometry ? lambdas_shared : std::vector<double>{0.0}) {
        o.lambda = lambda;
        o.lambda_shared = lambda_shared;
        // TuneCells works on values and words in place, so both are reset here; otherwise a run
        // would go on from the one before and the outcome would depend on the order of the lists.
        values = initial;
        words = initial_words;
        curve.clear();
        TunerReport report = TuneCells(train, values, k, o, &terms, &words);
        double error = MeanSquaredError(held_out, values, k, words);
        int active = 0, active_terms = 0;
        // A cell counts as tuned when it is free and at least min_positions training positions
        // read it; the shared terms below are held to the same threshold.
        for (int c = 0; c < TABLE_CELLS; ++c) active += free_cell[c] && report.positions_per_cell[c] >= o.min_positions;
        for (int t = 0; t < terms.count; ++t) active_terms += report.positions_per_term[t] >= o.min_positions;
        std::printf("blend %g, lambda %g, shared %g: training error %.6f, held-out error %.6f; cells tuned %d of %d "
                    "free, shared terms %d of %d; %.3f s per epoch (%d epochs, rate %g)\n",
                    blend, lambda, lambda_shared, MeanSquaredError(train, values, k, words), error, active,
                    static_cast<int>(std::count(free_cell.begin(), free_cell.end(), true)), active_terms, terms.count,
                    report.seconds_per_epoch, o.epochs, o.learning_rate);
        std::fflush(stdout);
        // The comparison is strict, so of two equal errors the earlier combination stays.
        if (error < best_error) {
          best_error = error;
          // The report is kept along with the values because the files written below take their
          // position counts and shared values from it, and these must belong to the same run.
          best = report;
          best_values = values;
          best_words = words;
          best_curve = curve;
          best_lambda = lambda;
          best_lambda_shared = lambda_shared;
          best_blend = blend;
        }
      }
    }
  }
  values = best_values;
  words = best_words;
  // The targets still hold the last blend. With the game results back in place, the training error
  // printed next can be set against the one printed before tuning; those printed for each run are
  // measured against the blended targets.
  for (size_t i = 0; i < train.size(); ++i) train.result[i] = train_results[i];
  std::printf("after:  training error %.6f, held-out error %.6f (blend %g, lambda %g, shared %g)\n",
              MeanSquaredError(train, values, k, words), best_error, best_blend, best_lambda, best_lambda_shared);
  if (curve_path) {
    std::FILE* out = OpenForWriting(curve_path);
    if (!out) return 1;
    std::fprintf(out, "epoch,training_error,held_out_error\n");
    // Epochs are numbered from 1 in the file. The rows come from the kept run only, as the curve
    // is emptied before each run.
    for (size_t e = 0; e < best_curve.size(); ++e)
      std::fprintf(out, "%zu,%.6f,%.6f\n", e + 1, best_curve[e][0], best_curve[e][1]);
    std::fclose(out);
  }
  if (words_path) {
    std::FILE* out = OpenForWriting(words_path);
    if (!out) return 1;
    std::fprintf(out, "# words ahead of the tables learned by tools/tuning/tune: word value (positions read in)\n");
    for (int w = 0; w < HEAD_WORDS; ++w) {
      // Words read in too few positions are left out instead of being listed at their built-in
      // value, so the file may have gaps in its numbering.
      if (best.positions_per_word[w] < o.min_positions) continue;
      std::fprintf(out, "%d %ld (%d)\n", w, ToWord(words[w]), best.positions_per_word[w]);
    }
    std::fclose(out);
  }
  if (scale_path) {
    std::FILE* out = OpenForWriting(scale_path);
    if (!out) return 1;
    std::fprintf(out, "# attacker scale learned by tools/tuning/tune: entry value (positions read in)\n");
    // The file gives the entry's own number from 0, while the value and the count are found at its
    // place behind the head words.
    for (int e = 0; e < ATTACKER_SCALE_ENTRIES; ++e) {
      const size_t w = static_cast<size_t>(SCALE_WORD_BASE + e);
      if (best.positions_per_word[w] < o.min_positions) continue;
      std::fprintf(out, "%d %ld (%d)\n", e, ToWord(words[w]), best.positions_per_word[w]);
    }
    std::fclose(out);
  }
  if (terms_path) {
    std::FILE* out = OpenForWriting(terms_path);
    if (!out) return 1;
    // With --shared none there are no terms, and the file is created empty.
    for (int t = 0; t < terms.count; ++t)
      std::fprintf(out, "%s: %.1f %.1f (%d positions)\n", terms.names[t].c_str(), best.shared[t][0],
                   best.shared[t][1], best.positions_per_term[t]);
    std::fclose(out);
  }

  std::FILE* out = OpenForWriting(out_path);
  if (!out) return 1;
  std::fprintf(out, "# in-place table cells learned by tools/tuning/tune: pair mg eg (pair = vector word / 2)\n");
  for (int c = 0; c < TABLE_CELLS; ++c) {
    // Frozen cells are not listed, and neither are cells that no position can read.
    if (!free_cell[c] || ImpossibleCell(c)) continue;
    long mg = ToWord(values[c][0]), eg = ToWord(values[c][1]);
    // The test comes after rounding: a cell at 0.4 and -0.3 becomes 0 0 and is left out, one at
    // 3.2 and 0.1 is written as 3 0. The numbers are whole cell values, not changes from the
    // built-in ones, and the pair is shifted back to the numbering of the vector.
    if (mg || eg) std::fprintf(out, "%d %ld %ld\n", FIRST_TABLE_PAIR + c, mg, eg);
  }
  std::fclose(out);
  return 0;
}
