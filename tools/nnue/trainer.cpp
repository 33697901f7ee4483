// The training loop.
#include "nnue/trainer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>

#include "nnue/train_checkpoint.h"
#include "nnue/train_net_file.h"
#include "nnue/train_workers.h"

namespace nnue {

namespace {

// Trains a float network with mini-batch Adam and writes quantised nets, checkpoints and a log as
// it goes. Train checks the options, loads or creates the TrainerState, then calls Run::Step until
// the epochs are done. A step draws a batch from the shuffled stream, has each pool thread gather
// gradients in its own buffer, and starts a second job in which the threads sum those buffers and
// update disjoint parts of the weights. The stream position and the step count live in the state,
// so a checkpoint fixes where a resumed run goes on.
uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The order of pass `pass` over n records: a function of the seed and the pass alone, so a
// resumed run rebuilds the order it stopped in.
void ShuffledOrder(std::vector<uint32_t>& order, size_t n, uint64_t seed, int64_t pass) {
  // A fresh vector instead of a plain reserve: the old order is not copied, and the advice is
  // given before resize first writes to the pages.
  if (order.capacity() < n) {
    order = std::vector<uint32_t>();
    order.reserve(n);
    AdviseHugePages(order.data(), n * sizeof(uint32_t));
  }
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  uint64_t state = seed * 0xD1B54A32D192ED03ull + static_cast<uint64_t>(pass) * 0x8CB92BA72F3D8DD7ull;
  // Fisher-Yates from the top. n must be at least 1, since n - 1 would wrap at zero; Train refuses
  // empty data.
  for (size_t i = n - 1; i > 0; --i) {
    // Scales the generator's high 32 bits to 0..i without a division: for i = 9 and a high half of
    // 2^31, (2^31 * 10) >> 32 gives 5. The product fits in 64 bits because n fits in 32.
    const uint64_t j = ((SplitMix(state) >> 32) * (i + 1)) >> 32;
    std::swap(order[i], order[j]);
  }
}

// This text is stored in the checkpoint and compared as a whole on resume, so a change to its
// format or number formatting makes earlier checkpoints warn. The thread count, paths and chunk
// length are not in it.
std::string Settings(const TrainOptions& o) {
  char text[512];
  std::snprintf(text, sizeof text,
                "hidden=%d epochs=%d epoch_positions=%lld batch=%d lr=%g schedule=%s warmup=%lld final=%g "
                "step_epochs=%d gamma=%g beta1=%g beta2=%g eps=%g wd=%g wdl=%g scale=%g power=%g "
                "hidden_clip=%g output_clip=%g seed=%llu",
                o.hidden, o.epochs, static_cast<long long>(o.epoch_positions), o.batch, o.schedule.lr,
                ScheduleName(o.schedule.kind), static_cast<long long>(o.schedule.warmup_steps),
                o.schedule.final_factor, o.schedule.step_epochs, o.schedule.gamma, o.beta1, o.beta2, o.epsilon,
                o.weight_decay, o.loss.wdl, o.loss.scale_cp, o.loss.power, double(o.hidden_clip),
                double(o.output_clip), static_cast<unsigned long long>(o.seed));
  std::string settings = text;
  // The first layout's runs keep the settings they always had, so their checkpoints resume quietly.
  if (o.buckets != 1 || o.mirrored)
    settings += " buckets=" + std::to_string(o.buckets) + " mirror=" + std::to_string(o.mirrored ? 1 : 0);
  return settings;
}

NetShape ShapeOf(const TrainOptions& o) { return {o.hidden, o.buckets, o.mirrored}; }

std::string ShapeText(const NetShape& s) {
  return "hidden " + std::to_string(s.hidden) + ", " + std::to_string(s.buckets) + " output bucket(s), mirroring " +
         (s.mirrored ? "on" : "off");
}

// The constants of one step, computed once in double, narrowed to float and read by all threads.
struct AdamStep {
  float lr, beta1, beta2, correction1, correction2, epsilon, decay;
};

// One Adam step over n parameters with gradient g, then clipping to [-clip, clip].
inline void AdamUpdate(float* __restrict w, float* __restrict m, float* __restrict v, const float* __restrict g,
                       size_t n, const AdamStep& a, float clip, bool decay) {
  for (size_t i = 0; i < n; ++i) {
    // The corrections undo the pull of the zero-initialised moments. At the first step with betas
    // 0.9 and 0.999 and g = 0.5, m is 0.05 and v is 0.00025; times 10 and 1000 they become 0.5 and
    // 0.25, so the step is 0.5 / 0.5 = 1 and the weight moves by about lr.
    m[i] = a.beta1 * m[i] + (1.0f - a.beta1) * g[i];
    v[i] = a.beta2 * v[i] + (1.0f - a.beta2) * g[i] * g[i];
    const float step = (m[i] * a.correction1) / (std::sqrt(v[i] * a.correction2) + a.epsilon);
    // The decay uses the old weight directly and stays out of both moments, so the gradient's
    // scaling does not change it.
    float x = w[i] - a.lr * step - (decay ? a.lr * a.decay * w[i] : 0.0f);
    x = x < -clip ? -clip : x > clip ? clip : x;
    w[i] = x;
  }
}

// What one call of Train works with. The options, the data and the state are held by reference and
// must outlive it. pool comes before buffers and thread_loss because their sizes read
// pool.threads, which can differ from the option: the pool raises counts below 1 to 1.
struct Run {
  const TrainOptions& o;
  const std::vector<PackedPosition>& train;
  TrainerState& state;
  WorkerPool pool;
  std::vector<GradientBuffer> buffers;
  std::vector<double> thread_loss;
  // next_order must stay declared before next_ready. Members are destroyed in reverse order, and
  // the future from std::async blocks in its destructor until the shuffle is over, so the vector
  // is still alive while the thread writes to it.
  std::vector<uint32_t> order, next_order;
  // -1 matches no pass, so the first batch calls BeginPass, in a resumed run too.
  int64_t order_pass = -1;
  // The following pass's order, shuffled on a thread of its own while this pass trains (for
  // 50 M positions the shuffle takes seconds, all of them idle for the workers otherwise).
  std::future<void> next_ready;
  int64_t next_pass = -1;
  std::vector<uint32_t> batch;

  Run(const TrainOptions& options, const std::vector<PackedPosition>& data, TrainerState& s)
      : o(options), train(data), state(s), pool(options.threads), buffers(size_t(pool.threads)),
        thread_loss(size_t(pool.threads)) {
    for (GradientBuffer& b : buffers) PrepareGradientBuffer(b, ShapeOf(o));
    batch.resize(size_t(o.batch));
  }

  void BeginPass(int64_t pass) {
    // The background thread writes next_order, so it has to be done before the swap or a new
    // shuffle.
    if (next_ready.valid()) next_ready.wait();
    // Passes normally follow one another and the prepared order fits. At the start it does not: a
    // run resumed in pass 3 shuffles pass 3 here and has pass 4 prepared in the background.
    if (next_pass == pass)
      order.swap(next_order);
    else
      ShuffledOrder(order, train.size(), o.seed, pass);
    order_pass = pass;
    next_pass = pass + 1;
    next_ready = std::async(std::launch::async, [this, pass] { ShuffledOrder(next_order, train.size(), o.seed, pass + 1); });
  }

  // The next batch's record numbers from the shuffled stream.
  void FillBatch() {
    const int64_t n = static_cast<int64_t>(train.size());
    for (int k = 0; k < o.batch; ++k) {
      // positions counts the records used since the run began, so pass and place follow by
      // division. With n = 1000, positions = 900 and a batch of 300, k = 99 takes the last place
      // of pass 0 and k = 100 the first of pass 1. A batch may span passes.
      const int64_t at = state.positions + k;
      const int64_t pass = at / n;
      if (pass != order_pass) BeginPass(pass);
      batch[size_t(k)] = order[size_t(at % n)];
    }
  }

  // Sums the threads' gradients of the features [first, last) (and, on the last thread, of the
  // biases and the output layer), clears them and steps the optimiser there.
  void Update(int t, const AdamStep& a) {
    const int h = o.hidden, threads = pool.threads;
    float* params = state.net.params.data();
    float* sum = buffers[size_t(t)].scratch.data();
    // The ranges meet without gaps or overlap: 10 inputs over 3 threads would give 0-3, 3-6 and
    // 6-10. Each thread therefore writes its own columns of weights, moments and every buffer, and
    // needs no lock.
    const int first = INPUTS * t / threads, last = INPUTS * (t + 1) / threads;
    for (int f = first; f < last; ++f) {
      bool any = false;
      for (int u = 0; u < threads; ++u) {
        GradientBuffer& b = buffers[size_t(u)];
        // Skipping relies on the flag being set for every column that holds a gradient; a column
        // left unflagged would keep its values into later batches.
        if (!b.touched[size_t(f)]) continue;
        float* col = b.grad.data() + size_t(f) * h;
        // The first touched buffer overwrites sum, which still holds the previous feature's
        // values; later ones add to it.
        for (int i = 0; i < h; ++i) sum[i] = (any ? sum[i] : 0.0f) + col[i];
        for (int i = 0; i < h; ++i) col[i] = 0.0f;
        b.touched[size_t(f)] = 0;
        any = true;
      }
      // A feature absent from the batch is still stepped, with a zero gradient: its moments must
      // fade, and they and the weight decay can still move the weight.
      if (!any)
        for (int i = 0; i < h; ++i) sum[i] = 0.0f;
      const size_t at = size_t(f) * h;
      AdamUpdate(params + at, state.adam_m.data() + at, state.adam_v.data() + at, sum, size_t(h), a, o.hidden_clip,
                 true);
    }
    // The tail is not split over threads. The last thread alone reads and clears that part of all
    // buffers.
    if (t != threads - 1) return;
    // The dense tail: hidden bias, output weights and biases of every bucket.
    const size_t tail = state.net.HiddenBiasOffset(), count = ParameterCount(ShapeOf(o)) - tail;
    // The tail holds h hidden biases, then 2 * h weights per bucket, then one bias per bucket.
    // With h = 256 and 8 buckets the weights start at 256 and the output biases at 256 + 4096 =
    // 4352.
    const size_t output_weights = 2 * size_t(h) * size_t(o.buckets);
    float* g = sum;  // the scratch holds the tail (PrepareGradientBuffer)
    for (size_t i = 0; i < count; ++i) g[i] = 0.0f;
    for (int u = 0; u < threads; ++u) {
      float* src = buffers[size_t(u)].grad.data() + tail;
      for (size_t i = 0; i < count; ++i) g[i] += src[i], src[i] = 0.0f;
    }
    float* m = state.adam_m.data() + tail;
    float* v = state.adam_v.data() + tail;
    float* w = params + tail;
    AdamUpdate(w, m, v, g, size_t(h), a, o.hidden_clip, false);
    AdamUpdate(w + h, m + h, v + h, g + h, output_weights, a, o.output_clip, true);
    const size_t biases = size_t(h) + output_weights;
    // The bound of 1e30 in effect leaves the output biases unclipped; like the hidden biases they
    // get no weight decay.
    AdamUpdate(w + biases, m + biases, v + biases, g + biases, size_t(o.buckets), a, 1e30f, false);
  }

  // One optimiser step over the next batch; returns the batch's summed loss.
  double Step(int64_t steps_per_epoch) {
    FillBatch();
    const int threads = pool.threads;
    const float weight = 1.0f / static_cast<float>(o.batch);
    pool.Run([&](int t) {
      // A batch of 10 over 4 threads splits at 0, 2, 5, 7 and 10. The thread count thus decides
      // which gradients are summed together, and float rounding can differ with it.
      const size_t first = size_t(o.batch) * size_t(t) / size_t(threads);
      const size_t last = size_t(o.batch) * size_t(t + 1) / size_t(threads);
      thread_loss[size_t(t)] = AccumulateGradient(state.net, train.data(), batch.data() + first, last - first, o.loss,
                                                  weight, buffers[size_t(t)]);
    });
    const double lr = LearningRate(o.schedule, state.step, steps_per_epoch, o.epochs);
    // Adam counts steps from 1. With state.step itself the first correction would divide by 1 -
    // beta^0 = 0.
    const double t1 = double(state.step + 1);
    const AdamStep a{float(lr),
                     float(o.beta1),
                     float(o.beta2),
                     float(1.0 / (1.0 - std::pow(o.beta1, t1))),
                     float(1.0 / (1.0 - std::pow(o.beta2, t1))),
                     float(o.epsilon),
                     float(o.weight_decay)};
    // This may start only after the first Run has returned, because every thread now reads and
    // clears the buffers of all the others.
    pool.Run([&](int t) { Update(t, a); });
    ++state.step;
    state.positions += o.batch;
    double loss = 0;
    for (double l : thread_loss) loss += l;
    return loss;
  }
};

// Each thread fills its own LossSums, which are added up on the calling thread once Run has
// returned. The buffers are lent to the threads, so this must not run between gathering gradients
// and Update.
LossSums EvaluateOnPool(const FloatNetwork& net, const std::vector<PackedPosition>& records, const LossOptions& loss,
                        WorkerPool& pool, std::vector<GradientBuffer>& buffers) {
  std::vector<LossSums> parts(size_t(pool.threads));
  pool.Run([&](int t) {
    const size_t first = records.size() * size_t(t) / size_t(pool.threads);
    const size_t last = records.size() * size_t(t + 1) / size_t(pool.threads);
    EvaluateRecords(net, records.data() + first, last - first, loss, buffers[size_t(t)], parts[size_t(t)]);
  });
  LossSums total;
  for (const LossSums& p : parts) {
    total.target += p.target;
    total.result += p.result;
    total.score += p.score;
    total.count += p.count;
  }
  return total;
}

double Mean(double sum, int64_t count) { return count > 0 ? sum / double(count) : 0.0; }

bool AppendLog(const std::string& path, const EpochReport& r, std::string& error) {
  std::error_code ec;
  // Has to be asked before fopen, since append mode creates the file. A resumed run finds the log
  // and adds lines without a second header.
  const bool fresh = !std::filesystem::exists(path, ec);
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (!f) {
    error = path + ": cannot write";
    return false;
  }
  if (fresh)
    std::fprintf(f, "epoch\tstep\tlr\ttrain_loss\tval_target\tval_result\tval_score\tseconds\tpositions_per_s\n");
  std::fprintf(f, "%d\t%lld\t%.6g\t%.6f\t%.6f\t%.6f\t%.6f\t%.1f\t%.0f\n", r.epoch, static_cast<long long>(r.step), r.lr,
               r.train_loss, Mean(r.validation.target, r.validation.count), Mean(r.validation.result, r.validation.count),
               Mean(r.validation.score, r.validation.count), r.seconds, r.positions_per_second);
  std::fclose(f);
  return true;
}

}  // namespace

LossSums Evaluate(const FloatNetwork& net, const std::vector<PackedPosition>& records, const LossOptions& loss,
                  int threads) {
  WorkerPool pool(threads);
  std::vector<GradientBuffer> buffers(size_t(pool.threads));
  for (GradientBuffer& b : buffers) PrepareGradientBuffer(b, net.Shape());
  return EvaluateOnPool(net, records, loss, pool, buffers);
}

bool Train(const TrainOptions& o, const std::vector<PackedPosition>& train, const std::vector<PackedPosition>& validation,
           TrainResult& result, std::string& error) {
  if (train.empty()) {
    error = "no training positions";
    return false;
  }
  // The shuffled order stores record numbers in 32 bits.
  if (train.size() > UINT32_MAX) {
    error = "more than 2^32 training positions";
    return false;
  }
  if (o.hidden < 1 || o.batch < 1 || o.epochs < 0) {
    error = "hidden size, batch and epochs must be positive";
    return false;
  }
  if (o.buckets < 1 || o.buckets > 31) {
    error = "the output buckets must be 1 to 31";
    return false;
  }
  const int64_t epoch_positions = o.epoch_positions > 0 ? o.epoch_positions : static_cast<int64_t>(train.size());
  // With 100000 positions and a batch of 16384 an epoch is 6 steps, or 98304 positions. Data
  // smaller than one batch still give one step, which then draws from several passes.
  const int64_t steps_per_epoch = std::max<int64_t>(1, epoch_positions / o.batch);
  const std::string checkpoint = o.out_dir.empty() ? "" : o.out_dir + "/checkpoint.bin";
  if (!o.out_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.out_dir, ec);
    if (ec) {
      error = o.out_dir + ": " + ec.message();
      return false;
    }
  }

  TrainerState state;
  const uint64_t fingerprint = FingerprintRecords(train);
  bool resumed = false;
  std::error_code ec;
  // Resuming without a checkpoint starts a new run. A different shape ends the call, as the
  // parameters would not line up, while different data or options only warn.
  if (o.resume && !checkpoint.empty() && std::filesystem::exists(checkpoint, ec)) {
    if (!LoadCheckpoint(checkpoint, state, error)) return false;
    if (state.net.Shape() != ShapeOf(o)) {
      error = checkpoint + ": the checkpoint is a net of " + ShapeText(state.net.Shape()) + ", this run trains " +
              ShapeText(ShapeOf(o));
      return false;
    }
    if (state.data_count != train.size() || state.data_fingerprint != fingerprint)
      std::fprintf(stderr, "warning: the training data differ from the checkpoint's; the run goes on, but not as an "
                           "uninterrupted one would\n");
    if (state.settings != Settings(o))
      std::fprintf(stderr, "warning: options differ from the checkpoint's\n  was: %s\n  now: %s\n",
                   state.settings.c_str(), Settings(o).c_str());
    resumed = true;
    if (o.verbose)
      std::printf("resumed from %s: epoch %d, step %lld\n", checkpoint.c_str(), state.epoch,
                  static_cast<long long>(state.step));
  } else {
    if (o.initial) {
      if (o.initial->Shape() != ShapeOf(o)) {
        error = "the initial network is a net of " + ShapeText(o.initial->Shape()) + ", this run trains " +
                ShapeText(ShapeOf(o));
        return false;
      }
      state.net = *o.initial;
    } else {
      state.net = MakeRandomNetwork(ShapeOf(o), o.seed);
    }
    state.adam_m.assign(state.net.params.size(), 0.0f);
    state.adam_v.assign(state.net.params.size(), 0.0f);
  }
  // Also replaces what a checkpoint brought along, so the next one saved describes this run's data
  // and options.
  state.data_count = train.size();
  state.data_fingerprint = fingerprint;
  state.settings = Settings(o);

  // The positions the export corrects the quantised net's output bias on: spread over the data.
  std::vector<PackedPosition> export_sample;
  // 4096 positions put the mean within a fraction of a centipawn (the differences spread by about
  // 10 cp) and take a small part of a second.
  const size_t sample_stride = std::max<size_t>(1, train.size() / 4096);
  // 50 million records give a stride of 12207 and 4097 samples; fewer than 8192 records are all
  // taken.
  for (size_t i = 0; i < train.size(); i += sample_stride) export_sample.push_back(train[i]);

  Run run(o, train, state);
  if (!resumed && !validation.empty()) {
    result.initial_validation = EvaluateOnPool(state.net, validation, o.loss, run.pool, run.buffers);
    if (o.verbose)
      std::printf("epoch 0  validation: target %.6f  result %.6f  score %.6f  (%lld positions)\n",
                  Mean(result.initial_validation.target, result.initial_validation.count),
                  Mean(result.initial_validation.result, result.initial_validation.count),
                  Mean(result.initial_validation.score, result.initial_validation.count),
                  static_cast<long long>(result.initial_validation.count));
  }

  int trained = 0;
  // state.epoch counts over the whole training, trained only within this call: resumed at epoch 4
  // of 10 with chunk_epochs 3, the loop stops after epoch 7 and finished stays false.
  while (state.epoch < o.epochs && (o.chunk_epochs <= 0 || trained < o.chunk_epochs)) {
    const auto start = std::chrono::steady_clock::now();
    double loss = 0;
    for (int64_t s = 0; s < steps_per_epoch; ++s) loss += run.Step(steps_per_epoch);
    // Taken before validation and export, so the reported speed covers the training steps alone.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++state.epoch;
    ++trained;

    EpochReport r;
    r.epoch = state.epoch;
    r.step = state.step;
    // Step has already moved the counter on, so step - 1 gives the rate the last step used.
    r.lr = LearningRate(o.schedule, state.step - 1, steps_per_epoch, o.epochs);
    r.train_loss = loss / double(steps_per_epoch * o.batch);
    r.validation = validation.empty() ? LossSums{} : EvaluateOnPool(state.net, validation, o.loss, run.pool, run.buffers);
    r.seconds = seconds;
    r.positions_per_second = double(steps_per_epoch * o.batch) / seconds;
    result.epochs.push_back(r);
    if (o.verbose) {
      std::printf("epoch %d/%d  step %lld  lr %.3g  train %.6f", r.epoch, o.epochs, static_cast<long long>(r.step),
                  r.lr, r.train_loss);
      if (r.validation.count)
        std::printf("  validation: target %.6f  result %.6f  score %.6f", Mean(r.validation.target, r.validation.count),
                    Mean(r.validation.result, r.validation.count), Mean(r.validation.score, r.validation.count));
      std::printf("  %.1f s  %.0f positions/s\n", seconds, r.positions_per_second);
      std::fflush(stdout);
    }

    // Nets first: a stop before the checkpoint trains the epoch again and writes the same nets.
    if (!o.out_dir.empty()) {
      char name[64];
      std::snprintf(name, sizeof name, "/net-epoch%03d.qnn", state.epoch);
      QuantisedNetwork q;
      if (!Quantise(state.net, q, error)) return false;
      // Must come before both writes, so that the numbered net and net.qnn hold the same corrected
      // bias.
      CorrectOutputBias(state.net, q, export_sample);
      if (!WriteNetFile(o.out_dir + name, q, error) || !WriteNetFile(o.out_dir + "/net.qnn", q, error)) return false;
      if (!SaveCheckpoint(checkpoint, state, error) || !AppendLog(o.out_dir + "/log.tsv", r, error)) return false;
    }
  }
  result.net = state.net;
  result.finished = state.epoch >= o.epochs;
  if (o.verbose && trained > 0) {
    QuantisedNetwork q;
    if (!Quantise(state.net, q, error)) return false;
    CorrectOutputBias(state.net, q, export_sample);
    // Held-out positions are preferred because the bias correction was fitted on export_sample.
    const std::vector<PackedPosition>& probe = validation.empty() ? export_sample : validation;
    const QuantisationError e = MeasureQuantisation(state.net, q, probe, std::max<size_t>(1, probe.size() / 20000));
    std::printf("quantised net against the float net on %lld %s positions: mean %+.2f cp, mean |diff| %.2f cp, "
                "largest %.1f cp\n",
                static_cast<long long>(e.count), validation.empty() ? "training" : "held-out", e.mean,
                e.mean_absolute, e.largest);
  }
  return true;
}

}  // namespace nnue
