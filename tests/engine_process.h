// Drives a built engine program as a child process over pipes: lines in, lines out, with time-outs.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Under the sanitizers the programs start and run several times slower: time-outs scale by this.
#ifdef QUARN_SANITIZED
constexpr int ENGINE_SLOWDOWN = 4;
#else
constexpr int ENGINE_SLOWDOWN = 1;
#endif

struct EngineProcess {
  pid_t pid = -1;
  int to_engine = -1;    // our end of the child's standard input
  int from_engine = -1;  // our end of the child's standard output
  std::string pending;   // bytes read but not yet returned as a line
  int exit_status = -1;  // wait status once the child has been reaped
};

// Path of a program in the build directory (quarn or quarn_popcnt).
std::string EngineProgram(const char* name);

// Starts program with the given arguments (none by default). A non-zero address_space_limit
// (bytes) is set as the child's RLIMIT_AS before it starts. False when the program cannot be
// started.
bool StartEngine(EngineProcess& engine, const std::string& program, uint64_t address_space_limit = 0,
                 const std::vector<std::string>& arguments = {});
// Writes bytes to the child's standard input; false if the child no longer reads.
bool SendRaw(EngineProcess& engine, const void* data, size_t size);
// Writes text followed by a newline.
bool SendLine(EngineProcess& engine, const std::string& text);
// Closes the child's standard input (end of input).
void CloseInput(EngineProcess& engine);
// Next output line without its newline; false on time-out or end of output.
bool ReadLine(EngineProcess& engine, std::string& line, int timeout_ms);
// Reads lines until one starts with prefix; each line read (the match included) is appended to
// seen when given. False on time-out or end of output.
bool ReadUntil(EngineProcess& engine, const std::string& prefix, std::string& line, int timeout_ms,
               std::vector<std::string>* seen = nullptr);
// Waits for the child to end; on time-out it is killed and false returned. On success
// exit_status holds the wait status.
bool WaitExit(EngineProcess& engine, int timeout_ms);
// Kills the child if it still runs and closes the pipes. Safe to call more than once.
void StopEngine(EngineProcess& engine);

// RAII holder for tests: stops the engine when the test ends, however it ends.
struct EngineGuard {
  EngineProcess& engine;
  ~EngineGuard() { StopEngine(engine); }
};
