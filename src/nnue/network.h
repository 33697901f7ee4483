// The network in memory: the quantised weights of one net file, the net the engine plays with,
// and reading and checking net files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nnue/net_layout.h"

namespace nnue {

// The weights in the net file's order and layout; a feature's hidden column is contiguous and
// every column starts on a cache line.
struct Network {
  alignas(64) int16_t hidden_weights[INPUTS][HIDDEN];
  alignas(64) int16_t hidden_bias[HIDDEN];
  alignas(64) int16_t output_weights[OUTPUT_BUCKETS][2 * HIDDEN];
  int32_t output_bias[OUTPUT_BUCKETS];
};

// The net the evaluation reads: the embedded one from start-up on, or the last file EvalFile
// loaded. Changed only while no search runs.
extern Network ActiveNet;
// Its name for messages: the embedded net's name or the file's path.
const char* ActiveNetName();

// The `Use NNUE` option: the search evaluates with ActiveNet instead of the hand-written
// evaluation. Changed only while no search runs.
extern bool use_nnue;
constexpr bool USE_NNUE_DEFAULT = true;

// The name of the net built into the programs; EvalFile set to it (or left empty) means that net.
constexpr const char* EMBEDDED_NET_NAME = "default.qnn";

// Checks a net file's bytes and, if they are a net of this layout, reads them into net. On a
// refusal net is untouched and why holds the reason as a sentence fragment ("has 100 bytes ...").
bool ReadNet(const uint8_t* data, size_t size, Network& net, char* why, size_t why_capacity);
// The same for a file on disk.
bool ReadNetFile(const char* path, Network& net, char* why, size_t why_capacity);

// Start-up: chooses the kernels for this processor and makes the embedded net the active one.
// False only if the embedded net itself is refused (a broken build); ActiveNet is zero then.
bool InitNetwork();
// Makes the embedded net the active one; false (and ActiveNet zero) if it is refused.
bool UseEmbeddedNet();
// Loads a file into the active net; on a refusal the active net stays as it was.
bool UseNetFile(const char* path, char* why, size_t why_capacity);

}  // namespace nnue
