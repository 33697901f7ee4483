// libFuzzer target: arbitrary bytes as FEN text.
#include <cstdio>
#include <cstdlib>

#include "fuzz_entry.h"
#include "uci/startup.h"

// Starts the engine once, then passes each input to FuzzFenReader and turns a returned fault text
// into an abort libFuzzer records.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitEngine();
  FuzzSetUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* fault = FuzzFenReader(data, size)) {
    std::fprintf(stderr, "FEN reader: %s\n", fault);
    std::abort();
  }
  return 0;
}
