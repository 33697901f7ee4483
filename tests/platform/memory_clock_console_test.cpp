// Engine memory allocators, the millisecond clock and the console's read and write calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace {

TEST(Memory, BlocksArriveZeroedWritableAndAligned) {
  const size_t bytes = 6u << 20;
  void* large = AllocateLargePages(bytes);
  void* plain = AllocatePages(bytes);
  ASSERT_NE(plain, nullptr);
  for (void* block : {large, plain}) {
    if (!block) continue;  // large pages may be unavailable; the engine then falls back
    auto* b = static_cast<unsigned char*>(block);
    for (size_t i = 0; i < bytes; i += 4096) ASSERT_EQ(b[i], 0) << "byte " << i << " not zero";
    EXPECT_EQ(b[bytes - 1], 0);
    std::memset(b, 0xA5, bytes);
    EXPECT_EQ(b[bytes - 1], 0xA5);
  }
  if (large) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % LargePageMinimum(), 0u) << "large-page block not aligned";
    FreePages(large, bytes);
  }
  FreePages(plain, bytes);
  FreePages(nullptr, bytes);  // releasing nothing is allowed
}

TEST(Memory, ImpossibleSizeGivesNull) {
  // More address space than the machine can map.
  EXPECT_EQ(AllocatePages(size_t{1} << 62), nullptr);
  EXPECT_EQ(AllocateLargePages(size_t{1} << 62), nullptr);
}

TEST(Clock, AdvancesInMilliseconds) {
  uint32_t a = NowMs();
  SleepMs(50);
  uint32_t elapsed = NowMs() - a;
  EXPECT_GE(elapsed, 49u);
  EXPECT_LT(elapsed, 5000u);
}

TEST(Clock, CountsFromProcessStartPlusAMillionMs) {
  // Absolute limits such as the 2,000,000,000 ms pondering stop time must lie far ahead whatever the
  // machine's uptime, and "now - 1000" must lie behind now from the first reading on.
  uint32_t now = NowMs();
  EXPECT_GE(now, 1000000u);
  EXPECT_LT(now, 1000000u + 3600u * 1000u);  // the test process is younger than an hour
}

// Runs body with standard input or output swapped for one end of a pipe.
struct PipeOn {
  int target;
  int saved;
  int ends[2];
  explicit PipeOn(int fd) : target(fd) {
    EXPECT_EQ(pipe(ends), 0);
    saved = dup(target);
    dup2(target == 0 ? ends[0] : ends[1], target);
  }
  ~PipeOn() {
    dup2(saved, target);
    close(saved);
    close(ends[0]);
    close(ends[1]);
  }
};

TEST(Console, WriteOutSendsTheWholeLineInOrder) {
  std::fflush(stdout);
  std::string text;
  {
    PipeOn out(1);
    WriteOut("readyok\n", 8);
    WriteFormatted("bestmove %c%c%c%c%s\n", 'e', '2', 'e', '4', "");
    char buffer[64] = {};
    ssize_t n = read(out.ends[0], buffer, sizeof buffer);
    if (n > 0) text.assign(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(text, "readyok\nbestmove e2e4\n");
}

TEST(Console, ReadInputReturnsRawChunksAndZeroAtEnd) {
  PipeOn in(0);
  const char bytes[] = "uci\nisready\0x";
  ASSERT_EQ(write(in.ends[1], bytes, sizeof bytes - 1), static_cast<ssize_t>(sizeof bytes - 1));
  char buffer[64];
  long n = ReadInput(buffer, 5);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::string(buffer, 5), "uci\ni");
  n = ReadInput(buffer, sizeof buffer);
  ASSERT_EQ(n, static_cast<long>(sizeof bytes - 1 - 5));
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), std::string("sready\0x", 8));
  close(in.ends[1]);
  in.ends[1] = open("/dev/null", O_RDONLY);  // keeps the destructor's close harmless
  EXPECT_EQ(ReadInput(buffer, sizeof buffer), 0);
}

}  // namespace
