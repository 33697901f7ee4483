// Quantisation, the net file's encoding and the integer forward pass.
#include "nnue/train_net_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace nnue {

namespace {

template <typename T>
T RoundSaturated(double x) {
  const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  const double r = std::round(x);
  return static_cast<T>(r < lo ? lo : r > hi ? hi : r);
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutI16(std::vector<uint8_t>& out, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  out.push_back(static_cast<uint8_t>(u));
  out.push_back(static_cast<uint8_t>(u >> 8));
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }

}  // namespace

bool Quantise(const FloatNetwork& net, QuantisedNetwork& q, std::string& error) {
  if (net.hidden != HIDDEN) {
    error = "the net file holds " + std::to_string(HIDDEN) + " hidden units, the network has " +
            std::to_string(net.hidden);
    return false;
  }
  q.hidden_weights.resize(size_t{INPUTS} * HIDDEN);
  for (size_t i = 0; i < q.hidden_weights.size(); ++i)
    q.hidden_weights[i] = RoundSaturated<int16_t>(double(net.params[i]) * QA);
  q.hidden_bias.resize(HIDDEN);
  for (int i = 0; i < HIDDEN; ++i) q.hidden_bias[i] = RoundSaturated<int16_t>(double(net.HiddenBias()[i]) * QA);
  q.output_weights.resize(2 * HIDDEN);
  for (int i = 0; i < 2 * HIDDEN; ++i)
    q.output_weights[i] = RoundSaturated<int16_t>(double(net.OutputWeights()[i]) * QB);
  q.output_bias = RoundSaturated<int32_t>(double(net.OutputBias()) * QA * QB);
  return true;
}

FloatNetwork Dequantise(const QuantisedNetwork& q) {
  FloatNetwork net;
  net.hidden = HIDDEN;
  net.params.assign(ParameterCount(HIDDEN), 0.0f);
  for (size_t i = 0; i < q.hidden_weights.size(); ++i) net.params[i] = float(double(q.hidden_weights[i]) / QA);
  for (int i = 0; i < HIDDEN; ++i) net.params[net.HiddenBiasOffset() + i] = float(double(q.hidden_bias[i]) / QA);
  for (int i = 0; i < 2 * HIDDEN; ++i)
    net.params[net.OutputWeightsOffset() + i] = float(double(q.output_weights[i]) / QB);
  net.params[net.OutputBiasOffset()] = float(double(q.output_bias) / (double(QA) * QB));
  return net;
}

std::vector<uint8_t> EncodeNetFile(const QuantisedNetwork& q) {
  std::vector<uint8_t> out;
  out.reserve(FILE_BYTES);
  out.insert(out.end(), MAGIC, MAGIC + 4);
  for (uint32_t v : {uint32_t{INPUTS}, uint32_t{HIDDEN}, uint32_t{OUTPUT_BUCKETS}, uint32_t{QA}, uint32_t{QB},
                     uint32_t{OUTPUT_SCALE}})
    PutU32(out, v);
  for (int16_t v : q.hidden_weights) PutI16(out, v);
  for (int16_t v : q.hidden_bias) PutI16(out, v);
  for (int16_t v : q.output_weights) PutI16(out, v);
  PutU32(out, static_cast<uint32_t>(q.output_bias));
  return out;
}

bool DecodeNetFile(const std::vector<uint8_t>& bytes, QuantisedNetwork& q, std::string& error) {
  if (bytes.size() != FILE_BYTES) {
    error = "a net file is " + std::to_string(FILE_BYTES) + " bytes, this one " + std::to_string(bytes.size());
    return false;
  }
  for (int i = 0; i < 4; ++i)
    if (bytes[i] != static_cast<uint8_t>(MAGIC[i])) {
      error = "not a net file (wrong magic)";
      return false;
    }
  const uint32_t expected[6] = {INPUTS, HIDDEN, OUTPUT_BUCKETS, QA, QB, OUTPUT_SCALE};
  const char* names[6] = {"inputs", "hidden", "output buckets", "QA", "QB", "output scale"};
  for (int i = 0; i < 6; ++i)
    if (GetU32(&bytes[4 + 4 * i]) != expected[i]) {
      error = std::string("the net file's ") + names[i] + " is " + std::to_string(GetU32(&bytes[4 + 4 * i])) +
              ", not " + std::to_string(expected[i]);
      return false;
    }
  const uint8_t* p = bytes.data() + HEADER_BYTES;
  q.hidden_weights.resize(size_t{INPUTS} * HIDDEN);
  for (int16_t& v : q.hidden_weights) v = GetI16(p), p += 2;
  q.hidden_bias.resize(HIDDEN);
  for (int16_t& v : q.hidden_bias) v = GetI16(p), p += 2;
  q.output_weights.resize(2 * HIDDEN);
  for (int16_t& v : q.output_weights) v = GetI16(p), p += 2;
  q.output_bias = static_cast<int32_t>(GetU32(p));
  return true;
}

void CorrectOutputBias(const FloatNetwork& net, QuantisedNetwork& q, const std::vector<PackedPosition>& sample) {
  if (sample.empty()) return;
  const FloatNetwork grid = Dequantise(q);
  double difference = 0;
  for (const PackedPosition& p : sample) {
    PositionFeatures f;
    ExtractFeatures(p, f);
    difference += ForwardReference(net, f) - ForwardReference(grid, f);
  }
  const double shift = std::round(difference / double(sample.size()) * QA * QB);
  q.output_bias = RoundSaturated<int32_t>(double(q.output_bias) + shift);
}

QuantisationError MeasureQuantisation(const FloatNetwork& net, const QuantisedNetwork& q,
                                      const std::vector<PackedPosition>& records, size_t stride) {
  QuantisationError e;
  for (size_t i = 0; i < records.size(); i += stride ? stride : 1) {
    PositionFeatures f;
    ExtractFeatures(records[i], f);
    const double d = double(QuantisedEvaluate(q, f)) - ForwardReference(net, f) * OUTPUT_SCALE;
    e.mean += d;
    e.mean_absolute += std::abs(d);
    e.largest = std::max(e.largest, std::abs(d));
    ++e.count;
  }
  if (e.count) e.mean /= double(e.count), e.mean_absolute /= double(e.count);
  return e;
}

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
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0 && bytes.size() <= FILE_BYTES)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(in);
  if (!DecodeNetFile(bytes, q, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

int64_t QuantisedEvaluate(const QuantisedNetwork& q, const PositionFeatures& f) {
  int64_t sum = 0;
  for (int half = 0; half < 2; ++half) {
    const uint16_t* features = half == 0 ? f.stm : f.other;
    for (int i = 0; i < HIDDEN; ++i) {
      int32_t acc = q.hidden_bias[i];
      for (int j = 0; j < f.count; ++j) acc += q.hidden_weights[size_t(features[j]) * HIDDEN + i];
      const int64_t c = acc < 0 ? 0 : acc > QA ? QA : acc;
      sum += c * c * q.output_weights[half * HIDDEN + i];
    }
  }
  const int64_t out = sum / QA + q.output_bias;
  return out * OUTPUT_SCALE / (int64_t{QA} * QB);
}

}  // namespace nnue
