// Temporary folders and shard files for the trainer's tests.
#include "tools/nnue/trainer_fixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

TempFolder::TempFolder() {
  // mkdtemp writes the folder's name over the six X's in place, so the template has to be a
  // writable array.
  char name[] = "/tmp/quarn_nnue_XXXXXX";
  const char* made = mkdtemp(name);
  EXPECT_NE(made, nullptr);
  path = made ? made : "/tmp";
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // After a failed mkdtemp the path is /tmp itself, which must not be removed. The error_code
  // overload reports failure without throwing from the destructor.
  if (path != "/tmp") std::filesystem::remove_all(path, ec);
}

void WriteShard(const std::string& path, const std::vector<nnue::PackedPosition>& records) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(records.data(), sizeof(nnue::PackedPosition), records.size(), f), records.size());
  std::fclose(f);
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the same empty result as an empty one.
  if (!f) return bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return bytes;
}
