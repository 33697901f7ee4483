/*
 * Runs the command through popen, reads its output to the end, then takes the status from pclose.
 */
#include "tools/run_command.h"

#include <cstdio>

CommandOutput RunCommand(const std::string& command) {
  CommandOutput out{"", -1};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
  out.status = pclose(pipe);
  return out;
}
