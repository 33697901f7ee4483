// Locks and condition variables: an exclusive lock with conditions to sleep on, and a recursive mutex.
#pragma once
#include <pthread.h>

// Plain records with static initialisers and no destructors, so that a process ending while
// threads still sleep on them never waits for those threads.
struct ExclusiveLock {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

struct ConditionVariable {
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
};

struct RecursiveMutex {
  pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

inline void AcquireExclusive(ExclusiveLock& lock) { pthread_mutex_lock(&lock.mutex); }
inline void ReleaseExclusive(ExclusiveLock& lock) { pthread_mutex_unlock(&lock.mutex); }

// Releases the lock, sleeps until woken and takes the lock again. Wake-ups may be spurious:
// callers test their condition in a loop.
inline void SleepOnCondition(ConditionVariable& condition, ExclusiveLock& lock) {
  pthread_cond_wait(&condition.condition, &lock.mutex);
}
inline void WakeOne(ConditionVariable& condition) { pthread_cond_signal(&condition.condition); }
inline void WakeAll(ConditionVariable& condition) { pthread_cond_broadcast(&condition.condition); }

inline void AcquireMutex(RecursiveMutex& mutex) { pthread_mutex_lock(&mutex.mutex); }
inline void ReleaseMutex(RecursiveMutex& mutex) { pthread_mutex_unlock(&mutex.mutex); }

// Holds the mutex from its construction to the end of the enclosing scope, on every path out.
struct MutexGuard {
  explicit MutexGuard(RecursiveMutex& held) : mutex(held) { AcquireMutex(mutex); }
  ~MutexGuard() { ReleaseMutex(mutex); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  RecursiveMutex& mutex;
};
