// The command-loop fixture: stdout captured in a temporary file, state reset around each test.
#include "uci/loop_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "board/position.h"
#include "search/parallel.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "uci/commands.h"
#include "uci/game.h"
#include "uci/input.h"

void ResetLoopState() {
  ResetFrontEnd();
  ResizeHelpers(0);
  if (tt_current_log2 != 24) {
    tt_size_log2 = 24;
    TTResize();
  }
  tt_generation = 0;
  SetPosition(MainThread.pos, StartFen);
  game_length = 0;
  TTWipe();
}

void CommandLoopTest::SetUp() {
  ResetLoopState();
  // Text still in stdio's buffer would otherwise be written to the capture once descriptor 1 is
  // switched.
  std::fflush(stdout);
  char path[] = "/tmp/quarn_loop_XXXXXX";
  capture_ = mkstemp(path);
  ASSERT_GE(capture_, 0);
  // The file loses its name but lives until its last descriptor closes, so nothing stays in /tmp.
  unlink(path);
  saved_stdout_ = dup(1);
  dup2(capture_, 1);
}

void CommandLoopTest::TearDown() {
  ResetLoopState();  // joins any search first, so its output lands in the capture
  // Must come before descriptor 1 is restored, or buffered test output would miss the capture.
  std::fflush(stdout);
  dup2(saved_stdout_, 1);
  close(saved_stdout_);
  // Failure messages were written into the capture too; show them with the engine's output.
  if (HasFailure()) std::fprintf(stderr, "--- captured output ---\n%s--- end ---\n", Output().c_str());
  close(capture_);
}

bool CommandLoopTest::Run(const std::string& text) {
  static char buffer[READ_BUFFER_BYTES];
  // Keeps one byte free for the terminator; longer text is cut to READ_BUFFER_BYTES - 1 bytes.
  uint32_t count = static_cast<uint32_t>(text.size() < READ_BUFFER_BYTES - 1 ? text.size() : READ_BUFFER_BYTES - 1);
  std::memcpy(buffer, text.data(), count);
  return ExecuteCommands(buffer, TerminateRead(buffer, count));
}

std::string CommandLoopTest::NewOutput() {
  std::string all = Output();
  // The clamp matters because substr throws when its start lies past the end.
  std::string fresh = all.substr(seen_ < all.size() ? seen_ : all.size());
  seen_ = all.size();
  return fresh;
}

std::string CommandLoopTest::Output() const {
  std::string text;
  char chunk[4096];
  off_t offset = 0;
  for (;;) {
    // Descriptor 1 is a duplicate of capture_ and shares its file offset; pread leaves that offset
    // alone, so later output still appends.
    ssize_t n = pread(capture_, chunk, sizeof chunk, offset);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

int CommandLoopTest::CountLines(const std::string& wanted) const {
  std::istringstream lines(Output());
  int count = 0;
  // Only whole lines match: for "ok", the output "ok\nok 1\nok\n" counts 2.
  for (std::string line; std::getline(lines, line);) count += line == wanted;
  return count;
}
