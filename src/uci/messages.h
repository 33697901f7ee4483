// The info string lines that tell the user which input was not understood, and why.
#pragma once
#include <cstddef>

// Writes "info string <what><text><after>\n" in one line. The user's text is quoted as it
// came, cut to a readable length, with control bytes shown as '?' so that the line stays one
// line of printable text.
void ReportInput(const char* what, const char* text, size_t length, const char* after = "");
