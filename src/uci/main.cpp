// Entry point: start-up, then the command loop for the rest of the process's life; or a bench
// run given as arguments (quarn bench [depth]) for testing frameworks; or the answer to --help,
// --version or an unknown argument.
#include <cstdio>
#include <cstring>

#include "uci/command_line.h"
#include "uci/commands.h"
#include "uci/input.h"
#include "uci/startup.h"

int main(int argc, char** argv) {
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Answered before any table is built: a user asking for the usage waits for nothing.
  if (argc >= 2 && std::strcmp(argv[1], "bench") != 0) return AnswerArgument(argv[0], argv[1]);
  InitEngine();
  if (argc >= 2) {
    // The arguments as one command line, read as the bench command reads its own.
    char line[READ_BUFFER_BYTES];
    std::snprintf(line, sizeof line, "bench %s", argc >= 3 ? argv[2] : "");
    ExecuteCommands(line, static_cast<uint32_t>(std::strlen(line)));
    return 0;
  }
  CommandLoop();
  return 0;
}
