// The game's repetition list that a search request carries.
#include "search/request.h"

void BuildRepetitionList(const uint64_t* keys, uint32_t count, uint32_t fifty, uint64_t* list) {
  const uint32_t top = GAME_REPETITION_SLOTS - 1;
  if (count == 0) {
    list[top] = 0;
    return;
  }
  uint32_t last = count - 1;
  uint32_t window = fifty < last ? fifty : last;
  uint32_t k = 0;
  for (uint32_t j = 0; j <= window && k < top; ++j) {
    // An occurrence is listed when an older equal key lies in the window: keys A B A B A with
    // fifty 4 give A, B, A, then the zero.
    for (uint32_t l = j + 1; l <= window; ++l) {
      if (keys[last - l] == keys[last - j]) {
        list[top - k] = keys[last - j];
        ++k;
        break;
      }
    }
  }
  list[top - k] = 0;
}
