// Child-process driver for end-to-end tests: fork/exec with pipes, poll-based reads, timed waits.
#include "engine_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

// CLOCK_MONOTONIC keeps deadlines right when the wall clock is adjusted. Nanoseconds are cut to
// whole milliseconds: 2 s and 345678901 ns give 2345.
int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Storing -1 makes a second call do nothing; otherwise it could close a descriptor number that has
// since been reused.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::string EngineProgram(const char* name) { return std::string(QUARN_BIN_DIR) + "/" + name; }

bool StartEngine(EngineProcess& engine, const std::string& program, uint64_t address_space_limit,
                 const std::vector<std::string>& arguments) {
  // A child that has gone away must turn our writes into errors, not kill the test binary.
  signal(SIGPIPE, SIG_IGN);
  int input[2], output[2];
  // Close-on-exec keeps our pipe ends out of this child and of engines started later. A stray copy
  // of the write end would stop CloseInput from ever producing end of input.
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return false;
  }
  const char* path = program.c_str();
  // Built before the fork: the child may only make async-signal-safe calls.
  std::vector<char*> argv = {const_cast<char*>(path)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    if (address_space_limit != 0) {
      rlimit limit{address_space_limit, address_space_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    // The copies dup2 makes at 0 and 1 do not inherit close-on-exec, so they survive execv while
    // the original pipe descriptors vanish.
    dup2(input[0], 0);
    dup2(output[1], 1);
    execv(path, argv.data());
    // _exit skips the atexit handlers and the unflushed stdio buffers that fork copied from the
    // test binary.
    _exit(127);
  }
  // The parent drops the child's ends: while it held output[1] itself, reads would never see end
  // of output after the child exits.
  close(input[0]);
  close(output[1]);
  if (pid < 0) {
    close(input[1]);
    close(output[0]);
    return false;
  }
  // Clears pending text and exit status of an earlier run. The old pid and descriptors are
  // overwritten, not released, so call StopEngine first when reusing the struct.
  engine = EngineProcess{};
  engine.pid = pid;
  engine.to_engine = input[1];
  engine.from_engine = output[0];
  return true;
}

// A pipe may accept only part of the data, so the loop advances by what was written until nothing
// is left.
bool SendRaw(EngineProcess& engine, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (engine.to_engine < 0) return false;
    ssize_t n = write(engine.to_engine, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SendLine(EngineProcess& engine, const std::string& text) {
  std::string line = text + "\n";
  return SendRaw(engine, line.data(), line.size());
}

void CloseInput(EngineProcess& engine) { CloseFd(engine.to_engine); }

// Buffered text is searched before the pipe is touched, so complete lines still come out after the
// output has closed. With "ab\ncd" pending, the call returns "ab" and keeps "cd".
bool ReadLine(EngineProcess& engine, std::string& line, int timeout_ms) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    size_t end = engine.pending.find('\n');
    if (end != std::string::npos) {
      line = engine.pending.substr(0, end);
      engine.pending.erase(0, end + 1);
      return true;
    }
    if (engine.from_engine < 0) return false;
    // A time-out of 0 still takes whatever output is already there.
    int64_t left = deadline - MonotonicMs();
    // poll takes a negative time-out as wait for ever.
    if (left < 0) left = 0;
    pollfd wanted{engine.from_engine, POLLIN, 0};
    int ready = poll(&wanted, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = read(engine.from_engine, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // With the descriptor at -1, the next pass and later calls return false at once instead of
      // polling an ended pipe.
      CloseFd(engine.from_engine);
      continue;  // whatever is pending without a newline is not a line
    }
    engine.pending.append(chunk, static_cast<size_t>(n));
  }
}

bool ReadUntil(EngineProcess& engine, const std::string& prefix, std::string& line, int timeout_ms,
               std::vector<std::string>* seen) {
  // One deadline covers all lines together: if the first of 20000 ms took 300, the next ReadLine
  // gets 19700.
  const int64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    int64_t left = deadline - MonotonicMs();
    if (left < 0) left = 0;
    if (!ReadLine(engine, line, static_cast<int>(left))) return false;
    if (seen) seen->push_back(line);
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  }
}

bool WaitExit(EngineProcess& engine, int timeout_ms) {
  // The child is already reaped or was never started; only a reaped one has left a status other
  // than -1.
  if (engine.pid < 0) return engine.exit_status != -1;
  const int64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(engine.pid, &status, WNOHANG);
    if (done == engine.pid) {
      engine.exit_status = status;
      engine.pid = -1;
      return true;
    }
    if (done < 0 && errno != EINTR) return false;
    if (MonotonicMs() >= deadline) {
      // StopEngine also reaps the child, so exit_status then holds the status of that ending
      // although the result is false.
      StopEngine(engine);
      return false;
    }
    usleep(2000);
  }
}

// The blocking waitpid leaves no zombie, and resetting pid ensures that a later call cannot signal
// an unrelated process given the same number.
void StopEngine(EngineProcess& engine) {
  if (engine.pid > 0) {
    kill(engine.pid, SIGKILL);
    int status = 0;
    while (waitpid(engine.pid, &status, 0) < 0 && errno == EINTR) {
    }
    engine.exit_status = status;
    engine.pid = -1;
  }
  CloseFd(engine.to_engine);
  CloseFd(engine.from_engine);
}
