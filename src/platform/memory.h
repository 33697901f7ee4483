// Big memory for the engine block: large pages where the system allows them, else ordinary pages.
#pragma once
#include <cstddef>

// Granularity of large pages (2 MiB on x86-64), or 0 when the system has none.
size_t LargePageMinimum();
// A zeroed block backed by large pages: explicit huge pages when the system has them
// reserved, else transparent huge pages. Null when neither is possible.
void* AllocateLargePages(size_t bytes);
// A zeroed block of ordinary pages, or null.
void* AllocatePages(size_t bytes);
// Releases a block from either allocator.
void FreePages(void* block, size_t bytes);
