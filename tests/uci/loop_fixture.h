// Test fixture for the command loop driven in-process: one read at a time, output captured.
#pragma once
#include <gtest/gtest.h>

#include <string>

// Standard output goes to a temporary file while a test runs; the loop's state is put back to
// its start-up values before and after.
class CommandLoopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Executes text as one read (the read rules applied: NUL behind it, a final CR or LF dropped).
  // False when quit was read.
  bool Run(const std::string& text);
  // Everything written to standard output since the test began.
  std::string Output() const;
  // Output lines since the test began, without their newlines.
  int CountLines(const std::string& line) const;
  // The output written since the last call (since the test began, on the first).
  std::string NewOutput();

 private:
  int saved_stdout_ = -1;
  int capture_ = -1;
  size_t seen_ = 0;
};

// Resets every option and clock value to its start-up value, sets the start position and
// the default table size.
void ResetLoopState();
