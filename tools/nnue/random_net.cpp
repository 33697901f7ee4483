// random_net: writes a net file of small pseudo-random weights (the placeholder default net).
// Usage: random_net output_path [seed]   (seed default 1; the same seed gives the same bytes)
#include <cstdio>
#include <cstdlib>

#include "nnue/random_net.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s output_path [seed]\n", argv[0]);
    return 2;
  }
  const uint64_t seed = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(seed);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes, seed %llu\n", argv[1], bytes.size(), static_cast<unsigned long long>(seed));
  return 0;
}
