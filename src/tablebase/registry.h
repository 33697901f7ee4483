// Tablebase registry: the registered materials, found by material key, and setting them up from the SyzygyPath text.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/locks.h"
#include "tablebase/material.h"
#include "tablebase/records.h"

constexpr int TBMAX_PIECE = 254;  // records of materials without pawns
constexpr int TBMAX_PAWN = 256;   // records of materials with pawns
constexpr int HSHMAX = 5;         // slots per registry bucket
constexpr int TB_BUCKETS = 1024;  // buckets, chosen by the key's top 10 bits

struct TBRegistrySlot {
  std::atomic<uint64_t> key;  // 0 = empty
  TBTableRecord* record;
};

// Number of registered tables; 0 = none, and the search then never probes.
extern int32_t tb_count;
// Largest piece count (kings included) of any registered table; 0 when none.
extern int32_t tb_max_pieces;
// Serialises table loading and every DTZ lookup; recursive, as a DTZ miss loads under it.
extern RecursiveMutex tb_mutex;
extern TBRegistrySlot TBRegistry[TB_BUCKETS][HSHMAX];

// Reads the ';'-separated directory list, registers every material of up to six pieces whose
// WDL file is present and writes "info string Found N tablebases.". Releases everything of an
// earlier call first. Returns the number of tables.
int TBInit(const char* path);

// The record registered under key, or null.
TBTableRecord* TBFindRecord(uint64_t key);
// Empties the registry slots of both keys of the record, so that its material is never probed again.
void TBForgetRecord(const TBTableRecord& record);
