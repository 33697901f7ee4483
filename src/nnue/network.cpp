// Net files: their checks, reading them into a Network, and the net the engine plays with.
#include "nnue/network.h"

#include <cstdio>
#include <cstring>

#include "nnue/embedded_net.h"
#include "nnue/kernels.h"
#include "platform/filemap.h"

namespace nnue {

Network ActiveNet;
bool use_nnue = USE_NNUE_DEFAULT;

namespace {

char active_net_name[1024] = "";

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
int16_t ReadI16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }
int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

void SetName(const char* name) { std::snprintf(active_net_name, sizeof active_net_name, "%s", name); }

}  // namespace

const char* ActiveNetName() { return active_net_name; }

bool ReadNet(const uint8_t* data, size_t size, Network& net, char* why, size_t why_capacity) {
  if (size < sizeof MAGIC || std::memcmp(data, MAGIC, sizeof MAGIC) != 0) {
    std::snprintf(why, why_capacity, "is not a net file (it does not begin with %.4s)", MAGIC);
    return false;
  }
  if (size < HEADER_BYTES) {
    std::snprintf(why, why_capacity, "is truncated: %zu bytes, where a net has %zu", size, FILE_BYTES);
    return false;
  }
  // The header names the layout; a net of another one is refused before its size is judged.
  const uint32_t expected[6] = {INPUTS, HIDDEN, OUTPUT_BUCKETS, QA, QB, OUTPUT_SCALE};
  uint32_t found[6];
  bool same = true;
  for (int i = 0; i < 6; ++i) {
    found[i] = ReadU32(data + sizeof MAGIC + 4 * i);
    same = same && found[i] == expected[i];
  }
  if (!same) {
    std::snprintf(why, why_capacity,
                  "is a net of another layout (inputs %u, hidden %u, buckets %u, qa %u, qb %u, scale %u; this engine "
                  "reads %u, %u, %u, %u, %u, %u)",
                  found[0], found[1], found[2], found[3], found[4], found[5], expected[0], expected[1], expected[2],
                  expected[3], expected[4], expected[5]);
    return false;
  }
  if (size != FILE_BYTES) {
    std::snprintf(why, why_capacity, "has the wrong size: %zu bytes, where a net has %zu (%s)", size, FILE_BYTES,
                  size < FILE_BYTES ? "truncated" : "too long");
    return false;
  }
  const uint8_t* output_weights = data + HEADER_BYTES + 2 * (size_t{INPUTS} * HIDDEN + HIDDEN);
  for (int i = 0; i < OUTPUT_BUCKETS * 2 * HIDDEN; ++i) {
    int16_t w = ReadI16(output_weights + 2 * i);
    if (w > MAX_OUTPUT_WEIGHT || w < -MAX_OUTPUT_WEIGHT) {
      std::snprintf(why, why_capacity, "has an output weight of %d, beyond the +-%d this engine computes with", w,
                    MAX_OUTPUT_WEIGHT);
      return false;
    }
  }

  const uint8_t* p = data + HEADER_BYTES;
  for (int f = 0; f < INPUTS; ++f)
    for (int i = 0; i < HIDDEN; ++i, p += 2) net.hidden_weights[f][i] = ReadI16(p);
  for (int i = 0; i < HIDDEN; ++i, p += 2) net.hidden_bias[i] = ReadI16(p);
  for (int b = 0; b < OUTPUT_BUCKETS; ++b)
    for (int i = 0; i < 2 * HIDDEN; ++i, p += 2) net.output_weights[b][i] = ReadI16(p);
  for (int b = 0; b < OUTPUT_BUCKETS; ++b, p += 4) net.output_bias[b] = ReadI32(p);
  return true;
}

bool ReadNetFile(const char* path, Network& net, char* why, size_t why_capacity) {
  int file = OpenFileForReading(path);
  if (file < 0) {
    std::snprintf(why, why_capacity, "cannot be opened (no such file, or not a readable regular file)");
    return false;
  }
  size_t length = FileLength(file);
  if (length == 0) {
    CloseFile(file);
    std::snprintf(why, why_capacity, "is empty");
    return false;
  }
  FileMapping mapping;
  bool mapped = MapFileReadOnly(file, mapping);
  CloseFile(file);
  if (!mapped) {
    std::snprintf(why, why_capacity, "cannot be read");
    return false;
  }
  bool read = ReadNet(mapping.data, mapping.size, net, why, why_capacity);
  UnmapFile(mapping);
  return read;
}

bool UseEmbeddedNet() {
  char why[256];
  if (ReadNet(EmbeddedNetData(), EmbeddedNetSize(), ActiveNet, why, sizeof why)) {
    SetName(EMBEDDED_NET_NAME);
    return true;
  }
  std::memset(&ActiveNet, 0, sizeof ActiveNet);
  SetName("none (the built-in net was refused)");
  return false;
}

bool UseNetFile(const char* path, char* why, size_t why_capacity) {
  if (!ReadNetFile(path, ActiveNet, why, why_capacity)) return false;
  SetName(path);
  return true;
}

bool InitNetwork() {
  ChooseKernels();
  return UseEmbeddedNet();
}

}  // namespace nnue
