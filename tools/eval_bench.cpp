// Evaluation benchmark: evaluations per second over random-game positions with cold caches.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "board/board.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "eval/root_prepare.h"
#include "uci/startup.h"

namespace {

// Plays pseudo-random games from a fixed seed, keeps some of their positions, and times repeated
// evaluation of that one set. main starts the engine, samples, prepares each position once outside
// the timing, then makes an uncounted pass and two timed ones. The fixed seed gives both timed
// runs, and later runs of the same build, the same work.
uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Positions sampled along random games that prefer captures, so that every phase appears.
std::vector<Position> SamplePositions(int count) {
  std::vector<Position> positions;
  uint32_t state = 2024;
  while (static_cast<int>(positions.size()) < count) {
    Position pos;
    SetPosition(pos, StartFen);
    int plies = 20 + static_cast<int>(NextRandom(state) % 160);
    for (int ply = 0; ply < plies; ++ply) {
      Move list[MAX_MOVES], captures[MAX_MOVES];
      int n = GenerateLegalMoves(pos, list);
      if (n == 0) break;
      int c = 0;
      for (int i = 0; i < n; ++i)
        if (pos.board[MoveTo(list[i])]) captures[c++] = list[i];
      // With no captures c is 0 and the short circuit avoids a modulo by zero. Otherwise two draws
      // in three take a capture; the third picks from the full list, which may still give one.
      Move move = c && NextRandom(state) % 3 ? captures[NextRandom(state) % c] : list[NextRandom(state) % n];
      UndoRecord undo;
      undo.promotion = 0;
      MakeMove(pos, MoveFrom(move), MoveTo(move), undo);
      if (ply >= 4 && NextRandom(state) % 3 == 0) positions.push_back(pos);
    }
  }
  // The last game can overshoot count, so the surplus is cut off.
  positions.resize(count);
  return positions;
}

// Runs rounds over all positions; clears the evaluation-cache slot before every call, and the
// pawn-hash slot too when cold_pawns is set. Returns evaluations per second.
double Measure(std::vector<Position>& positions, int rounds, bool cold_pawns, int64_t& checksum) {
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const Position& pos : positions) {
      // Only the slot this key maps to is cleared, or a later round would find the score stored by
      // an earlier one. The clearing is part of the measured time.
      EvalCache[pos.key & (EVAL_CACHE_ENTRIES - 1)] = 0;
      if (cold_pawns) *PawnHashSlot(pos.pawn_key) = 0;
      checksum += StaticEvaluation(pos);
    }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(rounds) * static_cast<double>(positions.size()) / elapsed.count();
}

}  // namespace

int main() {
  InitEngine();
  std::vector<Position> positions = SamplePositions(4000);
  int with_queens = 0;
  for (Position& pos : positions) {
    PrepareRootEvaluation(pos);
    with_queens += (pos.piece_set[WHITE_QUEEN] | pos.piece_set[BLACK_QUEEN]) != 0;
  }
  int64_t checksum = 0;
  Measure(positions, 2, true, checksum);  // warm-up
  // Drops the warm-up's sum; both timed runs then add to one checksum.
  checksum = 0;
  double cold = Measure(positions, 50, true, checksum);
  // Runs second because it relies on pawn entries left by the cold run.
  double warm_pawns = Measure(positions, 50, false, checksum);
  std::printf("positions: %zu (%d with queens)\n", positions.size(), with_queens);
  std::printf("evaluation and pawn caches cleared: %.0f evaluations/s\n", cold);
  std::printf("evaluation cache cleared, pawn hash warm: %.0f evaluations/s\n", warm_pawns);
  std::printf("checksum: %lld\n", static_cast<long long>(checksum));
  return 0;
}
