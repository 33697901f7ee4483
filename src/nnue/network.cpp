// Net files: their checks, reading them into a network, and the net the engine plays with.
#include "nnue/network.h"

#include <cstdio>
#include <cstring>

#include "nnue/embedded_net.h"
#include "nnue/kernels.h"
#include "platform/filemap.h"

namespace nnue {

// Zero-filled until InitNetwork runs. The loaders below write straight into it, so they rely on
// ReadNetOfShape finishing every check before its first write.
Network ActiveNet;
bool use_nnue = USE_NNUE_DEFAULT;

namespace {

// SetName cuts a longer name to 1023 characters and its terminator. ActiveNetName hands out this
// buffer itself, so text held by a caller changes with the next net.
char active_net_name[1024] = "";

// Built byte by byte, so neither the alignment of p nor the host's byte order matters. The casts
// come before the shifts because p[3] << 24 as a signed int could reach the sign bit.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// The bytes 80 FF give 0xFF80, which becomes -128.
int16_t ReadI16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }
int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

void SetName(const char* name) { std::snprintf(active_net_name, sizeof active_net_name, "%s", name); }

const char* OnOff(uint32_t flags) { return (flags & FLAG_MIRRORED) ? "on" : "off"; }

}  // namespace

const char* ActiveNetName() { return active_net_name; }

bool ReadNetOfShape(const uint8_t* data, size_t size, const NetShape& shape, const NetArrays& to, char* why,
                    size_t why_capacity) {
  // The size is tested first so that memcmp never reads past a short input.
  const bool flagged = size >= sizeof MAGIC_FLAGGED && std::memcmp(data, MAGIC_FLAGGED, sizeof MAGIC_FLAGGED) == 0;
  if (!flagged && (size < sizeof MAGIC || std::memcmp(data, MAGIC, sizeof MAGIC) != 0)) {
    std::snprintf(why, why_capacity, "is not a net file (it does not begin with %.4s or %.4s)", MAGIC, MAGIC_FLAGGED);
    return false;
  }
  // The 1 merely stands for "has a flags word": the magic decides the header's length, 32 bytes
  // against 28, even when that word is 0.
  const size_t header_bytes = HeaderBytesFor(flagged ? 1 : 0);
  const size_t expected_bytes = header_bytes + BodyBytesOf(shape.hidden, shape.buckets);
  if (size < header_bytes) {
    std::snprintf(why, why_capacity, "is truncated: %zu bytes, where a net has %zu", size, expected_bytes);
    return false;
  }
  // The header names the layout; a net of another one is refused before its size is judged.
  const uint32_t flags = flagged ? ReadU32(data + sizeof MAGIC + 4 * 6) : 0;
  // Flags of 3, for example, leave 2 after the mask and are refused.
  if (flags & ~KNOWN_FLAGS) {
    std::snprintf(why, why_capacity, "has flags 0x%x, of which this engine knows only 0x%x", flags, KNOWN_FLAGS);
    return false;
  }
  const uint32_t expected[6] = {INPUTS, uint32_t(shape.hidden), uint32_t(shape.buckets), QA, QB, OUTPUT_SCALE};
  const uint32_t expected_flags = FlagsOf(shape);
  uint32_t found[6];
  bool same = flags == expected_flags;
  // Runs through all six fields even after a mismatch, since the message prints each of them.
  for (int i = 0; i < 6; ++i) {
    found[i] = ReadU32(data + sizeof MAGIC + 4 * i);
    same = same && found[i] == expected[i];
  }
  if (!same) {
    std::snprintf(why, why_capacity,
                  "is a net of another layout (inputs %u, hidden %u, buckets %u, qa %u, qb %u, scale %u, mirroring %s; "
                  "this engine reads %u, %u, %u, %u, %u, %u, %s)",
                  found[0], found[1], found[2], found[3], found[4], found[5], OnOff(flags), expected[0], expected[1],
                  expected[2], expected[3], expected[4], expected[5], OnOff(expected_flags));
    return false;
  }
  // With 256 hidden units, one bucket and no flags this is 28 + 393728 + 1024 + 4 = 394784 bytes.
  // Past this point every read below stays inside data.
  if (size != expected_bytes) {
    std::snprintf(why, why_capacity, "has the wrong size: %zu bytes, where a net has %zu (%s)", size, expected_bytes,
                  size < expected_bytes ? "truncated" : "too long");
    return false;
  }
  const size_t hidden = size_t(shape.hidden), buckets = size_t(shape.buckets);
  const uint8_t* output_weights = data + header_bytes + 2 * (size_t{INPUTS} * hidden + hidden);
  // A pass of its own ahead of the copying, so that a bad last weight still leaves the arrays
  // untouched. A weight of 129 could give 255 * 129 = 32895, which wraps in the vector kernels'
  // 16-bit product.
  for (size_t i = 0; i < buckets * 2 * hidden; ++i) {
    int16_t w = ReadI16(output_weights + 2 * i);
    if (w > MAX_OUTPUT_WEIGHT || w < -MAX_OUTPUT_WEIGHT) {
      std::snprintf(why, why_capacity, "has an output weight of %d, beyond the +-%d this engine computes with", w,
                    MAX_OUTPUT_WEIGHT);
      return false;
    }
  }

  // One pointer walks the whole body, so the four loops must keep the file's order.
  const uint8_t* p = data + header_bytes;
  for (size_t i = 0; i < size_t{INPUTS} * hidden; ++i, p += 2) to.hidden_weights[i] = ReadI16(p);
  for (size_t i = 0; i < hidden; ++i, p += 2) to.hidden_bias[i] = ReadI16(p);
  for (size_t i = 0; i < buckets * 2 * hidden; ++i, p += 2) to.output_weights[i] = ReadI16(p);
  for (size_t b = 0; b < buckets; ++b, p += 4) to.output_bias[b] = ReadI32(p);
  return true;
}

bool ReadNetFileOfShape(const char* path, const NetShape& shape, const NetArrays& to, char* why,
                        size_t why_capacity) {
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
  bool read = ReadNetOfShape(mapping.data, mapping.size, shape, to, why, why_capacity);
  // The weights have been copied out and why holds formatted text, so nothing points into the
  // mapping any more.
  UnmapFile(mapping);
  return read;
}

bool UseEmbeddedNet(char* why, size_t why_capacity) {
  // A local buffer takes the reason, so why may be null here.
  char reason[256];
  if (ReadNet(EmbeddedNetData(), EmbeddedNetSize(), ActiveNet, reason, sizeof reason)) {
    SetName(EMBEDDED_NET_NAME);
    return true;
  }
  if (why) std::snprintf(why, why_capacity, "%s", reason);
  // A refused read writes nothing, so without this the weights of an earlier net would stay in use
  // under the name set below.
  std::memset(&ActiveNet, 0, sizeof ActiveNet);
  SetName("none (the built-in net was refused)");
  return false;
}

bool UseNetFile(const char* path, char* why, size_t why_capacity) {
  // The name changes only after a successful read, which keeps it matched to the weights.
  if (!ReadNetFile(path, ActiveNet, why, why_capacity)) return false;
  SetName(path);
  return true;
}

bool InitNetwork(char* why, size_t why_capacity) {
  // Loading a net later does not choose kernels again; without this call ActiveKernels stays at
  // SSE2.
  ChooseKernels();
  return UseEmbeddedNet(why, why_capacity);
}

}  // namespace nnue
