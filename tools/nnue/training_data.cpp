// Loading and checking training records.
#include "nnue/training_data.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace nnue {

// Reads shard files into one array of checked records. LoadShards resolves the paths to files,
// reserves room for all of them at once, then reads and checks them one by one, stopping at the
// first failure. A record passes with 2 to 32 pieces, codes below 12 and exactly one king of each
// colour, 5 and 11. The fingerprint lets a later run recognise the same records in the same order.
bool IsValidRecord(const PackedPosition& p) {
  const int n = __builtin_popcountll(p.occupancy);
  // The count is checked before unpacking because the arrays hold 32 entries.
  if (n < 2 || n > 32 || p.side > 1 || p.result > 2) return false;
  uint8_t squares[32], codes[32];
  UnpackPieces(p, squares, codes);
  int white_kings = 0, black_kings = 0;
  for (int i = 0; i < n; ++i) {
    if (codes[i] >= 12) return false;
    white_kings += codes[i] == 5;
    black_kings += codes[i] == 11;
  }
  return white_kings == 1 && black_kings == 1;
}

void AdviseHugePages(const void* data, size_t bytes) {
  constexpr uintptr_t HUGE_PAGE = uintptr_t{1} << 21;
  // Only whole 2 MiB pages inside the buffer are advised, so start rounds up and end down: 4 MiB
  // of data starting at 3 MiB give the range from 4 to 6 MiB.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(HUGE_PAGE - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

bool ListShardFiles(const std::string& path, std::vector<std::string>& files, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    if (!std::filesystem::is_regular_file(path, ec)) {
      error = path + ": no such file or directory";
      return false;
    }
    files.push_back(path);
    return true;
  }
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".bin") found.push_back(entry.path().string());
  if (ec) {
    error = path + ": " + ec.message();
    return false;
  }
  // Directory iteration has no fixed order; sorting keeps record numbers, and with them shuffles
  // and fingerprint, the same between runs.
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

namespace {

bool LoadFile(const std::string& file, std::vector<PackedPosition>& records, std::string& error) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) {
    error = file + ": cannot open";
    return false;
  }
  std::fseek(in, 0, SEEK_END);
  const long bytes = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  // A failed ftell returns -1 and counts as no records.
  const size_t count = bytes > 0 ? static_cast<size_t>(bytes) / sizeof(PackedPosition) : 0;
  if (bytes > 0 && static_cast<size_t>(bytes) % sizeof(PackedPosition) != 0)
    std::fprintf(stderr, "warning: %s ends inside a record; the partial record is skipped\n", file.c_str());
  const size_t first = records.size();
  records.resize(first + count);
  const size_t read = count ? std::fread(records.data() + first, sizeof(PackedPosition), count, in) : 0;
  std::fclose(in);
  if (read != count) {
    // Failure drops this file's records only; those of earlier files stay in the vector.
    records.resize(first);
    error = file + ": read error";
    return false;
  }
  for (size_t i = first; i < records.size(); ++i)
    if (!IsValidRecord(records[i])) {
      error = file + ": record " + std::to_string(i - first) + " is not a valid position";
      records.resize(first);
      return false;
    }
  return true;
}

}  // namespace

bool LoadShards(const std::vector<std::string>& paths, std::vector<PackedPosition>& records, std::string& error) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    const size_t before = files.size();
    if (!ListShardFiles(path, files, error)) return false;
    if (files.size() == before) {
      error = path + ": no .bin shards";
      return false;
    }
  }
  // One allocation for all shards, advised before the first write.
  size_t total = 0;
  for (const std::string& file : files) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    // A size that cannot be read is left out, as the total only guides the reservation.
    if (!ec) total += static_cast<size_t>(bytes) / sizeof(PackedPosition);
  }
  // With the room reserved up front, the resize for each file need not move the records to
  // unadvised memory.
  if (records.capacity() < records.size() + total) {
    std::vector<PackedPosition> grown;
    grown.reserve(records.size() + total);
    AdviseHugePages(grown.data(), grown.capacity() * sizeof(PackedPosition));
    grown.insert(grown.end(), records.begin(), records.end());
    records.swap(grown);
  }
  for (const std::string& file : files)
    if (!LoadFile(file, records, error)) return false;
  return true;
}

uint64_t FingerprintRecords(const std::vector<PackedPosition>& records) {
  static_assert(sizeof(PackedPosition) % 8 == 0);
  uint64_t h = 0x9E3779B97F4A7C15ull ^ records.size();
  const size_t words = records.size() * sizeof(PackedPosition) / 8;
  const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
  for (size_t i = 0; i < words; ++i) {
    uint64_t w;
    __builtin_memcpy(&w, bytes + 8 * i, 8);
    // Each word is mixed into the running hash before the next, which makes the order count; the
    // record count enters through the start value.
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  return h;
}

}  // namespace nnue
