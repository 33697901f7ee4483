// Tablebase registry: which endgame tables exist and the largest piece count among them.
#pragma once
#include <cstdint>

// Number of registered tables; 0 = none, and the search then never probes.
extern int32_t tb_count;
// Largest piece count (kings included) of any registered table; 0 when none.
extern int32_t tb_max_pieces;
