// Engine memory on Linux: anonymous mappings, huge pages by MAP_HUGETLB or madvise.
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace {
constexpr size_t LARGE_PAGE = 2u << 20;
}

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
