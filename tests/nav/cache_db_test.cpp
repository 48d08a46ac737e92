/*
 * Exercises CacheDb through real database files: blocks of ships go in through SaveShips with a
 * block number, and come back through FindShip, BlockVersion, BlockVersions and raw SQL counts.
 * The fixture is built anew for each test, so the tests share no database. The cases cover when
 * Open may create or rebuild a file, how repeated saves merge into existing rows, and which ships
 * a lookup reports.
 */
#include "nav/cache_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/feature_cursor.h"
#include "core/file_util.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

ShipBlock Ship(int32_t id, uint32_t mmsi, const std::string& name, const std::string& callSign = "") {
  ShipBlock s;
  s.id = id;
  s.mmsi = mmsi;
  s.name = name;
  s.callSign = callSign;
  s.length = 1000;
  return s;
}

class CacheDbTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("cache.db"); }
  testdata::TempFolder dir_{"cache-db"};
};

TEST_F(CacheDbTest, OpeningAMissingFileCreatesOnlyWhenAsked) {
  CacheDb db;
  EXPECT_FALSE(db.Open(Path(), false));
  // SQLite's own default open creates a missing file, so a false result alone would not prove that
  // the disk was left untouched.
  EXPECT_FALSE(FileExists(Path()));
  ASSERT_TRUE(db.Open(Path(), true));
  EXPECT_NE(nullptr, db.FindTable("ships"));
  EXPECT_NE(nullptr, db.FindTable("ver"));
  EXPECT_EQ(1, db.QueryInt("SELECT count(*) FROM sqlite_master WHERE name='ships_mmsi'"));
  db.Close();
  EXPECT_TRUE(db.Open(Path(), false));
}

TEST_F(CacheDbTest, SavingABlockAgainUpdatesItsVersionRowAndItsShips) {
  CacheDb db;
  ASSERT_TRUE(db.Open(Path(), true));
  ShipBlockData block{5, {Ship(1, 412000001, "ABC STAR"), Ship(2, 412000002, "ABLE")}};
  ASSERT_TRUE(db.SaveShips(block, 3));
  block.version = 6;
  block.ships[1].name = "ABLE TWO";
  ASSERT_TRUE(db.SaveShips(block, 3));
  // The second save replaces version 5 with 6 in the row of block 3 rather than adding a row; -1
  // below is the answer for a block that was never saved.
  EXPECT_EQ(1, db.QueryInt("SELECT count(*) FROM ver"));
  EXPECT_EQ(6, db.BlockVersion(3));
  EXPECT_EQ(-1, db.BlockVersion(4));
  EXPECT_EQ(2, db.QueryInt("SELECT count(*) FROM ships"));
  std::string name, callSign;
  ASSERT_TRUE(db.FindShip(412000002, name, callSign));
  EXPECT_EQ("ABLE TWO", name);
}

TEST_F(CacheDbTest, RecordNumbersUnlikeRowKeysKeepEachShipInItsRow) {
  CacheDb db;
  ASSERT_TRUE(db.Open(Path(), true));
  // Block 1 arrives first with high record numbers, then block 0 with low
  // ones, then block 1 again.
  ASSERT_TRUE(db.SaveShips({1, {Ship(500, 412000500, "FIVE HUNDRED"), Ship(501, 412000501, "FIVE ONE")}}, 1));
  // Ids 1 and 2 would collide with the rows of 500 and 501 if those had been numbered from 1 on
  // insertion and ids were then taken for row keys.
  ASSERT_TRUE(db.SaveShips({1, {Ship(1, 412000001, "ONE"), Ship(2, 412000002, "TWO")}}, 0));
  // Version 2 of block 1 omits ship 501, which must survive: a save updates the ships it carries
  // and leaves the others, hence four rows below.
  ASSERT_TRUE(db.SaveShips({2, {Ship(500, 412000500, "FIVE HUNDRED B")}}, 1));
  const std::pair<uint32_t, const char*> want[] = {
      {412000500, "FIVE HUNDRED B"}, {412000501, "FIVE ONE"}, {412000001, "ONE"}, {412000002, "TWO"}};
  for (const auto& [mmsi, name] : want) {
    std::string n, c;
    ASSERT_TRUE(db.FindShip(mmsi, n, c)) << mmsi;
    EXPECT_EQ(name, n) << mmsi;
  }
  EXPECT_EQ(4, db.QueryInt("SELECT count(*) FROM ships"));
  const auto versions = db.BlockVersions();
  ASSERT_EQ(2u, versions.size());
  // Pairs are block number, then version; block 1 precedes block 0, so the list is not sorted by
  // number.
  EXPECT_EQ(std::make_pair(int64_t{1}, int64_t{2}), versions[0]);
  EXPECT_EQ(std::make_pair(int64_t{0}, int64_t{1}), versions[1]);
}

TEST_F(CacheDbTest, AShipWithoutNameOrCallSignIsNotFound) {
  CacheDb db;
  ASSERT_TRUE(db.Open(Path(), true));
  // Either text is enough for a ship to be found: the first has neither, the second only a call
  // sign.
  ASSERT_TRUE(db.SaveShips({1, {Ship(1, 412000001, ""), Ship(2, 412000002, "", "BCALL")}}, 0));
  std::string name, callSign;
  EXPECT_FALSE(db.FindShip(412000001, name, callSign));
  EXPECT_TRUE(db.FindShip(412000002, name, callSign));
  EXPECT_EQ("BCALL", callSign);
  EXPECT_FALSE(db.FindShip(999, name, callSign));
}

TEST_F(CacheDbTest, AFileWithoutTheTablesIsMadeAnewOnlyWhenItHoldsNothing) {
  {
    // The inner scope destroys this object before CacheDb opens the same path.
    DataSource plain;
    ASSERT_TRUE(plain.Create(Path()));
  }
  CacheDb db;
  EXPECT_FALSE(db.Open(Path(), false));
  EXPECT_TRUE(FileExists(Path()));
  ASSERT_TRUE(db.Open(Path(), true)) << "a creation cut short is made anew";
  EXPECT_NE(nullptr, db.FindTable("ver"));
  db.Close();

  // Another program's rows are never replaced.
  const std::string other = dir_.File("other.db");
  {
    SqliteBase plain;
    ASSERT_TRUE(plain.Open(other));
    ASSERT_TRUE(plain.Exec("CREATE TABLE notes(text)"));
    ASSERT_TRUE(plain.Exec("INSERT INTO notes VALUES('kept')"));
  }
  const auto size = std::filesystem::file_size(other);
  EXPECT_FALSE(db.Open(other, true));
  EXPECT_EQ(std::filesystem::file_size(other), size);
  // An equal size does not prove equal content, so the row itself is counted too.
  SqliteBase plain;
  ASSERT_TRUE(plain.Open(other));
  EXPECT_EQ(1, plain.QueryInt("SELECT count(*) FROM notes"));
}

}  // namespace
}  // namespace Velmar
