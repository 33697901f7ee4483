// Read-only file mapping: contents, empty and missing files, entries that are not regular files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/filemap.h"
#include "temp_dir.h"

namespace {

// Puts small files on disk and checks, through the calls of platform/filemap.h, what opens, what
// maps and what length is reported. WriteTempFile creates a file under a unique name and closes
// its own descriptor, so each test opens the path afresh and unlinks it at the end. After a failed
// mkstemp it returns an empty string.
std::string WriteTempFile(const std::string& contents) {
  char path[] = "/tmp/quarn_filemap_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return "";
  EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  close(fd);
  return path;
}

TEST(FileMap, MapsTheWholeFileAndOutlivesTheDescriptor) {
  std::string contents(100000, '\0');
  // Neighbouring bytes differ and the values wrap modulo 256: byte 36 is 255, byte 37 is 6.
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 + 3);
  std::string path = WriteTempFile(contents);
  int file = OpenFileForReading(path.c_str());
  ASSERT_GE(file, 0);
  FileMapping mapping;
  ASSERT_TRUE(MapFileReadOnly(file, mapping));
  CloseFile(file);
  // 100000 is no multiple of a 4096-byte page, so a size rounded up to whole pages fails here.
  ASSERT_EQ(mapping.size, contents.size());
  EXPECT_EQ(std::memcmp(mapping.data, contents.data(), contents.size()), 0);
  UnmapFile(mapping);
  EXPECT_EQ(mapping.data, nullptr);
  EXPECT_EQ(mapping.size, 0u);
  unlink(path.c_str());
}

TEST(FileMap, EmptyFileIsNotMappedAndMissingFileDoesNotOpen) {
  std::string path = WriteTempFile("");
  int file = OpenFileForReading(path.c_str());
  ASSERT_GE(file, 0);
  FileMapping mapping;
  EXPECT_FALSE(MapFileReadOnly(file, mapping));
  EXPECT_EQ(mapping.data, nullptr);
  CloseFile(file);
  unlink(path.c_str());

  EXPECT_LT(OpenFileForReading("/nonexistent/quarn/KQvK.rtbw"), 0);
}

TEST(FileMap, OnlyRegularFilesOpen) {
  TempDir folder("quarn_filemap_dir");
  // With an empty path the fifo below would be made as /fifo in the root directory.
  ASSERT_FALSE(folder.path.empty());
  const char* dir = folder.path.c_str();
  std::string fifo = folder.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Neither opens, and the fifo without a writer does not block the open.
  EXPECT_LT(OpenFileForReading(dir), 0);
  EXPECT_LT(OpenFileForReading(fifo.c_str()), 0);
  // A regular file must still open, which rules out a call that refuses everything.
  std::string path = WriteTempFile("abc");
  int file = OpenFileForReading(path.c_str());
  ASSERT_GE(file, 0);
  EXPECT_EQ(FileLength(file), 3u);
  CloseFile(file);
  unlink(path.c_str());
}

}  // namespace
