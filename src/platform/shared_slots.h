// Lock-free access to the one-word slots of the tables every search thread shares.
#pragma once
#include <atomic>
#include <cstdint>

// The transposition table, the evaluation cache and the pawn cache keep each entry in one
// aligned 64-bit word that carries its own key check, so they need no lock: a relaxed
// whole-word load or store never tears an entry, and a lost race only loses an entry.
inline uint64_t LoadSlot(const uint64_t& slot) {
  return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(slot)).load(std::memory_order_relaxed);
}
inline void StoreSlot(uint64_t& slot, uint64_t value) {
  std::atomic_ref<uint64_t>(slot).store(value, std::memory_order_relaxed);
}
