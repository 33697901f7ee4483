// nnue_train: trains the network on self-play shards and writes the quantised net the engine
// loads; also sweeps the result weight, measures throughput and rewrites net files.
#include <sched.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "nnue/synthetic_records.h"
#include "nnue/train_net_file.h"
#include "nnue/trainer.h"
#include "nnue/training_data.h"

namespace {

// The defaults in brackets are plain text, not read from TrainOptions, so a changed default has to
// be changed here too. The three placeholders take HIDDEN, OUTPUT_BUCKETS and the mirroring word,
// in the order in which they appear in the text.
void Usage() {
  std::fprintf(stderr,
               "usage: nnue_train --data PATH... [--validation PATH...] --out DIR [options]\n"
               "       nnue_train --wdl-sweep W,W,... --data PATH... --validation PATH... --out DIR [options]\n"
               "       nnue_train --bench [--data PATH... | --bench-positions N] [--bench-steps N] [--threads N]\n"
               "       nnue_train --requantise IN.qnn OUT.qnn\n"
               "       nnue_train --eval-net NET.qnn --validation PATH... [--wdl W] [--scale CP]\n"
               "A PATH is a shard file or a directory of *.bin shards; --data and --validation repeat.\n"
               "  --epochs N          epochs to train (10)\n"
               "  --epoch-positions N positions per epoch (0: one pass over the training data)\n"
               "  --batch N           positions per optimiser step (16384)\n"
               "  --threads N         worker threads (all cores the process may run on)\n"
               "  --lr X              peak learning rate (0.001)\n"
               "  --schedule S        cosine (default), step or constant\n"
               "  --warmup N          steps of linear warm-up (100)\n"
               "  --final-lr X        cosine: last rate as a fraction of the peak (0.02)\n"
               "  --step-epochs N     step: epochs between decays (3)\n"
               "  --gamma X           step: factor of each decay (0.3)\n"
               "  --weight-decay X    decoupled weight decay (0)\n"
               "  --wdl W             weight of the game result in the target (0.5)\n"
               "  --scale CP          score scale of the sigmoid (400)\n"
               "  --power P           loss |p - t|^P (2)\n"
               "  --hidden N          hidden units (this build's %d; the engine loads nets of its build's layout)\n"
               "  --buckets N         output buckets chosen by the piece count, 1 to 31 (this build's %d)\n"
               "  --mirror            mirror each side's view while its king is on files a-d (this build: %s)\n"
               "  --no-mirror         no mirroring\n"
               "  --seed N            initial weights and shuffles (1)\n"
               "  --init-net FILE     start from a quantised net instead of random weights\n"
               "  --resume            continue from DIR/checkpoint.bin when it exists\n"
               "  --chunk N           stop after N epochs in this run (resume later with --resume)\n"
               "  --kernels NAME      avx512, avx2 or baseline (default: the fastest this processor runs)\n",
               nnue::HIDDEN, nnue::OUTPUT_BUCKETS, nnue::MIRRORED ? "on" : "off");
}

// Counts the processors in the process's affinity mask, so a run pinned to 4 cores of a larger
// machine gets 4 threads. If that call fails, the library's figure stands in, and since that may
// be 0 for "unknown", the result is at least 1 there.
int UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const unsigned n = std::thread::hardware_concurrency();
  return n ? static_cast<int>(n) : 1;
}

// Accepts a decimal number only when it fills the whole text: "12" passes, "12x" fails because end
// stops at the x, and an empty text fails because end never moves. v is written even on failure,
// so callers go by the result.
bool ParseInt(const char* text, long long& v) {
  char* end;
  v = std::strtoll(text, &end, 10);
  return end != text && !*end;
}

// Same whole-text rule as ParseInt, with forms such as 1e-3 allowed. strtod also reads "nan",
// which the range checks in main turn down because each comparison with it is false.
bool ParseDouble(const char* text, double& v) {
  char* end;
  v = std::strtod(text, &end);
  return end != text && !*end;
}

// User plus system time summed over all threads of the process, so with 8 busy threads it can grow
// by 8 seconds per second of wall time. Only the difference of two calls is of use for timing a
// run.
double CpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// With no positions the mean is given as 0 instead of the NaN that 0 / 0 would print.
double Mean(double sum, int64_t count) { return count > 0 ? sum / double(count) : 0.0; }

// Prints the loader's own message on failure, so callers only have to return an exit code. The
// text in what labels the line with the position count.
bool Load(const std::vector<std::string>& paths, std::vector<nnue::PackedPosition>& records, const char* what) {
  std::string error;
  if (!nnue::LoadShards(paths, records, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  std::printf("%s: %zu positions\n", what, records.size());
  return true;
}

}  // namespace

// Reads all options first, then runs one mode, tried in the order requantise, eval-net, bench, and
// last training (single or sweep). With both --requantise and --bench given, only the net file is
// rewritten.
int main(int argc, char** argv) {
  nnue::TrainOptions o;
  // Set before the options are read, so --threads replaces it.
  o.threads = UsableCores();
  std::vector<std::string> data, validation;
  std::vector<double> sweep;
  bool bench = false;
  // With batches of 16384, 40 steps use 655360 positions, fewer than the 1048576 synthetic ones
  // made by default.
  long long bench_steps = 40, bench_positions = 1 << 20;
  std::string init_net, eval_net, requantise_in, requantise_out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--resume") {
      o.resume = true;
      continue;
    }
    if (arg == "--bench") {
      bench = true;
      continue;
    }
    if (arg == "--mirror" || arg == "--no-mirror") {
      o.mirrored = arg == "--mirror";
      continue;
    }
    // Options without a value were dealt with above, so from here on an argument must have a
    // follower; a last one without it ends in the usage text.
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    // Advancing i here keeps the loop from reading the value as an option of its own.
    const char* value = argv[++i];
    long long n = 0;
    double x = 0;
    // Both parses run on every value, paths and names included. A failed parse matters only to the
    // branches that look at is_int or is_double.
    const bool is_int = ParseInt(value, n), is_double = ParseDouble(value, x);
    bool ok = true;
    // In the numeric branches the comma stores the value even when its check failed; that does no
    // harm because !ok returns below before any option is used. --requantise takes a second value,
    // and if that is absent its condition fails and the chain ends in the final else as a bad
    // option.
    if (arg == "--data") data.push_back(value);
    else if (arg == "--validation") validation.push_back(value);
    else if (arg == "--out") o.out_dir = value;
    else if (arg == "--init-net") init_net = value;
    else if (arg == "--eval-net") eval_net = value;
    else if (arg == "--requantise" && i + 1 < argc) requantise_in = value, requantise_out = argv[++i];
    else if (arg == "--epochs") ok = is_int && n >= 0, o.epochs = int(n);
    else if (arg == "--epoch-positions") ok = is_int && n >= 0, o.epoch_positions = n;
    else if (arg == "--batch") ok = is_int && n > 0, o.batch = int(n);
    else if (arg == "--threads") ok = is_int && n > 0, o.threads = int(n);
    else if (arg == "--hidden") ok = is_int && n > 0 && n <= 4096, o.hidden = int(n);
    else if (arg == "--buckets") ok = is_int && n > 0 && n <= 31, o.buckets = int(n);
    else if (arg == "--seed") ok = is_int, o.seed = static_cast<uint64_t>(n);
    else if (arg == "--chunk") ok = is_int && n >= 0, o.chunk_epochs = int(n);
    else if (arg == "--warmup") ok = is_int && n >= 0, o.schedule.warmup_steps = n;
    else if (arg == "--step-epochs") ok = is_int && n > 0, o.schedule.step_epochs = int(n);
    else if (arg == "--bench-steps") ok = is_int && n > 0, bench_steps = n;
    else if (arg == "--bench-positions") ok = is_int && n > 0 && n < (1ll << 32), bench_positions = n;
    else if (arg == "--lr") ok = is_double && x > 0, o.schedule.lr = x;
    else if (arg == "--final-lr") ok = is_double && x >= 0, o.schedule.final_factor = x;
    else if (arg == "--gamma") ok = is_double && x > 0, o.schedule.gamma = x;
    else if (arg == "--weight-decay") ok = is_double && x >= 0, o.weight_decay = x;
    else if (arg == "--wdl") ok = is_double && x >= 0 && x <= 1, o.loss.wdl = x;
    else if (arg == "--scale") ok = is_double && x > 0, o.loss.scale_cp = x;
    else if (arg == "--power") ok = is_double && x >= 1, o.loss.power = x;
    else if (arg == "--schedule") ok = nnue::ParseSchedule(value, o.schedule.kind);
    else if (arg == "--kernels") ok = nnue::UseKernels(value);
    else if (arg == "--wdl-sweep") {
      // Walks a comma-separated list: "0,0.5,1" gives three weights. "0,,1" is refused because
      // strtod reads nothing at the second comma, while a trailing comma ends the loop quietly.
      for (const char* p = value; ok && *p;) {
        char* end;
        const double w = std::strtod(p, &end);
        ok = end != p && w >= 0 && w <= 1 && (*end == ',' || !*end);
        sweep.push_back(w);
        // Steps over a comma, or stays on the terminator so that the loop ends.
        p = *end ? end + 1 : end;
      }
    } else ok = false;
    if (!ok) {
      std::fprintf(stderr, "bad option or value: %s %s\n", arg.c_str(), value);
      Usage();
      return 2;
    }
  }
  std::string error;

  if (!requantise_in.empty()) {
    nnue::QuantisedNetwork q;
    // The file is read to integers, turned to floats and quantised again by the float overload of
    // WriteNetFile. The || means that nothing is written when reading failed, and error holds the
    // message of whichever step failed.
    if (!nnue::ReadNetFile(requantise_in, q, error) || !nnue::WriteNetFile(requantise_out, nnue::Dequantise(q), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    return 0;
  }

  if (!eval_net.empty()) {
    std::vector<nnue::PackedPosition> held_out;
    nnue::QuantisedNetwork q;
    // The empty list is tested first, so without positions the net file isn't opened and error has
    // no message; the text printed below is chosen by the same test.
    if (validation.empty() || !nnue::ReadNetFile(eval_net, q, error)) {
      std::fprintf(stderr, "%s\n", validation.empty() ? "--eval-net needs --validation" : error.c_str());
      return 1;
    }
    if (!Load(validation, held_out, "validation")) return 1;
    // The loss is taken on the dequantised float weights. It therefore includes the rounding of
    // the weights, but not the truncating divisions of QuantisedEvaluate.
    const nnue::LossSums s = nnue::Evaluate(nnue::Dequantise(q), held_out, o.loss, o.threads);
    std::printf("%s: target %.6f  result %.6f  score %.6f  (wdl %g, scale %g)\n", eval_net.c_str(),
                Mean(s.target, s.count), Mean(s.result, s.count), Mean(s.score, s.count), o.loss.wdl,
                o.loss.scale_cp);
    return 0;
  }

  std::vector<nnue::PackedPosition> train, held_out;
  if (bench) {
    // --bench-positions counts only when no --data is given; otherwise the shards set the number
    // of positions.
    if (data.empty()) {
      train = nnue::MakeSyntheticRecords(size_t(bench_positions), o.seed);
      std::printf("synthetic: %zu positions\n", train.size());
    } else if (!Load(data, train, "training")) {
      return 1;
    }
    // One epoch of the given steps, timed from its first shuffle to its last optimiser step.
    o.epochs = 1;
    // One epoch of exactly the positions that the steps need: 40 steps of 16384 make 655360.
    o.epoch_positions = bench_steps * o.batch;
    // An --out given together with --bench is dropped here.
    o.out_dir.clear();
    o.verbose = false;
    nnue::TrainResult r;
    const double cpu_before = CpuSeconds();
    if (!nnue::Train(o, train, held_out, r, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // CPU time tells the cost of a position apart from other programs' share of the cores
    // (it includes the run's set-up: the data's fingerprint, buffers, the first shuffle).
    const double cpu = CpuSeconds() - cpu_before;
    // back() needs at least one report, here that of the single epoch asked for above.
    const nnue::EpochReport& e = r.epochs.back();
    // The first two rates are per wall second, as reported for the epoch; the last divides the
    // positions asked for by CPU time. For example, 655360 positions in 10 CPU seconds give 65536
    // per CPU second.
    std::printf("%s kernels  threads %d  hidden %d  buckets %d  mirroring %s  batch %d  %lld steps: %.2f s, %.0f "
                "positions/s (%.0f per thread); %.2f CPU s, %.0f positions per CPU second\n",
                nnue::ActiveKernels(), o.threads, o.hidden, o.buckets, o.mirrored ? "on" : "off", o.batch, bench_steps,
                e.seconds, e.positions_per_second,
                e.positions_per_second / o.threads, cpu, double(bench_steps * o.batch) / cpu);
    return 0;
  }

  if (data.empty() || o.out_dir.empty()) {
    Usage();
    return 2;
  }
  // Validation data is optional: without it the second Load is skipped and held_out stays empty.
  if (!Load(data, train, "training") || (!validation.empty() && !Load(validation, held_out, "validation"))) return 1;
  // Declared outside the if because o.initial keeps a pointer to it, which has to stay valid
  // through every Train call below, the sweep's included.
  nnue::FloatNetwork initial;
  if (!init_net.empty()) {
    nnue::QuantisedNetwork q;
    if (!nnue::ReadNetFile(init_net, q, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    initial = nnue::Dequantise(q);
    o.initial = &initial;
  }

  if (sweep.empty()) {
    nnue::TrainResult r;
    if (!nnue::Train(o, train, held_out, r, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // Stopping at the --chunk limit is no failure, so the exit code is 0 either way and only this
    // line tells the two apart.
    if (!r.finished) std::printf("stopped after this chunk; run again with --resume to go on\n");
    return 0;
  }

  // Checked before the first run, so a sweep that could not be compared costs no training time.
  if (held_out.empty()) {
    std::fprintf(stderr, "--wdl-sweep compares held-out losses: give --validation\n");
    return 2;
  }
  // One line of the final table: the weight, the last epoch's report, and whether the run reached
  // its end.
  struct Row {
    double w;
    nnue::EpochReport last;
    bool finished;
  };
  std::vector<Row> rows;
  // Kept apart because o.out_dir is overwritten in each round; building on that would nest the
  // directories, as in wdl-0/wdl-0.5.
  const std::string base = o.out_dir;
  for (double w : sweep) {
    char name[32];
    // %g drops trailing zeros, so 0.5 and 0.50 both name wdl-0.5. Weights lie in 0 to 1, and their
    // text at six significant digits fits the 32 bytes.
    std::snprintf(name, sizeof name, "/wdl-%g", w);
    o.out_dir = base + name;
    // Replaces any --wdl value; all other options are the same for every run of the sweep.
    o.loss.wdl = w;
    std::printf("== wdl %g -> %s\n", w, o.out_dir.c_str());
    nnue::TrainResult r;
    // One failed run ends the whole sweep, without a table for the runs before it.
    if (!nnue::Train(o, train, held_out, r, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    if (r.epochs.empty()) {
      // A resumed sweep whose run had already ended: its net is measured again.
      nnue::EpochReport last{};
      last.epoch = o.epochs;
      // Measured with this round's weight in o.loss. Of the report only the epoch and the
      // validation sums are filled, which are the parts the table reads.
      last.validation = nnue::Evaluate(r.net, held_out, o.loss, o.threads);
      rows.push_back({w, last, r.finished});
    } else {
      rows.push_back({w, r.epochs.back(), r.finished});
    }
  }
  // val_target is measured against a target that itself depends on the weight, so it can't be
  // compared between rows; val_result has the same meaning in each.
  std::printf("\n%-6s %-10s %-12s %-12s %-12s\n", "wdl", "epoch", "val_result", "val_score", "val_target");
  // Points into rows, which must not grow from here on.
  const Row* best = nullptr;
  for (const Row& row : rows) {
    const nnue::LossSums& v = row.last.validation;
    std::printf("%-6g %-10d %-12.6f %-12.6f %-12.6f%s\n", row.w, row.last.epoch, Mean(v.result, v.count),
                Mean(v.score, v.count), Mean(v.target, v.count), row.finished ? "" : "  (unfinished)");
    // Sums are compared, not means, which gives the same ranking as long as the rows have equal
    // counts. On a tie the earlier weight stays, and unfinished runs take part as well.
    if (!best || v.result < best->last.validation.result) best = &row;
  }
  if (best) std::printf("lowest held-out loss against the game results: wdl %g\n", best->w);
  return 0;
}
