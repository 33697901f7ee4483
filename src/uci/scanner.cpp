// The scanner of one command line: blanks, words and the two number formats.
#include "uci/scanner.h"

namespace {

// Go numbers are held below this, far beyond every clock value and node count that matters.
constexpr int64_t MAX_GO_NUMBER = int64_t{1} << 50;

}  // namespace

void SkipBlanks(Scanner& s) {
  while (s.pos < s.length && IsBlank(s.text[s.pos])) ++s.pos;
}

uint32_t SkipSpaces(const Scanner& s, uint32_t p) {
  while (At(s, p) == ' ') p = Step(s, p, 1);
  return p;
}

uint32_t WordEnd(const Scanner& s, uint32_t p) {
  if (p < s.length) ++p;
  while (p < s.length && !IsWordEnd(s.text[p])) ++p;
  return p;
}

uint32_t ReadNumber(const Scanner& s, uint32_t& p) {
  uint32_t value = static_cast<uint32_t>(At(s, p) - '0');
  p = Step(s, p, 1);
  while (IsDigit(At(s, p))) {
    value = value * 10 + static_cast<uint32_t>(At(s, p) - '0');
    p = Step(s, p, 1);
  }
  return value;
}

int64_t ReadGoNumber(const Scanner& s, uint32_t& p) {
  p = SkipSpaces(s, p);
  bool negative = At(s, p) == '-';
  if ((negative || At(s, p) == '+') && IsDigit(At(s, p + 1))) p = Step(s, p, 1);
  int64_t value = 0;
  while (IsDigit(At(s, p))) {
    value = value * 10 + (At(s, p) - '0');
    if (value > MAX_GO_NUMBER) value = MAX_GO_NUMBER;
    p = Step(s, p, 1);
  }
  return negative ? -value : value;
}

int32_t Clamp(int64_t value, int32_t low, int32_t high) {
  return static_cast<int32_t>(value < low ? low : value > high ? high : value);
}
