// Read-only files: opening by path and mapping a whole file into memory.
#pragma once
#include <cstddef>
#include <cstdint>

struct FileMapping {
  const uint8_t* data = nullptr;
  size_t size = 0;  // mapped length in bytes
};

// A descriptor of an existing regular file opened for reading, or -1. Directories, fifos and
// devices are refused without blocking on them.
int OpenFileForReading(const char* path);
void CloseFile(int file);
// Length in bytes of an open file; 0 when unknown.
size_t FileLength(int file);
// Maps the whole file read-only; false (mapping left empty) when the file is empty, not a
// regular file, or the system refuses. The descriptor may be closed afterwards; the mapping stays.
bool MapFileReadOnly(int file, FileMapping& mapping);
void UnmapFile(FileMapping& mapping);
// The system's error code of the last failed call on this thread.
unsigned long LastSystemError();
