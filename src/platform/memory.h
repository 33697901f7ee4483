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
// Fills a block with zeros, or only makes the system back every page of a fresh (zeroed) block
// with memory, on several threads at once: a single thread takes seconds for gigabytes, most of
// it waiting for the system to supply pages. Returns when all threads are done.
void ZeroPages(void* block, size_t bytes);
void TouchPages(void* block, size_t bytes);
