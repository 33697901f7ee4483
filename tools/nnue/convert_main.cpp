// nnue_convert: the tuning pipeline's text self-play files into training shards.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nnue/text_records.h"
#include "nnue/training_data.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: nnue_convert --out SHARD.bin [--max-score CP] TEXT...\n"
               "Reads \"<fen> [result] score\" lines (tools/tuning selfplay --scores) and writes one\n"
               "32-byte training record per line. Lines without a score and lines whose |score| is\n"
               "above --max-score (default 9499: the engine's mate scores start at 9500) are skipped.\n");
}

}  // namespace

// Works in one pass: each line is parsed, checked, filtered and written before the next is read.
// Returns 2 for bad arguments and 1 at the first file error or bad line; records written before
// that stay in the output.
int main(int argc, char** argv) {
  const char* out_path = nullptr;
  long max_score = 9499;
  std::vector<const char*> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
      out_path = argv[++i];
    else if (!std::strcmp(argv[i], "--max-score") && i + 1 < argc)
      max_score = std::atol(argv[++i]);
    else if (argv[i][0] == '-') {
      // An option given last, without its value, also ends here: the i + 1 < argc tests above turn
      // it away and its leading '-' matches.
      Usage();
      return 2;
    } else
      inputs.push_back(argv[i]);
  }
  if (!out_path || inputs.empty()) {
    Usage();
    return 2;
  }
  std::FILE* out = std::fopen(out_path, "wb");
  if (!out) {
    std::perror(out_path);
    return 1;
  }
  long long written = 0, unscored = 0, mates = 0;
  for (const char* path : inputs) {
    std::FILE* in = std::fopen(path, "r");
    if (!in) {
      std::perror(path);
      std::fclose(out);
      return 1;
    }
    char buffer[512];
    long long line_number = 0;
    while (std::fgets(buffer, sizeof buffer, in)) {
      ++line_number;
      const std::string line(buffer);
      // Blank lines and '#' comments are passed over only after being counted, so the number in an
      // error message is the line's place in the file.
      if (line.find_first_not_of(" \t\r\n") == std::string::npos || line[0] == '#') continue;
      nnue::PackedPosition p{};
      std::string error;
      const nnue::TextRecordStatus status = nnue::ParseTextRecord(line, p, error);
      // NO_SCORE passes this test unchecked and is counted below; only a fully parsed record has
      // to be valid.
      if (status == nnue::TextRecordStatus::ERROR || (status == nnue::TextRecordStatus::OK && !nnue::IsValidRecord(p))) {
        std::fprintf(stderr, "%s:%lld: %s\n", path, line_number,
                     status == nnue::TextRecordStatus::ERROR ? error.c_str() : "not a valid position");
        std::fclose(in);
        std::fclose(out);
        return 1;
      }
      if (status == nnue::TextRecordStatus::NO_SCORE) {
        ++unscored;
        continue;
      }
      // Both ends are kept: by default 9499 and -9499 are written, 9500 and -9500 are skipped.
      if (p.score > max_score || p.score < -max_score) {
        ++mates;
        continue;
      }
      if (std::fwrite(&p, sizeof p, 1, out) != 1) {
        std::perror(out_path);
        std::fclose(in);
        std::fclose(out);
        return 1;
      }
      ++written;
    }
    std::fclose(in);
  }
  // Buffered records may reach the disk only now, so a write failure can first show up here.
  if (std::fclose(out) != 0) {
    std::perror(out_path);
    return 1;
  }
  std::printf("%lld records written to %s; skipped %lld without a score, %lld above %ld cp\n", written, out_path,
              unscored, mates, max_score);
  return 0;
}
