// Net files: the built-in net, what is refused and why, that a refusal leaves the net alone, the
// flags of mirrored nets, and the output bucket a position's piece count picks.
#include <gtest/gtest.h>

#include <cstdio>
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

// Stores the low 16 bits of v, low byte first, so -2 becomes FE FF. It overwrites in place and
// never grows the vector, so at + 1 must lie inside it.
void Put16(std::vector<uint8_t>& bytes, size_t at, int v) {
  bytes[at] = static_cast<uint8_t>(v & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The hidden weights (INPUTS rows of HIDDEN) and the HIDDEN biases come between the header and the
// output weights, two bytes each. The size_t makes the product a size_t before it is doubled.
constexpr size_t OUTPUT_WEIGHTS_AT = HEADER_BYTES + 2 * (size_t{nnue::INPUTS} * nnue::HIDDEN + nnue::HIDDEN);
// Each bucket has 2 * HIDDEN output weights, one half for each view, at two bytes a weight. The
// biases follow, four bytes for each bucket, and end the file.
constexpr size_t OUTPUT_BIAS_AT = OUTPUT_WEIGHTS_AT + 2 * 2 * nnue::HIDDEN * nnue::OUTPUT_BUCKETS;

// Low byte first, as in Put16: 0xFFFFF000 is stored as 00 F0 FF FF. Negative values are passed as
// their unsigned two's complement.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(NetFiles, TheBuiltInNetIsTheBuildsFileAndIsActiveAtStartUp) {
  // The build's QUARN_NNUE_FILE: the repository's nets/default.qnn unless the layout is another.
  const std::string file = ReadFile(QUARN_EMBEDDED_NET_FILE);
  // Both sizes are asserted before the comparison below, which reads FILE_BYTES from each buffer.
  ASSERT_EQ(file.size(), FILE_BYTES);
  ASSERT_EQ(nnue::EmbeddedNetSize(), FILE_BYTES);
  EXPECT_EQ(std::memcmp(file.data(), nnue::EmbeddedNetData(), FILE_BYTES), 0);
  EXPECT_STREQ(nnue::ActiveNetName(), nnue::EMBEDDED_NET_NAME);
  auto net = std::make_unique<nnue::Network>();
  char why[256];
  ASSERT_TRUE(nnue::ReadNet(nnue::EmbeddedNetData(), nnue::EmbeddedNetSize(), *net, why, sizeof why)) << why;
  // ActiveNet and use_nnue are globals. When tests share a process, this holds only if those that
  // load another net or switch the evaluation on put both back, as the accumulator tests do with
  // UseEmbeddedNet and USE_NNUE_DEFAULT.
  EXPECT_EQ(std::memcmp(net.get(), &nnue::ActiveNet, sizeof *net), 0);
  EXPECT_EQ(nnue::use_nnue, nnue::USE_NNUE_DEFAULT);
}

TEST(NetFiles, ValuesAreReadLittleEndianInTheFilesOrder) {
  // The planted values tell reading mistakes apart: 0x1234 would come out as 0x3412 with its bytes
  // swapped, and -2, -128 and -4096 would come out positive without sign extension. The offsets
  // also pin the order of the arrays, with one row of HIDDEN weights for each input.
  std::vector<uint8_t> bytes = nnue::RandomNetBytes(5);
  Put16(bytes, HEADER_BYTES, -2);                                          // hidden_weights[0][0]
  Put16(bytes, HEADER_BYTES + 2 * (nnue::HIDDEN + 3), 0x1234);            // hidden_weights[1][3]
  Put16(bytes, HEADER_BYTES + 2 * size_t{nnue::INPUTS} * nnue::HIDDEN, 77);  // hidden_bias[0]
  Put16(bytes, OUTPUT_WEIGHTS_AT + 2 * (nnue::HIDDEN + 1), -128);          // their half, unit 1
  Put32(bytes, OUTPUT_BIAS_AT, 0xFFFFF000u);                               // -4096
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
    std::string reason;  // a fragment of the message
  };
  // Works on a copy, so each row differs from the good net in its own change only and the rows
  // cannot affect one another.
  auto changed = [&good](auto change) {
    std::vector<uint8_t> bytes = good;
    change(bytes);
    return bytes;
  };
  // Gives a change that overwrites one 32-bit header word, counted from the end of the four-byte
  // magic: index 1 (hidden units) is bytes 8 to 11, index 2 (buckets) 12 to 15, index 3 (QA) 16 to
  // 19. The captures are copies because the inner lambda outlives this call.
  auto header_word = [](int index, uint32_t value) {
    return [index, value](std::vector<uint8_t>& b) {
      for (int i = 0; i < 4; ++i) b[4 + 4 * index + i] = static_cast<uint8_t>(value >> (8 * i));
    };
  };
  // The rows that change a header word keep the file's length, so it is the word itself that gets
  // them refused. The two bad weights are the eleventh and the very last of bucket 0, so a range
  // check that stopped short of the bucket's end would be noticed.
  const Row rows[] = {
      {"no bytes", {}, "is not a net file"},
      {"three bytes", {'Q', 'N', 'N'}, "is not a net file"},
      {"another magic", changed([](std::vector<uint8_t>& b) { b[3] = '3'; }), "is not a net file (it does not begin with QNN1 or QNN2)"},
      {"the header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), "is truncated"},
      {"the header alone", std::vector<uint8_t>(good.begin(), good.begin() + HEADER_BYTES), "truncated"},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1),
       "wrong size: " + std::to_string(FILE_BYTES - 1) + " bytes"},
      {"one byte too many", changed([](std::vector<uint8_t>& b) { b.push_back(0); }), "too long"},
      {"twice the hidden units", changed(header_word(1, 2 * nnue::HIDDEN)),
       "another layout (inputs 768, hidden " + std::to_string(2 * nnue::HIDDEN)},
      {"another QA", changed(header_word(3, 127)), "another layout"},
      {"one output bucket more", changed(header_word(2, nnue::OUTPUT_BUCKETS + 1)), "another layout"},
      {"an output weight of 129", changed([](std::vector<uint8_t>& b) { Put16(b, OUTPUT_WEIGHTS_AT + 20, 129); }),
       "output weight of 129"},
      {"an output weight of -129",
       changed([](std::vector<uint8_t>& b) { Put16(b, OUTPUT_WEIGHTS_AT + 2 * 2 * nnue::HIDDEN - 2, -129); }),
       "output weight of -129"},
  };
  // The net starts from seed 9 while the refused bytes derive from seed 3. A reader that copied
  // values before it had finished checking would therefore leave a visible difference from the
  // saved copy.
  auto net = std::make_unique<nnue::Network>();
  char why[512];
  const std::vector<uint8_t> before_bytes = nnue::RandomNetBytes(9);
  ASSERT_TRUE(nnue::ReadNet(before_bytes.data(), before_bytes.size(), *net, why, sizeof why));
  auto before = std::make_unique<nnue::Network>(*net);
  for (const Row& row : rows) {
    // Cleared for each row, so that a message left by the row before cannot satisfy the search for
    // this row's reason.
    why[0] = '\0';
    EXPECT_FALSE(nnue::ReadNet(row.bytes.data(), row.bytes.size(), *net, why, sizeof why)) << row.what;
    EXPECT_NE(std::strstr(why, row.reason.c_str()), nullptr) << row.what << ": " << why;
    EXPECT_EQ(std::memcmp(net.get(), before.get(), sizeof *net), 0) << row.what << " changed the net";
  }
  // The largest weights the kernels compute with exactly are accepted.
  std::vector<uint8_t> edge = good;
  // The limit is tried with both signs, in two neighbouring weights of bucket 0; the rows above
  // cover values beyond it.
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
  // One net takes all the refusals and then the good file, which shows that a failed read does not
  // spoil a later one.
  auto net = std::make_unique<nnue::Network>();
  char why[512];
  for (const Row& row : rows) {
    why[0] = '\0';
    EXPECT_FALSE(nnue::ReadNetFile(row.path.c_str(), *net, why, sizeof why)) << row.path;
    EXPECT_NE(std::strstr(why, row.reason), nullptr) << row.path << ": " << why;
  }
  ASSERT_TRUE(nnue::ReadNetFile((dir.path + "/good.qnn").c_str(), *net, why, sizeof why)) << why;
  // The file and the bytes it was written from must give the same network, so reading by path adds
  // nothing of its own.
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
  // The second position has Black to move, so a score reported from White's side instead of the
  // mover's would not match there.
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
  // For the bad FEN only the refusal is checked, the net file itself being readable. For the
  // missing file the message must also give the cause.
  int32_t score = 0;
  EXPECT_FALSE(nnue::NetworkScoreOfFen(path.c_str(), "not a fen", score, why, sizeof why));
  EXPECT_FALSE(nnue::NetworkScoreOfFen((dir.path + "/none.qnn").c_str(), fens[0], score, why, sizeof why));
  EXPECT_NE(std::strstr(why, "cannot be opened"), nullptr) << why;
}

TEST(NetFiles, ScoresStayInsideTheEvaluationRange) {
  // Output biases far beyond any evaluation: the score is held at the limit, either sign.
  for (int sign : {1, -1}) {
    std::vector<uint8_t> bytes = nnue::RandomNetBytes(8);
    // Every bucket gets the bias, so the result does not depend on which one the position picks.
    // The value fits in 32 signed bits, but at 400 centipawns for each QA * QB (255 * 64 = 16320)
    // it stands for about 49 million, and its product with 400 needs more than 32 bits.
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) Put32(bytes, OUTPUT_BIAS_AT + 4 * size_t(b), uint32_t(sign * 2000000000));
    auto net = std::make_unique<nnue::Network>();
    char why[512];
    ASSERT_TRUE(nnue::ReadNet(bytes.data(), bytes.size(), *net, why, sizeof why));
    Position pos;
    ASSERT_TRUE(SetPosition(pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    EXPECT_EQ(nnue::EvaluateFromScratch(*net, pos), sign * nnue::SCORE_LIMIT);
  }
}

// The inverse of Put32. Each byte is widened to unsigned before the shift, since a plain byte
// would be promoted to int and a shift by 24 could reach the sign bit.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{bytes[at + i]} << (8 * i);
  return v;
}

// A net of shape S is written as the format says (QNN1 without flags, QNN2 with the mirroring
// flag), reads back into a network of its shape, and is refused by a network of the other
// mirroring; flags that are not known are refused, and a QNN2 file without flags is a QNN1 net.
template <nnue::NetShape S>
void ExpectTheFlagsAsTheFormatSays(uint64_t seed) {
  // The same checks run for several shapes, so a failing line alone would not say which one it
  // was.
  SCOPED_TRACE("buckets " + std::to_string(S.buckets) + ", mirrored " + std::to_string(S.mirrored));
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(seed, S);
  // Asserted first because the reads below index the header and the last four bytes directly.
  ASSERT_EQ(bytes.size(), nnue::FileBytesOf(S));
  EXPECT_EQ(std::memcmp(bytes.data(), S.mirrored ? "QNN2" : "QNN1", 4), 0);
  const size_t header = nnue::HeaderBytesFor(nnue::FlagsOf(S));
  // Four bytes of magic and six 32-bit words make 28; the flags word of QNN2 adds four more.
  EXPECT_EQ(header, S.mirrored ? 32u : 28u);
  if (S.mirrored) {
    EXPECT_EQ(Get32(bytes, 28), nnue::FLAG_MIRRORED);
  }
  EXPECT_EQ(Get32(bytes, 12), uint32_t(S.buckets));

  auto net = std::make_unique<nnue::NetworkOf<S>>();
  char why[512] = "";
  ASSERT_TRUE(nnue::ReadNet(bytes.data(), bytes.size(), *net, why, sizeof why)) << why;
  // The two bytes combine to an int between 0 and 65535, and the cast restores the sign: FE FF
  // gives 65534, which becomes -2.
  EXPECT_EQ(net->hidden_weights[0][0], static_cast<int16_t>(bytes[header] | bytes[header + 1] << 8));
  // The last bucket's bias is the last value in the file, so a wrong bucket count or header length
  // would shift it.
  EXPECT_EQ(net->output_bias[S.buckets - 1], static_cast<int32_t>(Get32(bytes, bytes.size() - 4)));

  // Only the mirroring differs, so hidden units and buckets cannot be the cause of the refusal.
  constexpr nnue::NetShape OTHER{S.hidden, S.buckets, !S.mirrored};
  auto other = std::make_unique<nnue::NetworkOf<OTHER>>();
  EXPECT_FALSE(nnue::ReadNet(bytes.data(), bytes.size(), *other, why, sizeof why));
  // The message lists the file's values first and then the engine's, so the two mirroring words
  // must be opposite.
  const std::string mirroring = std::string("scale 400, mirroring ") + (S.mirrored ? "on" : "off") + "; this engine reads 768, " +
                                std::to_string(S.hidden) + ", " + std::to_string(S.buckets) + ", 255, 64, 400, " +
                                (S.mirrored ? "off" : "on") + ")";
  EXPECT_NE(std::strstr(why, mirroring.c_str()), nullptr) << why;

  std::vector<uint8_t> flagged = bytes;
  if (!S.mirrored) {
    // The same net as QNN2 with flags 0 is the same net.
    flagged[3] = '2';
    // The inserted word moves the weights from byte 28 to byte 32, where a QNN2 header ends. From
    // here on flagged is a QNN2 file for either shape, which the write at byte 28 below relies on:
    // in a QNN1 file it would hit the first weights.
    flagged.insert(flagged.begin() + 28, {0, 0, 0, 0});
    auto again = std::make_unique<nnue::NetworkOf<S>>();
    ASSERT_TRUE(nnue::ReadNet(flagged.data(), flagged.size(), *again, why, sizeof why)) << why;
    EXPECT_EQ(std::memcmp(net.get(), again.get(), sizeof *net), 0);
  }
  // Bit 1 is set beside the shape's own flag, giving 3 for a mirrored net and 2 for a plain one.
  // The rest of the file stays valid.
  Put32(flagged, 28, nnue::FlagsOf(S) | 2);
  EXPECT_FALSE(nnue::ReadNet(flagged.data(), flagged.size(), *net, why, sizeof why));
  EXPECT_NE(std::strstr(why, S.mirrored ? "has flags 0x3" : "has flags 0x2"), nullptr) << why;
}

TEST(NetFiles, FlagsSayWhetherANetIsMirrored) {
  constexpr nnue::NetShape PLAIN_ONE{nnue::HIDDEN, 1, false}, PLAIN_EIGHT{nnue::HIDDEN, 8, false};
  constexpr nnue::NetShape MIRRORED_ONE{nnue::HIDDEN, 1, true}, MIRRORED_EIGHT{nnue::HIDDEN, 8, true};
  ExpectTheFlagsAsTheFormatSays<PLAIN_ONE>(40);
  ExpectTheFlagsAsTheFormatSays<PLAIN_EIGHT>(41);
  ExpectTheFlagsAsTheFormatSays<MIRRORED_ONE>(42);
  ExpectTheFlagsAsTheFormatSays<MIRRORED_EIGHT>(43);
}

// The start position's pieces beside the two kings, the first `extra` of them on their squares:
// positions of every piece count from 2 to 32, none of them in check.
std::string StartPiecesFen(int extra) {
  // Row 0 is rank 8. The dots on the e-file in the outer rows are the kings' squares; the kings
  // are placed separately and do not count towards extra.
  const char* start[8] = {"rnbq.bnr", "pppppppp", "........", "........",
                          "........", "........", "PPPPPPPP", "RNBQ.BNR"};
  // Pawns first, then the pieces, each side in turn.
  const int order[4] = {6, 1, 7, 0};
  // Nine characters a row leave room for the terminating zero that snprintf writes after the eight
  // dots.
  char board[8][9];
  for (int r = 0; r < 8; ++r) std::snprintf(board[r], sizeof board[r], "........");
  board[0][4] = 'k';
  board[7][4] = 'K';
  int placed = 0;
  // With all 16 pawns down before the first piece, no queen, rook or bishop ever has an open line
  // to the enemy king. An extra of 17 adds only the rook on a1. The start position has 30 such
  // men, so a larger extra changes nothing.
  for (int row : order)
    for (int file = 0; file < 8; ++file)
      if (start[row][file] != '.' && placed < extra) board[row][file] = start[row][file], ++placed;
  std::string fen;
  for (int r = 0; r < 8; ++r) {
    // Counts the run of empty squares, written out before a piece or at the end of the rank. With
    // extra 0 the top rank becomes 4k3.
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      if (board[r][file] == '.') {
        ++empty;
        continue;
      }
      if (empty) fen += std::to_string(empty), empty = 0;
      fen += board[r][file];
    }
    if (empty) fen += std::to_string(empty);
    fen += r < 7 ? "/" : " w - - 0 1";
  }
  return fen;
}

TEST(NetFiles, ThePieceCountPicksTheOutputBucket) {
  // Buckets share the piece counts 2..32 out equally.
  const int table[][3] = {{2, 8, 0}, {5, 8, 0}, {6, 8, 1}, {17, 8, 3}, {18, 8, 4}, {32, 8, 7},
                          {2, 1, 0}, {32, 1, 0}, {17, 2, 0}, {18, 2, 1}, {32, 4, 3}};
  // The rows agree with (pieces - 2) / (32 / buckets) in whole numbers. With 8 buckets each takes
  // four counts, 2 to 5, 6 to 9 and so on, and the last only 30 to 32.
  for (const auto& row : table)
    EXPECT_EQ(nnue::OutputBucketOf(row[0], row[1]), row[2]) << row[0] << " pieces, " << row[1] << " buckets";

  // Output weights of zero and a bias of 400 (b + 1) centipawns in bucket b: the score names the
  // bucket the engine used.
  constexpr nnue::NetShape EIGHT{nnue::HIDDEN, 8, false};
  std::vector<uint8_t> bytes = nnue::RandomNetBytes(44, EIGHT);
  // Worked out afresh because the constants at the top follow the build's own layout, which may
  // have another header or bucket count.
  const size_t weights_at = nnue::HeaderBytesFor(0) + 2 * (size_t{nnue::INPUTS} * nnue::HIDDEN + nnue::HIDDEN);
  const size_t bias_at = weights_at + 2 * 8 * 2 * size_t{nnue::HIDDEN};
  // With the output weights at zero the random hidden layer adds nothing, and the bias alone makes
  // the score.
  for (size_t i = weights_at; i < bias_at; ++i) bytes[i] = 0;
  for (int b = 0; b < 8; ++b) Put32(bytes, bias_at + 4 * size_t(b), uint32_t(nnue::QA * nnue::QB * (b + 1)));
  auto net = std::make_unique<nnue::NetworkOf<EIGHT>>();
  char why[256];
  ASSERT_TRUE(nnue::ReadNet(bytes.data(), bytes.size(), *net, why, sizeof why)) << why;
  for (int extra = 0; extra <= 30; ++extra) {
    const std::string fen = StartPiecesFen(extra);
    Position pos;
    ASSERT_TRUE(SetPosition(pos, fen.c_str())) << fen;
    // Guards the helper: a wrong piece count would otherwise show up as a wrong bucket.
    ASSERT_EQ(PopCount(Occupied(pos)), extra + 2) << fen;
    // The table above pins OutputBucketOf; this checks that the evaluation calls on it with the
    // real piece count. With extra 16 there are 18 pieces, bucket 4 and a score of 2000.
    EXPECT_EQ(nnue::EvaluateFromScratch(*net, pos), 400 * (nnue::OutputBucketOf(extra + 2, 8) + 1)) << fen;
  }
}

}  // namespace
