// Console I/O on the standard handles: raw chunked reads and one write per output line.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>

// Reads up to max bytes from standard input; returns the count, 0 at end of input, or -1 on an
// error that will not go away.
long ReadInput(char* buffer, size_t max);
// Waits up to timeout_ms for standard input to have bytes (or an end of input) to read.
// True when a read would not block, or when the wait itself fails.
bool InputWaiting(int timeout_ms);
// Writes text with a single write call on standard output (retrying only the unwritten rest
// if the system splits it).
void WriteOut(const char* text, size_t length);

// A line without values to format: written as it is (no % to interpret).
inline void WriteFormatted(const char* text) { WriteOut(text, std::strlen(text)); }

// printf-style line writer: formats into a local buffer and writes it with WriteOut.
template <typename... Args>
void WriteFormatted(const char* format, Args... args) {
  char line[1024];
  int n = std::snprintf(line, sizeof line, format, args...);
  if (n < 0) return;
  if (static_cast<size_t>(n) >= sizeof line) n = sizeof line - 1;
  WriteOut(line, static_cast<size_t>(n));
}
