// The build's shape of the accumulator functions, and the network score of a FEN with a net file.
#include "nnue/accumulator.h"

#include <memory>

namespace nnue {

template void RefreshAccumulator<LAYOUT>(const Network&, const Position&, Accumulator&);
template int32_t NetworkScore<LAYOUT>(const Network&, const Accumulator&, const Position&);
template int32_t EvaluateNetwork<LAYOUT>(const Network&, AccumulatorStack&, const Position&, int);
template int32_t EvaluateFromScratch<LAYOUT>(const Network&, const Position&);

bool NetworkScoreOfFen(const char* net_path, const char* fen, int32_t& score, char* why, size_t why_capacity) {
  auto net = std::make_unique<Network>();
  if (!ReadNetFile(net_path, *net, why, why_capacity)) return false;
  Position pos;
  if (!SetPosition(pos, fen)) {
    std::snprintf(why, why_capacity, "is no position: %s", fen);
    return false;
  }
  score = EvaluateFromScratch(*net, pos);
  return true;
}

}  // namespace nnue
