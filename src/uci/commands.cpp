// The command dispatch: the first word of each line that is a keyword runs its handler on the rest of the line.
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
#include "uci/messages.h"
#include "uci/options.h"
#include "uci/scanner.h"

namespace {

void WriteLine(const char* line) { WriteOut(line, std::strlen(line)); }

// Each command gets the position behind its keyword; its arguments run to the end of the line.
// Commands without arguments pass over whatever follows them.

// uci: the identification, the options, uciok.
bool UciCommand(Scanner&, uint32_t) {
  WriteLine("id name Quarn 1.7\n");
  WriteLine("id author Tavrin\n");
  WriteOptionLines();
  WriteLine("uciok\n");
  return true;
}

bool IsReadyCommand(Scanner&, uint32_t) {
  WriteLine("readyok\n");
  return true;
}

bool QuitCommand(Scanner&, uint32_t) { return false; }

// ucinewgame: the start position, an empty game, and no knowledge from the last game's searches.
bool NewGameCommand(Scanner&, uint32_t) {
  StopSearch();
  ResetGame();
  ClearGameState();
  period_record = 0;
  return true;
}

bool SetOptionCommand(Scanner& s, uint32_t behind) {
  SetOption(s, behind);
  return true;
}

bool PositionCommand(Scanner& s, uint32_t behind) {
  SetUpPosition(s, behind);
  return true;
}

bool StopCommand(Scanner&, uint32_t) {
  StopSearch();
  return true;
}

bool PonderHitCommand(Scanner&, uint32_t) {
  PonderHit();
  return true;
}

bool GoCommand(Scanner& s, uint32_t behind) {
  Go(s, behind);
  return true;
}

// The depth behind perft or bench: a number, or fallback when none stands there.
int ReadDepth(const Scanner& s, uint32_t behind, int fallback) {
  uint32_t p = NextWord(s, behind);
  if (!IsDigit(At(s, p))) return fallback;
  return Clamp(ReadGoNumber(s, p), 0, 999);
}

// perft N: leaf counts of the legal move tree below the game position, per root move.
bool PerftCommand(Scanner& s, uint32_t behind) {
  StopSearch();
  int depth = ReadDepth(s, behind, 1);
  if (depth < 1) depth = 1;
  if (depth > command_bounds.perft_depth) depth = command_bounds.perft_depth;
  PrintPerft(MainThread.pos, depth);
  return true;
}

// bench [depth]: the fixed-depth benchmark, default depth 13, with the options as they stand.
bool BenchCommand(Scanner& s, uint32_t behind) {
  StopSearch();
  int depth = ReadDepth(s, behind, 0);
  if (depth == 0) depth = BENCH_DEFAULT_DEPTH;
  RunBench(depth < command_bounds.bench_depth ? depth : command_bounds.bench_depth, search_options);
  return true;
}

bool TbprobeCommand(Scanner&, uint32_t) {
  StopSearch();
  PrintTablebaseProbe(MainThread.pos);
  return true;
}

bool EvalCommand(Scanner&, uint32_t) {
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

bool DiagramCommand(Scanner&, uint32_t) {
  StopSearch();
  WritePositionDiagram(MainThread.pos, GameFullmoveNumber());
  return true;
}

struct Command {
  std::string_view keyword;
  // Executes the command whose keyword ends at behind. False for quit.
  bool (*run)(Scanner& s, uint32_t behind);
};

// A keyword is a whole word: quitx, gox or isreadyx are no commands.
const Command Commands[] = {
    {"ucinewgame", NewGameCommand},
    {"quit", QuitCommand},
    {"uci", UciCommand},
    {"isready", IsReadyCommand},
    {"setoption", SetOptionCommand},
    {"position", PositionCommand},
    {"stop", StopCommand},
    {"ponderhit", PonderHitCommand},
    {"go", GoCommand},
    // Developer commands.
    {"perft", PerftCommand},
    {"bench", BenchCommand},
    {"tbprobe", TbprobeCommand},
    {"eval", EvalCommand},
    {"d", DiagramCommand},
};

const Command* CommandAt(const Scanner& s, uint32_t p) {
  for (const Command& command : Commands)
    if (IsWord(s, p, command.keyword)) return &command;
  return nullptr;
}

// The command of one line, text[length] being NUL. Words in front of it that are no command are
// reported and passed over, as the protocol asks ("joho debug on" is debug on); the command
// then takes the rest of the line. False after quit.
bool ExecuteLine(char* text, uint32_t length) {
  Scanner s{text, length};
  const uint32_t first = NextWord(s, 0);
  uint32_t p = first, unknown_end = first;
  const Command* command = nullptr;
  while (p < s.length && !(command = CommandAt(s, p))) {
    unknown_end = WordEnd(s, p);
    p = NextWord(s, unknown_end);
  }
  if (unknown_end > first) ReportInput("Unknown command: ", text + first, unknown_end - first);
  if (!command) return true;
  return command->run(s, Behind(s, p, command->keyword));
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
