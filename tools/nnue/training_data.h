// Training records in memory: loading shards, the checks a record must pass, its input features
// for both perspectives and its training target.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "nnue/net_layout.h"
#include "nnue/packed_position.h"

namespace nnue {

// Appends the records of each path (a shard file, or a directory whose *.bin files are read in
// name order) to records. A file that ends inside a record (a shard still being written) loses
// the partial record with a warning on standard error. Returns false with a message in error
// when a path cannot be read or holds a record that fails IsValidRecord.
bool LoadShards(const std::vector<std::string>& paths, std::vector<PackedPosition>& records, std::string& error);

// The shard files a path names, in the order LoadShards reads them.
bool ListShardFiles(const std::string& path, std::vector<std::string>& files, std::string& error);

// A record the trainer can use: at most 32 pieces with known codes, both kings, a known side
// and result.
bool IsValidRecord(const PackedPosition& p);

// Asks the kernel to back a large buffer with huge pages before it is first written: the trainer
// reads records and shuffle orders at random, and a page walk per record would cost more than
// the record. Only advice; nothing changes where the kernel does not follow it.
void AdviseHugePages(const void* data, size_t bytes);

// 64-bit fingerprint of a record set (its order included), kept in checkpoints so a resumed run
// can tell it sees the same data.
uint64_t FingerprintRecords(const std::vector<PackedPosition>& records);

// The active features of a position: the side to move's perspective first, and the output
// bucket its piece count picks.
struct PositionFeatures {
  int count;
  int bucket;
  uint16_t stm[32];
  uint16_t other[32];
};

// The features in a net's shape: its mirroring (each side's view flipped left-right while that
// side's king is on files a-d) and its buckets.
inline void ExtractFeatures(const PackedPosition& p, PositionFeatures& f, const NetShape& shape) {
  uint8_t squares[32], codes[32];
  f.count = UnpackPieces(p, squares, codes);
  f.bucket = OutputBucketOf(f.count, shape.buckets);
  bool white_mirrored = false, black_mirrored = false;
  if (shape.mirrored)
    for (int i = 0; i < f.count; ++i) {
      if (codes[i] == 5) white_mirrored = MirroredView(true, squares[i]);
      if (codes[i] == 11) black_mirrored = MirroredView(true, squares[i]);
    }
  const bool black_to_move = p.side == 1;
  for (int i = 0; i < f.count; ++i) {
    const int colour = codes[i] / 6, kind = codes[i] % 6;
    const int white_view = FeatureIndex(colour == 0, kind, squares[i], false, white_mirrored);
    const int black_view = FeatureIndex(colour == 1, kind, squares[i], true, black_mirrored);
    f.stm[i] = static_cast<uint16_t>(black_to_move ? black_view : white_view);
    f.other[i] = static_cast<uint16_t>(black_to_move ? white_view : black_view);
  }
}

inline double Sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// What a record teaches, from the side to move's view: the game's result (1 won, 0.5 drawn,
// 0 lost) and the search's score as an expected result, sigmoid(score / scale_cp).
struct RecordTarget {
  float result;
  float score;
};

inline RecordTarget TargetOf(const PackedPosition& p, double scale_cp) {
  const bool black_to_move = p.side == 1;
  const float white_result = static_cast<float>(p.result) * 0.5f;
  const int stm_score = black_to_move ? -p.score : p.score;
  return {black_to_move ? 1.0f - white_result : white_result,
          static_cast<float>(Sigmoid(static_cast<double>(stm_score) / scale_cp))};
}

}  // namespace nnue
