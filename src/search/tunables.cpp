// The registry of the tuning build's search constants (empty in every other build).
#include "search/tunables.h"

#ifdef QUARN_TUNE
namespace {
Tunable registry[MAX_TUNABLES];
int registered = 0;
}  // namespace

Tunable* TunableList(int& count) {
  count = registered;
  return registry;
}

TunableRegistration::TunableRegistration(const char* name, int* value, int min, int max, void (*changed)()) {
  if (registered < MAX_TUNABLES) registry[registered++] = {name, value, *value, min, max, changed};
}
#endif
