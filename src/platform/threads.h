// Threads with a timed wait for their end, and sleeping in milliseconds.
#pragma once
#include <cstdint>

// A started thread. Returned by StartThread; valid until CloseThread.
struct ThreadHandle;

constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFF;

// Starts routine(argument) on a new thread with the default stack size. Null when the system
// gives no more threads (a process or container limit, no memory for the stack): the caller
// goes on without it.
ThreadHandle* StartThread(void (*routine)(void*), void* argument);
// Waits up to timeout_ms (WAIT_FOREVER: no limit) for the thread to end; true once it has.
bool WaitThread(ThreadHandle* thread, uint32_t timeout_ms);
// Waits for the thread to end, then releases its handle.
void CloseThread(ThreadHandle* thread);

void SleepMs(uint32_t ms);
// Processors this process may run on (its affinity mask), at least 1.
int AvailableProcessors();
// Gives the rest of this thread's time slice to another runnable thread.
void YieldThread();
