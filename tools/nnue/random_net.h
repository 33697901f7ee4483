// A net file of small pseudo-random weights from a seed: the placeholder default net before a
// trained one exists, and nets for tests that must not depend on any particular trained net.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nnue/net_layout.h"

namespace nnue {

// The file's bytes, the same for a seed on every machine: the generator is a fixed splitmix64
// sequence and every value is written little-endian byte by byte. Hidden weights lie within
// +-24 (about 0.1 before quantisation), hidden biases within -32..96, output weights within +-32
// (about 0.5) and the output bias within +-800, so that a position scores a few hundred
// centipawns at most and every layer's sums stay far from their limits. The net has the build's
// layout unless shape names another (written as the net file format says: QNN2 when mirrored).
inline std::vector<uint8_t> RandomNetBytes(uint64_t seed, const NetShape& shape = LAYOUT) {
  std::vector<uint8_t> bytes;
  bytes.reserve(FileBytesOf(shape));
  uint64_t state = seed;
  auto next = [&state]() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  };
  // A value in low..high, both included.
  auto uniform = [&next](int low, int high) {
    return low + static_cast<int>(next() % static_cast<uint64_t>(high - low + 1));
  };
  auto put32 = [&bytes](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&bytes](int v) {
    const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
    bytes.push_back(static_cast<uint8_t>(u));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  };
  const uint32_t flags = FlagsOf(shape);
  for (char c : flags ? MAGIC_FLAGGED : MAGIC) bytes.push_back(static_cast<uint8_t>(c));
  for (uint32_t v : {uint32_t{INPUTS}, uint32_t(shape.hidden), uint32_t(shape.buckets), uint32_t{QA}, uint32_t{QB},
                     uint32_t{OUTPUT_SCALE}})
    put32(v);
  if (flags) put32(flags);
  for (size_t i = 0; i < size_t{INPUTS} * size_t(shape.hidden); ++i) put16(uniform(-24, 24));
  for (int i = 0; i < shape.hidden; ++i) put16(uniform(-32, 96));
  for (int i = 0; i < shape.buckets * 2 * shape.hidden; ++i) put16(uniform(-32, 32));
  for (int i = 0; i < shape.buckets; ++i) put32(static_cast<uint32_t>(uniform(-800, 800)));
  return bytes;
}

}  // namespace nnue
