// Random training records for tests and the throughput benchmark: both kings and up to 30 other
// pieces on random squares (not always legal positions), scored by their material balance.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nnue/packed_position.h"

namespace nnue {

// The material balance from White's view (pawn 100, knight and bishop 300, rook 500, queen 900).
int MaterialBalance(const PackedPosition& p);

// n records from seed; each scored by its material balance, the result White's win above +150,
// Black's below -150, a draw between.
std::vector<PackedPosition> MakeSyntheticRecords(size_t n, uint64_t seed);

}  // namespace nnue
