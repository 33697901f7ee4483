// tools/tuning/heatmaps.py: its before/after pictures, error curve and bad input, checked by
// tests/tools/heatmaps_check.py, which decodes the pictures it draws.
#include <gtest/gtest.h>

#include <string>

#include "tools/run_command.h"

namespace {

TEST(HeatmapsScript, PicturesShowBeforeAndAfterOnOneScale) {
  const std::string source = QUARN_SOURCE_DIR;
  CommandOutput check = RunCommand("python3 '" + source + "/tests/tools/heatmaps_check.py' 2>&1");
  ASSERT_EQ(check.status, 0) << "heatmaps_check.py failed (is python3 installed?)\n" << check.text;
  EXPECT_NE(check.text.find("checks hold"), std::string::npos) << check.text;
}

}  // namespace
