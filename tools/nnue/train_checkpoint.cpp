// Writing and reading the trainer's checkpoints.
#include "nnue/train_checkpoint.h"

#include <cstdio>
#include <cstring>

namespace nnue {

namespace {

// QTC2 records the net's whole shape (hidden units, output buckets, flags); QTC1, of the first
// layout, only its hidden units, and is still read as a net of one bucket without mirroring.
constexpr char CHECKPOINT_MAGIC[4] = {'Q', 'T', 'C', '2'};
constexpr char FIRST_CHECKPOINT_MAGIC[4] = {'Q', 'T', 'C', '1'};

// Writes the object's bytes as they lie in memory, so changing the type of a saved TrainerState
// field changes the file format.
template <typename T>
bool Put(std::FILE* f, const T& v) {
  return std::fwrite(&v, sizeof v, 1, f) == 1;
}

template <typename T>
bool Get(std::FILE* f, T& v) {
  return std::fread(&v, sizeof v, 1, f) == 1;
}

bool PutFloats(std::FILE* f, const std::vector<float>& v) {
  return std::fwrite(v.data(), sizeof(float), v.size(), f) == v.size();
}

bool GetFloats(std::FILE* f, std::vector<float>& v, size_t n) {
  v.resize(n);
  return std::fread(v.data(), sizeof(float), n, f) == n;
}

}  // namespace

// The order of the writes is the order LoadCheckpoint reads. One count serves params, adam_m and
// adam_v, so the three must have the same length.
bool SaveCheckpoint(const std::string& path, const TrainerState& s, std::string& error) {
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    error = temp + ": cannot create";
    return false;
  }
  const uint32_t hidden = static_cast<uint32_t>(s.net.hidden);
  const uint32_t buckets = static_cast<uint32_t>(s.net.buckets), flags = FlagsOf(s.net.Shape());
  // LoadCheckpoint takes fewer than 65536 bytes of settings, so the text must stay below that.
  const uint32_t settings_bytes = static_cast<uint32_t>(s.settings.size());
  const uint64_t count = s.net.params.size();
  bool ok = std::fwrite(CHECKPOINT_MAGIC, 1, 4, f) == 4 && Put(f, hidden) && Put(f, buckets) && Put(f, flags) &&
            Put(f, s.step) && Put(f, s.positions) &&
            Put(f, s.epoch) && Put(f, s.data_count) && Put(f, s.data_fingerprint) && Put(f, settings_bytes) &&
            std::fwrite(s.settings.data(), 1, settings_bytes, f) == settings_bytes && Put(f, count) &&
            PutFloats(f, s.net.params) && PutFloats(f, s.adam_m) && PutFloats(f, s.adam_v);
  // fclose stands first so that the file is closed even after a failed write; its own result
  // counts because buffered data may reach the disk only here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    error = path + ": write error";
    return false;
  }
  return true;
}

// Fields go straight into s as they are read, so after a false return s may be partly overwritten
// and must not be used.
bool LoadCheckpoint(const std::string& path, TrainerState& s, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": cannot open";
    return false;
  }
  char magic[4];
  // One bucket and no flags are what a QTC1 file keeps, since the reads of both are skipped for
  // it.
  uint32_t hidden = 0, buckets = 1, flags = 0, settings_bytes = 0;
  uint64_t count = 0;
  bool ok = std::fread(magic, 1, 4, f) == 4;
  // A short read leaves magic partly unset, so it is compared only when ok.
  const bool first = ok && std::memcmp(magic, FIRST_CHECKPOINT_MAGIC, 4) == 0;
  // Each test guards what follows: the limits on hidden and buckets hold before they are cast to
  // int and used for the parameter count, and an unknown flag is refused rather than ignored.
  ok = ok && (first || std::memcmp(magic, CHECKPOINT_MAGIC, 4) == 0) && Get(f, hidden) && hidden > 0 &&
       hidden <= 65536 && (first || (Get(f, buckets) && Get(f, flags))) && buckets > 0 && buckets <= 64 &&
       (flags & ~KNOWN_FLAGS) == 0 && Get(f, s.step) && Get(f, s.positions) && Get(f, s.epoch) &&
       Get(f, s.data_count) && Get(f, s.data_fingerprint) && Get(f, settings_bytes) && settings_bytes < 65536;
  const NetShape shape{static_cast<int>(hidden), static_cast<int>(buckets), (flags & FLAG_MIRRORED) != 0};
  if (ok) {
    s.settings.resize(settings_bytes);
    // The stored count must equal the one the shape gives before GetFloats sizes three vectors by
    // it, so a damaged count cannot ask for a huge allocation.
    ok = std::fread(s.settings.data(), 1, settings_bytes, f) == settings_bytes && Get(f, count) &&
         count == ParameterCount(shape);
  }
  if (ok) {
    s.net.hidden = shape.hidden;
    s.net.buckets = shape.buckets;
    s.net.mirrored = shape.mirrored;
    // The file must end right after the second moments; even one extra byte makes the load fail.
    ok = GetFloats(f, s.net.params, count) && GetFloats(f, s.adam_m, count) && GetFloats(f, s.adam_v, count) &&
         std::fgetc(f) == EOF;
  }
  std::fclose(f);
  if (!ok) error = path + ": not a whole trainer checkpoint";
  return ok;
}

}  // namespace nnue
