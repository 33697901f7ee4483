// Helpers shared by the tablebase tests.
#include "tb_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tablebase/registry.h"

std::string SyzygyDir() {
  std::string dir = std::string(QUARN_SHARED_DIR) + "/syzygy";
  struct stat info;
  // One file stands for the whole set. The empty result is what makes REQUIRE_SYZYGY skip a test.
  if (stat((dir + "/KQvK.rtbw").c_str(), &info) != 0) return "";
  return dir;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A missing file and an empty one both give "", which CopyTables treats as a failure.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << path;
}

void CopyTables(const std::string& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string bytes = ReadFile(SyzygyDir() + "/" + name);
    // ASSERT leaves only this helper; the calling test goes on with the files copied so far.
    ASSERT_FALSE(bytes.empty()) << name;
    WriteFile(dir + "/" + name, bytes);
  }
}

TablesFrom::TablesFrom(const std::string& path) { count = TBInit(path.c_str()); }
// The registry is shared by the whole process, so tables left behind would change the counts seen
// by later tests.
TablesFrom::~TablesFrom() { TBInit(""); }

bool TableLockIsFree() {
  // Another thread, as the owner may take a recursive mutex again.
  bool free = false;
  std::thread other([&free] {
    free = pthread_mutex_trylock(&tb_mutex.mutex) == 0;
    if (free) pthread_mutex_unlock(&tb_mutex.mutex);
  });
  // The thread writes to a local by reference, so it must have ended before the value is read.
  other.join();
  return free;
}

std::vector<OracleRow> ReadOracle() {
  std::vector<OracleRow> rows;
  std::ifstream in(SyzygyDir() + "/expected.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    OracleRow row;
    std::string wdl, dtz;
    std::getline(fields, row.fen, '\t');
    std::getline(fields, wdl, '\t');
    std::getline(fields, dtz, '\t');
    std::getline(fields, row.best_move, '\t');
    // stoi throws on a field that is not a number, so a malformed row ends the reading test.
    row.wdl = std::stoi(wdl);
    row.dtz = std::stoi(dtz);
    rows.push_back(row);
  }
  return rows;
}

Position TablePosition(const std::string& fen) {
  // Zeroed first, because EXPECT does not stop the test and a rejected FEN still returns this
  // position.
  Position pos{};
  EXPECT_TRUE(SetPosition(pos, fen.c_str())) << fen;
  return pos;
}
