// Processor hints: cache prefetch and the spin-wait pause.
#pragma once

inline void Prefetch(const void* address) { __builtin_prefetch(address); }
inline void CpuPause() { __builtin_ia32_pause(); }
