// Self-play generator of the network's training data: packed records of positions with the
// search's score and the game's result.
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>

#include "nnue/datagen.h"
#include "search/tt.h"
#include "tuning/selfplay.h"
#include "uci/startup.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: datagen --out FILE (--positions N | --games N) [--seed N] [--nodes N]\n"
               "               [--ceiling N] [--random-plies MIN-MAX] [--chess960 PERCENT] [--hash MB]\n"
               "               [--eval network|hand-written] [--net FILE]\n"
               "Plays games between two copies of the engine (one game at a time) and writes 32-byte\n"
               "records (tools/nnue/packed_position.h) of the positions searched: not in check, the\n"
               "best move neither a capture nor a promotion, no mate score. --nodes is the budget per\n"
               "move (default 5000), --ceiling the hard stop of one search (default 8 budgets).\n"
               "--eval: the evaluation both sides play with (default network, the built-in net or\n"
               "the one --net names).\n");
}

}  // namespace

// Arguments are checked in full before the engine starts, and the engine, evaluation and table are
// ready before the first game. Returns 2 for bad arguments or a refused evaluation, 1 for an
// output file error.
int main(int argc, char** argv) {
  DataGenOptions o;
  o.progress = true;
  const char* out_path = nullptr;
  const char* eval_name = "network";
  const char* net_path = nullptr;
  uint32_t hash_mb = 16;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // Every option takes a value, so a last argument standing alone is an error whatever it is.
    if (!value) {
      Usage();
      return 2;
    }
    // Steps over the value; the loop's own increment then reaches the next option.
    ++i;
    if (!std::strcmp(arg, "--out"))
      out_path = value;
    else if (!std::strcmp(arg, "--seed"))
      o.seed = std::strtoull(value, nullptr, 10);
    else if (!std::strcmp(arg, "--nodes"))
      o.nodes = std::atoll(value);
    else if (!std::strcmp(arg, "--ceiling"))
      o.node_ceiling = std::atoll(value);
    else if (!std::strcmp(arg, "--positions"))
      o.max_positions = std::atoll(value);
    else if (!std::strcmp(arg, "--games"))
      o.max_games = std::atoll(value);
    else if (!std::strcmp(arg, "--chess960"))
      o.chess960_percent = std::atoi(value);
    else if (!std::strcmp(arg, "--eval"))
      eval_name = value;
    else if (!std::strcmp(arg, "--net"))
      net_path = value;
    else if (!std::strcmp(arg, "--hash"))
      hash_mb = static_cast<uint32_t>(std::atoi(value));
    else if (!std::strcmp(arg, "--random-plies")) {
      // "8-9" gives 8 and 9, and "8-8" a fixed length; a lone "8" fills one number only and is
      // refused.
      if (std::sscanf(value, "%d-%d", &o.min_random_plies, &o.max_random_plies) != 2 || o.min_random_plies < 0 ||
          o.max_random_plies < o.min_random_plies) {
        Usage();
        return 2;
      }
    } else {
      Usage();
      return 2;
    }
  }
  // PlayDataGames takes a limit of 0 as none, so with both at 0 it would never stop. Text that is
  // not a number reads as 0 and is caught here for --nodes too.
  if (!out_path || (o.max_games == 0 && o.max_positions == 0) || o.nodes <= 0 || o.chess960_percent < 0 ||
      o.chess960_percent > 100) {
    Usage();
    return 2;
  }
  InitEngine();
  // Comes before the output is opened, since "wb" empties an existing file: a refused evaluation
  // leaves old data alone.
  if (!ChooseSelfPlayEvaluation(eval_name, net_path)) return 2;
  std::FILE* out = std::fopen(out_path, "wb");
  if (!out) {
    std::perror(out_path);
    return 1;
  }

  // TTResize takes no argument, so the size has to be set first.
  tt_size_log2 = HashSizeLog2(hash_mb);
  TTResize();
  // Limits are tested between games and a finished game is written whole, so --positions can be
  // overshot: at 90 of 100, a game of 40 records ends the run at 130.
  DataGenStats s = PlayDataGames(o, out);
  if (std::fclose(out) != 0) {
    std::perror(out_path);
    return 1;
  }
  // Processor time of the whole process, start-up included, unlike the progress line's rates,
  // which use elapsed time.
  const double cpu_seconds = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
  std::printf("games %lld (+%lld =%lld -%lld), positions %lld, moves searched %lld, nodes %llu, cpu seconds %.1f\n",
              static_cast<long long>(s.games), static_cast<long long>(s.white_wins), static_cast<long long>(s.draws),
              static_cast<long long>(s.black_wins), static_cast<long long>(s.positions),
              static_cast<long long>(s.moves_searched), static_cast<unsigned long long>(s.nodes), cpu_seconds);
  return 0;
}
