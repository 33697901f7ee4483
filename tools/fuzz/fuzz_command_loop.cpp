// libFuzzer target: arbitrary bytes as the command loop's standard input.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_entry.h"
#include "uci/startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine's answers are not looked at; only crashes and broken state count.
  int null_output = open("/dev/null", O_WRONLY);
  if (null_output >= 0) dup2(null_output, 1);
  InitEngine();
  FuzzSetUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* fault = FuzzCommandLoop(data, size)) {
    std::fprintf(stderr, "command loop: %s\n", fault);
    std::abort();
  }
  return 0;
}
