// Entry point: start-up, then the command loop for the rest of the process's life.
#include <cstdio>

#include "uci/input.h"
#include "uci/startup.h"

int main() {
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  InitEngine();
  CommandLoop();
  return 0;
}
