// Training records: which records are usable, loading shards from files and folders, the
// features of both perspectives (a colour-flipped twin has the same ones; under mirroring each
// side's king is on files e-h of its view, and a mirror image has the same features), the output
// bucket and the targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nnue/synthetic_records.h"
#include "nnue/text_records.h"
#include "nnue/training_data.h"
#include "tools/nnue/trainer_fixtures.h"

namespace {

using nnue::PackedPosition;

PackedPosition FromFen(const char* fen, int16_t score = 0, uint8_t result = 1) {
  PackedPosition p{};
  std::string error;
  EXPECT_TRUE(nnue::PackFen(fen, p, error)) << fen << ": " << error;
  p.score = score;
  p.result = result;
  return p;
}

constexpr nnue::NetShape PLAIN{nnue::HIDDEN, 1, false};
constexpr nnue::NetShape MIRRORED_BUCKETS{nnue::HIDDEN, 8, true};

// The same pieces with the files mirrored (a-h become h-a); side, score and result kept.
PackedPosition FilesMirrored(const PackedPosition& p) {
  uint8_t squares[32], codes[32];
  const int n = nnue::UnpackPieces(p, squares, codes);
  int code_at[64];
  std::fill(code_at, code_at + 64, -1);
  for (int i = 0; i < n; ++i) code_at[squares[i] ^ 56] = codes[i];
  PackedPosition q = p;
  q.occupancy = 0;
  std::fill(std::begin(q.pieces), std::end(q.pieces), uint8_t{0});
  int k = 0;
  for (int s = 0; s < 64; ++s) {
    if (code_at[s] < 0) continue;
    q.occupancy |= uint64_t{1} << s;
    q.pieces[k / 2] |= static_cast<uint8_t>(code_at[s] << (4 * (k % 2)));
    ++k;
  }
  return q;
}

// The same position with colours swapped and ranks mirrored, the other side to move, and the
// score and result seen from the other side.
PackedPosition ColourFlipped(const PackedPosition& p) {
  uint8_t squares[32], codes[32];
  const int n = nnue::UnpackPieces(p, squares, codes);
  int code_at[64];
  std::fill(code_at, code_at + 64, -1);
  for (int i = 0; i < n; ++i) code_at[squares[i] ^ 7] = codes[i] < 6 ? codes[i] + 6 : codes[i] - 6;
  PackedPosition q{};
  int k = 0;
  for (int s = 0; s < 64; ++s) {
    if (code_at[s] < 0) continue;
    q.occupancy |= uint64_t{1} << s;
    q.pieces[k / 2] |= static_cast<uint8_t>(code_at[s] << (4 * (k % 2)));
    ++k;
  }
  q.side = p.side ^ 1;
  q.score = static_cast<int16_t>(-p.score);
  q.result = static_cast<uint8_t>(2 - p.result);
  return q;
}

std::vector<uint16_t> Sorted(const uint16_t* f, int n) {
  std::vector<uint16_t> v(f, f + n);
  std::sort(v.begin(), v.end());
  return v;
}

TEST(TrainerDataTest, FeaturesOfBothPerspectives) {
  // White to move: White's pawn on e2 is square 4 * 8 + 1; for White it is its own pawn there,
  // for Black a pawn of the other side on the mirrored square e7.
  const PackedPosition p = FromFen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  nnue::PositionFeatures f;
  nnue::ExtractFeatures(p, f, PLAIN);
  ASSERT_EQ(f.count, 3);
  const int e1 = 4 * 8 + 0, e2 = 4 * 8 + 1, e8 = 4 * 8 + 7;
  EXPECT_EQ(Sorted(f.stm, 3), (std::vector<uint16_t>{uint16_t(0 * 64 + e2), uint16_t(5 * 64 + e1),
                                                       uint16_t(11 * 64 + e8)}));
  EXPECT_EQ(Sorted(f.other, 3), (std::vector<uint16_t>{uint16_t(5 * 64 + (e8 ^ 7)), uint16_t(6 * 64 + (e2 ^ 7)),
                                                         uint16_t(11 * 64 + (e1 ^ 7))}));
  // With Black to move the side to move's half is Black's.
  const PackedPosition b = FromFen("4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
  nnue::PositionFeatures g;
  nnue::ExtractFeatures(b, g, PLAIN);
  EXPECT_EQ(Sorted(g.stm, 3), Sorted(f.other, 3));
  EXPECT_EQ(Sorted(g.other, 3), Sorted(f.stm, 3));
}

TEST(TrainerDataTest, MirroredFeaturesPutEachSidesKingOnTheEToHFiles) {
  // The first position's white king stands on d1: White's view is mirrored, Black's (king on e8)
  // is not. Square numbers are file * 8 + rank.
  const PackedPosition p = FromFen("4k3/8/8/8/8/8/3P4/3K4 w - - 0 1");
  nnue::PositionFeatures f;
  nnue::ExtractFeatures(p, f, MIRRORED_BUCKETS);
  const int d1 = 3 * 8 + 0, d2 = 3 * 8 + 1, e8 = 4 * 8 + 7;
  EXPECT_EQ(Sorted(f.stm, 3), (std::vector<uint16_t>{uint16_t(0 * 64 + (d2 ^ 56)), uint16_t(5 * 64 + (d1 ^ 56)),
                                                       uint16_t(11 * 64 + (e8 ^ 56))}));
  EXPECT_EQ(Sorted(f.other, 3), (std::vector<uint16_t>{uint16_t(5 * 64 + (e8 ^ 7)), uint16_t(6 * 64 + (d2 ^ 7)),
                                                         uint16_t(11 * 64 + (d1 ^ 7))}));
  EXPECT_EQ(f.bucket, 0);

  std::vector<PackedPosition> positions = nnue::MakeSyntheticRecords(200, 12);
  positions.push_back(p);
  int distinct_without_mirroring = 0;
  std::vector<int> buckets(8, 0);
  for (const PackedPosition& record : positions) {
    nnue::PositionFeatures a, b, plain_a, plain_b;
    nnue::ExtractFeatures(record, a, MIRRORED_BUCKETS);
    nnue::ExtractFeatures(FilesMirrored(record), b, MIRRORED_BUCKETS);
    // Each view holds its own king (kind 5 of the own pieces) on files e-h.
    for (const uint16_t* view : {a.stm, a.other}) {
      int own_kings = 0;
      for (int j = 0; j < a.count; ++j) {
        if (view[j] / 64 != 5) continue;
        ++own_kings;
        EXPECT_GE(view[j] % 64, 32) << "own king on files a-d of its view";
      }
      EXPECT_EQ(own_kings, 1);
    }
    // A mirror image is the same input; without mirroring it is another.
    EXPECT_EQ(Sorted(a.stm, a.count), Sorted(b.stm, b.count));
    EXPECT_EQ(Sorted(a.other, a.count), Sorted(b.other, b.count));
    nnue::ExtractFeatures(record, plain_a, PLAIN);
    nnue::ExtractFeatures(FilesMirrored(record), plain_b, PLAIN);
    distinct_without_mirroring += Sorted(plain_a.stm, a.count) != Sorted(plain_b.stm, a.count);
    EXPECT_EQ(a.bucket, (a.count - 2) * 8 / 31);
    EXPECT_EQ(plain_a.bucket, 0);
    ++buckets[size_t(a.bucket)];
  }
  EXPECT_EQ(distinct_without_mirroring, static_cast<int>(positions.size()));
  for (int b = 0; b < 8; ++b) EXPECT_GT(buckets[size_t(b)], 5) << "bucket " << b;
}

TEST(TrainerDataTest, ColourFlippedTwinHasTheSameFeaturesAndTarget) {
  std::vector<PackedPosition> positions = nnue::MakeSyntheticRecords(40, 8);
  positions.push_back(FromFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1", -37, 0));
  for (const PackedPosition& p : positions)
    for (const nnue::NetShape& shape : {PLAIN, MIRRORED_BUCKETS}) {
      const PackedPosition q = ColourFlipped(p);
      ASSERT_TRUE(nnue::IsValidRecord(q));
      nnue::PositionFeatures a, b;
      nnue::ExtractFeatures(p, a, shape);
      nnue::ExtractFeatures(q, b, shape);
      ASSERT_EQ(a.count, b.count);
      EXPECT_EQ(a.bucket, b.bucket);
      EXPECT_EQ(Sorted(a.stm, a.count), Sorted(b.stm, b.count));
      EXPECT_EQ(Sorted(a.other, a.count), Sorted(b.other, b.count));
      const nnue::RecordTarget ta = nnue::TargetOf(p, 400), tb = nnue::TargetOf(q, 400);
      EXPECT_EQ(ta.result, tb.result);
      EXPECT_FLOAT_EQ(ta.score, tb.score);
    }
}

TEST(TrainerDataTest, TargetsFromTheSideToMove) {
  struct Case {
    const char* fen;
    int16_t score;
    uint8_t result;
    float result_stm, score_stm;
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 400, 2, 1.0f, 0.7310586f},
      {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", 400, 2, 0.0f, 0.2689414f},
      {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", -800, 0, 1.0f, 0.8807971f},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 0, 1, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    const nnue::RecordTarget t = nnue::TargetOf(FromFen(c.fen, c.score, c.result), 400);
    EXPECT_EQ(t.result, c.result_stm) << c.fen << " " << c.score;
    EXPECT_NEAR(t.score, c.score_stm, 1e-6) << c.fen << " " << c.score;
  }
}

TEST(TrainerDataTest, RecordsThatCannotBeTrainedOnAreRefused) {
  const PackedPosition good = FromFen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  EXPECT_TRUE(nnue::IsValidRecord(good));
  struct Case {
    const char* name;
    void (*spoil)(PackedPosition&);
  };
  const Case cases[] = {
      {"side 2", [](PackedPosition& p) { p.side = 2; }},
      {"result 3", [](PackedPosition& p) { p.result = 3; }},
      {"piece code 12", [](PackedPosition& p) { p.pieces[0] = static_cast<uint8_t>((p.pieces[0] & 0xF0) | 12); }},
      {"no black king", [](PackedPosition& p) { p = FromFen("8/8/8/8/8/8/4P3/4K3 w - - 0 1"); }},
      {"two white kings", [](PackedPosition& p) { p = FromFen("4k3/8/8/8/8/8/4K3/4K3 w - - 0 1"); }},
      {"one piece", [](PackedPosition& p) { p.occupancy &= p.occupancy - 1, p.occupancy &= p.occupancy - 1; }},
  };
  for (const Case& c : cases) {
    PackedPosition p = good;
    c.spoil(p);
    EXPECT_FALSE(nnue::IsValidRecord(p)) << c.name;
  }
}

TEST(TrainerDataTest, ShardsLoadFromFilesAndFolders) {
  TempFolder folder;
  const std::vector<PackedPosition> a = nnue::MakeSyntheticRecords(5, 1), b = nnue::MakeSyntheticRecords(7, 2);
  // Read in name order whatever the order of writing; files other than *.bin are left out.
  WriteShard(folder.path + "/shard-002.bin", b);
  WriteShard(folder.path + "/shard-001.bin", a);
  WriteShard(folder.path + "/notes.txt", a);
  std::vector<PackedPosition> records;
  std::string error;
  ASSERT_TRUE(nnue::LoadShards({folder.path}, records, error)) << error;
  ASSERT_EQ(records.size(), 12u);
  EXPECT_EQ(std::memcmp(records.data(), a.data(), 5 * sizeof(PackedPosition)), 0);
  EXPECT_EQ(std::memcmp(records.data() + 5, b.data(), 7 * sizeof(PackedPosition)), 0);
  EXPECT_NE(nnue::FingerprintRecords(records), nnue::FingerprintRecords(std::vector<PackedPosition>(a)));

  // A shard still being written ends inside a record: the whole records are kept.
  std::FILE* f = std::fopen((folder.path + "/shard-002.bin").c_str(), "ab");
  std::fwrite("partial", 1, 7, f);
  std::fclose(f);
  records.clear();
  ASSERT_TRUE(nnue::LoadShards({folder.path + "/shard-002.bin", folder.path + "/shard-001.bin"}, records, error));
  EXPECT_EQ(records.size(), 12u);

  // A record that is no position, a missing path and a folder without shards fail with the name.
  std::vector<PackedPosition> bad = a;
  bad[3].result = 7;
  WriteShard(folder.path + "/shard-003.bin", bad);
  records.clear();
  EXPECT_FALSE(nnue::LoadShards({folder.path}, records, error));
  EXPECT_NE(error.find("shard-003.bin: record 3"), std::string::npos) << error;
  EXPECT_FALSE(nnue::LoadShards({folder.path + "/missing.bin"}, records, error));
  EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
  TempFolder empty;
  EXPECT_FALSE(nnue::LoadShards({empty.path}, records, error));
  EXPECT_NE(error.find("no .bin shards"), std::string::npos) << error;
}

}  // namespace
