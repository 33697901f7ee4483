// Damaged table files: truncated, zeroed, random, with headers pointing past the end, vanished. No probe crashes or reads outside its mapping, damaged tables answer success 0, sound ones still answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "tablebase/lookup.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"
#include "tb_test_util.h"

namespace {

const std::vector<std::string> TABLE_FILES = {"KQvK.rtbw",  "KQvK.rtbz",  "KRvK.rtbw",  "KRvK.rtbz",
                                              "KQvKR.rtbw", "KQvKR.rtbz", "KRvKP.rtbw", "KRvKP.rtbz"};

// Oracle positions of a material (first side as named, either colour) in which the side to move
// is not in check and has no capture: their WDL probe reads the material's own table.
std::vector<OracleRow> QuietRows(const char* material) {
  std::vector<OracleRow> rows;
  const uint64_t key = TBMaterialKeyOfName(material, 0), key2 = TBMaterialKeyOfName(material, 1);
  for (const OracleRow& row : ReadOracle()) {
    Position pos = TablePosition(row.fen);
    uint64_t k = TBMaterialKey(pos, 0);
    if ((k != key && k != key2) || pos.ep_square != NO_SQUARE || InCheck(pos)) continue;
    Move list[MAX_MOVES];
    Bitboard pinned;
    if (GenerateCaptures(pos, list, pinned) == 0) rows.push_back(row);
  }
  return rows;
}

struct Outcome {
  int wdl_success;
  int dtz_lookup_success;
};

// Probes every row: the WDL probe, and the DTZ lookup at the row's WDL value when it is not 0.
std::vector<Outcome> ProbeRows(const std::vector<OracleRow>& rows) {
  std::vector<Outcome> out;
  for (const OracleRow& row : rows) {
    Position pos = TablePosition(row.fen);
    Outcome o{1, 1};
    int wdl = TBProbeWDL(pos, -2, 2, o.wdl_success);
    if (o.wdl_success) {
      EXPECT_EQ(wdl, row.wdl) << row.fen;
    }
    if (row.wdl != 0) TBLookupDTZ(pos, row.wdl, o.dtz_lookup_success);
    int success = 1;
    TBProbeDTZ(pos, success);  // must simply come back
    out.push_back(o);
  }
  return out;
}

// The sound tables beside the damaged one still answer, and correctly.
void ExpectSoundTablesAnswer() {
  const OracleRow rows[] = {{"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", 2, 11, ""}, {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", -2, 14, ""}};
  for (const OracleRow& row : rows) {
    Position pos = TablePosition(row.fen);
    int success = 1;
    EXPECT_EQ(TBProbeWDL(pos, -2, 2, success), row.wdl);
    EXPECT_EQ(success, 1);
    success = 1;
    EXPECT_EQ(TBProbeDTZ(pos, success), row.wdl > 0 ? row.dtz : -row.dtz);
    EXPECT_NE(success, 0);
  }
}

// Offset of the first compressed-table header: the magic, the flags, the piece descriptions, padding.
size_t FirstHeader(int pieces, bool pawns, bool both_colours_have_pawns) {
  size_t description = 1 + (both_colours_have_pawns ? 1 : 0) + static_cast<size_t>(pieces);
  size_t at = 5 + (pawns ? 4 : 1) * description;
  return at + (at & 1);
}

// Every sound file ends in 16 bytes behind its last data area that the decoder never reads.
constexpr size_t TRAILER_BYTES = 16;

struct Damage {
  std::string what;
  std::string bytes;
};

std::vector<Damage> DamagedCopies(const std::string& good, size_t header) {
  std::vector<Damage> list;
  for (size_t length : {size_t{0}, size_t{1}, size_t{4}, size_t{5}, size_t{8}, header, header + 3, header + 13,
                        size_t{64}, good.size() / 3, good.size() / 2, good.size() - 64, good.size() - TRAILER_BYTES - 1}) {
    if (length < good.size()) list.push_back({"truncated to " + std::to_string(length), good.substr(0, length)});
  }
  list.push_back({"zeroed", std::string(good.size(), '\0')});
  std::mt19937 random(20240611);
  std::string noise(good.size(), '\0');
  for (char& c : noise) c = static_cast<char>(random());
  list.push_back({"random bytes", noise});
  list.push_back({"random bytes after the magic and flags", good.substr(0, 5) + noise.substr(5)});
  // Header fields that put the table's parts past the end of the file.
  EXPECT_FALSE(static_cast<uint8_t>(good[header]) & 0x80) << "the first table is constant";
  {
    auto with = [&](size_t at, std::initializer_list<uint8_t> values) {
      std::string b = good;
      for (uint8_t v : values) b[at++] = static_cast<char>(v);
      return b;
    };
    list.push_back({"block count past the end", with(header + 4, {0xFF, 0xFF, 0xFF, 0x7F})});
    list.push_back({"block size past the end", with(header + 1, {23})});
    list.push_back({"extra size entries past the end", with(header + 3, {0xFF}) });
    list.push_back({"one index entry per position", with(header + 2, {1})});
    list.push_back({"index bits 0", with(header + 2, {0})});
    list.push_back({"code length 60", with(header + 8, {60})});
    list.push_back({"minimum above maximum", with(header + 9, {0xFF})});
    uint8_t h = static_cast<uint8_t>(good[header + 8] - good[header + 9] + 1);
    list.push_back({"symbol count past the end", with(header + 10 + 2 * h, {0xFF, 0xFF})});
  }
  return list;
}

struct Material {
  const char* name;
  int pieces;
  bool pawns;
  bool both_pawns;
};

void RunDamagedFile(const Material& m, const std::string& file, bool is_wdl) {
  std::vector<OracleRow> rows = QuietRows(m.name);
  ASSERT_GE(rows.size(), 5u) << m.name;
  const std::string good = ReadFile(SyzygyDir() + "/" + file);
  std::vector<Outcome> sound;
  {
    TempDir dir;
    CopyTables(dir.path, TABLE_FILES);
    TablesFrom tables(dir.path);
    sound = ProbeRows(rows);
  }
  for (const Damage& damage : DamagedCopies(good, FirstHeader(m.pieces, m.pawns, m.both_pawns))) {
    SCOPED_TRACE(file + " " + damage.what);
    TempDir dir;
    CopyTables(dir.path, TABLE_FILES);
    WriteFile(dir.path + "/" + file, damage.bytes);
    TablesFrom tables(dir.path);
    ASSERT_EQ(tables.count, 4);
    std::vector<Outcome> damaged = ProbeRows(rows);
    EXPECT_TRUE(TableLockIsFree());  // failed loads and damaged data release the lock on the way out
    int checked = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (is_wdl) {
        EXPECT_EQ(damaged[i].wdl_success, 0) << rows[i].fen;
        ++checked;
      } else if (rows[i].wdl != 0 && sound[i].dtz_lookup_success == 1) {
        // Positions whose DTZ the file holds (the side to move is the one stored).
        EXPECT_EQ(damaged[i].dtz_lookup_success, 0) << rows[i].fen;
        ++checked;
      }
    }
    EXPECT_GE(checked, 3);
    ExpectSoundTablesAnswer();
  }
}

const Material PAWNLESS = {"KQvKR", 4, false, false};
const Material WITH_PAWNS = {"KRvKP", 4, true, false};

TEST(BrokenTables, DamagedPawnlessWdlFile) {
  REQUIRE_SYZYGY();
  RunDamagedFile(PAWNLESS, "KQvKR.rtbw", true);
}

TEST(BrokenTables, DamagedPawnlessDtzFile) {
  REQUIRE_SYZYGY();
  RunDamagedFile(PAWNLESS, "KQvKR.rtbz", false);
}

TEST(BrokenTables, DamagedPawnWdlFile) {
  REQUIRE_SYZYGY();
  RunDamagedFile(WITH_PAWNS, "KRvKP.rtbw", true);
}

TEST(BrokenTables, DamagedPawnDtzFile) {
  REQUIRE_SYZYGY();
  RunDamagedFile(WITH_PAWNS, "KRvKP.rtbz", false);
}

TEST(BrokenTables, FileCutOnlyInItsTrailerStillAnswers) {
  REQUIRE_SYZYGY();
  for (const char* file : {"KQvKR.rtbw", "KQvKR.rtbz", "KRvKP.rtbw", "KRvKP.rtbz"}) {
    SCOPED_TRACE(file);
    std::string bytes = ReadFile(SyzygyDir() + "/" + file);
    TempDir dir;
    CopyTables(dir.path, TABLE_FILES);
    WriteFile(dir.path + "/" + file, bytes.substr(0, bytes.size() - TRAILER_BYTES));
    TablesFrom tables(dir.path);
    std::string material = std::string(file).substr(0, 5);
    for (const OracleRow& row : QuietRows(material.c_str())) {
      Position pos = TablePosition(row.fen);
      int success = 1;
      EXPECT_EQ(TBProbeWDL(pos, -2, 2, success), row.wdl) << row.fen;
      EXPECT_NE(success, 0);
      success = 1;
      int dtz = TBProbeDTZ(pos, success);
      EXPECT_NE(success, 0);
      if (row.wdl == 2 || row.wdl == -2) {
        EXPECT_EQ(dtz, row.wdl > 0 ? row.dtz : -row.dtz) << row.fen;
      }
    }
  }
}

TEST(BrokenTables, DamagedCompressedDataNeverReadsOutsideTheFile) {
  REQUIRE_SYZYGY();
  // Headers intact, everything behind them noise: values may come out wrong (the format has no
  // checksums), but every read stays inside the mapping and the sound tables still answer.
  for (const char* file : {"KQvKR.rtbw", "KQvKR.rtbz", "KRvKP.rtbw", "KRvKP.rtbz"}) {
    SCOPED_TRACE(file);
    std::string bytes = ReadFile(SyzygyDir() + "/" + file);
    std::mt19937 random(7);
    for (size_t i = bytes.size() / 8; i < bytes.size(); ++i) bytes[i] = static_cast<char>(random());
    TempDir dir;
    CopyTables(dir.path, TABLE_FILES);
    WriteFile(dir.path + "/" + file, bytes);
    TablesFrom tables(dir.path);
    std::string material = std::string(file).substr(0, 5);
    for (const OracleRow& row : QuietRows(material.c_str())) {
      Position pos = TablePosition(row.fen);
      int success = 1;
      int wdl = TBProbeWDL(pos, -2, 2, success);
      if (success) {
        EXPECT_TRUE(wdl >= -2 && wdl <= 2);
      }
      success = 1;
      TBProbeDTZ(pos, success);
    }
    ExpectSoundTablesAnswer();
  }
}

TEST(BrokenTables, EveryHeaderByteChangedNeverReadsOutsideTheFile) {
  REQUIRE_SYZYGY();
  // Each of the first bytes (descriptions, headers, symbols, value maps) set to other values in
  // turn; whatever the layout then says, the probes stay inside the mapping.
  for (const char* file : {"KQvKR.rtbw", "KRvKP.rtbz"}) {
    SCOPED_TRACE(file);
    const std::string good = ReadFile(SyzygyDir() + "/" + file);
    const std::string material = std::string(file).substr(0, 5);
    std::vector<OracleRow> rows = QuietRows(material.c_str());
    rows.resize(4);
    TempDir dir;
    CopyTables(dir.path, TABLE_FILES);
    for (size_t at = 4; at < 128; ++at) {
      for (uint8_t value : {uint8_t{0xFF}, static_cast<uint8_t>(good[at] ^ 0x11)}) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(value);
        WriteFile(dir.path + "/" + file, bytes);
        TablesFrom tables(dir.path);
        for (const OracleRow& row : rows) {
          Position pos = TablePosition(row.fen);
          int success = 1;
          int wdl = TBProbeWDL(pos, -2, 2, success);
          if (success) {
            ASSERT_TRUE(wdl >= -2 && wdl <= 2) << at;
          }
          success = 1;
          TBProbeDTZ(pos, success);
        }
      }
    }
  }
}

TEST(BrokenTables, FileThatVanishesBeforeItsFirstProbeIsDropped) {
  REQUIRE_SYZYGY();
  TempDir dir;
  CopyTables(dir.path, TABLE_FILES);
  TablesFrom tables(dir.path);
  ASSERT_EQ(tables.count, 4);
  ASSERT_EQ(unlink((dir.path + "/KQvKR.rtbw").c_str()), 0);
  ASSERT_EQ(unlink((dir.path + "/KRvKP.rtbz").c_str()), 0);
  std::vector<OracleRow> rows = QuietRows("KQvKR");
  ASSERT_FALSE(rows.empty());
  for (int round = 0; round < 2; ++round) {
    Position pos = TablePosition(rows[0].fen);
    int success = 1;
    TBProbeWDL(pos, -2, 2, success);
    EXPECT_EQ(success, 0);
  }
  EXPECT_EQ(TBFindRecord(TBMaterialKeyOfName("KQvKR", 0)), nullptr);  // dropped from the registry
  for (const OracleRow& row : QuietRows("KRvKP")) {
    Position pos = TablePosition(row.fen);
    int success = 1;
    EXPECT_EQ(TBProbeWDL(pos, -2, 2, success), row.wdl) << row.fen;
    EXPECT_NE(success, 0);
    if (row.wdl == 0) continue;
    success = 1;
    TBLookupDTZ(pos, row.wdl, success);
    EXPECT_EQ(success, 0) << row.fen;
  }
  ExpectSoundTablesAnswer();
}

}  // namespace
