// Replays the saved fuzz inputs (the corpus and every input that once crashed) through the fuzz
// targets' entry points, built with the normal compiler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "search/searchthread.h"
#include "search/tt.h"
#include "uci/options.h"

namespace {

using Entry = const char* (*)(const uint8_t*, size_t);

std::vector<std::filesystem::path> SavedInputs(const char* target) {
  std::vector<std::filesystem::path> files;
  for (const char* kind : {"corpus", "crashes"}) {
    std::filesystem::path dir = std::filesystem::path(QUARN_FUZZ_DIR) / kind / target;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// Runs every saved input of the target; the engine's output goes to /dev/null meanwhile.
void Replay(const char* target, Entry entry, size_t least) {
  std::vector<std::filesystem::path> files = SavedInputs(target);
  ASSERT_GE(files.size(), least) << "saved inputs missing under " << QUARN_FUZZ_DIR;
  const CommandBounds saved_bounds = command_bounds;
  const uint32_t saved_hash = tt_size_log2;
  FuzzSetUp();
  std::fflush(stdout);
  int saved_stdout = dup(1);
  FILE* null_output = std::fopen("/dev/null", "w");
  ASSERT_NE(null_output, nullptr);
  dup2(fileno(null_output), 1);
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* fault = entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (fault) {
      dup2(saved_stdout, 1);
      ADD_FAILURE() << file << ": " << fault;
      dup2(fileno(null_output), 1);
    }
  }
  dup2(saved_stdout, 1);
  close(saved_stdout);
  std::fclose(null_output);
  // The rest of the suite sees the engine's own bounds and table size again.
  StopSearch();
  command_bounds = saved_bounds;
  tt_size_log2 = saved_hash;
  TTResize();
}

TEST(FuzzCorpus, CommandLoopInputsRunClean) { Replay("command_loop", FuzzCommandLoop, 10); }

TEST(FuzzCorpus, FenInputsRunClean) { Replay("fen", FuzzFenReader, 10); }

}  // namespace
