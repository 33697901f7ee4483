// Net files: the built-in net, what is refused and why, and that a refusal leaves the net alone.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nnue/accumulator.h"
#include "nnue/embedded_net.h"
#include "nnue/network.h"
#include "nnue/random_net.h"
#include "tablebase/tb_test_util.h"

namespace {

using nnue::FILE_BYTES;
using nnue::HEADER_BYTES;

void Put16(std::vector<uint8_t>& bytes, size_t at, int v) {
  bytes[at] = static_cast<uint8_t>(v & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

constexpr size_t OUTPUT_WEIGHTS_AT = HEADER_BYTES + 2 * (size_t{nnue::INPUTS} * nnue::HIDDEN + nnue::HIDDEN);
constexpr size_t OUTPUT_BIAS_AT = OUTPUT_WEIGHTS_AT + 2 * 2 * nnue::HIDDEN;

TEST(NetFiles, TheBuiltInNetIsTheRepositorysFileAndIsActiveAtStartUp) {
  const std::string file = ReadFile(std::string(QUARN_SOURCE_DIR) + "/nets/default.qnn");
  ASSERT_EQ(file.size(), FILE_BYTES);
  ASSERT_EQ(nnue::EmbeddedNetSize(), FILE_BYTES);
  EXPECT_EQ(std::memcmp(file.data(), nnue::EmbeddedNetData(), FILE_BYTES), 0);
  EXPECT_STREQ(nnue::ActiveNetName(), nnue::EMBEDDED_NET_NAME);
  auto net = std::make_unique<nnue::Network>();
  char why[256];
  ASSERT_TRUE(nnue::ReadNet(nnue::EmbeddedNetData(), nnue::EmbeddedNetSize(), *net, why, sizeof why)) << why;
  EXPECT_EQ(std::memcmp(net.get(), &nnue::ActiveNet, sizeof *net), 0);
  EXPECT_EQ(nnue::use_nnue, nnue::USE_NNUE_DEFAULT);
}

TEST(NetFiles, ValuesAreReadLittleEndianInTheFilesOrder) {
  std::vector<uint8_t> bytes = nnue::RandomNetBytes(5);
  Put16(bytes, HEADER_BYTES, -2);                                          // hidden_weights[0][0]
  Put16(bytes, HEADER_BYTES + 2 * (nnue::HIDDEN + 3), 0x1234);            // hidden_weights[1][3]
  Put16(bytes, HEADER_BYTES + 2 * size_t{nnue::INPUTS} * nnue::HIDDEN, 77);  // hidden_bias[0]
  Put16(bytes, OUTPUT_WEIGHTS_AT + 2 * (nnue::HIDDEN + 1), -128);          // their half, unit 1
  const uint32_t bias = 0xFFFFF000u;                                       // -4096
  for (int i = 0; i < 4; ++i) bytes[OUTPUT_BIAS_AT + i] = static_cast<uint8_t>(bias >> (8 * i));
  auto net = std::make_unique<nnue::Network>();
  char why[256];
  ASSERT_TRUE(nnue::ReadNet(bytes.data(), bytes.size(), *net, why, sizeof why)) << why;
  EXPECT_EQ(net->hidden_weights[0][0], -2);
  EXPECT_EQ(net->hidden_weights[1][3], 0x1234);
  EXPECT_EQ(net->hidden_bias[0], 77);
  EXPECT_EQ(net->output_weights[0][nnue::HIDDEN + 1], -128);
  EXPECT_EQ(net->output_bias[0], -4096);
}

TEST(NetFiles, RefusedBytesLeaveTheNetAsItWasAndSayWhy) {
  const std::vector<uint8_t> good = nnue::RandomNetBytes(3);
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;  // a fragment of the message
  };
  auto changed = [&good](auto change) {
    std::vector<uint8_t> bytes = good;
    change(bytes);
    return bytes;
  };
  auto header_word = [](int index, uint32_t value) {
    return [index, value](std::vector<uint8_t>& b) {
      for (int i = 0; i < 4; ++i) b[4 + 4 * index + i] = static_cast<uint8_t>(value >> (8 * i));
    };
  };
  const Row rows[] = {
      {"no bytes", {}, "is not a net file"},
      {"three bytes", {'Q', 'N', 'N'}, "is not a net file"},
      {"another magic", changed([](std::vector<uint8_t>& b) { b[3] = '2'; }), "is not a net file"},
      {"the header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), "is truncated"},
      {"the header alone", std::vector<uint8_t>(good.begin(), good.begin() + HEADER_BYTES), "truncated"},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), "wrong size: 394783 bytes"},
      {"one byte too many", changed([](std::vector<uint8_t>& b) { b.push_back(0); }), "too long"},
      {"512 hidden units", changed(header_word(1, 512)), "another layout (inputs 768, hidden 512"},
      {"another QA", changed(header_word(3, 127)), "another layout"},
      {"two output buckets", changed(header_word(2, 2)), "another layout"},
      {"an output weight of 129", changed([](std::vector<uint8_t>& b) { Put16(b, OUTPUT_WEIGHTS_AT + 20, 129); }),
       "output weight of 129"},
      {"an output weight of -129",
       changed([](std::vector<uint8_t>& b) { Put16(b, OUTPUT_WEIGHTS_AT + 2 * 2 * nnue::HIDDEN - 2, -129); }),
       "output weight of -129"},
  };
  auto net = std::make_unique<nnue::Network>();
  char why[512];
  const std::vector<uint8_t> before_bytes = nnue::RandomNetBytes(9);
  ASSERT_TRUE(nnue::ReadNet(before_bytes.data(), before_bytes.size(), *net, why, sizeof why));
  auto before = std::make_unique<nnue::Network>(*net);
  for (const Row& row : rows) {
    why[0] = '\0';
    EXPECT_FALSE(nnue::ReadNet(row.bytes.data(), row.bytes.size(), *net, why, sizeof why)) << row.what;
    EXPECT_NE(std::strstr(why, row.reason), nullptr) << row.what << ": " << why;
    EXPECT_EQ(std::memcmp(net.get(), before.get(), sizeof *net), 0) << row.what << " changed the net";
  }
  // The largest weights the kernels compute with exactly are accepted.
  std::vector<uint8_t> edge = good;
  Put16(edge, OUTPUT_WEIGHTS_AT, nnue::MAX_OUTPUT_WEIGHT);
  Put16(edge, OUTPUT_WEIGHTS_AT + 2, -nnue::MAX_OUTPUT_WEIGHT);
  EXPECT_TRUE(nnue::ReadNet(edge.data(), edge.size(), *net, why, sizeof why)) << why;
}

TEST(NetFiles, FilesThatCannotBeReadAreRefused) {
  TempDir dir;
  WriteFile(dir.path + "/empty.qnn", "");
  const std::vector<uint8_t> good = nnue::RandomNetBytes(4);
  WriteFile(dir.path + "/good.qnn", std::string(good.begin(), good.end()));
  WriteFile(dir.path + "/short.qnn", std::string(good.begin(), good.end() - 100));
  struct Row {
    std::string path;
    const char* reason;
  } rows[] = {
      {dir.path + "/missing.qnn", "cannot be opened"},
      {dir.path, "cannot be opened"},  // a folder
      {dir.path + "/empty.qnn", "is empty"},
      {dir.path + "/short.qnn", "truncated"},
  };
  auto net = std::make_unique<nnue::Network>();
  char why[512];
  for (const Row& row : rows) {
    why[0] = '\0';
    EXPECT_FALSE(nnue::ReadNetFile(row.path.c_str(), *net, why, sizeof why)) << row.path;
    EXPECT_NE(std::strstr(why, row.reason), nullptr) << row.path << ": " << why;
  }
  ASSERT_TRUE(nnue::ReadNetFile((dir.path + "/good.qnn").c_str(), *net, why, sizeof why)) << why;
  auto from_bytes = std::make_unique<nnue::Network>();
  ASSERT_TRUE(nnue::ReadNet(good.data(), good.size(), *from_bytes, why, sizeof why));
  EXPECT_EQ(std::memcmp(net.get(), from_bytes.get(), sizeof *net), 0);
}

TEST(NetFiles, ScoreOfAFenWithANetFileIsTheEnginesFreshEvaluation) {
  TempDir dir;
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(6);
  const std::string path = dir.path + "/net.qnn";
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  auto net = std::make_unique<nnue::Network>();
  char why[512];
  ASSERT_TRUE(nnue::ReadNet(bytes.data(), bytes.size(), *net, why, sizeof why));
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
      "8/8/4k3/8/3PK3/8/r7/3R4 w - - 0 1",
  };
  for (const char* fen : fens) {
    Position pos;
    ASSERT_TRUE(SetPosition(pos, fen));
    int32_t score = 0;
    ASSERT_TRUE(nnue::NetworkScoreOfFen(path.c_str(), fen, score, why, sizeof why)) << why;
    EXPECT_EQ(score, nnue::EvaluateFromScratch(*net, pos)) << fen;
  }
  int32_t score = 0;
  EXPECT_FALSE(nnue::NetworkScoreOfFen(path.c_str(), "not a fen", score, why, sizeof why));
  EXPECT_FALSE(nnue::NetworkScoreOfFen((dir.path + "/none.qnn").c_str(), fens[0], score, why, sizeof why));
  EXPECT_NE(std::strstr(why, "cannot be opened"), nullptr) << why;
}

TEST(NetFiles, ScoresStayInsideTheEvaluationRange) {
  // An output bias far beyond any evaluation: the score is held at the limit, either sign.
  for (int sign : {1, -1}) {
    std::vector<uint8_t> bytes = nnue::RandomNetBytes(8);
    const uint32_t bias = static_cast<uint32_t>(sign * 2000000000);
    for (int i = 0; i < 4; ++i) bytes[OUTPUT_BIAS_AT + i] = static_cast<uint8_t>(bias >> (8 * i));
    auto net = std::make_unique<nnue::Network>();
    char why[512];
    ASSERT_TRUE(nnue::ReadNet(bytes.data(), bytes.size(), *net, why, sizeof why));
    Position pos;
    ASSERT_TRUE(SetPosition(pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    EXPECT_EQ(nnue::EvaluateFromScratch(*net, pos), sign * nnue::SCORE_LIMIT);
  }
}

}  // namespace
