// Shared pieces of the trainer's tests: a temporary folder and shard files.
#pragma once
#include <string>
#include <vector>

#include "nnue/packed_position.h"

// A fresh folder under /tmp, removed with its contents at the end of the scope.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path;
};

// Writes records as a shard file (the generator's format).
void WriteShard(const std::string& path, const std::vector<nnue::PackedPosition>& records);

std::vector<unsigned char> ReadBytes(const std::string& path);
