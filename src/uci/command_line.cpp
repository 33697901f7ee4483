// The usage text, the version line and the error for an unknown argument.
#include "uci/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace {

// The program's own name without its folder, as a user types it.
const char* BaseName(const char* program) {
  // The last slash decides: "/opt/bin/quarn" gives "quarn". The result points into program, so it
  // lives only as long as that string.
  const char* slash = std::strrchr(program, '/');
  // Without a slash the whole string is the name; a path ending in a slash gives an empty one.
  return slash ? slash + 1 : program;
}

void WriteText(const std::string& text) { WriteOut(text.data(), text.size()); }

}  // namespace

// Arguments are compared whole and case-sensitively, so "--Help" and an empty string count as
// unknown. argument must not be null, while program may be.
int AnswerArgument(const char* program, const char* argument) {
  // argv[0] can be null or empty, and strrchr needs a real string, so both cases are caught before
  // BaseName runs.
  const std::string name = program && *program ? BaseName(program) : "quarn";
  if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
    WriteText("usage: " + name + " [bench [DEPTH] | --help | --version]\n"
              "\n" + ENGINE_NAME +
              " is a UCI chess engine. Without arguments, as chess GUIs and tournament managers\n"
              "start it, it reads UCI commands on standard input and answers on standard output\n"
              "(for example: uci, isready, position startpos, go depth 10, quit).\n"
              "\n"
              "  bench [DEPTH]  search the 30 built-in positions to DEPTH plies (1 to 46, default 13)\n"
              "                 with cleared tables and one thread, print these lines and exit:\n"
              "                   Position I/30: bestmove MOVE searched NODES   (one per position)\n"
              "                   Total time (ms): T\n"
              "                   Nodes searched: N       the signature: the same on every run of a build\n"
              "                   Nodes/second: S\n"
              "                   N nodes S nps           the totals again, as testing frameworks read them\n"
              "                   Cut-offs: C, by the first move searched P%\n"
              "  --help, -h     print this text and exit\n"
              "  --version      print the name and version and exit\n");
    return 0;
  }
  if (std::strcmp(argument, "--version") == 0) {
    // One operand must be a std::string, because two character arrays cannot be joined with +.
    WriteText(std::string(ENGINE_NAME) + "\n");
    return 0;
  }
  // The name is passed twice, for the message prefix and for the command to type.
  std::fprintf(stderr, "%s: unknown argument '%s' (%s --help lists the arguments)\n", name.c_str(), argument,
               name.c_str());
  return 2;
}
