// A temporary folder for one test, removed with everything in it when its holder ends, however the test ends.
#pragma once
#include <string>

struct TempDir {
  std::string path;  // "" when the folder could not be made (the test has then failed)
  // A new folder named prefix_XXXXXX inside parent; an empty parent is $TMPDIR, else /tmp.
  explicit TempDir(const std::string& prefix = "quarn", const std::string& parent = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};
