// Only the popcnt program contains the processor's population-count instruction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Number of disassembled lines that hold a popcnt instruction, or -1 when objdump cannot run.
int CountPopcnt(const std::string& program) {
  std::string command = "objdump -d --no-show-raw-insn '" + program + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  int count = 0, lines = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    ++lines;
    if (std::string(line).find("\tpopcnt") != std::string::npos) ++count;
  }
  int status = pclose(pipe);
  return status == 0 && lines > 0 ? count : -1;
}

TEST(Programs, PopcntOnlyInThePopcntProgram) {
  if (system("command -v objdump >/dev/null 2>&1") != 0) GTEST_SKIP() << "objdump is not installed";
  int portable = CountPopcnt(std::string(QUARN_BIN_DIR) + "/quarn");
  int hardware = CountPopcnt(std::string(QUARN_BIN_DIR) + "/quarn_popcnt");
  ASSERT_GE(portable, 0) << "objdump failed on quarn";
  ASSERT_GE(hardware, 0) << "objdump failed on quarn_popcnt";
  EXPECT_EQ(portable, 0) << "quarn holds popcnt instructions";
  EXPECT_GT(hardware, 0) << "quarn_popcnt holds no popcnt instruction";
}

}  // namespace
