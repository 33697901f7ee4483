// Read-only file mapping with open, fstat and mmap.
#include "platform/filemap.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenFileForReading(const char* path) {
  // Non-blocking, so that a fifo named like the file cannot stall the open; only regular files
  // are kept.
  int file = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return -1;
  struct stat info;
  if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(file);
    return -1;
  }
  return file;
}

void CloseFile(int file) {
  if (file >= 0) close(file);
}

size_t FileLength(int file) {
  struct stat info;
  if (fstat(file, &info) != 0 || info.st_size <= 0) return 0;
  return static_cast<size_t>(info.st_size);
}

bool MapFileReadOnly(int file, FileMapping& mapping) {
  mapping = FileMapping{};
  struct stat info;
  if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    errno = EINVAL;
    return false;
  }
  size_t size = static_cast<size_t>(info.st_size);
  void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0);
  if (data == MAP_FAILED) return false;
  mapping.data = static_cast<const uint8_t*>(data);
  mapping.size = size;
  return true;
}

void UnmapFile(FileMapping& mapping) {
  if (mapping.data) munmap(const_cast<uint8_t*>(mapping.data), mapping.size);
  mapping = FileMapping{};
}

unsigned long LastSystemError() { return static_cast<unsigned long>(errno); }
