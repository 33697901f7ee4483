// Engine memory on Linux: anonymous mappings, huge pages by MAP_HUGETLB or madvise, filled on several threads.
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "platform/threads.h"

namespace {
constexpr size_t LARGE_PAGE = 2u << 20;
constexpr size_t SMALL_PAGE = 4096;
// Each thread takes at least this much, so that small blocks are not worth a thread.
constexpr size_t BYTES_PER_THREAD = 32u << 20;
constexpr int MAX_FILL_THREADS = 64;

struct FillTask {
  uint8_t* start;
  size_t bytes;
  bool zero;  // write every byte, else one per page
};

void Fill(void* argument) {
  const FillTask& task = *static_cast<const FillTask*>(argument);
  if (task.zero) {
    std::memset(task.start, 0, task.bytes);
    return;
  }
  volatile uint8_t* bytes = task.start;
  for (size_t i = 0; i < task.bytes; i += SMALL_PAGE) bytes[i] = 0;
}

// The block in equal parts of whole large pages, one per thread, the last part on the calling
// thread. Nearly all the time goes into the kernel preparing each new page, which is processor
// time, so threads beyond the processors we may run on gain nothing. One write per small page
// rather than the kernel's own population: MAP_POPULATE fills the mapping before madvise can ask
// for huge pages, and MADV_POPULATE_WRITE from several threads ran two to three times slower when a
// virtual machine's host had to supply the pages. One write per large page would leave unbacked
// the rest of any range the kernel gave small pages.
void FillInParallel(void* block, size_t bytes, bool zero) {
  if (!block || bytes == 0) return;
  size_t wanted = bytes / BYTES_PER_THREAD;
  size_t available = static_cast<size_t>(AvailableProcessors());
  size_t threads = wanted < available ? wanted : available;
  if (threads > MAX_FILL_THREADS) threads = MAX_FILL_THREADS;
  if (threads < 1) threads = 1;
  size_t part = (bytes / threads + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
  FillTask tasks[MAX_FILL_THREADS];
  ThreadHandle* started[MAX_FILL_THREADS];
  size_t count = 0;
  for (size_t offset = 0; offset < bytes; offset += part) {
    tasks[count] = {static_cast<uint8_t*>(block) + offset, bytes - offset < part ? bytes - offset : part, zero};
    ++count;
  }
  // A part whose thread the system does not give is filled on the calling thread.
  for (size_t i = 0; i + 1 < count; ++i) {
    started[i] = StartThread(Fill, &tasks[i]);
    if (!started[i]) Fill(&tasks[i]);
  }
  Fill(&tasks[count - 1]);
  for (size_t i = 0; i + 1 < count; ++i)
    if (started[i]) CloseThread(started[i]);
}
}  // namespace

size_t LargePageMinimum() { return LARGE_PAGE; }

void* AllocateLargePages(size_t bytes) {
  // Explicit huge pages exist only when the administrator has reserved them.
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
  if (block != MAP_FAILED) return block;
  // Transparent huge pages: map with room to align the start to a large page, trim the rest
  // and ask the kernel to back the range with huge pages.
  size_t padded = bytes + LARGE_PAGE;
  void* raw = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  uintptr_t aligned = (start + LARGE_PAGE - 1) & ~static_cast<uintptr_t>(LARGE_PAGE - 1);
  if (aligned > start) munmap(raw, aligned - start);
  uintptr_t end = start + padded;
  if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
  block = reinterpret_cast<void*>(aligned);
  if (madvise(block, bytes, MADV_HUGEPAGE) != 0) {
    munmap(block, bytes);
    return nullptr;
  }
  return block;
}

void* AllocatePages(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void FreePages(void* block, size_t bytes) {
  if (block) munmap(block, bytes);
}

void ZeroPages(void* block, size_t bytes) { FillInParallel(block, bytes, true); }

void TouchPages(void* block, size_t bytes) { FillInParallel(block, bytes, false); }
