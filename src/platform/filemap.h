// Read-only files: opening by path and mapping a whole file into memory.
#pragma once
#include <cstddef>
#include <cstdint>

struct FileMapping {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// A descriptor of an existing file opened for reading, or -1.
int OpenFileForReading(const char* path);
void CloseFile(int file);
// Maps the whole file read-only; false (mapping left empty) when the file is empty or the
// system refuses. The descriptor may be closed afterwards; the mapping stays.
bool MapFileReadOnly(int file, FileMapping& mapping);
void UnmapFile(FileMapping& mapping);
