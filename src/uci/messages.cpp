// The info string lines that tell the user which input was not understood, and why.
#include "uci/messages.h"

#include <cstring>

#include "platform/console.h"

namespace {

// Longer quotes are cut: a line of noise needs no echo of all its bytes.
constexpr size_t MOST_QUOTED = 80;

void Append(char* line, size_t& n, size_t cap, const char* text, size_t length) {
  for (size_t i = 0; i < length && n < cap; ++i) line[n++] = text[i];
}

}  // namespace

void ReportInput(const char* what, const char* text, size_t length, const char* after) {
  char line[256];
  size_t n = 0;
  const size_t cap = sizeof line - 1;  // room for the line end
  Append(line, n, cap, "info string ", 12);
  Append(line, n, cap, what, std::strlen(what));
  const size_t quoted = length < MOST_QUOTED ? length : MOST_QUOTED;
  for (size_t i = 0; i < quoted && n < cap; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    line[n++] = c < ' ' || c == 127 ? '?' : static_cast<char>(c);
  }
  if (quoted < length) Append(line, n, cap, "...", 3);
  Append(line, n, cap, after, std::strlen(after));
  line[n++] = '\n';
  WriteOut(line, n);
}
