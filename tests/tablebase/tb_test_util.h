// Helpers shared by the tablebase tests: the shared table folder, temporary folders with copied or damaged tables, oracle rows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "board/position.h"
#include "temp_dir.h"

// The folder of test tables, or "" when ../shared is absent (the test then skips).
std::string SyzygyDir();
#define REQUIRE_SYZYGY()                                                                      \
  do {                                                                                        \
    if (SyzygyDir().empty()) GTEST_SKIP() << "../shared/syzygy is absent: no tables to probe"; \
  } while (0)

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Copies the named files (e.g. "KQvK.rtbw") from the shared folder into dir.
void CopyTables(const std::string& dir, const std::vector<std::string>& names);

// Sets up tables from path (TBInit) and takes them down again at the end of the scope.
struct TablesFrom {
  explicit TablesFrom(const std::string& path);
  ~TablesFrom();
  int count;
};

// True when another thread can take tb_mutex now: no lookup left it held.
bool TableLockIsFree();

// One row of expected.tsv.
struct OracleRow {
  std::string fen;
  int wdl;
  int dtz;
  std::string best_move;
};
std::vector<OracleRow> ReadOracle();

// The position of fen; fails the current test when the reader rejects it.
Position TablePosition(const std::string& fen);
