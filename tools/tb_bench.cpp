// Tablebase benchmark: WDL and DTZ probes per second over random positions of the five-piece tables, tables already mapped.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "tablebase/lookup.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"
#include "uci/startup.h"

namespace {

// The five-piece materials of the test set that have both WDL and DTZ files.
const char* const MATERIALS[] = {"KRRvKR", "KRBvKR", "KQRvKR", "KRNvKR", "KBBvKN",
                                 "KBBBvK", "KNNNvK", "KRPvKR", "KPPvKN", "KPPvKP"};

// Builds random FENs for each material, keeps those that can be set up, have a legal move and
// probe successfully, and times three kinds of probe over the kept positions. main initialises the
// engine and then the tables before sampling, because sampling itself probes. An untimed DTZ pass
// comes before the measurements, and the probe results are summed into a checksum that is printed
// at the end.
uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// FEN of the material on random distinct squares (pawns on ranks 2 to 7), the first side White
// or Black and either side to move; the position reader rejects the illegal ones.
std::string RandomFen(const std::string& material, uint32_t& state) {
  // A zero byte marks an empty square, which both the placement loop and the FEN writer test for.
  char board[64] = {};
  bool swap = NextRandom(state) & 1;
  int side = 0;
  for (char c : material) {
    if (c == 'v') {
      side = 1;
      continue;
    }
    int square;
    do {
      // Draws again while the square is taken or would put a pawn on the first or last rank.
      square = static_cast<int>(NextRandom(state) % 64);
    } while (board[square] || (c == 'P' && (square / 8 == 0 || square / 8 == 7)));
    // For KRPvKR with swap false, K, R and P before the 'v' are White; with swap true they are
    // Black and the lone rook's side is White.
    bool white = (side == 0) != swap;
    board[square] = white ? c : static_cast<char>(c - 'A' + 'a');
  }
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      char c = board[rank * 8 + file];
      if (!c) {
        ++empty;
        continue;
      }
      // A run of empty squares is written before the piece that ends it: a lone white king on file
      // 4 gives "4K3".
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      fen += c;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  fen += NextRandom(state) & 1 ? " w - - 0 1" : " b - - 0 1";
  return fen;
}

std::vector<Position> SamplePositions(int per_material) {
  std::vector<Position> positions;
  uint32_t state = 2024;
  for (const char* material : MATERIALS) {
    int taken = 0;
    while (taken < per_material) {
      Position pos{};
      std::string fen = RandomFen(material, state);
      // A rejected FEN is not counted in taken, so each material ends with exactly per_material
      // positions. The generator state runs on, so the next attempt differs.
      if (!SetPosition(pos, fen.c_str())) continue;
      Move list[MAX_MOVES];
      if (GenerateLegalMoves(pos, list) == 0) continue;
      // Passed by reference; 0 afterwards means the probe failed and the position is skipped,
      // which is why the timed probes need not look at their own flag.
      int success = 1;
      TBProbeDTZ(pos, success);  // maps every table the position needs
      if (success == 0) continue;
      positions.push_back(pos);
      ++taken;
    }
  }
  return positions;
}

// Taking the probe as a template parameter lets the compiler inline each lambda, keeping call
// overhead out of the rate.
template <typename Probe>
double Measure(std::vector<Position>& positions, int rounds, Probe probe, int64_t& checksum) {
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (Position& pos : positions) checksum += probe(pos);
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(rounds) * static_cast<double>(positions.size()) / elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "../shared/syzygy";
  InitEngine();
  if (TBInit(path) == 0) {
    std::fprintf(stderr, "no tables found in %s\n", path);
    return 1;
  }
  std::vector<Position> positions = SamplePositions(400);
  int64_t checksum = 0;
  auto wdl = [](Position& pos) {
    int success = 1;
    // The window -2 to 2 spans every WDL value from loss to win, so the bounds cut no result
    // short.
    return TBProbeWDL(pos, -2, 2, success);
  };
  auto dtz = [](Position& pos) {
    int success = 1;
    return TBProbeDTZ(pos, success);
  };
  auto lookup = [](Position& pos) {
    int success = 1;
    return TBLookupWDL(pos, success);
  };
  Measure(positions, 1, dtz, checksum);  // warm-up: files mapped and paged in
  checksum = 0;
  double wdl_rate = Measure(positions, 20, wdl, checksum);
  // Fewer rounds than for WDL: 10 materials of 400 positions make 4,000, so 5 rounds are 20,000
  // probes against 80,000. The rate divides by the actual count, so the figures stay comparable.
  double dtz_rate = Measure(positions, 5, dtz, checksum);
  double lookup_rate = Measure(positions, 20, lookup, checksum);
  std::printf("positions: %zu (400 from each of %zu five-piece materials)\n", positions.size(),
              sizeof MATERIALS / sizeof MATERIALS[0]);
  std::printf("WDL probes (captures resolved): %.0f probes/s\n", wdl_rate);
  std::printf("DTZ probes: %.0f probes/s\n", dtz_rate);
  std::printf("WDL table lookups alone: %.0f lookups/s\n", lookup_rate);
  std::printf("checksum: %lld\n", static_cast<long long>(checksum));
  return 0;
}
