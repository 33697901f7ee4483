// Table lookups: orientation of both colours, the DTZ cache's order, eviction and reload, and the lock released on every outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/types.h"
#include "tablebase/dtzcache.h"
#include "tablebase/lookup.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"
#include "tb_test_util.h"

namespace {

// A position holding the material of a name such as "KRNvKB" (first side White); only the piece
// sets are filled, which is all a DTZ cache miss reads.
Position MaterialOnly(const std::string& name) {
  Position pos{};
  pos.side = WHITE;
  pos.ep_square = NO_SQUARE;
  int colour = 0, square = 0;
  for (char c : name) {
    if (c == 'v') {
      colour = 1;
      continue;
    }
    const char* letters = "PNBRQK";
    int kind = static_cast<int>(std::string(letters).find(c)) + 1;
    pos.piece_set[PieceIndex(kind, colour)] |= SquareBit(8 + square++);
  }
  return pos;
}

// Names of materials other than KQvK, in a fixed order.
std::vector<std::string> OtherMaterials(size_t count) {
  std::vector<std::string> names;
  const char* letters = "QRBNP";
  for (int i = 0; i < 5 && names.size() < count; ++i)
    for (int j = i; j < 5 && names.size() < count; ++j)
      for (int k = 0; k < 5 && names.size() < count; ++k)
        names.push_back(std::string("K") + letters[i] + letters[j] + "vK" + letters[k]);
  return names;
}

int CachePlaceOf(uint64_t key1) {
  for (int i = 0; i < DTZ_CACHE_SIZE; ++i)
    if (DtzCache[i].key1 == key1) return i;
  return -1;
}

TEST(DtzCache, SixtyFifthMaterialEvictsTheFirstAndItIsLoadedAgain) {
  REQUIRE_SYZYGY();
  TempDir dir;
  CopyTables(dir.path, {"KQvK.rtbw", "KQvK.rtbz"});
  // 64 more materials whose WDL files exist (registration only opens them) but have no DTZ file.
  std::vector<std::string> others = OtherMaterials(DTZ_CACHE_SIZE);
  ASSERT_EQ(others.size(), 64u);
  for (const std::string& name : others) WriteFile(dir.path + "/" + name + ".rtbw", "");
  TablesFrom tables(dir.path);
  ASSERT_EQ(tables.count, 65);

  Position kqk = TablePosition("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
  const uint64_t kqk_key = TBMaterialKeyOfName("KQvK", 0);
  int success = 1;
  const int first = TBLookupDTZ(kqk, 2, success);
  ASSERT_EQ(success, 1);
  ASSERT_EQ(DtzCache[0].key1, kqk_key);
  ASSERT_NE(DtzCache[0].table, nullptr);

  for (int i = 0; i < 63; ++i) {
    Position pos = MaterialOnly(others[i]);
    success = 1;
    TBLookupDTZ(pos, 2, success);
    EXPECT_EQ(success, 0) << others[i];  // remembered as a material without a DTZ table
    EXPECT_EQ(DtzCache[0].key1, TBMaterialKeyOfName(others[i].c_str(), 0));
    EXPECT_EQ(DtzCache[0].table, nullptr);
  }
  EXPECT_EQ(CachePlaceOf(kqk_key), 63);
  Position last = MaterialOnly(others[63]);
  TBLookupDTZ(last, 2, success);
  EXPECT_EQ(CachePlaceOf(kqk_key), -1);

  success = 1;
  EXPECT_EQ(TBLookupDTZ(kqk, 2, success), first);
  EXPECT_EQ(success, 1);
  EXPECT_EQ(DtzCache[0].key1, kqk_key);
  EXPECT_NE(DtzCache[0].table, nullptr);

  // A hit deeper in the cache moves to the front.
  Position second = MaterialOnly(others[5]);
  const uint64_t second_key = TBMaterialKeyOfName(others[5].c_str(), 0);
  int place = CachePlaceOf(second_key);
  ASSERT_GT(place, 0);
  TBLookupDTZ(second, 2, success);
  EXPECT_EQ(CachePlaceOf(second_key), 0);
  EXPECT_EQ(DtzCache[1].key1, kqk_key);
}

TEST(DtzCache, ExchangedColoursMatchOnlyTheFrontPlace) {
  REQUIRE_SYZYGY();
  TablesFrom tables(SyzygyDir());
  Position white = TablePosition("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
  Position black = TablePosition("kq6/8/2K5/8/8/8/8/8 b - - 0 1");
  Position other = TablePosition("8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
  const uint64_t key = TBMaterialKeyOfName("KQvK", 0);
  int success = 1;
  const int dtz = TBLookupDTZ(white, 2, success);
  success = 1;
  EXPECT_EQ(TBLookupDTZ(black, 2, success), dtz);  // the same position with colours exchanged
  EXPECT_EQ(DtzCache[0].key1, key);
  EXPECT_NE(DtzCache[1].key1, key);
  TBLookupDTZ(other, 2, success);
  success = 1;
  EXPECT_EQ(TBLookupDTZ(black, 2, success), dtz);
  // Deeper in the cache only the key as named matches: the material is loaded into a new front place.
  EXPECT_EQ(DtzCache[0].key1, key);
  EXPECT_EQ(DtzCache[2].key1, key);
  EXPECT_NE(DtzCache[0].table, DtzCache[2].table);
}

TEST(DtzCache, EveryLookupOutcomeReleasesTheLock) {
  REQUIRE_SYZYGY();
  TablesFrom tables(SyzygyDir());
  struct Row {
    const char* what;
    const char* fen;
    int wdl;
    int success;
  };
  const Row rows[] = {
      {"answer", "8/8/8/8/8/2k5/8/KQ6 w - - 0 1", 2, 1},
      {"answer from the cache", "8/8/8/8/8/2k5/8/KQ6 w - - 0 1", 2, 1},
      {"pawnless table of the other side", "3Q4/8/8/2k5/8/8/6K1/8 b - - 0 1", -2, -1},
      {"pawn table of the other side", "3r4/2R5/8/8/k1K5/1p6/8/8 w - - 0 1", 2, -1},
      {"no DTZ file", "8/7Q/8/3k4/8/2p5/2P5/K7 w - - 0 1", 2, 0},
      {"no DTZ file, from the cache", "8/7Q/8/3k4/8/2p5/2P5/K7 w - - 0 1", 2, 0},
      {"material not registered", "k7/8/8/8/8/8/8/3QQQK1 w - - 0 1", 2, 0},
  };
  for (const Row& row : rows) {
    Position pos = TablePosition(row.fen);
    int success = 1;
    TBLookupDTZ(pos, row.wdl, success);
    EXPECT_EQ(success, row.success) << row.what;
    EXPECT_TRUE(TableLockIsFree()) << row.what;
  }
}

TEST(TableLookup, BothColoursAndBothSidesToMoveReadTheSameValues) {
  REQUIRE_SYZYGY();
  TablesFrom tables(SyzygyDir());
  // Each position and its colour-flipped twin (board mirrored by rank, colours and side to move
  // exchanged) have the same value; pawn tables flip the board, pawnless ones do not.
  for (const OracleRow& row : ReadOracle()) {
    Position pos = TablePosition(row.fen);
    if (pos.ep_square != NO_SQUARE) continue;
    Position twin;
    ASSERT_TRUE(FlipPosition(pos, twin));
    int s1 = 1, s2 = 1;
    int a = TBLookupWDL(pos, s1), b = TBLookupWDL(twin, s2);
    ASSERT_EQ(s1, 1) << row.fen;
    ASSERT_EQ(s2, 1) << row.fen;
    EXPECT_EQ(a, b) << row.fen;
  }
}

}  // namespace
