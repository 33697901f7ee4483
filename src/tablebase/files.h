// Tablebase files: the directory list taken from the SyzygyPath text, and opening and mapping a table file by name.
#pragma once

#include "platform/filemap.h"

// A full file path (directory, '/', name, extension and the terminator) fits this buffer;
// directories too long for a name are skipped for that name.
constexpr int TB_PATH_BYTES = 256;

// Takes a copy of the ';'-separated directory text as the new list; empty pieces are dropped.
void TBSetDirectories(const char* path);
// Empties the directory list.
void TBClearDirectories();
// Number of directories in the current list.
int TBDirectoryCount();

// Descriptor of the first directory's regular file name + extension that opens, or -1.
int TBOpen(const char* name, const char* extension);
// Outcome of TBMap.
enum class TBMapResult { MAPPED, MISSING, UNMAPPABLE };
// Maps the whole file read-only into mapping. A file in no directory gives MISSING; a file that
// cannot be mapped (empty, or refused by the system, which is reported) gives UNMAPPABLE.
TBMapResult TBMap(const char* name, const char* extension, FileMapping& mapping);
