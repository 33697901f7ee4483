// The program's arguments other than bench: the usage text, the version, and the error for anything else.
#pragma once

// The name and version, as the uci command's "id name" line gives them.
inline constexpr char ENGINE_NAME[] = "Quarn 1.7";

// Answers an argument that is not "bench": --help (or -h) prints the usage and --version the name
// and version on standard output (exit code 0); anything else prints a one-line error on
// standard error (exit code 2). program is argv[0], named in the usage and the error.
int AnswerArgument(const char* program, const char* argument);
