// tools/tuning/heatmaps.py: its before/after pictures, error curve and bad input, checked by
// tests/tools/heatmaps_check.py, which decodes the pictures it draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct CheckOutput {
  std::string text;
  int status;
};

CheckOutput RunCheck(const std::string& command) {
  CheckOutput out{"", -1};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
  out.status = pclose(pipe);
  return out;
}

TEST(HeatmapsScript, PicturesShowBeforeAndAfterOnOneScale) {
  const std::string source = QUARN_SOURCE_DIR;
  CheckOutput check = RunCheck("python3 '" + source + "/tests/tools/heatmaps_check.py' 2>&1");
  ASSERT_EQ(check.status, 0) << "heatmaps_check.py failed (is python3 installed?)\n" << check.text;
  EXPECT_NE(check.text.find("checks hold"), std::string::npos) << check.text;
}

}  // namespace
