// Input assembly: raw reads of standard input cut into complete lines for the command loop.
#pragma once
#include <cstdint>

// Every read asks for at most READ_BUFFER_BYTES - 1 bytes, so that a terminating NUL fits.
constexpr uint32_t READ_BUFFER_BYTES = 16384;

// Input read but not yet executed: complete lines run as they arrive, and an unfinished last
// line waits at the front of the buffer for the read that brings its rest.
struct InputAssembly {
  char buffer[READ_BUFFER_BYTES];
  uint32_t held;  // bytes of the unfinished line at the front of buffer
  bool skipping;  // inside a line longer than the buffer: dropped up to its end
};
// How long an unfinished line waits for its rest before it runs as it stands.
constexpr int UNFINISHED_LINE_WAIT_MS = 50;

// Reads standard input and executes every command; on quit it ends the search thread and then
// the process, with exit code 0. At the end of input the last search answers first: one with a
// clock or a limit finishes, one that would run until stop is stopped (see FinishSearch).
void CommandLoop();
// Takes count bytes just read into in.buffer + in.held and executes every complete line; a line
// that fills the whole buffer without ending is skipped. False once quit has been read.
bool TakeInput(InputAssembly& in, uint32_t count);
// Executes the held unfinished line as it stands (no rest is coming). False on quit.
bool FlushInput(InputAssembly& in);
// Applies the read rules to count bytes just read into buffer (which has room for one more):
// puts a NUL behind them, replacing a final CR or LF. Returns the text length.
uint32_t TerminateRead(char* buffer, uint32_t count);
