// Temporary folders for tests: made with mkdtemp, removed whole.
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

TempDir::TempDir(const std::string& prefix, const std::string& parent) {
  std::string where = parent;
  if (where.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    where = tmpdir && *tmpdir ? tmpdir : "/tmp";
  }
  std::string name = where + "/" + prefix + "_XXXXXX";
  // mkdtemp writes the final name over the six X's, so it needs a writable, terminated copy.
  std::vector<char> text(name.begin(), name.end());
  text.push_back('\0');
  const char* made = mkdtemp(text.data());
  EXPECT_NE(made, nullptr) << "cannot make a folder like " << name;
  // An empty path tells the destructor that there is nothing to remove.
  path = made ? made : "";
}

TempDir::~TempDir() {
  if (path.empty()) return;
  std::error_code ignored;
  // The overload with an error code reports failure without throwing, as a destructor must.
  std::filesystem::remove_all(path, ignored);
}
