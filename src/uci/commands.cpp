// The command dispatch: each line's words tried against a table of keywords and their handlers.
#include "uci/commands.h"

#include <cstring>
#include <string_view>

#include "board/perft.h"
#include "board/position.h"
#include "eval/eval_report.h"
#include "eval/pawns.h"
#include "nnue/accumulator.h"
#include "nnue/kernels.h"
#include "nnue/network.h"
#include "platform/console.h"
#include "search/bench.h"
#include "search/rootsearch.h"
#include "search/search_state.h"
#include "search/searchthread.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "tablebase/report.h"
#include "uci/display.h"
#include "uci/game.h"
#include "uci/go.h"
#include "uci/options.h"
#include "uci/scanner.h"

namespace {

void WriteLine(const char* line) { WriteOut(line, std::strlen(line)); }

// uci: the identification, the options, uciok.
bool UciCommand(Scanner& s, uint32_t behind) {
  s.pos = behind;
  WriteLine("id name Quarn 1.7\n");
  WriteLine("id author Tavrin\n");
  WriteOptionLines();
  WriteLine("uciok\n");
  return true;
}

bool IsReadyCommand(Scanner& s, uint32_t behind) {
  s.pos = behind;
  WriteLine("readyok\n");
  return true;
}

bool QuitCommand(Scanner&, uint32_t) { return false; }

// ucinewgame: the start position, an empty game, and no knowledge from the last game's searches.
bool NewGameCommand(Scanner& s, uint32_t behind) {
  s.pos = Step(s, behind, 1);
  StopSearch();
  ResetGame();
  ClearGameState();
  period_record = 0;
  return true;
}

bool SetOptionCommand(Scanner& s, uint32_t behind) {
  SetOption(s, Step(s, behind, 1));
  return true;
}

bool PositionCommand(Scanner& s, uint32_t behind) {
  SetUpPosition(s, Step(s, behind, 1));
  return true;
}

bool StopCommand(Scanner& s, uint32_t behind) {
  s.pos = Step(s, behind, 1);
  StopSearch();
  return true;
}

bool PonderHitCommand(Scanner& s, uint32_t behind) {
  s.pos = Step(s, behind, 1);
  PonderHit();
  return true;
}

bool GoCommand(Scanner& s, uint32_t behind) {
  Go(s, behind);
  return true;
}

// The digits at p as a number; digits behind a value above most are passed over unread, so that
// a long number cannot overflow.
int ReadDigits(const Scanner& s, uint32_t& p, int most) {
  int value = 0;
  while (IsDigit(At(s, p))) {
    if (value <= most) value = value * 10 + (At(s, p) - '0');
    p = Step(s, p, 1);
  }
  return value;
}

// perft N: leaf counts of the legal move tree below the game position, per root move.
bool PerftCommand(Scanner& s, uint32_t behind) {
  StopSearch();
  uint32_t p = SkipSpaces(s, behind);
  int depth = IsDigit(At(s, p)) ? ReadDigits(s, p, command_bounds.perft_depth) : 1;
  if (depth < 1) depth = 1;
  if (depth > command_bounds.perft_depth) depth = command_bounds.perft_depth;
  s.pos = p;
  PrintPerft(MainThread.pos, depth);
  return true;
}

// bench [depth]: the fixed-depth benchmark, default depth 13, with the options as they stand.
bool BenchCommand(Scanner& s, uint32_t behind) {
  StopSearch();
  uint32_t p = SkipSpaces(s, behind);
  int depth = ReadDigits(s, p, 99);
  s.pos = p;
  if (depth == 0) depth = BENCH_DEFAULT_DEPTH;
  RunBench(depth < command_bounds.bench_depth ? depth : command_bounds.bench_depth, search_options);
  return true;
}

bool TbprobeCommand(Scanner& s, uint32_t behind) {
  s.pos = Step(s, behind, 1);
  StopSearch();
  PrintTablebaseProbe(MainThread.pos);
  return true;
}

bool EvalCommand(Scanner& s, uint32_t behind) {
  s.pos = Step(s, behind, 1);
  StopSearch();
  PrintEvaluation(MainThread.pos);
  // The network's score beside the hand-written one, whichever the search uses.
  const Position& pos = MainThread.pos;
  const int32_t net_score = nnue::EvaluateFromScratch(nnue::ActiveNet, pos);
  WriteFormatted("Network evaluation: %d (white side), net %.300s, kernels %s, Use NNUE %s\n",
                 pos.side == BLACK ? -net_score : net_score, nnue::ActiveNetName(), nnue::ActiveKernels.name,
                 nnue::use_nnue ? "true" : "false");
  return true;
}

bool DiagramCommand(Scanner& s, uint32_t behind) {
  s.pos = behind;
  StopSearch();
  WritePositionDiagram(MainThread.pos, GameFullmoveNumber());
  return true;
}

// uci must be followed directly by the end of the line or of the text.
bool EndsLine(const Scanner& s, uint32_t behind) { return At(s, behind) == '\0' || IsLineEnd(At(s, behind)); }
// Only the word d itself: many words begin with the letter.
bool EndsWord(const Scanner& s, uint32_t behind) { return IsWordEnd(At(s, behind)); }

struct Command {
  std::string_view keyword;
  // A further condition on what follows the keyword, or null for none.
  bool (*accepts)(const Scanner& s, uint32_t behind);
  // Executes the command whose keyword ends at behind and puts the scan behind what it read
  // (several pass over one more character, normally the blank behind the keyword). False for quit.
  bool (*run)(Scanner& s, uint32_t behind);
};

// Tried in this order at every word; the first that matches wins. Only the keyword's own
// characters are compared, so a word that begins with a keyword is that command.
const Command Commands[] = {
    {"ucinewgame", nullptr, NewGameCommand},
    {"quit", nullptr, QuitCommand},
    {"uci", EndsLine, UciCommand},
    {"isready", nullptr, IsReadyCommand},
    {"setoption name", nullptr, SetOptionCommand},
    {"position", nullptr, PositionCommand},
    {"stop", nullptr, StopCommand},
    {"ponderhit", nullptr, PonderHitCommand},
    {"go", nullptr, GoCommand},
    // Developer commands.
    {"perft", nullptr, PerftCommand},
    {"bench", nullptr, BenchCommand},
    {"tbprobe", nullptr, TbprobeCommand},
    {"eval", nullptr, EvalCommand},
    {"d", EndsWord, DiagramCommand},
};

// The commands of one line, text[length] being NUL. A word that matches no command is passed
// over whole. False after quit.
bool ExecuteLine(char* text, uint32_t length) {
  Scanner s{text, length, 0};
  SkipBlanks(s);
  while (s.pos < s.length) {
    const Command* found = nullptr;
    for (const Command& command : Commands) {
      if (!Matches(s, s.pos, command.keyword)) continue;
      if (command.accepts && !command.accepts(s, Behind(s, s.pos, command.keyword))) continue;
      found = &command;
      break;
    }
    if (!found)
      s.pos = WordEnd(s, s.pos);
    else if (!found->run(s, Behind(s, s.pos, found->keyword)))
      return false;
    SkipBlanks(s);
  }
  return true;
}

}  // namespace

bool ExecuteCommands(char* text, uint32_t length) {
  // Line by line, each ended by a NUL while it runs, so that no argument is read from the
  // next line and no command swallows the one behind it.
  uint32_t start = 0;
  while (start < length) {
    uint32_t end = start;
    while (end < length && !IsLineEnd(text[end])) ++end;
    char saved = text[end];
    text[end] = '\0';
    bool go_on = ExecuteLine(text + start, end - start);
    text[end] = saved;
    if (!go_on) return false;
    start = end + 1;
  }
  return true;
}

void ResetFrontEnd() {
  StopSearch();
  ResetClock();
  ResetOptions();
}
