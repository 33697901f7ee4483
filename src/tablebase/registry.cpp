// Tablebase registry. Table discovery is not built yet, so no table is ever registered.
#include "tablebase/registry.h"

int32_t tb_count = 0;
int32_t tb_max_pieces = 0;
