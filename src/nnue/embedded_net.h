// The default net's file, built into the programs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nnue {

// The bytes of the repository's nets/default.qnn as they were at build time.
const uint8_t* EmbeddedNetData();
size_t EmbeddedNetSize();

}  // namespace nnue
