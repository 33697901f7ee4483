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
#include "uci/messages.h"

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
  // Applies a value already checked against the option's type and range: number for spin and
  // check options (0 or 1), text[0..length) for the string option, nothing for the button.
  // Threads, Hash, SyzygyPath, Clear Hash, EvalFile, Use NNUE and the spin options the search
  // reads (MultiPV, Move Overhead, UCI_Elo, Skill Level) end a running search before they apply
  // a value; the other check options and EGTBProbeLimit leave it running on its own copy.
  void (*apply)(const UciOption& option, int32_t number, const char* text, uint32_t length);
  std::string_view default_text = {};  // a string option's default; empty shows as <empty>
};

void ApplyThreads(const UciOption&, int32_t number, const char*, uint32_t) {
  uint32_t threads = static_cast<uint32_t>(number);
  if (threads > command_bounds.threads) threads = command_bounds.threads;
  StopSearch();
  const uint32_t helpers = ResizeHelpers(threads - 1);
  if (helpers + 1 < threads)
    WriteFormatted("info string Threads %u: the system gave memory and threads for %u; searching with %u\n",
                   threads, helpers + 1, helpers + 1);
}

void ApplyHash(const UciOption&, int32_t number, const char*, uint32_t) {
  uint32_t megabytes = static_cast<uint32_t>(number);
  if (megabytes > command_bounds.hash_mb) megabytes = command_bounds.hash_mb;
  StopSearch();
  tt_size_log2 = HashSizeLog2(megabytes);
  TTResize();
}

// SyzygyPath: one ';' at the start is passed over; an empty value changes nothing.
void ApplyPath(const UciOption&, int32_t, const char* text, uint32_t length) {
  if (length > 0 && text[0] == ';') {
    ++text;
    --length;
  }
  if (length == 0) return;
  StopSearch();
  std::memcpy(syzygy_path, text, length);
  syzygy_path[length] = '\0';
  tb_count = TBInit(syzygy_path);
}

void ApplyCheck(const UciOption& option, int32_t number, const char*, uint32_t) {
  search_options.*option.field = number;
}

// UCI_Chess960: the castling notation of move texts in and out. A running search writes its
// remaining lines in the new notation.
void ApplyChess960(const UciOption&, int32_t number, const char*, uint32_t) {
  chess960_notation.store(number != 0, std::memory_order_relaxed);
}

// The scores the transposition table and the evaluation cache keep belong to one evaluation:
// when the engine changes to another (the network on or off, another net), they are dropped.
void EvaluationChanged() {
  TTClear();
  EvalCacheClear();
}

// Use NNUE: the search in progress ends first, since it evaluates with the net.
void ApplyUseNnue(const UciOption&, int32_t number, const char*, uint32_t) {
  const bool on = number != 0;
  StopSearch();
  if (on == nnue::use_nnue) return;
  nnue::use_nnue = on;
  EvaluationChanged();
}

// EvalFile: the value is the path (paths may hold blanks). Empty, <empty> or the built-in net's
// name mean the built-in net. A file that cannot be used leaves the net as it was and says why.
void ApplyEvalFile(const UciOption&, int32_t, const char* text, uint32_t length) {
  char path[READ_BUFFER_BYTES];
  const uint32_t kept = length < sizeof path ? length : static_cast<uint32_t>(sizeof path - 1);
  std::memcpy(path, text, kept);
  path[kept] = '\0';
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

// A spin option the search reads at its start: the running one ends first.
void ApplyNumber(const UciOption& option, int32_t number, const char*, uint32_t) {
  StopSearch();
  search_options.*option.field = number;
}

// EGTBProbeLimit: the search takes it together with what the tables hold, so a running one
// keeps its own copy.
void ApplyProbeLimit(const UciOption& option, int32_t number, const char*, uint32_t) {
  search_options.*option.field = number;
}

// Every table that carries knowledge from one search to the next starts empty, so that the
// next search runs as in a freshly started engine: the transposition table (its generation
// count too), the pawn and evaluation caches, history, killers and counter moves.
void ClearHash(const UciOption&, int32_t, const char*, uint32_t) {
  StopSearch();
  ClearSearchState();
}

constexpr SearchOptions START{};

// The options in the order the uci command lists them.
const UciOption Options[] = {
    {"Threads", OptionType::spin, 1, 1, MAX_THREADS, nullptr, ApplyThreads},
    {"Hash", OptionType::spin, 128, 1, 16384, nullptr, ApplyHash},
    {"Ponder", OptionType::check, START.ponder, 0, 1, &SearchOptions::ponder, ApplyCheck},
    {"SyzygyPath", OptionType::string, 0, 0, 0, nullptr, ApplyPath},
    {"UseEGTBInsideSearch", OptionType::check, START.probe_inside_search, 0, 1, &SearchOptions::probe_inside_search,
     ApplyCheck},
    {"EGTBProbeLimit", OptionType::spin, START.probe_limit, 0, 6, &SearchOptions::probe_limit, ApplyProbeLimit},
    {"Syzygy50MoveRule", OptionType::check, START.syzygy_50_move_rule, 0, 1, &SearchOptions::syzygy_50_move_rule,
     ApplyCheck},
    {"MultiPV", OptionType::spin, START.multi_pv, 1, 256, &SearchOptions::multi_pv, ApplyNumber},
    {"Move Overhead", OptionType::spin, START.move_overhead, 0, 5000, &SearchOptions::move_overhead, ApplyNumber},
    {"Clear Hash", OptionType::button, 0, 0, 0, nullptr, ClearHash},
    {"UCI_ShowWDL", OptionType::check, START.show_wdl, 0, 1, &SearchOptions::show_wdl, ApplyCheck},
    {"UCI_LimitStrength", OptionType::check, START.limit_strength, 0, 1, &SearchOptions::limit_strength, ApplyCheck},
    {"UCI_Elo", OptionType::spin, START.elo, MIN_ELO, MAX_ELO, &SearchOptions::elo, ApplyNumber},
    {"Skill Level", OptionType::spin, START.skill_level, 0, MAX_SKILL_LEVEL, &SearchOptions::skill_level, ApplyNumber},
    {"UCI_Chess960", OptionType::check, 0, 0, 1, nullptr, ApplyChess960},
    {"EvalFile", OptionType::string, 0, 0, 0, nullptr, ApplyEvalFile, nnue::EMBEDDED_NET_NAME},
    {"Use NNUE", OptionType::check, nnue::USE_NNUE_DEFAULT, 0, 1, nullptr, ApplyUseNnue},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Does the text [start, end) spell name, letter case aside? A run of blanks in the text stands
// for one blank of the name.
bool SpellsName(const Scanner& s, uint32_t start, uint32_t end, std::string_view name) {
  size_t i = 0;
  for (uint32_t p = start; p < end; ++p) {
    if (IsWordEnd(At(s, p))) {
      if (i >= name.size() || name[i] != ' ') return false;
      ++i;
      while (p + 1 < end && IsWordEnd(At(s, p + 1))) ++p;
      continue;
    }
    if (i >= name.size() || Lower(At(s, p)) != Lower(name[i])) return false;
    ++i;
  }
  return i == name.size();
}

// The option's value, text [start, end), checked against its type and range: false, with a
// message, when it does not fit. Buttons take no value and a string takes any.
bool CheckValue(const Scanner& s, std::string_view name, OptionType type, int32_t min, int32_t max, uint32_t start,
                uint32_t end, int32_t& number) {
  if (type == OptionType::button || type == OptionType::string) return true;
  char what[96];
  const int named = std::snprintf(what, sizeof what, "Option %.*s: ", static_cast<int>(name.size()), name.data());
  if (start == end) {
    ReportInput(what, "", 0, "no value");
    return false;
  }
  std::snprintf(what + named, sizeof what - named, "value ");
  const char* value = s.text + start;
  const uint32_t length = end - start;
  if (type == OptionType::check) {
    const bool on = SpellsName(s, start, end, "true");
    if (!on && !SpellsName(s, start, end, "false")) {
      ReportInput(what, value, length, " is neither true nor false");
      return false;
    }
    number = on ? 1 : 0;
    return true;
  }
  int64_t read = 0;
  if (!ReadInteger(s, start, end, read)) {
    ReportInput(what, value, length, " is not a number");
    return false;
  }
  if (read < min || read > max) {
    char range[48];
    std::snprintf(range, sizeof range, " is out of range %d..%d", min, max);
    ReportInput(what, value, length, range);
    return false;
  }
  number = static_cast<int32_t>(read);
  return true;
}

constexpr std::string_view NAME_KEYWORD = "name", VALUE_KEYWORD = "value";

// setoption whose arguments, from args on, name no option.
void ReportWithoutName(const Scanner& s, uint32_t args) {
  if (args == s.length)
    ReportInput("setoption without a name", "", 0);
  else
    ReportInput("setoption without a name: ", s.text + args, TrimmedEnd(s, args) - args);
}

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

void SetOption(Scanner& s, uint32_t behind) {
  // setoption name <id> [value <x>]: the name runs up to the word value, the value to the end
  // of the line; both may hold blanks.
  const uint32_t args = NextWord(s, behind);
  uint32_t p = args;
  if (!IsWord(s, p, NAME_KEYWORD)) {
    ReportWithoutName(s, args);
    return;
  }
  const uint32_t name = NextWord(s, Behind(s, p, NAME_KEYWORD));
  uint32_t name_end = name;
  for (p = name; p < s.length && !IsWord(s, p, VALUE_KEYWORD); p = NextWord(s, name_end)) name_end = WordEnd(s, p);
  const uint32_t value = p < s.length ? NextWord(s, Behind(s, p, VALUE_KEYWORD)) : s.length;
  const uint32_t value_end = TrimmedEnd(s, value);
  if (name_end == name) {
    ReportWithoutName(s, args);
    return;
  }

  for (const UciOption& option : Options) {
    if (!SpellsName(s, name, name_end, option.name)) continue;
    int32_t number = 0;
    if (!CheckValue(s, option.name, option.type, option.min, option.max, value, value_end, number)) return;
    option.apply(option, number, s.text + value, value_end - value);
    return;
  }
#ifdef QUARN_TUNE
  // The tuning build's search constants; the search in progress ends first.
  int count;
  const Tunable* tunables = TunableList(count);
  for (int i = 0; i < count; ++i) {
    const Tunable& t = tunables[i];
    if (!SpellsName(s, name, name_end, t.name)) continue;
    int32_t number = 0;
    if (!CheckValue(s, t.name, OptionType::spin, t.min, t.max, value, value_end, number)) return;
    StopSearch();
    *t.value = number;
    if (t.changed) t.changed();
    return;
  }
#endif
  ReportInput("Unknown option: ", s.text + name, name_end - name);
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
