// random_net: writes a net file of small pseudo-random weights (the placeholder default net, and
// nets of other layouts to build or measure with before a trained one exists).
// Usage: random_net output_path [seed] [--hidden N] [--buckets N] [--mirror]
//        (seed default 1; the layout default is the build's; the same seed gives the same bytes)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nnue/random_net.h"

int main(int argc, char** argv) {
  const char* path = nullptr;
  const char* seed_text = nullptr;
  nnue::NetShape shape = nnue::LAYOUT;
  bool ok = true;
  for (int i = 1; i < argc && ok; ++i) {
    char* end = nullptr;
    if (!std::strcmp(argv[i], "--mirror")) {
      shape.mirrored = true;
    } else if (!std::strcmp(argv[i], "--no-mirror")) {
      shape.mirrored = false;
    } else if ((!std::strcmp(argv[i], "--hidden") || !std::strcmp(argv[i], "--buckets")) && i + 1 < argc) {
      const long n = std::strtol(argv[i + 1], &end, 10);
      const bool hidden = argv[i][2] == 'h';
      ok = *end == '\0' && n >= 1 && n <= (hidden ? 4096 : 31);
      (hidden ? shape.hidden : shape.buckets) = static_cast<int>(n);
      ++i;
    } else if (argv[i][0] == '-') {
      ok = false;
    } else if (!path) {
      path = argv[i];
    } else if (!seed_text) {
      seed_text = argv[i];
      std::strtoull(seed_text, &end, 10);
      ok = *end == '\0';
    } else {
      ok = false;
    }
  }
  if (!ok || !path) {
    std::fprintf(stderr, "usage: %s output_path [seed] [--hidden N] [--buckets N] [--mirror | --no-mirror]\n", argv[0]);
    return 2;
  }
  const uint64_t seed = seed_text ? std::strtoull(seed_text, nullptr, 10) : 1;
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(seed, shape);
  std::FILE* out = std::fopen(path, "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path);
    return 1;
  }
  std::printf("%s: %zu bytes, seed %llu, hidden %d, %d output bucket(s), mirroring %s\n", path, bytes.size(),
              static_cast<unsigned long long>(seed), shape.hidden, shape.buckets, shape.mirrored ? "on" : "off");
  return 0;
}
