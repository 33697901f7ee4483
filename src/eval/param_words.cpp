// Which word of the parameter vector an entry of EvalParams was loaded from.
#include "eval/param_words.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int UNITS = sizeof(EvalParams) / 2;  // 16-bit units of the record
constexpr int16_t NO_WORD = -1, SEVERAL_WORDS = -2;

// Per 16-bit unit of EvalParams, the word loaded into the value starting there. Found by loading
// the vector with all words 0 and then with one word at a time set to 1: the unit that changes is
// the low half of the entry that word goes to (values are little-endian and far from a carry).
struct WordMap {
  int16_t word[UNITS];
  int several = 0;

  WordMap() {
    std::vector<int16_t> vector(PARAM_VECTOR_SIZE, 0);
    EvalParams base, probe;
    LoadEvalParams(base, vector.data());
    uint16_t base_units[UNITS], probe_units[UNITS];
    std::memcpy(base_units, &base, sizeof base_units);
    for (int u = 0; u < UNITS; ++u) word[u] = NO_WORD;
    for (int w = 0; w < PAWN_PAIR_OFFSET; ++w) {
      vector[w] = 1;
      LoadEvalParams(probe, vector.data());
      vector[w] = 0;
      std::memcpy(probe_units, &probe, sizeof probe_units);
      for (int u = 0; u < UNITS; ++u) {
        if (probe_units[u] == base_units[u]) continue;
        if (word[u] != NO_WORD) {
          if (word[u] != SEVERAL_WORDS) ++several;
          word[u] = SEVERAL_WORDS;
        } else {
          word[u] = static_cast<int16_t>(w);
        }
      }
    }
  }
};

const WordMap& Map() {
  static const WordMap map;
  return map;
}

}  // namespace

int ParamWordOf(const void* entry) {
  std::ptrdiff_t offset = static_cast<const char*>(entry) - reinterpret_cast<const char*>(&Params);
  if (offset < 0 || offset >= static_cast<std::ptrdiff_t>(sizeof(EvalParams)) || offset % 2) return NO_WORD;
  int16_t w = Map().word[offset / 2];
  return w >= 0 ? w : NO_WORD;
}

int ParamEntriesOfSeveralWords() { return Map().several; }
