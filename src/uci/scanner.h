// The scanner of one command line: characters by position, whole words, keywords and numbers.
#pragma once
#include <cstdint>
#include <string_view>

// One line; positions in it are passed around as plain numbers. Every character is fetched
// through At, which gives NUL at and beyond the text end: the offsets behind keywords may step
// past the end of a short line, and must never see bytes of an earlier, longer read.
struct Scanner {
  char* text;
  uint32_t length;
};

inline char At(const Scanner& s, uint32_t p) { return p < s.length ? s.text[p] : '\0'; }

// p + n, kept at the text end at most.
inline uint32_t Step(const Scanner& s, uint32_t p, uint32_t n) { return p + n < s.length ? p + n : s.length; }

// Words are separated by any run of blanks and tabs (CR and LF end the line before a scanner
// sees it; a NUL inside a line separates words too).
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsWordEnd(char c) { return IsBlank(c) || c == '\0'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Compares only the keyword's own characters.
inline bool Matches(const Scanner& s, uint32_t p, std::string_view keyword) {
  for (uint32_t i = 0; i < keyword.size(); ++i)
    if (At(s, p + i) != keyword[i]) return false;
  return true;
}

// The position right behind a keyword that starts at p.
inline uint32_t Behind(const Scanner& s, uint32_t p, std::string_view keyword) {
  return Step(s, p, static_cast<uint32_t>(keyword.size()));
}

// The keyword as a whole word at p: a blank or the end of the line follows it.
inline bool IsWord(const Scanner& s, uint32_t p, std::string_view keyword) {
  return Matches(s, p, keyword) && IsWordEnd(At(s, p + static_cast<uint32_t>(keyword.size())));
}

// Passes over blanks from p: the start of the next word, or the line end.
uint32_t NextWord(const Scanner& s, uint32_t p);
// From p to the end of its word; at least one character is passed when p is inside the text.
uint32_t WordEnd(const Scanner& s, uint32_t p);
// The line's end with the blanks before it left out, but never before p.
uint32_t TrimmedEnd(const Scanner& s, uint32_t p);

// A go number (also perft and bench depths): blanks, an optional sign, digits. A missing number
// reads as 0; a long one is held at a bound instead of overflowing.
int64_t ReadGoNumber(const Scanner& s, uint32_t& p);
// The text [start, end) as a whole integer (an optional sign, then digits and nothing else),
// held at a bound instead of overflowing; false for any other text.
bool ReadInteger(const Scanner& s, uint32_t start, uint32_t end, int64_t& value);
int32_t Clamp(int64_t value, int32_t low, int32_t high);
