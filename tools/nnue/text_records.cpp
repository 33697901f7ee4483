// Parsing the tuning pipeline's text lines into training records.
#include "nnue/text_records.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace nnue {

// The record is built in a local and assigned to p only at the end, so a FEN that fails leaves p
// unchanged.
bool PackFen(const std::string& fen, PackedPosition& p, std::string& error) {
  std::istringstream in(fen);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  if (fields.size() < 4 || fields.size() > 6) {
    error = "a FEN has 4 to 6 fields";
    return false;
  }
  int code_at[64];
  for (int& c : code_at) c = -1;
  int rank = 7, file = 0;
  for (char ch : fields[0]) {
    if (ch == '/') {
      // A slash is accepted only after a full rank of 8 files, and not after the last rank, which
      // keeps rank from going below 0.
      if (file != 8 || rank == 0) {
        error = "bad rank in the placement";
        return false;
      }
      --rank, file = 0;
    } else if (ch >= '1' && ch <= '8') {
      file += ch - '0';
    } else {
      const char* kinds = "pnbrqk";
      // Both cases are looked up as lower case. strchr also matches the terminating zero, which
      // the test of *k turns away.
      const char* k = std::strchr(kinds, ch >= 'a' ? ch : ch - 'A' + 'a');
      if (!k || !*k || file > 7) {
        error = std::string("bad piece '") + ch + "' in the placement";
        return false;
      }
      // White's codes are 0 to 5 and Black's 6 to 11: 'N' gives 1 and 'n' gives 7.
      code_at[file * 8 + rank] = (ch >= 'a' ? 6 : 0) + static_cast<int>(k - kinds);
      ++file;
    }
    if (file > 8) {
      error = "a rank of more than 8 squares";
      return false;
    }
  }
  if (rank != 0 || file != 8) {
    error = "the placement does not cover 8 ranks";
    return false;
  }
  if (fields[1] != "w" && fields[1] != "b") {
    error = "the side to move is w or b";
    return false;
  }
  PackedPosition out{};
  int n = 0;
  for (int s = 0; s < 64; ++s) {
    if (code_at[s] < 0) continue;
    // Two codes share a byte, so a 33rd piece would need pieces[16].
    if (n == 32) {
      error = "more than 32 pieces";
      return false;
    }
    out.occupancy |= uint64_t{1} << s;
    out.pieces[n / 2] |= static_cast<uint8_t>(code_at[s] << (4 * (n % 2)));
    ++n;
  }
  out.side = fields[1] == "b" ? 1 : 0;
  // K, Q, k, q and '-' all lie outside A to H, so only file letters set the flag.
  for (char c : fields[2])
    if ((c >= 'A' && c <= 'H') || (c >= 'a' && c <= 'h')) out.flags |= 1;
  const int fifty = fields.size() > 4 ? std::atoi(fields[4].c_str()) : 0;
  const int fullmove = fields.size() > 5 ? std::atoi(fields[5].c_str()) : 1;
  out.fifty = static_cast<uint8_t>(fifty < 0 ? 0 : fifty > 255 ? 255 : fifty);
  // Half-moves from the start: move 1 with White to move is 0, move 12 with Black to move is 2 *
  // 11 + 1 = 23.
  const int ply = 2 * (fullmove < 1 ? 0 : fullmove - 1) + out.side;
  out.ply = static_cast<uint16_t>(ply > 65535 ? 65535 : ply);
  // The assignment below replaces the whole record, so the caller's score and result are carried
  // over first.
  out.score = p.score;
  out.result = p.result;
  p = out;
  return true;
}

TextRecordStatus ParseTextRecord(const std::string& line, PackedPosition& p, std::string& error) {
  const size_t open = line.find('[');
  const size_t close = open == std::string::npos ? open : line.find(']', open);
  if (close == std::string::npos) {
    error = "no [result]";
    return TextRecordStatus::ERROR;
  }
  const std::string result = line.substr(open + 1, close - open - 1);
  uint8_t code;
  if (result == "1.0" || result == "1")
    code = 2;
  else if (result == "0.5")
    code = 1;
  else if (result == "0.0" || result == "0")
    code = 0;
  else {
    error = "the result is 1.0, 0.5 or 0.0";
    return TextRecordStatus::ERROR;
  }
  if (!PackFen(line.substr(0, open), p, error)) return TextRecordStatus::ERROR;
  p.result = code;
  const char* rest = line.c_str() + close + 1;
  while (*rest == ' ' || *rest == '\t') ++rest;
  // p already holds the position and the result here; its score is still the caller's.
  if (!*rest || *rest == '\n' || *rest == '\r') return TextRecordStatus::NO_SCORE;
  char* end;
  const long score = std::strtol(rest, &end, 10);
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  // With no digits strtol leaves end at rest, and since rest is not at white space the loop above
  // does not move it. Text after the number, as in "35x", is refused too.
  if (end == rest || *end || score < -32768 || score > 32767) {
    error = "the score is an integer in centipawns";
    return TextRecordStatus::ERROR;
  }
  p.score = static_cast<int16_t>(score);
  return TextRecordStatus::OK;
}

}  // namespace nnue
