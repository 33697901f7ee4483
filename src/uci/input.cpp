// Input assembly: raw reads of standard input cut into complete lines for the command loop.
#include "uci/input.h"

#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "search/parallel.h"
#include "search/searchthread.h"
#include "uci/commands.h"
#include "uci/scanner.h"

namespace {

// quit and the end of input: the search thread and the helper threads are ended and joined,
// then the process ends.
[[noreturn]] void EndProcess() {
  StopSearch();
  EndHelpers();
  std::exit(0);
}

// The end of input: a script that piped its commands still gets the answer of its last go.
[[noreturn]] void EndOfInput() {
  FinishSearch();
  std::exit(0);
}

}  // namespace

uint32_t TerminateRead(char* buffer, uint32_t count) {
  buffer[count] = '\0';
  if (count > 0 && IsLineEnd(buffer[count - 1])) buffer[--count] = '\0';
  return count;
}

bool TakeInput(InputAssembly& in, uint32_t count) {
  char* text = in.buffer;
  uint32_t length = in.held + count;
  uint32_t start = 0;
  if (in.skipping) {
    // The rest of an overlong line is dropped up to its end.
    while (start < length && !IsLineEnd(text[start])) ++start;
    if (start == length) {
      in.held = 0;
      return true;
    }
    in.skipping = false;
  }
  uint32_t last_end = length;
  for (uint32_t p = length; p > start; --p) {
    if (IsLineEnd(text[p - 1])) {
      last_end = p - 1;
      break;
    }
  }
  if (last_end < length) {
    text[last_end] = '\0';
    if (!ExecuteCommands(text + start, last_end - start)) return false;
    start = last_end + 1;
  }
  // The unfinished last line waits at the front of the buffer for its rest.
  in.held = length - start;
  std::memmove(text, text + start, in.held);
  if (in.held >= READ_BUFFER_BYTES - 1) {
    // A line longer than the buffer cannot be read whole: it is skipped.
    in.held = 0;
    in.skipping = true;
  }
  return true;
}

bool FlushInput(InputAssembly& in) {
  uint32_t length = in.held;
  in.held = 0;
  if (in.skipping || length == 0) return true;
  in.buffer[length] = '\0';
  return ExecuteCommands(in.buffer, length);
}

void CommandLoop() {
  static InputAssembly in;
  for (;;) {
    // A line without its end runs as it stands when nothing more follows it soon.
    if (in.held > 0 && !InputWaiting(UNFINISHED_LINE_WAIT_MS)) {
      if (!FlushInput(in)) EndProcess();
      continue;
    }
    long count = ReadInput(in.buffer + in.held, READ_BUFFER_BYTES - 1 - in.held);
    // End of input, or a read error that will not go away, ends the process once the last
    // search has answered.
    if (count <= 0) {
      if (!FlushInput(in)) EndProcess();
      EndOfInput();
    }
    if (!TakeInput(in, static_cast<uint32_t>(count))) EndProcess();
  }
}
