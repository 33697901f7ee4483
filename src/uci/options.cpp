// The engine options: one table from which the uci lines, the start-up values and the clamps come.
#include "uci/options.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "board/notation.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "nnue/network.h"
#include "platform/console.h"
#include "search/parallel.h"
#include "search/search_state.h"
#include "search/searchthread.h"
#include "search/strength.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "search/tunables.h"
#include "tablebase/registry.h"

SearchOptions search_options;
char syzygy_path[READ_BUFFER_BYTES];
CommandBounds command_bounds;

namespace {

enum class OptionType { spin, check, string, button };

struct UciOption {
  std::string_view name;  // as the protocol shows it
  OptionType type;
  int32_t default_value;  // spin, and check (0 false, 1 true); a string option's default is empty
  int32_t min, max;       // spin
  // Where the value a search reads is kept; null for the options that act on tables.
  int32_t SearchOptions::*field;
  // Reads the value that starts at value (for a button: the position behind its name), applies
  // it and puts the scan behind what it read.
  // Threads, Hash, SyzygyPath, Clear Hash, EvalFile, Use NNUE and the spin options the search
  // reads (MultiPV, Move Overhead, UCI_Elo, Skill Level) end a running search before they apply a
  // value; the other check options and EGTBProbeLimit leave it running on its own copy.
  void (*set)(Scanner& s, uint32_t value, const UciOption& option);
  std::string_view default_text = {};  // a string option's default; empty shows as <empty>
};

// Threads: the first character minus '0' (not checked to be a digit), and a second character
// only if it is a digit. Clamped as unsigned, so that a negative value from a non-digit counts
// as large.
void SetThreads(Scanner& s, uint32_t p, const UciOption& option) {
  int32_t value = At(s, p) - '0';
  p = Step(s, p, 1);
  if (IsDigit(At(s, p))) {
    value = value * 10 + (At(s, p) - '0');
    p = Step(s, p, 1);
  }
  uint32_t threads = static_cast<uint32_t>(value);
  if (threads < static_cast<uint32_t>(option.min)) threads = static_cast<uint32_t>(option.min);
  if (threads > static_cast<uint32_t>(option.max)) threads = static_cast<uint32_t>(option.max);
  if (threads > command_bounds.threads) threads = command_bounds.threads;
  s.pos = p;
  StopSearch();
  ResizeHelpers(threads - 1);
}

// Hash: without a number (a missing or negative value would read as thousands of megabytes) the
// table stays as it is and the word is scanned as a command.
void SetHash(Scanner& s, uint32_t p, const UciOption& option) {
  if (!IsDigit(At(s, p))) {
    s.pos = p;
    return;
  }
  uint32_t value = ReadNumber(s, p);
  s.pos = p;
  if (value < static_cast<uint32_t>(option.min)) value = static_cast<uint32_t>(option.min);
  if (value > static_cast<uint32_t>(option.max)) value = static_cast<uint32_t>(option.max);
  if (value > command_bounds.hash_mb) value = command_bounds.hash_mb;
  StopSearch();
  tt_size_log2 = HashSizeLog2(value);
  TTResize();
}

// SyzygyPath: one ';' at the start is passed over, then the word up to a blank; an empty value
// changes nothing.
void SetPath(Scanner& s, uint32_t p, const UciOption&) {
  if (At(s, p) == ';') p = Step(s, p, 1);
  uint32_t end = p;
  while (!IsWordEnd(At(s, end))) ++end;
  s.pos = end;
  if (end == p) return;
  StopSearch();
  std::memcpy(syzygy_path, s.text + p, end - p);
  syzygy_path[end - p] = '\0';
  tb_count = TBInit(syzygy_path);
}

// A check option: on when the three characters behind the value's first are "rue" (true,
// True); the rest of the word is passed over.
void SetCheck(Scanner& s, uint32_t p, const UciOption& option) {
  search_options.*option.field = Matches(s, p + 1, "rue") ? 1 : 0;
  s.pos = WordEnd(s, p);
}

// UCI_Chess960: the castling notation of move texts in and out, read like the other checks.
// A running search writes its remaining lines in the new notation.
void SetChess960(Scanner& s, uint32_t p, const UciOption&) {
  chess960_notation.store(Matches(s, p + 1, "rue"), std::memory_order_relaxed);
  s.pos = WordEnd(s, p);
}

// The scores the transposition table and the evaluation cache keep belong to one evaluation:
// when the engine changes to another (the network on or off, another net), they are dropped.
void EvaluationChanged() {
  TTClear();
  EvalCacheClear();
}

// Use NNUE: read like the other checks; the search in progress ends first, since it evaluates
// with the net.
void SetUseNnue(Scanner& s, uint32_t p, const UciOption&) {
  const bool on = Matches(s, p + 1, "rue");
  s.pos = WordEnd(s, p);
  StopSearch();
  if (on == nnue::use_nnue) return;
  nnue::use_nnue = on;
  EvaluationChanged();
}

// EvalFile: the rest of the line is the path (paths may hold blanks), without trailing blanks.
// Empty, <empty> or the built-in net's name mean the built-in net. A file that cannot be used
// leaves the net as it was and says why.
void SetEvalFile(Scanner& s, uint32_t p, const UciOption&) {
  uint32_t end = s.length;
  while (end > p && IsBlank(At(s, end - 1))) --end;
  s.pos = s.length;
  char path[READ_BUFFER_BYTES];
  const uint32_t length = end > p ? end - p : 0;
  std::memcpy(path, s.text + p, length < sizeof path ? length : sizeof path - 1);
  path[length < sizeof path ? length : sizeof path - 1] = '\0';
  StopSearch();
  const std::string_view name(path);
  if (name.empty() || name == "<empty>" || name == nnue::EMBEDDED_NET_NAME) {
    if (std::strcmp(nnue::ActiveNetName(), nnue::EMBEDDED_NET_NAME) == 0) return;
    nnue::UseEmbeddedNet();
  } else {
    char why[512];
    if (!nnue::UseNetFile(path, why, sizeof why)) {
      // Paths are cut short in the line, which must fit one write.
      WriteFormatted("info string EvalFile %.300s %s; the net stays %.300s\n", path, why, nnue::ActiveNetName());
      return;
    }
    WriteFormatted("info string EvalFile %.300s loaded\n", path);
  }
  if (nnue::use_nnue) EvaluationChanged();
}

// A spin option read as a go number and clamped; without a number nothing changes.
void SetNumber(Scanner& s, uint32_t p, const UciOption& option) {
  if (IsDigit(At(s, p))) {
    int32_t value = Clamp(ReadGoNumber(s, p), option.min, option.max);
    StopSearch();
    search_options.*option.field = value;
  }
  s.pos = p;
}

// A spin option of one character minus '0', neither checked nor clamped: the search takes it
// together with what the tables hold.
void SetDigit(Scanner& s, uint32_t p, const UciOption& option) {
  search_options.*option.field = At(s, p) - '0';
  s.pos = Step(s, p, 1);
}

// Every table that carries knowledge from one search to the next starts empty, so that the
// next search runs as in a freshly started engine: the transposition table (its generation
// count too), the pawn and evaluation caches, history, killers and counter moves.
void ClearHash(Scanner& s, uint32_t p, const UciOption&) {
  s.pos = p;
  StopSearch();
  ClearSearchState();
}

constexpr SearchOptions START{};

// The options in the order the uci command lists them.
const UciOption Options[] = {
    {"Threads", OptionType::spin, 1, 1, 60, nullptr, SetThreads},
    {"Hash", OptionType::spin, 128, 1, 16384, nullptr, SetHash},
    {"Ponder", OptionType::check, START.ponder, 0, 1, &SearchOptions::ponder, SetCheck},
    {"SyzygyPath", OptionType::string, 0, 0, 0, nullptr, SetPath},
    {"UseEGTBInsideSearch", OptionType::check, START.probe_inside_search, 0, 1, &SearchOptions::probe_inside_search,
     SetCheck},
    {"EGTBProbeLimit", OptionType::spin, START.probe_limit, 0, 6, &SearchOptions::probe_limit, SetDigit},
    {"Syzygy50MoveRule", OptionType::check, START.syzygy_50_move_rule, 0, 1, &SearchOptions::syzygy_50_move_rule,
     SetCheck},
    {"MultiPV", OptionType::spin, START.multi_pv, 1, 256, &SearchOptions::multi_pv, SetNumber},
    {"Move Overhead", OptionType::spin, START.move_overhead, 0, 5000, &SearchOptions::move_overhead, SetNumber},
    {"Clear Hash", OptionType::button, 0, 0, 0, nullptr, ClearHash},
    {"UCI_ShowWDL", OptionType::check, START.show_wdl, 0, 1, &SearchOptions::show_wdl, SetCheck},
    {"UCI_LimitStrength", OptionType::check, START.limit_strength, 0, 1, &SearchOptions::limit_strength, SetCheck},
    {"UCI_Elo", OptionType::spin, START.elo, MIN_ELO, MAX_ELO, &SearchOptions::elo, SetNumber},
    {"Skill Level", OptionType::spin, START.skill_level, 0, MAX_SKILL_LEVEL, &SearchOptions::skill_level, SetNumber},
    {"UCI_Chess960", OptionType::check, 0, 0, 1, nullptr, SetChess960},
    {"EvalFile", OptionType::string, 0, 0, 0, nullptr, SetEvalFile, nnue::EMBEDDED_NET_NAME},
    {"Use NNUE", OptionType::check, nnue::USE_NNUE_DEFAULT, 0, 1, nullptr, SetUseNnue},
};

// The text between an option's name and its value.
constexpr std::string_view VALUE_KEYWORD = " value";

}  // namespace

void WriteOptionLines() {
  for (const UciOption& option : Options) {
    char line[128];
    int n = std::snprintf(line, sizeof line, "option name %.*s type ", static_cast<int>(option.name.size()),
                          option.name.data());
    switch (option.type) {
      case OptionType::spin:
        n += std::snprintf(line + n, sizeof line - n, "spin default %d min %d max %d\n", option.default_value,
                           option.min, option.max);
        break;
      case OptionType::check:
        n += std::snprintf(line + n, sizeof line - n, "check default %s\n", option.default_value ? "true" : "false");
        break;
      case OptionType::string:
        // The protocol's way of writing an empty default.
        if (option.default_text.empty())
          n += std::snprintf(line + n, sizeof line - n, "string default <empty>\n");
        else
          n += std::snprintf(line + n, sizeof line - n, "string default %.*s\n",
                             static_cast<int>(option.default_text.size()), option.default_text.data());
        break;
      case OptionType::button:
        n += std::snprintf(line + n, sizeof line - n, "button\n");
        break;
    }
    WriteOut(line, static_cast<size_t>(n));
  }
#ifdef QUARN_TUNE
  int count;
  const Tunable* tunables = TunableList(count);
  for (int i = 0; i < count; ++i)
    WriteFormatted("option name %s type spin default %d min %d max %d\n", tunables[i].name, tunables[i].default_value,
                   tunables[i].min, tunables[i].max);
#endif
}

void SetOption(Scanner& s, uint32_t name) {
  for (const UciOption& option : Options) {
    if (!Matches(s, name, option.name)) continue;
    uint32_t behind_name = Behind(s, name, option.name);
    if (option.type == OptionType::button) {
      option.set(s, behind_name, option);
      return;
    }
    if (!Matches(s, behind_name, VALUE_KEYWORD)) continue;
    // The value starts one blank behind the keyword.
    option.set(s, Step(s, Behind(s, behind_name, VALUE_KEYWORD), 1), option);
    return;
  }
#ifdef QUARN_TUNE
  // The tuning build's search constants: a number, clamped; the search in progress ends first.
  int count;
  const Tunable* tunables = TunableList(count);
  for (int i = 0; i < count; ++i) {
    const Tunable& t = tunables[i];
    if (!Matches(s, name, t.name)) continue;
    uint32_t behind_name = Behind(s, name, t.name);
    if (!Matches(s, behind_name, VALUE_KEYWORD)) continue;
    uint32_t p = Step(s, Behind(s, behind_name, VALUE_KEYWORD), 1);
    if (!IsDigit(At(s, p))) continue;
    const int value = static_cast<int>(Clamp(ReadGoNumber(s, p), t.min, t.max));
    s.pos = p;
    StopSearch();
    *t.value = value;
    if (t.changed) t.changed();
    return;
  }
#endif
  // Unknown option: its name and value are scanned as words.
  s.pos = name;
}

void ResetOptions() {
  for (const UciOption& option : Options)
    if (option.field) search_options.*option.field = option.default_value;
  syzygy_path[0] = '\0';
  chess960_notation.store(false, std::memory_order_relaxed);
  const bool net_changes = std::strcmp(nnue::ActiveNetName(), nnue::EMBEDDED_NET_NAME) != 0;
  if (net_changes) nnue::UseEmbeddedNet();
  if (nnue::use_nnue != nnue::USE_NNUE_DEFAULT || (net_changes && nnue::use_nnue)) {
    nnue::use_nnue = nnue::USE_NNUE_DEFAULT;
    EvaluationChanged();
  }
}
