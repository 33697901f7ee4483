// The training loop: a tiny net learns the material balance of random positions (with output
// buckets and mirroring too), a run stopped and resumed ends bit for bit where an uninterrupted
// one does, a checkpoint of another shape is refused, threads change only the rounding, and the
// learning-rate schedule has its shape.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nnue/synthetic_records.h"
#include "nnue/train_checkpoint.h"
#include "nnue/trainer.h"
#include "tools/nnue/trainer_fixtures.h"

namespace {

using nnue::PackedPosition;

nnue::TrainOptions TinyRun(int hidden, int epochs, int buckets = 1, bool mirrored = false) {
  nnue::TrainOptions o;
  o.hidden = hidden;
  o.buckets = buckets;
  o.mirrored = mirrored;
  o.epochs = epochs;
  o.batch = 128;
  o.threads = 1;
  o.schedule.lr = 0.01;
  o.schedule.warmup_steps = 10;
  o.loss.wdl = 0.0;
  o.verbose = false;
  return o;
}

// Over the records whose material is within six pawns, where the sigmoid of the target still
// tells scores apart.
double MeanAbsoluteErrorCp(const nnue::FloatNetwork& net, const std::vector<PackedPosition>& records) {
  double sum = 0;
  int n = 0;
  for (const PackedPosition& p : records) {
    nnue::PositionFeatures f;
    nnue::ExtractFeatures(p, f, net.Shape());
    const int material_stm = p.side == 0 ? nnue::MaterialBalance(p) : -nnue::MaterialBalance(p);
    if (std::abs(material_stm) > 600) continue;
    sum += std::abs(nnue::ForwardReference(net, f) * nnue::OUTPUT_SCALE - material_stm);
    ++n;
  }
  EXPECT_GT(n, 300);
  return sum / double(n);
}

struct LearnCase {
  int buckets;
  bool mirrored;
};

class TrainerLearnTest : public ::testing::TestWithParam<LearnCase> {};

TEST_P(TrainerLearnTest, TinyNetLearnsMaterialBalance) {
  const std::vector<PackedPosition> train = nnue::MakeSyntheticRecords(20000, 1);
  const std::vector<PackedPosition> held_out = nnue::MakeSyntheticRecords(1000, 2);
  nnue::TrainOptions o = TinyRun(16, 8, GetParam().buckets, GetParam().mirrored);
  nnue::TrainResult r;
  std::string error;
  ASSERT_TRUE(nnue::Train(o, train, held_out, r, error)) << error;
  EXPECT_EQ(r.net.buckets, o.buckets);
  EXPECT_EQ(r.net.mirrored, o.mirrored);
  ASSERT_EQ(r.epochs.size(), 8u);
  EXPECT_TRUE(r.finished);
  const double before = r.initial_validation.target / double(r.initial_validation.count);
  const double after = r.epochs.back().validation.target / double(r.epochs.back().validation.count);
  EXPECT_LT(after, before / 20) << "held-out loss " << before << " -> " << after;
  // On held-out positions the net's score is the material count within a fraction of a pawn.
  const double error_cp = MeanAbsoluteErrorCp(r.net, held_out);
  EXPECT_LT(error_cp, 30.0);
  // The output layer is clipped into the quantised range.
  for (int i = 0; i < 2 * o.hidden * o.buckets; ++i) EXPECT_LE(std::abs(r.net.OutputWeights()[i]), o.output_clip);
  // Every bucket learnt: each one's output layer moved away from its start.
  const nnue::FloatNetwork start = nnue::MakeRandomNetwork(r.net.Shape(), o.seed);
  for (int b = 0; b < o.buckets; ++b) EXPECT_NE(r.net.OutputBias(b), start.OutputBias(b)) << "bucket " << b;
}

INSTANTIATE_TEST_SUITE_P(Layouts, TrainerLearnTest,
                         ::testing::Values(LearnCase{1, false}, LearnCase{4, false}, LearnCase{8, true}));

TEST(TrainerTest, ResumedRunEqualsUninterruptedRun) {
  for (const LearnCase& c : {LearnCase{1, false}, LearnCase{3, true}}) {
    SCOPED_TRACE("buckets " + std::to_string(c.buckets) + ", mirrored " + std::to_string(c.mirrored));
    const std::vector<PackedPosition> train = nnue::MakeSyntheticRecords(1500, 3);
    const std::vector<PackedPosition> held_out = nnue::MakeSyntheticRecords(200, 4);
    // An epoch that is not a whole pass, so a pass's shuffle is rebuilt in the middle of it.
    nnue::TrainOptions o = TinyRun(8, 5, c.buckets, c.mirrored);
    o.epoch_positions = 1000;
    o.loss.wdl = 0.4;
    std::string error;

    TempFolder whole, parts;
    o.out_dir = whole.path;
    nnue::TrainResult uninterrupted;
    ASSERT_TRUE(nnue::Train(o, train, held_out, uninterrupted, error)) << error;

    o.out_dir = parts.path;
    o.resume = true;
    o.chunk_epochs = 2;
    int calls = 0;
    nnue::TrainResult r;
    do {
      r = nnue::TrainResult{};
      ASSERT_TRUE(nnue::Train(o, train, held_out, r, error)) << error;
      ++calls;
    } while (!r.finished && calls < 10);
    EXPECT_EQ(calls, 3);  // epochs 1-2, 3-4, 5

    nnue::TrainerState a, b;
    ASSERT_TRUE(nnue::LoadCheckpoint(whole.path + "/checkpoint.bin", a, error)) << error;
    ASSERT_TRUE(nnue::LoadCheckpoint(parts.path + "/checkpoint.bin", b, error)) << error;
    EXPECT_EQ(a.epoch, 5);
    EXPECT_EQ(a.step, b.step);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.net.params, b.net.params);
    EXPECT_EQ(a.adam_m, b.adam_m);
    EXPECT_EQ(a.adam_v, b.adam_v);
    EXPECT_EQ(uninterrupted.net.params, r.net.params);
    EXPECT_TRUE(b.net.Shape() == (nnue::NetShape{8, c.buckets, c.mirrored}));
    // The last epoch's held-out losses agree too.
    EXPECT_EQ(uninterrupted.epochs.back().validation.target, r.epochs.back().validation.target);
  }
}

TEST(TrainerTest, CheckpointFromAnotherNetIsRefused) {
  const std::vector<PackedPosition> train = nnue::MakeSyntheticRecords(300, 5);
  TempFolder folder;
  nnue::TrainOptions o = TinyRun(8, 1, 2, true);
  o.out_dir = folder.path;
  nnue::TrainResult r;
  std::string error;
  ASSERT_TRUE(nnue::Train(o, train, {}, r, error)) << error;
  // Each part of the shape on its own.
  struct Change {
    int hidden, buckets;
    bool mirrored;
    const char* reason;
  } changes[] = {
      {16, 2, true, "a net of hidden 8, 2 output bucket(s), mirroring on, this run trains hidden 16, 2 output "
                    "bucket(s), mirroring on"},
      {8, 1, true, "this run trains hidden 8, 1 output bucket(s), mirroring on"},
      {8, 2, false, "this run trains hidden 8, 2 output bucket(s), mirroring off"},
  };
  for (const Change& c : changes) {
    nnue::TrainOptions other = o;
    other.hidden = c.hidden;
    other.buckets = c.buckets;
    other.mirrored = c.mirrored;
    other.epochs = 2;
    other.resume = true;
    EXPECT_FALSE(nnue::Train(other, train, {}, r, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // The same shape goes on.
  o.epochs = 2;
  o.resume = true;
  r = nnue::TrainResult{};
  ASSERT_TRUE(nnue::Train(o, train, {}, r, error)) << error;
  EXPECT_EQ(r.epochs.size(), 1u);

  // A checkpoint of the first layout's trainer (QTC1: the hidden size alone) reads as a net of
  // one bucket without mirroring.
  {
    TempFolder first;
    nnue::TrainOptions plain = TinyRun(8, 1);
    plain.out_dir = first.path;
    ASSERT_TRUE(nnue::Train(plain, train, {}, r, error)) << error;
    std::vector<unsigned char> bytes = ReadBytes(first.path + "/checkpoint.bin");
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QTC2");
    bytes[3] = '1';
    bytes.erase(bytes.begin() + 8, bytes.begin() + 16);  // the buckets and flags words
    std::FILE* f = std::fopen((first.path + "/old.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    nnue::TrainerState old_state, new_state;
    ASSERT_TRUE(nnue::LoadCheckpoint(first.path + "/old.bin", old_state, error)) << error;
    ASSERT_TRUE(nnue::LoadCheckpoint(first.path + "/checkpoint.bin", new_state, error)) << error;
    EXPECT_TRUE(old_state.net.Shape() == (nnue::NetShape{8, 1, false}));
    EXPECT_EQ(old_state.net.params, new_state.net.params);
    EXPECT_EQ(old_state.step, new_state.step);
  }

  // A truncated checkpoint is not read.
  const std::vector<unsigned char> bytes = ReadBytes(folder.path + "/checkpoint.bin");
  ASSERT_GT(bytes.size(), 100u);
  std::FILE* f = std::fopen((folder.path + "/checkpoint.bin").c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size() - 4, f);
  std::fclose(f);
  nnue::TrainerState state;
  EXPECT_FALSE(nnue::LoadCheckpoint(folder.path + "/checkpoint.bin", state, error));
}

// Several threads split each batch and reduce their gradients in a fixed order: a run repeats
// exactly, and differs from the one-thread run by float rounding only.
TEST(TrainerParallelTest, ThreadsRepeatAndMatchOneThread) {
  const std::vector<PackedPosition> train = nnue::MakeSyntheticRecords(2000, 6);
  nnue::TrainOptions o = TinyRun(16, 2);
  std::string error;
  nnue::TrainResult one, first, second;
  ASSERT_TRUE(nnue::Train(o, train, {}, one, error)) << error;
  o.threads = 3;
  ASSERT_TRUE(nnue::Train(o, train, {}, first, error)) << error;
  ASSERT_TRUE(nnue::Train(o, train, {}, second, error)) << error;
  EXPECT_EQ(first.net.params, second.net.params);
  double largest = 0;
  for (size_t i = 0; i < one.net.params.size(); ++i)
    largest = std::max(largest, double(std::abs(one.net.params[i] - first.net.params[i])));
  EXPECT_LT(largest, 1e-3);
  EXPECT_NEAR(one.epochs.back().train_loss, first.epochs.back().train_loss, 1e-4);
}

struct ScheduleCase {
  nnue::ScheduleKind kind;
  int64_t step;
  double expected;
};

TEST(TrainerScheduleTest, RatesFollowTheSchedule) {
  // 10 steps an epoch, 4 epochs: 40 steps, 5 of warm-up.
  const ScheduleCase cases[] = {
      {nnue::ScheduleKind::COSINE, 0, 0.2},    {nnue::ScheduleKind::COSINE, 4, 1.0},
      {nnue::ScheduleKind::COSINE, 5, 1.0},    {nnue::ScheduleKind::COSINE, 22, 0.55},
      {nnue::ScheduleKind::COSINE, 39, 0.1},   {nnue::ScheduleKind::STEP, 1, 0.4},
      {nnue::ScheduleKind::STEP, 19, 1.0},     {nnue::ScheduleKind::STEP, 20, 0.5},
      {nnue::ScheduleKind::STEP, 39, 0.5},     {nnue::ScheduleKind::CONSTANT, 30, 1.0},
  };
  for (const ScheduleCase& c : cases) {
    nnue::ScheduleOptions o;
    o.kind = c.kind;
    o.lr = 1.0;
    o.warmup_steps = 5;
    o.final_factor = 0.1;
    o.step_epochs = 2;
    o.gamma = 0.5;
    EXPECT_NEAR(nnue::LearningRate(o, c.step, 10, 4), c.expected, 1e-9)
        << nnue::ScheduleName(c.kind) << " step " << c.step;
  }
}

}  // namespace
