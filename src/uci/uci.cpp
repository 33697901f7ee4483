// The UCI command loop (being built).
#include "uci/uci.h"

void CommandLoop() {}
