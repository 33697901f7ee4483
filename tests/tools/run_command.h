// Runs a shell command for a test of the tools and collects its standard output and exit status.
#pragma once
#include <string>

struct CommandOutput {
  std::string text;
  int status;  // as pclose returns it; -1 when the command could not be started
};

CommandOutput RunCommand(const std::string& command);
