// The nnue_train program: a run writes the per-epoch nets, the log and the checkpoint, a second
// run resumes, a net file goes through --requantise unchanged, the result-weight sweep names the
// best weight, and bad options are refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "nnue/net_layout.h"
#include "nnue/synthetic_records.h"
#include "tools/nnue/trainer_fixtures.h"
#include "tools/run_command.h"

namespace {

const std::string TRAIN = std::string(QUARN_BIN_DIR) + "/tools/nnue_train";

// Counts newline characters, so a last line without one would not be counted.
int CountLines(const std::vector<unsigned char>& bytes) {
  int n = 0;
  for (unsigned char c : bytes) n += c == '\n';
  return n;
}

// The steps share one output folder and build on each other: every --resume run needs the
// checkpoint left by the run before it, and the last two commands read the net those runs wrote.
// They cannot be reordered or run alone.
TEST(TrainerCliTest, TrainsResumesAndRewritesNets) {
  TempFolder folder;
  const std::string data = folder.path + "/data", out = folder.path + "/run";
  // --data is given this folder, not a file, so the trainer has to find both shards itself: 1500 +
  // 1500 makes the 3000 positions expected below.
  ASSERT_EQ(RunCommand("mkdir '" + data + "'").status, 0);
  WriteShard(data + "/a.bin", nnue::MakeSyntheticRecords(1500, 1));
  WriteShard(data + "/b.bin", nnue::MakeSyntheticRecords(1500, 2));
  WriteShard(folder.path + "/held_out.bin", nnue::MakeSyntheticRecords(400, 3));
  // Everything but the epoch options, so the resumed runs differ from the first in those alone.
  const std::string common = "'" + TRAIN + "' --data '" + data + "' --validation '" + folder.path +
                             "/held_out.bin' --out '" + out + "' --batch 500 --threads 2 --warmup 2 --lr 0.003";

  CommandOutput r = RunCommand(common + " --epochs 2 2>&1");
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_NE(r.text.find("training: 3000 positions"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("validation: 400 positions"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("epoch 2/2"), std::string::npos) << r.text;
  for (const char* name : {"/net-epoch001.qnn", "/net-epoch002.qnn", "/net.qnn"})
    EXPECT_EQ(ReadBytes(out + name).size(), nnue::FILE_BYTES) << name;
  // net.qnn holds the same net as the last finished epoch.
  EXPECT_EQ(ReadBytes(out + "/net-epoch002.qnn"), ReadBytes(out + "/net.qnn"));
  // One line per epoch and one more: 3 lines after two epochs, 4 after the third. The second count
  // also shows that resuming appends to the log instead of starting it again.
  EXPECT_EQ(CountLines(ReadBytes(out + "/log.tsv")), 3);

  // One more epoch: the run picks up at epoch 3 and says that an option changed.
  r = RunCommand(common + " --epochs 3 --resume 2>&1");
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_NE(r.text.find("resumed from"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("options differ"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("epoch 3/3"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("epoch 1/3"), std::string::npos) << r.text;
  EXPECT_EQ(CountLines(ReadBytes(out + "/log.tsv")), 4);

  // A chunk that reaches no end says how to go on.
  r = RunCommand(common + " --epochs 5 --resume --chunk 1 2>&1");
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_NE(r.text.find("epoch 4/5"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("run again with --resume"), std::string::npos) << r.text;

  // The weights of a net file already lie on the quantisation grid, so rounding them again must
  // change no byte.
  r = RunCommand("'" + TRAIN + "' --requantise '" + out + "/net.qnn' '" + folder.path + "/copy.qnn' 2>&1");
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_EQ(ReadBytes(folder.path + "/copy.qnn"), ReadBytes(out + "/net.qnn"));

  // Evaluating a net needs neither --data nor --out.
  r = RunCommand("'" + TRAIN + "' --eval-net '" + out + "/net.qnn' --validation '" + folder.path +
                 "/held_out.bin' 2>&1");
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_NE(r.text.find("result "), std::string::npos) << r.text;
}

// Reads a little-endian 32-bit word at a byte offset, not a word index. The caller makes sure that
// at + 4 bytes exist. Each byte is widened before the shift, so the top one does not run into an
// int's sign bit.
uint32_t Word(const std::vector<unsigned char>& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
  return v;
}

// Nets of another layout than the build's: random_net writes them, the trainer trains and
// exports them, and a checkpoint of one layout does not resume another.
TEST(TrainerCliTest, TrainsAndWritesNetsOfAnyLayout) {
  TempFolder folder;
  const std::string random_net = std::string(QUARN_BIN_DIR) + "/tools/random_net";
  CommandOutput r = RunCommand("'" + random_net + "' '" + folder.path + "/random.qnn' 7 --hidden 512 --buckets 8 --mirror 2>&1");
  ASSERT_EQ(r.status, 0) << r.text;
  std::vector<unsigned char> net = ReadBytes(folder.path + "/random.qnn");
  // The size is asserted before the header is read, as Word does not check its offset. Hidden size
  // is at byte 8, buckets at 12, and the flags word at 28, which only QNN2 has.
  ASSERT_EQ(net.size(), nnue::FileBytesOf({512, 8, true}));
  EXPECT_EQ(std::string(net.begin(), net.begin() + 4), "QNN2");
  EXPECT_EQ(Word(net, 8), 512u);
  EXPECT_EQ(Word(net, 12), 8u);
  EXPECT_EQ(Word(net, 28), 1u);
  r = RunCommand("'" + random_net + "' '" + folder.path + "/plain.qnn' 7 --hidden 256 --buckets 1 --no-mirror 2>&1");
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_EQ(ReadBytes(folder.path + "/plain.qnn").size(), nnue::FileBytesOf({256, 1, false}));
  r = RunCommand("'" + random_net + "' '" + folder.path + "/bad.qnn' --buckets 0 2>&1");
  // The status is in the form wait() gives, so the exit code has to be extracted. 2 stands for a
  // refused command line, 1 for a run that failed with well-formed options.
  EXPECT_EQ(WEXITSTATUS(r.status), 2) << r.text;

  WriteShard(folder.path + "/train.bin", nnue::MakeSyntheticRecords(1000, 6));
  const std::string out = folder.path + "/run";
  // The layout option is appended after the redirection. The shell takes redirections anywhere in
  // a command, so it still arrives as an argument.
  const std::string run = "'" + TRAIN + "' --data '" + folder.path + "/train.bin' --out '" + out +
                          "' --batch 250 --threads 1 --hidden 16 --buckets 4 --epochs 1 2>&1";
  r = RunCommand(run + " --mirror");
  ASSERT_EQ(r.status, 0) << r.text;
  net = ReadBytes(out + "/net.qnn");
  ASSERT_EQ(net.size(), nnue::FileBytesOf({16, 4, true}));
  EXPECT_EQ(std::string(net.begin(), net.begin() + 4), "QNN2");
  EXPECT_EQ(Word(net, 8), 16u);
  EXPECT_EQ(Word(net, 12), 4u);
  EXPECT_EQ(Word(net, 28), 1u);
  r = RunCommand(run + " --no-mirror --resume");
  EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.text;
  // The message gives the checkpoint's layout first and then this run's; the two differ only in
  // mirroring.
  EXPECT_NE(r.text.find("mirroring on, this run trains hidden 16, 4 output bucket(s), mirroring off"),
            std::string::npos)
      << r.text;
  // No layout is given here, so it must come from the file's own header.
  r = RunCommand("'" + TRAIN + "' --requantise '" + out + "/net.qnn' '" + folder.path + "/copy.qnn' 2>&1");
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_EQ(ReadBytes(folder.path + "/copy.qnn"), net);
}

TEST(TrainerCliTest, SweepNamesTheWeightWithTheLowestResultLoss) {
  TempFolder folder;
  WriteShard(folder.path + "/train.bin", nnue::MakeSyntheticRecords(2000, 4));
  WriteShard(folder.path + "/held_out.bin", nnue::MakeSyntheticRecords(300, 5));
  // --resume is there from the start: with no checkpoint yet the sweep simply begins, and the same
  // command can then be repeated unchanged.
  const std::string sweep = "'" + TRAIN + "' --data '" + folder.path + "/train.bin' --validation '" + folder.path +
                            "/held_out.bin' --out '" + folder.path + "/sweep' --wdl-sweep 0,1 --epochs 1 --batch 500 "
                            "--threads 1 --hidden 16 --resume 2>&1";
  CommandOutput r = RunCommand(sweep);
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_NE(r.text.find("== wdl 0 -> "), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("== wdl 1 -> "), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("lowest held-out loss against the game results: wdl "), std::string::npos) << r.text;
  EXPECT_FALSE(ReadBytes(folder.path + "/sweep/wdl-1/checkpoint.bin").empty());
  // The table runs from its first column name found to the end of the output, leaving out the
  // training lines, which the second run does not print.
  const std::string table = r.text.substr(r.text.find("val_result"));

  // Run again, every run has ended: the table is the same, read from the nets.
  r = RunCommand(sweep);
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_EQ(r.text.find("epoch 1/1"), std::string::npos) << r.text;
  // Checked first because substr throws when find returns npos.
  ASSERT_NE(r.text.find("val_result"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.substr(r.text.find("val_result")), table);
}

TEST(TrainerCliTest, BadCommandLinesAreRefused) {
  TempFolder folder;
  const char* lines[] = {
      "--epochs",                                // value missing
      "--data x.bin --out o --epochs -1",        // negative epochs
      "--data x.bin --out o --wdl 1.5",          // weight outside [0, 1]
      "--data x.bin --out o --schedule sine",    // no such schedule
      "--data x.bin --out o --frobnicate 3",     // no such option
      "--data x.bin --out o --buckets 0",        // no bucket
      "--data x.bin --out o --buckets 32",       // more buckets than the 31 piece counts
      "--out o",                                 // no data
  };
  for (const char* line : lines) {
    // The line is left unquoted so that the shell splits it into arguments. Its relative paths
    // resolve inside the temporary folder, where x.bin does not exist. A missing data file gives
    // exit code 1, as below, so 2 shows that the options themselves were refused.
    const CommandOutput r = RunCommand("cd '" + folder.path + "' && '" + TRAIN + "' " + line + " 2>&1");
    EXPECT_EQ(WEXITSTATUS(r.status), 2) << line << "\n" << r.text;
  }
  const CommandOutput missing = RunCommand("'" + TRAIN + "' --data /nonexistent/x.bin --out " + folder.path + " 2>&1");
  EXPECT_EQ(WEXITSTATUS(missing.status), 1) << missing.text;
  EXPECT_NE(missing.text.find("/nonexistent/x.bin"), std::string::npos) << missing.text;
}

}  // namespace
