// The network's layout: sizes, quantisation, the input features and the net file's format. The
// engine, the trainer and the data tools read the layout from here alone.
#pragma once
#include <cstddef>
#include <cstdint>

// The build chooses the layout (CMake's QUARN_NNUE_HIDDEN, QUARN_NNUE_BUCKETS, QUARN_NNUE_MIRROR);
// without a choice it is the one the built-in net has.
#ifndef QUARN_NNUE_HIDDEN
#define QUARN_NNUE_HIDDEN 256
#endif
#ifndef QUARN_NNUE_BUCKETS
#define QUARN_NNUE_BUCKETS 1
#endif
#ifndef QUARN_NNUE_MIRROR
#define QUARN_NNUE_MIRROR 0
#endif

namespace nnue {

// A perspective network: 768 inputs per side (own/their piece x kind x square, seen from that
// side), one hidden layer per side sharing its weights, the two halves concatenated (side to move
// first) into one output per bucket; the position's piece count picks the bucket.
constexpr int INPUTS = 768;
constexpr int HIDDEN = QUARN_NNUE_HIDDEN;
constexpr int OUTPUT_BUCKETS = QUARN_NNUE_BUCKETS;
// Horizontal mirroring: a perspective whose own king stands on files a-d sees the board mirrored
// left-right, so that its king is always on files e-h of its view.
constexpr bool MIRRORED = QUARN_NNUE_MIRROR != 0;
// The engine's kernels step through the hidden layer in tiles of 128 values.
static_assert(HIDDEN > 0 && HIDDEN % 128 == 0 && HIDDEN <= 4096, "the hidden layer is a multiple of 128 units");
static_assert(OUTPUT_BUCKETS >= 1 && OUTPUT_BUCKETS <= 31, "1 to 31 output buckets");

// The shape of a net: what the file's header names beside the fixed inputs and quantisation. The
// engine is built for one (LAYOUT) but its code takes the shape as a template argument, so tests
// can run other shapes; the trainer takes it at run time.
struct NetShape {
  int hidden;
  int buckets;
  bool mirrored;
  friend constexpr bool operator==(const NetShape&, const NetShape&) = default;
};
constexpr NetShape LAYOUT{HIDDEN, OUTPUT_BUCKETS, MIRRORED};

// Quantisation: hidden weights and biases are scaled by QA, output weights by QB, the output
// bias by QA * QB. The hidden activation is the squared clipped ReLU, clamp(x, 0, QA)^2, so an
// output weight times a clipped activation fits 16 bits when |weight| < 128 (float < 2).
constexpr int QA = 255;
constexpr int QB = 64;
// The engine multiplies a clipped activation (at most QA) by an output weight in 16 bits, so a
// net file's output weights lie within +-MAX_OUTPUT_WEIGHT (255 * 128 = 32640 fits); the engine
// refuses a file with a larger one.
constexpr int MAX_OUTPUT_WEIGHT = 128;
// The float network's output times OUTPUT_SCALE is the score in centipawns.
constexpr int OUTPUT_SCALE = 400;

// Whether a perspective sees the board mirrored: under mirroring, when its own king stands on
// files a-d (squares 0..31).
inline constexpr bool MirroredView(bool mirroring, int own_king_square) { return mirroring && own_king_square < 32; }

// Input feature of a piece for one perspective. Squares are the board's (file * 8 + rank, a1 0,
// a2 1 .. h8 63); kind is pawn 0 .. king 5; own says whether the piece belongs to the
// perspective's side. Black's perspective mirrors the ranks, so the same structure gives the
// same feature for either side; a mirrored view (MirroredView) also flips the files.
inline constexpr int FeatureIndex(bool own, int kind, int square, bool black_perspective, bool mirrored_view = false) {
  const int relative_square = (black_perspective ? (square ^ 7) : square) ^ (mirrored_view ? 56 : 0);
  return ((own ? 0 : 6) + kind) * 64 + relative_square;
}

// Output bucket of a position by its number of pieces (kings included, 2..32): equal shares of
// the range 2..32.
inline constexpr int OutputBucketOf(int piece_count, int buckets) {
  return buckets == 1 ? 0 : (piece_count - 2) * buckets / 31;
}
inline constexpr int OutputBucket(int piece_count) { return OutputBucketOf(piece_count, OUTPUT_BUCKETS); }

// The net file, little-endian throughout:
//   header, one of
//     char magic[4] = "QNN1"; uint32 inputs, hidden, output_buckets, qa, qb, output_scale
//     char magic[4] = "QNN2"; uint32 inputs, hidden, output_buckets, qa, qb, output_scale, flags
//   int16 hidden_weights[INPUTS][hidden]       (feature-major: a feature's column is contiguous)
//   int16 hidden_bias[hidden]
//   int16 output_weights[output_buckets][2 * hidden]   (side to move's half first)
//   int32 output_bias[output_buckets]
// flags: bit 0 horizontal mirroring (MirroredView); no other bit is defined. A QNN1 file has
// flags 0. Nets are written as QNN1 when their flags are 0 (so files of the first layout keep
// their bytes) and as QNN2 otherwise. A file of any other size, magic, header values or flags is
// refused.
constexpr char MAGIC[4] = {'Q', 'N', 'N', '1'};
constexpr char MAGIC_FLAGGED[4] = {'Q', 'N', 'N', '2'};
constexpr uint32_t FLAG_MIRRORED = 1;
constexpr uint32_t KNOWN_FLAGS = FLAG_MIRRORED;

inline constexpr uint32_t FlagsOf(const NetShape& shape) { return shape.mirrored ? FLAG_MIRRORED : 0; }
// Header bytes of a file whose flags are flags (as written: QNN1 without flags, QNN2 with).
inline constexpr size_t HeaderBytesFor(uint32_t flags) { return flags ? 4 + 7 * 4 : 4 + 6 * 4; }
// Bytes after the header.
inline constexpr size_t BodyBytesOf(int hidden, int buckets) {
  return sizeof(int16_t) * (size_t{INPUTS} * size_t(hidden) + size_t(hidden)) +
         sizeof(int16_t) * size_t(buckets) * 2 * size_t(hidden) + sizeof(int32_t) * size_t(buckets);
}
inline constexpr size_t FileBytesOf(const NetShape& shape) {
  return HeaderBytesFor(FlagsOf(shape)) + BodyBytesOf(shape.hidden, shape.buckets);
}

// The build's layout as written.
constexpr size_t HEADER_BYTES = HeaderBytesFor(FlagsOf(LAYOUT));
constexpr size_t FILE_BYTES = FileBytesOf(LAYOUT);

}  // namespace nnue
