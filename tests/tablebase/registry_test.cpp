// Registry: directory lists, registration and keys, material names, files that are not tables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tablebase/files.h"
#include "tablebase/lookup.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"
#include "tb_test_util.h"

namespace {

// Registry slots that lead to the record.
int SlotsOf(const TBTableRecord* record) {
  int n = 0;
  // A slot with key 0 is skipped whatever its record pointer holds. A table registered under two
  // keys is counted twice, which is how the tests below tell symmetric material (1) from the rest
  // (2).
  for (auto& bucket : TBRegistry)
    for (auto& slot : bucket) n += slot.key.load() != 0 && slot.record == record;
  return n;
}

// Sets success to 1 before the probe, so callers may pass an uninitialised int and a 0 afterwards
// comes from the probe itself. The window -2..2 spans the whole WDL range, so no result is cut off
// by the bounds. The value counts only while success stays 1.
int ProbeWdl(const char* fen, int& success) {
  Position pos = TablePosition(fen);
  success = 1;
  return TBProbeWDL(pos, -2, 2, success);
}

// The second position is the first with colours exchanged and the board flipped top to bottom (the
// lone king on c3 becomes c6), so both must score 2 for the side to move.
const char* const WHITE_QUEEN_WINS = "8/8/8/8/8/2k5/8/KQ6 w - - 0 1";
const char* const BLACK_QUEEN_WINS = "kq6/8/2K5/8/8/8/8/8 b - - 0 1";

TEST(TablebaseRegistry, OnlyKQvKGivesOneTableReachedByBothColourKeys) {
  REQUIRE_SYZYGY();
  TempDir dir;
  CopyTables(dir.path, {"KQvK.rtbw", "KQvK.rtbz"});
  TablesFrom tables(dir.path);
  EXPECT_EQ(tables.count, 1);
  EXPECT_EQ(tb_count, 1);
  EXPECT_EQ(tb_max_pieces, 3);
  Position white = TablePosition(WHITE_QUEEN_WINS), black = TablePosition(BLACK_QUEEN_WINS);
  // The second argument 0 takes the colours as they stand, 1 exchanges them. White's exchanged key
  // must therefore equal the plain key of Black's position.
  uint64_t white_key = TBMaterialKey(white, 0), black_key = TBMaterialKey(black, 0);
  EXPECT_NE(white_key, black_key);
  EXPECT_EQ(TBMaterialKey(white, 1), black_key);
  ASSERT_NE(TBFindRecord(white_key), nullptr);
  EXPECT_EQ(TBFindRecord(white_key), TBFindRecord(black_key));
  // The record keeps one key, that of the name as the file spells it, with the queen on the first
  // side.
  EXPECT_EQ(TBFindRecord(white_key)->key, TBMaterialKeyOfName("KQvK", 0));
  int success;
  EXPECT_EQ(ProbeWdl(WHITE_QUEEN_WINS, success), 2);
  EXPECT_EQ(success, 1);
  // Black holds the queen here, so the table is reached through the exchanged key. The score stays
  // 2 because it is seen from the side to move.
  EXPECT_EQ(ProbeWdl(BLACK_QUEEN_WINS, success), 2);
  EXPECT_EQ(success, 1);
}

TEST(TablebaseRegistry, KeysOfSymmetricAndUnbalancedMaterials) {
  REQUIRE_SYZYGY();
  TablesFrom tables(SyzygyDir());
  EXPECT_EQ(tables.count, 52);
  EXPECT_EQ(tb_max_pieces, 5);
  // Both sides hold the same pieces, so exchanging colours changes nothing: one key and one
  // registry slot. KQvKR further down has two keys and two slots that share one record.
  uint64_t rr = TBMaterialKeyOfName("KRvKR", 0);
  EXPECT_EQ(rr, TBMaterialKeyOfName("KRvKR", 1));
  ASSERT_NE(TBFindRecord(rr), nullptr);
  EXPECT_TRUE(TBFindRecord(rr)->symmetric);
  EXPECT_EQ(SlotsOf(TBFindRecord(rr)), 1);
  uint64_t qr = TBMaterialKeyOfName("KQvKR", 0), rq = TBMaterialKeyOfName("KQvKR", 1);
  EXPECT_NE(qr, rq);
  EXPECT_EQ(rq, TBMaterialKeyOfName("KRvKQ", 0));
  ASSERT_NE(TBFindRecord(qr), nullptr);
  EXPECT_EQ(TBFindRecord(qr), TBFindRecord(rq));
  EXPECT_FALSE(TBFindRecord(qr)->symmetric);
  EXPECT_EQ(SlotsOf(TBFindRecord(qr)), 2);
  // Bare kings: key 0 and no record.
  Position kings = TablePosition("8/8/3k4/8/8/8/3K4/8 w - - 0 1");
  // Key 0 also marks the slots that SlotsOf ignores, so a lookup of bare kings must not match one
  // of those.
  EXPECT_EQ(TBMaterialKey(kings, 0), 0u);
  EXPECT_EQ(TBMaterialKeyOfName("KvK", 0), 0u);
  EXPECT_EQ(TBFindRecord(0), nullptr);
  // Material keys are distinct over the set (a collision would merge two tables).
  EXPECT_NE(TBMaterialKeyOfName("KBvK", 0), TBMaterialKeyOfName("KNvK", 0));
  // These two hold the same five pieces in total and differ only in how the sides share them, so
  // the key must depend on the owner of each piece.
  EXPECT_NE(TBMaterialKeyOfName("KBBvKN", 0), TBMaterialKeyOfName("KBNvKB", 0));
  // Encodings and pawn counts.
  EXPECT_EQ(TBFindRecord(TBMaterialKeyOfName("KBBBvK", 0))->encoding, 2);
  // KRRvKR has three pieces that occur once (both kings and the black rook), while KBBBvK has only
  // its two kings. That is why their encodings differ.
  EXPECT_EQ(TBFindRecord(TBMaterialKeyOfName("KRRvKR", 0))->encoding, 0);
  const TBTableRecord* pp = TBFindRecord(TBMaterialKeyOfName("KPPvKP", 0));
  ASSERT_NE(pp, nullptr);
  EXPECT_EQ(pp->encoding, 1);  // Black's single pawn leads
  // White's two pawns; with the one leading pawn they make up the three of KPPvKP.
  EXPECT_EQ(pp->other_pawns, 2);
}

TEST(TablebaseRegistry, EveryMaterialOfUpToSixPiecesFitsTheFixedCapacities) {
  // A complete six-piece set registers every enumerated name: the record arrays and the
  // registry buckets must hold them all (their exhaustion ends the process).
  struct Tally {
    std::vector<std::string> names;
  } tally;
  // The lambda captures nothing, so it can serve as a plain function pointer. The tally reaches it
  // through the context argument.
  TBEnumerateMaterials([](const char* name, void* context) { static_cast<Tally*>(context)->names.push_back(name); },
                       &tally);
  int pawnless = 0, with_pawns = 0;
  std::vector<int> bucket(TB_BUCKETS, 0);
  // Holds plain and exchanged keys together, so a clash between one table's plain key and
  // another's exchanged key is caught as well.
  std::set<uint64_t> keys;
  for (const std::string& name : tally.names) {
    (name.find('P') == std::string::npos ? pawnless : with_pawns) += 1;
    uint64_t key = TBMaterialKeyOfName(name.c_str(), 0), key2 = TBMaterialKeyOfName(name.c_str(), 1);
    EXPECT_TRUE(keys.insert(key).second) << name << " shares its key";
    // The shift leaves the top 10 bits, 0 to 1023, so TB_BUCKETS must be at least 1024 for this
    // index to stay in range. The tally stands for the real load only while the registry picks
    // buckets by the same bits.
    ++bucket[key >> 54];
    // Symmetric material such as KRvKR has a single key. Inserting it again would report a false
    // clash and count its bucket twice.
    if (key2 != key) {
      EXPECT_TRUE(keys.insert(key2).second) << name << " shares its exchanged key";
      ++bucket[key2 >> 54];
    }
    // One byte more for the terminator: "KPPPPvK" has 7 characters and needs 8.
    EXPECT_LE(name.size() + 1, static_cast<size_t>(TB_NAME_BYTES));
  }
  EXPECT_EQ(tally.names.front(), "KQvK");
  EXPECT_EQ(tally.names.back(), "KPPPPvK");
  EXPECT_LE(pawnless, TBMAX_PIECE);
  EXPECT_LE(with_pawns, TBMAX_PAWN);
  // The fullest bucket decides, with both keys of each unsymmetric material counted.
  EXPECT_LE(*std::max_element(bucket.begin(), bucket.end()), HSHMAX);
  // Every name of the test set is among them.
  for (const char* name : {"KRPvKR", "KBBBvK", "KPPvKP", "KQRvKR", "KBBvKN"})
    EXPECT_NE(std::find(tally.names.begin(), tally.names.end(), name), tally.names.end()) << name;
}

TEST(TablebaseRegistry, MaterialNames) {
  char name[TB_NAME_BYTES];
  // Black is to move, yet the name still begins with White's pieces: the second argument sets the
  // order, not the side to move.
  Position queens = TablePosition("QQ6/QQ6/8/8/8/8/8/K6k b - - 0 1");
  TBMaterialName(queens, 0, name);
  EXPECT_STREQ(name, "KQQQQvK");
  TBMaterialName(queens, 1, name);
  EXPECT_STREQ(name, "KvKQQQQ");
  Position mixed = TablePosition("8/1p6/8/2k2n2/8/8/1P2K3/R3B3 w - - 0 1");
  TBMaterialName(mixed, 0, name);
  // Seven pieces, one more than the enumerated names reach. With the "v" and the terminator the
  // name fills 9 bytes of the buffer.
  EXPECT_STREQ(name, "KRBPvKNP");
  TBMaterialName(mixed, 1, name);
  EXPECT_STREQ(name, "KNPvKRBP");
  // Tables are stored under the key of their name but looked up by the key of a position, so the
  // two computations must agree for either order of colours.
  EXPECT_EQ(TBMaterialKey(mixed, 0), TBMaterialKeyOfName("KRBPvKNP", 0));
  EXPECT_EQ(TBMaterialKey(mixed, 1), TBMaterialKeyOfName("KNPvKRBP", 0));
}

TEST(TablebaseRegistry, DirectoryListsAndTheFirstDirectoryWins) {
  REQUIRE_SYZYGY();
  TempDir good, damaged;
  CopyTables(good.path, {"KQvK.rtbw", "KQvK.rtbz"});
  CopyTables(damaged.path, {"KRvK.rtbw", "KRvK.rtbz"});
  // A regular file of zero bytes under a table's name. It can take the place of KQvK in the
  // registry but cannot answer a probe.
  WriteFile(damaged.path + "/KQvK.rtbw", std::string(272, '\0'));
  int success;
  {
    // Two directories separated by ";;" and ended by ";": KQvK from the first, KRvK from the second.
    TablesFrom tables(good.path + ";;" + damaged.path + ";");
    EXPECT_EQ(tables.count, 2);
    // The empty entries made by ";;" and the final ";" do not count as directories.
    EXPECT_EQ(TBDirectoryCount(), 2);
    EXPECT_EQ(ProbeWdl(WHITE_QUEEN_WINS, success), 2);
    EXPECT_EQ(success, 1);
    EXPECT_EQ(ProbeWdl("8/8/8/4k3/8/8/8/R3K3 w - - 0 1", success), 2);
    EXPECT_EQ(success, 1);
  }
  {
    // The other order takes the damaged KQvK.
    TablesFrom tables(damaged.path + ";" + good.path);
    EXPECT_EQ(tables.count, 2);
    ProbeWdl(WHITE_QUEEN_WINS, success);
    // A failure shows that the damaged file was chosen and that the probe does not fall back to
    // the sound copy in the second directory.
    EXPECT_EQ(success, 0);
  }
}

TEST(TablebaseRegistry, PathTextsThatHoldNoDirectory) {
  REQUIRE_SYZYGY();
  for (const char* text : {"", "<empty>", ";", ";;;", "/nonexistent/quarn/tables"}) {
    TablesFrom tables(text);
    EXPECT_EQ(tables.count, 0) << '"' << text << '"';
    EXPECT_EQ(tb_count, 0);
    EXPECT_EQ(tb_max_pieces, 0);
    int success;
    // The returned value means nothing here; only the cleared success flag is tested.
    ProbeWdl(WHITE_QUEEN_WINS, success);
    EXPECT_EQ(success, 0) << text;
  }
  // Setting a path again releases the earlier tables first.
  TablesFrom all(SyzygyDir());
  EXPECT_EQ(all.count, 52);
  // Runs while `all` is still alive, so its 52 tables must go at this call and not at the end of
  // the scope. Its destructor then calls TBInit with nothing registered.
  EXPECT_EQ(TBInit("<empty>"), 0);
  int success;
  ProbeWdl(WHITE_QUEEN_WINS, success);
  EXPECT_EQ(success, 0);
}

TEST(TablebaseRegistry, RelativeAbsoluteAndRepeatedDirectories) {
  REQUIRE_SYZYGY();
  // A folder named relative to the working directory.
  TempDir relative("quarn_tb_rel", ".");
  // Must come before substr(2), which throws on an empty string.
  ASSERT_FALSE(relative.path.empty());
  const std::string rel = relative.path.substr(2);  // without the leading "./"
  CopyTables(rel, {"KQvK.rtbw", "KQvK.rtbz"});
  int success;
  for (std::string text : {rel, "./" + rel, rel + ";" + rel, SyzygyDir() + ";" + rel + ";" + SyzygyDir()}) {
    TablesFrom tables(text);
    // Only the last text begins with "/", given an absolute shared folder, and its 52 tables
    // already include KQvK. A repeated directory adds nothing, so rel;rel gives 1 and not 2.
    EXPECT_EQ(tables.count, text[0] == '/' ? 52 : 1) << text;
    EXPECT_EQ(ProbeWdl(WHITE_QUEEN_WINS, success), 2) << text;
    EXPECT_EQ(success, 1) << text;
  }
}

TEST(TablebaseRegistry, DirectoryTooLongForAFullPathIsSkippedForThatName) {
  REQUIRE_SYZYGY();
  TempDir dir;
  // A folder whose path leaves room for "/KQvK.rtbw" (10 characters and the terminator in 256)
  // but not for "/KQRvK.rtbw".
  std::string deep = dir.path;
  while (deep.size() < 245 - 20) deep += "/aaaaaaaaaaaaaaaaaaa";
  // Fills up to exactly 245 characters: from 230, a slash and 14 letters. The loop above stops
  // between 225 and 244, so the count of letters never drops below zero.
  deep += "/" + std::string(245 - deep.size() - 1, 'b');
  ASSERT_EQ(deep.size(), 245u);
  ASSERT_EQ(system(("mkdir -p " + deep).c_str()), 0);
  CopyTables(deep, {"KQvK.rtbw", "KQvK.rtbz", "KQRvK.rtbw", "KQRvK.rtbz"});
  // Too long for any table name. It stands first to show that such an entry does not stop the
  // search of the next directory.
  std::string too_long = "/" + std::string(400, 'x');
  TablesFrom tables(too_long + ";" + deep);
  EXPECT_EQ(tables.count, 1);
  int success;
  EXPECT_EQ(ProbeWdl(WHITE_QUEEN_WINS, success), 2);
  EXPECT_EQ(success, 1);
  ProbeWdl("7k/8/8/8/8/8/8/KQR5 w - - 0 1", success);
  // The KQRvK files do exist in the folder, so this failure comes from the length of the path
  // alone.
  EXPECT_EQ(success, 0);
}

TEST(TablebaseRegistry, EntriesThatAreNotRegularFilesAreNotTables) {
  REQUIRE_SYZYGY();
  TempDir odd, good;
  ASSERT_EQ(mkdir((odd.path + "/KQvK.rtbw").c_str(), 0700), 0);
  // Opening a fifo for reading normally waits for a writer. None ever comes here, so a plain open
  // would hang the test.
  ASSERT_EQ(mkfifo((odd.path + "/KRvK.rtbw").c_str(), 0600), 0);
  {
    // Neither the directory nor the fifo registers, and opening the fifo does not block.
    TablesFrom tables(odd.path);
    EXPECT_EQ(tables.count, 0);
  }
  CopyTables(good.path, {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw", "KRvK.rtbz"});
  // The odd folder comes first, so the search must pass over its entries and go on to the next
  // directory, unlike a damaged regular file, which keeps its place.
  TablesFrom tables(odd.path + ";" + good.path);
  EXPECT_EQ(tables.count, 2);
  int success;
  EXPECT_EQ(ProbeWdl(WHITE_QUEEN_WINS, success), 2);
  EXPECT_EQ(success, 1);
  Position rook = TablePosition("8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
  // TBProbeDTZ is called directly, without ProbeWdl to set the flag beforehand.
  success = 1;
  EXPECT_GT(TBProbeDTZ(rook, success), 0);
  EXPECT_EQ(success, 1);
}

}  // namespace
