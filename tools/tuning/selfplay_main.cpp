// Self-play generator: quiet positions with game results for tuning the evaluation tables.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "search/tt.h"
#include "tuning/selfplay.h"
#include "uci/startup.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: selfplay --out FILE [--seed N] [--nodes N] [--positions N] [--games N]\n"
               "                [--openings FILE] [--random-plies MIN-MAX] [--hash MB] [--scores]\n"
               "                [--eval hand-written|network] [--net FILE]\n"
               "Plays games between two copies of the engine (one game at a time) and writes quiet\n"
               "positions as \"<fen> [result]\" lines, result 1.0 / 0.5 / 0.0 from White's view.\n"
               "--scores adds the score of the search that played from the position (White's view).\n"
               "--eval: the evaluation both sides play with (default hand-written, the one these\n"
               "positions tune); --net FILE plays the network with that net instead of the built-in one.\n");
}

}  // namespace

int main(int argc, char** argv) {
  SelfPlayOptions o;
  o.progress = true;
  const char* out_path = nullptr;
  const char* openings_path = nullptr;
  const char* eval_name = "hand-written";
  const char* net_path = nullptr;
  uint32_t hash_mb = 16;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The one option without a value: it is taken before the lookup below, which would otherwise
    // swallow the next option as its value.
    if (!std::strcmp(arg, "--scores")) {
      o.write_scores = true;
      continue;
    }
    // Whatever else stands here needs a following argument, so a last word without one ends in the
    // usage text and exit code 2.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) {
      Usage();
      return 2;
    }
    ++i;
    if (!std::strcmp(arg, "--out"))
      out_path = value;
    else if (!std::strcmp(arg, "--seed"))
      o.seed = std::strtoull(value, nullptr, 10);
    else if (!std::strcmp(arg, "--nodes"))
      o.nodes = std::atoll(value);
    else if (!std::strcmp(arg, "--positions"))
      o.max_positions = std::atoll(value);
    else if (!std::strcmp(arg, "--games"))
      o.max_games = std::atoll(value);
    else if (!std::strcmp(arg, "--eval"))
      eval_name = value;
    else if (!std::strcmp(arg, "--net"))
      net_path = value;
    else if (!std::strcmp(arg, "--openings"))
      openings_path = value;
    else if (!std::strcmp(arg, "--hash"))
      hash_mb = static_cast<uint32_t>(std::atoi(value));
    else if (!std::strcmp(arg, "--random-plies")) {
      // Both numbers must be read: "2-5" gives 2 to 5 and "3-3" a fixed three plies, while "4"
      // fills one field and is refused, as is "5-2".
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
  // A limit of 0 means none, and the game loop ends only on a limit, so with both at 0 it would
  // run for ever.
  if (!out_path || (o.max_games == 0 && o.max_positions == 0)) {
    Usage();
    return 2;
  }
  if (openings_path) {
    o.openings = ReadOpenings(openings_path);
    // An empty list would make every game begin from the start position, so a file that is missing
    // or holds only comments stops the run here, before the output file is truncated.
    if (o.openings.empty()) {
      std::fprintf(stderr, "no openings in %s\n", openings_path);
      return 1;
    }
  }
  std::FILE* out = std::fopen(out_path, "w");
  if (!out) {
    std::perror(out_path);
    return 1;
  }

  // The engine has to be set up before the games start, since they run this process's own search.
  InitEngine();
  if (!ChooseSelfPlayEvaluation(eval_name, net_path)) return 2;
  // The resize takes no argument, so the size is stored first. It concerns the games' searches
  // only: the quietness test swaps in its own small table.
  tt_size_log2 = HashSizeLog2(hash_mb);
  TTResize();
  SelfPlayStats s = PlaySelfPlayGames(o, out);
  std::fclose(out);
  // The totals go to standard output and the progress line to standard error, so redirecting one
  // leaves the other readable.
  std::printf("games %lld (+%lld =%lld -%lld), positions %lld\n", static_cast<long long>(s.games),
              static_cast<long long>(s.white_wins), static_cast<long long>(s.draws),
              static_cast<long long>(s.black_wins), static_cast<long long>(s.positions));
  return 0;
}
