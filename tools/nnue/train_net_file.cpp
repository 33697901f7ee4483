// Quantisation, the net file's encoding and the integer forward pass.
#include "nnue/train_net_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace nnue {

namespace {

// Rounds halves away from zero (2.5 to 3, -2.5 to -3) and clamps while still in double, because
// casting an out-of-range double to an integer is undefined. For int16_t, 40000.2 becomes 32767. T
// must be a type whose limits a double holds exactly, as it does for 16 and 32 bits.
template <typename T>
T RoundSaturated(double x) {
  const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  const double r = std::round(x);
  return static_cast<T>(r < lo ? lo : r > hi ? hi : r);
}

// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Going through uint16_t gives negative values their two's complement bytes, so -2 is stored as FE
// FF.
void PutI16(std::vector<uint8_t>& out, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  out.push_back(static_cast<uint8_t>(u));
  out.push_back(static_cast<uint8_t>(u >> 8));
}

// Each byte is widened before its shift; as a plain int, a high p[3] would be shifted into the
// sign bit. The caller makes sure that four bytes are there.
uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Inverse of PutI16: FE FF gives 65534 as unsigned and -2 after the last cast.
int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }

}  // namespace

namespace {

// The shapes a net file can hold (the header words fit far more; these are the trainer's).
constexpr int MAX_FILE_HIDDEN = 4096;
// The limits of --hidden and --buckets in train_main.cpp are the same numbers and have to move
// along with these.
constexpr int MAX_FILE_BUCKETS = 31;
// Size of the largest file that DecodeNetFile can accept, taken with the flagged header;
// ReadNetFile uses it to stop reading.
constexpr size_t MAX_FILE_BYTES = HeaderBytesFor(FLAG_MIRRORED) + BodyBytesOf(MAX_FILE_HIDDEN, MAX_FILE_BUCKETS);

std::string ShapeText(const NetShape& s) {
  return "hidden " + std::to_string(s.hidden) + ", " + std::to_string(s.buckets) + " output bucket(s), mirroring " +
         (s.mirrored ? "on" : "off");
}

}  // namespace

// The shape is checked before q is touched, so a refused network leaves q as it was.
bool Quantise(const FloatNetwork& net, QuantisedNetwork& q, std::string& error) {
  if (net.hidden < 1 || net.hidden > MAX_FILE_HIDDEN || net.buckets < 1 || net.buckets > MAX_FILE_BUCKETS) {
    error = "a net file holds 1 to " + std::to_string(MAX_FILE_HIDDEN) + " hidden units and 1 to " +
            std::to_string(MAX_FILE_BUCKETS) + " output buckets, the network has " + ShapeText(net.Shape());
    return false;
  }
  // Every bucket has its own weights for both halves: 256 hidden units and 8 buckets make 2 * 256
  // * 8 = 4096.
  const size_t h = size_t(net.hidden), outputs = 2 * h * size_t(net.buckets);
  q.shape = net.Shape();
  // The hidden weights stand at the start of params, so the same index serves both arrays.
  q.hidden_weights.resize(size_t{INPUTS} * h);
  for (size_t i = 0; i < q.hidden_weights.size(); ++i)
    q.hidden_weights[i] = RoundSaturated<int16_t>(double(net.params[i]) * QA);
  // Same factor as the hidden weights, because both are added up in one accumulator.
  q.hidden_bias.resize(h);
  for (size_t i = 0; i < h; ++i) q.hidden_bias[i] = RoundSaturated<int16_t>(double(net.HiddenBias()[i]) * QA);
  q.output_weights.resize(outputs);
  for (size_t i = 0; i < outputs; ++i)
    q.output_weights[i] = RoundSaturated<int16_t>(double(net.OutputWeights()[i]) * QB);
  // The bias is added after the squared activations (QA * QA) times a weight (QB) have been
  // divided by QA once, so its scale must be QA * QB.
  q.output_bias.resize(size_t(net.buckets));
  for (int b = 0; b < net.buckets; ++b)
    q.output_bias[size_t(b)] = RoundSaturated<int32_t>(double(net.OutputBias(b)) * QA * QB);
  return true;
}

// Undoes the scaling of Quantise, dividing in double and narrowing to float last. The arrays of q
// must have the sizes that its shape calls for, since params is sized by the shape alone.
FloatNetwork Dequantise(const QuantisedNetwork& q) {
  FloatNetwork net;
  // The shape is set first because the offset calls below take no arguments and go by the net's
  // own fields.
  net.hidden = q.shape.hidden;
  net.buckets = q.shape.buckets;
  net.mirrored = q.shape.mirrored;
  net.params.assign(ParameterCount(q.shape), 0.0f);
  for (size_t i = 0; i < q.hidden_weights.size(); ++i) net.params[i] = float(double(q.hidden_weights[i]) / QA);
  for (size_t i = 0; i < q.hidden_bias.size(); ++i)
    net.params[net.HiddenBiasOffset() + i] = float(double(q.hidden_bias[i]) / QA);
  for (size_t i = 0; i < q.output_weights.size(); ++i)
    net.params[net.OutputWeightsOffset() + i] = float(double(q.output_weights[i]) / QB);
  for (size_t b = 0; b < q.output_bias.size(); ++b)
    net.params[net.OutputBiasOffset() + b] = float(double(q.output_bias[b]) / (double(QA) * QB));
  return net;
}

// Writes magic, six header words, the flags word if there is one, then the four arrays.
// DecodeNetFile reads the same order at fixed positions, so a change here needs its match there.
std::vector<uint8_t> EncodeNetFile(const QuantisedNetwork& q) {
  std::vector<uint8_t> out;
  const uint32_t flags = FlagsOf(q.shape);
  out.reserve(FileBytesOf(q.shape));
  // The magic alone tells a reader whether a flags word follows, and so where the weights begin.
  const char* magic = flags ? MAGIC_FLAGGED : MAGIC;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(magic[i]));
  // After the 4 magic bytes these words land at bytes 4, 8, 12, 16, 20 and 24, which puts the
  // flags word at byte 28.
  for (uint32_t v : {uint32_t{INPUTS}, uint32_t(q.shape.hidden), uint32_t(q.shape.buckets), uint32_t{QA},
                     uint32_t{QB}, uint32_t{OUTPUT_SCALE}})
    PutU32(out, v);
  if (flags) PutU32(out, flags);
  for (int16_t v : q.hidden_weights) PutI16(out, v);
  for (int16_t v : q.hidden_bias) PutI16(out, v);
  for (int16_t v : q.output_weights) PutI16(out, v);
  for (int32_t v : q.output_bias) PutU32(out, static_cast<uint32_t>(v));
  return out;
}

// Every check comes before the first write to q, so a refused file leaves q unchanged.
bool DecodeNetFile(const std::vector<uint8_t>& bytes, QuantisedNetwork& q, std::string& error) {
  // Covers the magic and the six words, which are read below without further bounds checks.
  if (bytes.size() < HeaderBytesFor(0)) {
    error = "a net file has at least " + std::to_string(HeaderBytesFor(0)) + " bytes, this one " +
            std::to_string(bytes.size());
    return false;
  }
  const bool first = std::equal(MAGIC, MAGIC + 4, bytes.begin(), [](char m, uint8_t b) { return uint8_t(m) == b; });
  const bool flagged =
      std::equal(MAGIC_FLAGGED, MAGIC_FLAGGED + 4, bytes.begin(), [](char m, uint8_t b) { return uint8_t(m) == b; });
  if (!first && !flagged) {
    error = "not a net file (wrong magic)";
    return false;
  }
  const size_t header_bytes = HeaderBytesFor(flagged ? FLAG_MIRRORED : 0);
  // The flagged header is longer; without this second check the read of the flags at byte 28 could
  // pass the end.
  if (bytes.size() < header_bytes) {
    error = "a QNN2 net file has at least " + std::to_string(header_bytes) + " bytes, this one " +
            std::to_string(bytes.size());
    return false;
  }
  // Words that must equal this build's constants. fixed_word gives their place in the header: QA
  // is word 3, at byte 4 + 4 * 3 = 16. Words 1 and 2 are the hidden size and the buckets, which
  // may vary.
  const uint32_t fixed[4] = {INPUTS, QA, QB, OUTPUT_SCALE};
  const int fixed_word[4] = {0, 3, 4, 5};
  const char* names[4] = {"inputs", "QA", "QB", "output scale"};
  for (int i = 0; i < 4; ++i) {
    const uint32_t v = GetU32(&bytes[size_t(4 + 4 * fixed_word[i])]);
    if (v != fixed[i]) {
      error = std::string("the net file's ") + names[i] + " is " + std::to_string(v) + ", not " +
              std::to_string(fixed[i]);
      return false;
    }
  }
  const uint32_t hidden = GetU32(&bytes[8]), buckets = GetU32(&bytes[12]);
  const uint32_t flags = flagged ? GetU32(&bytes[28]) : 0;
  // Compared as unsigned, so a huge value is refused here and can't turn negative in the cast to
  // int below.
  if (hidden < 1 || hidden > uint32_t(MAX_FILE_HIDDEN)) {
    error = "the net file's hidden size is " + std::to_string(hidden) + ", not 1 to " + std::to_string(MAX_FILE_HIDDEN);
    return false;
  }
  if (buckets < 1 || buckets > uint32_t(MAX_FILE_BUCKETS)) {
    error = "the net file's output buckets are " + std::to_string(buckets) + ", not 1 to " +
            std::to_string(MAX_FILE_BUCKETS);
    return false;
  }
  // A flagged file whose flags are 0 passes and is read as an unmirrored net.
  if (flags & ~KNOWN_FLAGS) {
    error = "the net file's flags are " + std::to_string(flags) + ", of which only " + std::to_string(KNOWN_FLAGS) +
            " is known";
    return false;
  }
  const NetShape shape{int(hidden), int(buckets), (flags & FLAG_MIRRORED) != 0};
  const size_t expected = header_bytes + BodyBytesOf(shape.hidden, shape.buckets);
  // The size must match exactly, so truncated files and trailing bytes are both refused, and the
  // loops below can advance p without checking for the end.
  if (bytes.size() != expected) {
    error = "a net file of " + ShapeText(shape) + " is " + std::to_string(expected) + " bytes, this one " +
            std::to_string(bytes.size());
    return false;
  }
  const size_t h = hidden;
  q.shape = shape;
  const uint8_t* p = bytes.data() + header_bytes;
  q.hidden_weights.resize(size_t{INPUTS} * h);
  for (int16_t& v : q.hidden_weights) v = GetI16(p), p += 2;
  q.hidden_bias.resize(h);
  for (int16_t& v : q.hidden_bias) v = GetI16(p), p += 2;
  q.output_weights.resize(2 * h * buckets);
  for (int16_t& v : q.output_weights) v = GetI16(p), p += 2;
  q.output_bias.resize(buckets);
  for (int32_t& v : q.output_bias) v = static_cast<int32_t>(GetU32(p)), p += 4;
  return true;
}

// q must be net quantised in the same shape, since the bucket found with net's shape indexes
// arrays sized by q's biases. An empty sample changes nothing.
void CorrectOutputBias(const FloatNetwork& net, QuantisedNetwork& q, const std::vector<PackedPosition>& sample) {
  if (sample.empty()) return;
  // The same float forward pass runs on the rounded weights, so the difference shows the rounding
  // alone, without the truncation of the integer pass.
  const FloatNetwork grid = Dequantise(q);
  const size_t buckets = q.output_bias.size();
  std::vector<double> difference(buckets, 0.0);
  std::vector<int64_t> count(buckets, 0);
  double total = 0;
  for (const PackedPosition& p : sample) {
    PositionFeatures f;
    ExtractFeatures(p, f, net.Shape());
    // Float net minus rounded net: a positive mean says that the rounded net is too low and raises
    // its bias.
    const double d = ForwardReference(net, f) - ForwardReference(grid, f);
    difference[size_t(f.bucket)] += d;
    ++count[size_t(f.bucket)];
    total += d;
  }
  for (size_t b = 0; b < buckets; ++b) {
    // Differences of 0.01 and 0.03 in a bucket give a mean of 0.02. The fallback also avoids
    // dividing by a zero count.
    const double mean = count[b] ? difference[b] / double(count[b]) : total / double(sample.size());
    // Brought to the bias's scale and to whole units, so a mean of less than half a unit moves
    // nothing.
    const double shift = std::round(mean * QA * QB);
    // Added in double and then saturated, so the sum can't overflow int32_t.
    q.output_bias[b] = RoundSaturated<int32_t>(double(q.output_bias[b]) + shift);
  }
}

QuantisationError MeasureQuantisation(const FloatNetwork& net, const QuantisedNetwork& q,
                                      const std::vector<PackedPosition>& records, size_t stride) {
  QuantisationError e;
  // Takes every stride-th record: 10 records with a stride of 3 use numbers 0, 3, 6 and 9. A
  // stride of 0 counts as 1, as the loop would otherwise never advance.
  for (size_t i = 0; i < records.size(); i += stride ? stride : 1) {
    PositionFeatures f;
    ExtractFeatures(records[i], f, net.Shape());
    // Scales the float output to centipawns. The quantised side comes in whole centipawns, so d
    // contains that truncation as well.
    const double d = double(QuantisedEvaluate(q, f)) - ForwardReference(net, f) * OUTPUT_SCALE;
    e.mean += d;
    e.mean_absolute += std::abs(d);
    e.largest = std::max(e.largest, std::abs(d));
    ++e.count;
  }
  // With no records all fields stay 0.
  if (e.count) e.mean /= double(e.count), e.mean_absolute /= double(e.count);
  return e;
}

// Quantises without CorrectOutputBias; a caller who wants the correction quantises first and uses
// the other overload.
bool WriteNetFile(const std::string& path, const FloatNetwork& net, std::string& error) {
  QuantisedNetwork q;
  return Quantise(net, q, error) && WriteNetFile(path, q, error);
}

bool WriteNetFile(const std::string& path, const QuantisedNetwork& q, std::string& error) {
  const std::vector<uint8_t> bytes = EncodeNetFile(q);
  // Written beside and renamed, so a reader never sees half a net.
  const std::string temp = path + ".tmp";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) {
    error = temp + ": cannot create";
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose stands first so that the file is closed even after a short write, and because buffered
  // bytes may fail only then. The rename is reached only if all went well; otherwise the temporary
  // file is removed and a net already at path stays as it was.
  if (std::fclose(out) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    error = path + ": write error";
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool ReadNetFile(const std::string& path, QuantisedNetwork& q, std::string& error) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  // Stops once the data is larger than any valid net, so a wrong, huge file isn't read whole. The
  // size check in DecodeNetFile then refuses it, as it does a file cut short by a read error.
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0 && bytes.size() <= MAX_FILE_BYTES)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(in);
  if (!DecodeNetFile(bytes, q, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

int64_t QuantisedEvaluate(const QuantisedNetwork& q, const PositionFeatures& f) {
  const size_t h = size_t(q.shape.hidden);
  // Start of the bucket's block of 2 * h weights: with h = 256, bucket 3 begins at 1536.
  const int16_t* w = q.output_weights.data() + 2 * h * size_t(f.bucket);
  int64_t sum = 0;
  for (int half = 0; half < 2; ++half) {
    // The side to move comes first, matching the order of the two halves in the output weights.
    const uint16_t* features = half == 0 ? f.stm : f.other;
    for (size_t i = 0; i < h; ++i) {
      // Held in 32 bits, as a sum of several int16_t columns can leave the 16-bit range.
      int32_t acc = q.hidden_bias[i];
      for (int j = 0; j < f.count; ++j) acc += q.hidden_weights[size_t(features[j]) * h + i];
      const int64_t c = acc < 0 ? 0 : acc > QA ? QA : acc;
      sum += c * c * w[size_t(half) * h + i];
    }
  }
  // The order of the steps matters: each division drops its fraction towards zero (-7 / 2 is -3),
  // so adding the bias before this division or merging the two divisions would change some
  // results.
  const int64_t out = sum / QA + q.output_bias[size_t(f.bucket)];
  // Multiplied before dividing, so that the scale isn't applied to an already truncated value.
  return out * OUTPUT_SCALE / (int64_t{QA} * QB);
}

}  // namespace nnue
