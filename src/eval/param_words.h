// Which word of the parameter vector an entry of EvalParams was loaded from.
#pragma once

#include "eval/params.h"

// The vector word that the loader adds to (or stores in) the entry of Params at entry, -1 for an
// entry no word reaches (a default only, or a derived value). entry points at an int32_t or
// int16_t value inside Params; the in-place tables are read from the vector and have no entry.
int ParamWordOf(const void* entry);

// The number of entries of EvalParams two or more words were loaded into; the loader adds one
// word to an entry at most, so this is 0 (the trace relies on it).
int ParamEntriesOfSeveralWords();
