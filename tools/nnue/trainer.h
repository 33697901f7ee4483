// Training the float network: shuffled mini-batches, gradients over all threads, Adam with
// weight clipping, the learning-rate schedule, held-out losses, checkpoints and resume.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "nnue/float_network.h"
#include "nnue/train_gradient.h"
#include "nnue/train_schedule.h"

namespace nnue {

struct TrainOptions {
  // The net's shape: the build's unless chosen otherwise. Nets of every shape are exported; the
  // engine loads those of its build's layout.
  int hidden = HIDDEN;
  int buckets = OUTPUT_BUCKETS;
  bool mirrored = MIRRORED;
  int epochs = 10;
  // An epoch is this many positions from the shuffled stream (rounded down to whole batches);
  // 0 makes it one pass over the training data. The stream reshuffles at the end of each pass.
  int64_t epoch_positions = 0;
  int batch = 16384;
  int threads = 1;
  ScheduleOptions schedule;
  double beta1 = 0.9, beta2 = 0.999, epsilon = 1e-8;
  double weight_decay = 0;  // decoupled (AdamW), on weights only
  LossOptions loss;
  // Clipping after each step keeps the quantised net in its integer ranges: a hidden weight or
  // bias times QA in int16 even when all 32 pieces and the bias add up in one accumulator, an
  // output weight times QB below 128.
  float hidden_clip = 32767.0f / (33.0f * QA);
  float output_clip = 127.0f / QB;
  uint64_t seed = 1;
  std::string out_dir;  // checkpoint.bin, log.tsv and the nets of each epoch; empty: nothing written
  bool resume = false;  // continue from out_dir/checkpoint.bin when it exists
  int chunk_epochs = 0; // stop after this many epochs in this call (0: run to the last epoch)
  const FloatNetwork* initial = nullptr;  // start from this network instead of random weights
  bool verbose = true;                    // a line per epoch on standard output
};

struct EpochReport {
  int epoch;
  int64_t step;
  double lr;          // at the epoch's last step
  double train_loss;  // mean over the epoch's batches, against the target
  LossSums validation;
  double seconds;
  double positions_per_second;
};

struct TrainResult {
  FloatNetwork net;
  std::vector<EpochReport> epochs;  // the epochs this call trained
  LossSums initial_validation;      // before the first step (fresh runs only)
  bool finished = false;            // the last epoch is done
};

// Trains on train, reporting held-out losses on validation (may be empty). With out_dir, each
// epoch writes the checkpoint, net-epoch<N>.qnn and net.qnn and a line of log.tsv. A resumed run
// (same data, options and thread count) ends with the same weights as an uninterrupted one; a
// checkpoint of another shape is refused.
bool Train(const TrainOptions& options, const std::vector<PackedPosition>& train,
           const std::vector<PackedPosition>& validation, TrainResult& result, std::string& error);

// Held-out losses of a network over records, on all threads of pool-sized chunks.
LossSums Evaluate(const FloatNetwork& net, const std::vector<PackedPosition>& records, const LossOptions& loss,
                  int threads);

}  // namespace nnue
