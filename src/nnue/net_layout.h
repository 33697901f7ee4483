// The network's layout: sizes, quantisation, the input features and the net file's format. The
// engine, the trainer and the data tools read the layout from here alone.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nnue {

// A perspective network: 768 inputs per side (own/their piece x kind x square, seen from that
// side), one hidden layer per side sharing its weights, the two halves concatenated (side to move
// first) into a single output.
constexpr int INPUTS = 768;
constexpr int HIDDEN = 256;
constexpr int OUTPUT_BUCKETS = 1;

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

// Input feature of a piece for one perspective. Squares are the board's (file * 8 + rank, a1 0,
// a2 1 .. h8 63); kind is pawn 0 .. king 5; own says whether the piece belongs to the
// perspective's side. Black's perspective mirrors the ranks, so the same structure gives the
// same feature for either side.
inline constexpr int FeatureIndex(bool own, int kind, int square, bool black_perspective) {
  int relative_square = black_perspective ? (square ^ 7) : square;
  return ((own ? 0 : 6) + kind) * 64 + relative_square;
}

// The net file, little-endian throughout:
//   header: char magic[4] = "QNN1"; uint32 inputs, hidden, output_buckets, qa, qb, output_scale
//   int16 hidden_weights[INPUTS][HIDDEN]       (feature-major: a feature's column is contiguous)
//   int16 hidden_bias[HIDDEN]
//   int16 output_weights[OUTPUT_BUCKETS][2 * HIDDEN]   (side to move's half first)
//   int32 output_bias[OUTPUT_BUCKETS]
// A file of any other size, magic or header values is refused.
constexpr char MAGIC[4] = {'Q', 'N', 'N', '1'};
constexpr size_t HEADER_BYTES = 4 + 6 * 4;
constexpr size_t FILE_BYTES = HEADER_BYTES + sizeof(int16_t) * (size_t{INPUTS} * HIDDEN + HIDDEN) +
                              sizeof(int16_t) * size_t{OUTPUT_BUCKETS} * 2 * HIDDEN +
                              sizeof(int32_t) * OUTPUT_BUCKETS;

// Output bucket of a position by its number of pieces (kings included, 2..32).
inline constexpr int OutputBucket(int piece_count) {
  return OUTPUT_BUCKETS == 1 ? 0 : (piece_count - 2) * OUTPUT_BUCKETS / 31;
}

}  // namespace nnue
