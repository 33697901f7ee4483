// The scanner of one command line: blanks, words and numbers.
#include "uci/scanner.h"

namespace {

// Numbers are held below this, far beyond every clock value, node count and option value that
// matters.
constexpr int64_t MAX_NUMBER = int64_t{1} << 50;

}  // namespace

uint32_t NextWord(const Scanner& s, uint32_t p) {
  while (p < s.length && IsWordEnd(s.text[p])) ++p;
  return p;
}

uint32_t WordEnd(const Scanner& s, uint32_t p) {
  if (p < s.length) ++p;
  while (p < s.length && !IsWordEnd(s.text[p])) ++p;
  return p;
}

uint32_t TrimmedEnd(const Scanner& s, uint32_t p) {
  uint32_t end = s.length;
  while (end > p && IsWordEnd(s.text[end - 1])) --end;
  return end;
}

int64_t ReadGoNumber(const Scanner& s, uint32_t& p) {
  while (At(s, p) == ' ' || At(s, p) == '\t') p = Step(s, p, 1);
  bool negative = At(s, p) == '-';
  // The sign is passed only when a digit follows: "-5" gives -5, but "-x" gives 0 with p still on
  // the sign.
  if ((negative || At(s, p) == '+') && IsDigit(At(s, p + 1))) p = Step(s, p, 1);
  int64_t value = 0;
  while (IsDigit(At(s, p))) {
    value = value * 10 + (At(s, p) - '0');
    // Held after each digit, so the next value * 10 + 9 stays far inside 64 bits; further digits
    // are still passed, leaving p behind the number.
    if (value > MAX_NUMBER) value = MAX_NUMBER;
    p = Step(s, p, 1);
  }
  return negative ? -value : value;
}

bool ReadInteger(const Scanner& s, uint32_t start, uint32_t end, int64_t& value) {
  uint32_t p = start;
  const bool negative = At(s, p) == '-';
  if (negative || At(s, p) == '+') ++p;
  // An empty range or a lone sign fails here, before value is written.
  if (p >= end) return false;
  value = 0;
  for (; p < end; ++p) {
    // On this failure value keeps the digits read so far: "12x" leaves 12.
    if (!IsDigit(At(s, p))) return false;
    value = value * 10 + (At(s, p) - '0');
    if (value > MAX_NUMBER) value = MAX_NUMBER;
  }
  if (negative) value = -value;
  return true;
}

int32_t Clamp(int64_t value, int32_t low, int32_t high) {
  // Compared in 64 bits before the cast: 2^50 with high 46 gives 46, where narrowing first would
  // give 0.
  return static_cast<int32_t>(value < low ? low : value > high ? high : value);
}
