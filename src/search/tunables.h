// Search constants that games tune, declared with QUARN_TUNABLE(name, value, min, max). Every
// build keeps them as constants except the tuning build (cmake -DQUARN_TUNE=ON, `make tune`),
// where each is a variable offered as a UCI spin option of its own name, so that an SPSA run
// over a match runner can set it.
#pragma once

#ifdef QUARN_TUNE
struct Tunable {
  const char* name;
  int* value;
  int default_value, min, max;
  void (*changed)();  // rebuilds what is derived from the value; may be null
};
constexpr int MAX_TUNABLES = 64;
// The tunables in the order they were registered (during static initialisation).
Tunable* TunableList(int& count);
struct TunableRegistration {
  TunableRegistration(const char* name, int* value, int min, int max, void (*changed)());
};
#define QUARN_TUNABLE_WITH_HOOK(name, value, lo, hi, hook) \
  int name = value;                                        \
  const TunableRegistration name##_registration(#name, &name, lo, hi, hook)
#define QUARN_TUNABLE(name, value, lo, hi) QUARN_TUNABLE_WITH_HOOK(name, value, lo, hi, nullptr)
#else
#define QUARN_TUNABLE_WITH_HOOK(name, value, lo, hi, hook) constexpr int name = value
#define QUARN_TUNABLE(name, value, lo, hi) constexpr int name = value
#endif
