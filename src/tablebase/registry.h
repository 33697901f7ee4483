// Tablebase registry: the directory list, the registered materials and their keys, names and files.
#pragma once
#include <cstdint>

#include "board/position.h"
#include "platform/filemap.h"
#include "platform/locks.h"
#include "tablebase/records.h"

constexpr int TBMAX_PIECE = 254;  // records of materials without pawns
constexpr int TBMAX_PAWN = 256;   // records of materials with pawns
constexpr int HSHMAX = 5;         // slots per registry bucket
constexpr int TB_BUCKETS = 1024;  // buckets, chosen by the key's top 10 bits
// A full file path (directory, '/', name, extension and the terminator) fits this buffer;
// directories too long for a name are skipped for that name.
constexpr int TB_PATH_BYTES = 256;
// Longest material name (K + five pieces + v + K) with its terminator.
constexpr int TB_NAME_BYTES = 16;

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
// Number of directories in the current list.
int TBDirectoryCount();
// Calls visit with the name of every material of up to six pieces, the stronger side first
// ("KQvK", "KRPvKR", ...), in the order of registration.
void TBEnumerateMaterials(void (*visit)(const char* name, void* context), void* context);

// Material key of the position: White as first side (exchange 0) or Black (exchange 1).
uint64_t TBMaterialKey(const Position& pos, int exchange);
// Material key of a name such as "KRPvKR" (the side before 'v' is the first side), with the
// sides exchanged when exchange is 1.
uint64_t TBMaterialKeyOfName(const char* name, int exchange);
// File name without extension of the position's material, first side White (exchange 0) or Black.
void TBMaterialName(const Position& pos, int exchange, char* buffer);
// The record registered under key, or null.
TBTableRecord* TBFindRecord(uint64_t key);
// Empties the registry slots of both keys of the record, so that its material is never probed again.
void TBForgetRecord(const TBTableRecord& record);

// Descriptor of the first directory's regular file name + extension that opens, or -1.
int TBOpen(const char* name, const char* extension);
// Outcome of TBMap.
enum class TBMapResult { MAPPED, MISSING, UNMAPPABLE };
// Maps the whole file read-only into mapping. A file in no directory gives MISSING; a file that
// cannot be mapped (empty, or refused by the system, which is reported) gives UNMAPPABLE.
TBMapResult TBMap(const char* name, const char* extension, FileMapping& mapping);
// Unmaps the record's file and frees its decoding records.
void TBRelease(TBTableRecord& record);
