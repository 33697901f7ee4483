// The network in memory: the quantised weights of one net file, the net the engine plays with,
// and reading and checking net files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nnue/net_layout.h"

namespace nnue {

// The weights in the net file's order and layout; a feature's hidden column is contiguous and
// every column starts on a cache line. The engine plays with the build's shape (Network); the
// others serve tests. The kernels are built for the layout's hidden size alone.
template <NetShape S>
struct NetworkOf {
  static_assert(S.hidden == HIDDEN, "the kernels are built for the layout's hidden size");
  static_assert(S.buckets >= 1 && S.buckets <= 31, "1 to 31 output buckets");
  alignas(64) int16_t hidden_weights[INPUTS][HIDDEN];
  alignas(64) int16_t hidden_bias[HIDDEN];
  alignas(64) int16_t output_weights[S.buckets][2 * HIDDEN];
  int32_t output_bias[S.buckets];
};
using Network = NetworkOf<LAYOUT>;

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

// Where a net of some shape is read to: its arrays, in the file's order.
struct NetArrays {
  int16_t* hidden_weights;  // [INPUTS][shape.hidden]
  int16_t* hidden_bias;     // [shape.hidden]
  int16_t* output_weights;  // [shape.buckets][2 * shape.hidden]
  int32_t* output_bias;     // [shape.buckets]
};

// Checks a net file's bytes and, if they are a net of shape, reads them into the arrays. On a
// refusal nothing is written and why holds the reason as a sentence fragment ("has 100 bytes ...").
bool ReadNetOfShape(const uint8_t* data, size_t size, const NetShape& shape, const NetArrays& to, char* why,
                    size_t why_capacity);
// The same for a file on disk.
bool ReadNetFileOfShape(const char* path, const NetShape& shape, const NetArrays& to, char* why, size_t why_capacity);

template <NetShape S>
NetArrays ArraysOf(NetworkOf<S>& net) {
  return {&net.hidden_weights[0][0], net.hidden_bias, &net.output_weights[0][0], net.output_bias};
}

// Checks a net file's bytes and, if they are a net of this shape, reads them into net. On a
// refusal net is untouched.
template <NetShape S>
bool ReadNet(const uint8_t* data, size_t size, NetworkOf<S>& net, char* why, size_t why_capacity) {
  return ReadNetOfShape(data, size, S, ArraysOf(net), why, why_capacity);
}
template <NetShape S>
bool ReadNetFile(const char* path, NetworkOf<S>& net, char* why, size_t why_capacity) {
  return ReadNetFileOfShape(path, S, ArraysOf(net), why, why_capacity);
}

// Start-up: chooses the kernels for this processor and makes the embedded net the active one.
// False only if the embedded net itself is refused (a build whose net does not fit its layout);
// ActiveNet is zero then and why says what is wrong.
bool InitNetwork(char* why = nullptr, size_t why_capacity = 0);
// Makes the embedded net the active one; false (and ActiveNet zero) if it is refused.
bool UseEmbeddedNet(char* why = nullptr, size_t why_capacity = 0);
// Loads a file into the active net; on a refusal the active net stays as it was.
bool UseNetFile(const char* path, char* why, size_t why_capacity);

}  // namespace nnue
