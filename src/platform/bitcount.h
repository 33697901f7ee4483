// Population count of a bitboard: one entry point, two implementations chosen per program.
#pragma once
#include <cstdint>

// Portable parallel count: pairs, nibbles, bytes, then a multiply sums the bytes.
inline uint32_t PopCountPortable(uint64_t b) {
  b = b - ((b >> 1) & 0x5555555555555555ULL);
  b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
  b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<uint32_t>((b * 0x0101010101010101ULL) >> 56);
}

// The processor's popcnt instruction. Written as inline assembly so that it can be
// inlined into code compiled for the baseline instruction set; only the program
// that links bitcount_hardware.cpp ever contains it.
inline uint32_t PopCountHardware(uint64_t b) {
  uint64_t r;
  __asm__("popcntq %1, %0" : "=r"(r) : "r"(b) : "cc");
  return static_cast<uint32_t>(r);
}

// Defined once per program (bitcount_portable.cpp or bitcount_hardware.cpp); with
// link-time optimisation the call is inlined at every use.
uint32_t PopCount(uint64_t b);
