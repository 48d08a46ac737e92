/*
 * Exercises the day database and its ship-name side file on real files in temporary folders.
 * HistoryDb opens or creates a day, takes own, target and static rows and reads them back through
 * a FeatureCursor, while its ships member keeps a JSON list of numbers and names beside the
 * database. Opening the day gives that member its path and closing clears it, so neither part
 * stores anything while closed. The later tests drive HisDbShips alone, through Load, Parse and
 * Put.
 */
#include "nav/history_db.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/feature_cursor.h"
#include "nav/target.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next call opens it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Parentheses matter here: braces would ask for a list of two elements instead of n copies of
// fill.
std::vector<uint8_t> Bytes(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

// GoogleTest builds a new fixture for each test, so each gets its own dir_ and the default day
// name never meets another test's file.
class HistoryDbTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name = "20260101.hdb") const { return dir_.File(name); }
  testdata::TempFolder dir_{"pelorin-hisdb"};
};

// A day is built under the ".new" name and then renamed, so the final name appears only with the
// tables in place. The second open passes false, which proves that the tables and the index came
// from the file.
TEST_F(HistoryDbTest, CreatesTheDayFileWholeAndReopensIt) {
  HistoryDb db;
  EXPECT_FALSE(db.OpenDay(Path(), false)) << "a missing day is not created unless asked";
  EXPECT_FALSE(std::filesystem::exists(Path()));
  ASSERT_TRUE(db.OpenDay(Path(), true));
  EXPECT_FALSE(std::filesystem::exists(Path() + ".new")) << "the temporary name is renamed away";
  EXPECT_EQ(db.ships.path(), Path() + ".txt");
  db.Close();
  EXPECT_TRUE(db.ships.path().empty());

  ASSERT_TRUE(db.OpenDay(Path(), false));
  for (const char* table : {"sta", "own", "oth"}) EXPECT_NE(db.FindTable(table), nullptr) << table;
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='sta_i'"), 1);
}

TEST_F(HistoryDbTest, CreationReplacesTheLeftoversOfACrashedOne) {
  WriteText(Path() + ".new", "half a file");
  HistoryDb db;
  ASSERT_TRUE(db.OpenDay(Path(), true));
  EXPECT_NE(db.FindTable("oth"), nullptr);
}

// Asking for creation covers only a missing file: one that exists but lacks a table, or is no
// database at all, is refused and not replaced.
TEST_F(HistoryDbTest, AFileWithoutAllThreeTablesIsRefusedAndKept) {
  {
    // The block ends the store's life before the file is measured and opened again.
    DataSource store;
    ASSERT_TRUE(store.Create(Path()));
    FieldList fields;
    fields.Add("i", kFieldInt32);
    ASSERT_NE(store.CreateTable("sta", fields), nullptr);
  }
  const auto size = std::filesystem::file_size(Path());
  HistoryDb db;
  EXPECT_FALSE(db.OpenDay(Path(), true));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(std::filesystem::file_size(Path()), size);
  EXPECT_FALSE(db.OpenDay(dir_.File("garbage.hdb"), false));
  WriteText(dir_.File("garbage.hdb"), "not a database");
  EXPECT_FALSE(db.OpenDay(dir_.File("garbage.hdb"), true));
}

// Three writes for two ships leave two rows, and the first ship's block holds the 3s of its last
// write.
TEST_F(HistoryDbTest, StaticRecordsAreReplacedPerShip) {
  HistoryDb db;
  ASSERT_TRUE(db.OpenDay(Path(), true));
  db.PutStatic(211000001, Bytes(kStaticBlockBytes, 1));
  db.PutStatic(211000002, Bytes(kStaticBlockBytes, 2));
  db.PutStatic(211000001, Bytes(kStaticBlockBytes, 3));
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM sta"), 2);
  FeatureCursor cursor;
  ASSERT_TRUE(db.FindStatic(cursor, 211000001));
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.GetInt("i"), 211000001);
  const auto d = cursor.GetBlob("d");
  EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.end()), Bytes(kStaticBlockBytes, 3));
  EXPECT_FALSE(cursor.Next());
}

// The start time is inclusive: from 100, the row at 99 drops out and the one at 100 stays. Ships 3
// and 2 share second 120 and come back in that order, as written, not by number.
TEST_F(HistoryDbTest, RowsReadBackFromATimeInTimeThenWritingOrder) {
  HistoryDb db;
  ASSERT_TRUE(db.OpenDay(Path(), true));
  db.AddOtherRow(3, 120, Bytes(19, 3));
  db.AddOtherRow(1, 100, Bytes(19, 1));
  db.AddOtherRow(2, 120, Bytes(19, 2));
  db.AddOtherRow(9, 99, Bytes(19, 9));
  db.AddOwnRow(100, Bytes(1, 0));
  FeatureCursor cursor;
  ASSERT_TRUE(db.QueryFrom("oth", 100, cursor));
  std::vector<int32_t> order;
  while (cursor.Next()) order.push_back(cursor.GetInt("i"));
  EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 2}));
  ASSERT_TRUE(db.QueryFrom("own", 0, cursor));
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.GetInt64("t"), 100);
  EXPECT_EQ(cursor.GetBlob("d").size(), 1u);
  // Only the two tables of timed rows can be read this way; the static one is refused.
  EXPECT_FALSE(db.QueryFrom("sta", 0, cursor));
  EXPECT_EQ(db.QueryInt64("SELECT MAX(t) FROM oth"), 120);
}

// A day an earlier version left readable, or root's run made: the
// recorder makes it and its ship list anew as the owner's private files
// before it writes, so a descriptor opened before reads none of the new
// rows, and the rows already there are kept. The ship list it writes is
// private whatever the umask.
TEST_F(HistoryDbTest, TheRecorderMakesAReadableOrForeignDayItsOwnersAloneBeforeWriting) {
  const struct Case {
    const char* name;
    uid_t owner;  // 0: this user's
  } cases[] = {{"an earlier version's 0644 day", 0}, {"a day root's run made, as another user", 65534}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != 0 && geteuid() != 0) continue;  // giving a file away needs root
    // The day name is the same in both cases, so each needs a folder of its own.
    testdata::TempFolder dir("pelorin-hisdb");
    const std::string path = dir.File("20260101.hdb");
    {
      HistoryDb db;
      ASSERT_TRUE(db.OpenDay(path, true));
      ASSERT_TRUE(db.AddOwnRow(100, Bytes(1, 0)));
      ASSERT_TRUE(db.ships.Put(258812000, "NORNE"));
    }
    for (const std::string& file : {path, path + ".txt"}) {
      ASSERT_EQ(chmod(file.c_str(), 0644), 0);
      if (c.owner != 0) {
        ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0);
      }
    }
    // Held open until the end, this descriptor keeps the old inode in use, so its number cannot be
    // given to the new file and the st_ino comparison below means something.
    const int earlier = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(earlier, 0);
    struct stat before {};
    ASSERT_EQ(fstat(earlier, &before), 0);
    // With a umask of 0 nothing is masked off, so the 0600 expected below must come from the mode
    // the code itself sets.
    const mode_t umaskBefore = umask(0);
    HistoryDb db;
    testing::internal::CaptureStderr();
    const bool opened = db.OpenDayForRecording(path);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << db.failure() << log;
    ASSERT_TRUE(db.AddOwnRow(200, Bytes(1, 0)));
    ASSERT_TRUE(db.ships.Put(211000001, "FIRST"));
    umask(umaskBefore);
    EXPECT_EQ(db.QueryInt64("SELECT COUNT(*) FROM own"), 2) << "the rows already there are kept";
    for (const std::string& file : {path, path + ".txt"}) {
      struct stat after {};
      ASSERT_EQ(stat(file.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & 0777, 0600u) << file;
      EXPECT_EQ(after.st_uid, geteuid()) << file;
    }
    struct stat now {};
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, before.st_ino);
    // The earlier descriptor's file never grew by the new row.
    struct stat old {};
    ASSERT_EQ(fstat(earlier, &old), 0);
    EXPECT_EQ(old.st_size, before.st_size);
    close(earlier);
    // The log names the reason that applied: readable by others when the owner is unchanged,
    // foreign when it is not.
    EXPECT_NE(log.find(c.owner == 0 ? path + " was readable by other users; made private"
                                    : path + " belonged to another user, "),
              std::string::npos)
        << log;
  }
}

TEST_F(HistoryDbTest, WritersDoNothingWhileClosed) {
  HistoryDb db;
  db.AddOwnRow(1, Bytes(15, 1));
  db.AddOtherRow(1, 1, Bytes(19, 1));
  db.PutStatic(1, Bytes(67, 1));
  FeatureCursor cursor;
  EXPECT_FALSE(db.FindStatic(cursor, 1));
  // A closed database answers 0 even to "SELECT 1", so a caller cannot tell a count of 0 from a
  // day that is not open.
  EXPECT_EQ(db.QueryInt64("SELECT 1"), 0);
}

// ---- the ship-name side file ----

TEST(HisDbShipsTest, LoadsOnlyEvenArraysOfNumberAndName) {
  struct Case {
    const char* text;
    bool ok;
    size_t ships;
  };
  const Case cases[] = {
      {R"([258812000,"NORNE",211000001,""])", true, 2},
      {"[]", true, 0},
      {R"([258812000,"NORNE",211000001])", false, 0},
      {R"([258812000,5])", false, 0},
      {R"(["258812000","NORNE"])", false, 0},
      {R"({"258812000":"NORNE"})", false, 0},
      {R"([258812000,"NORNE")", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    HisDbShips ships;
    // A name is loaded first to show that Parse replaces what was there, and that a refused text
    // leaves the list empty instead of keeping the old one.
    ships.Parse(R"([1,"OLD"])");
    EXPECT_EQ(ships.Parse(c.text), c.ok) << c.text;
    EXPECT_EQ(ships.names().size(), c.ships) << c.text;
  }
}

TEST(HisDbShipsTest, PutRewritesTheFileOnlyForNews) {
  testdata::TempFolder dir("pelorin-hisdb");
  const std::string path = dir.File("20260101.hdb.txt");
  HisDbShips ships;
  EXPECT_FALSE(ships.Put(258812000, "NORNE")) << "no side file path while closed";
  // Load fails as there is no file yet, but it still sets the path that the following Put calls
  // write to.
  EXPECT_FALSE(ships.Load(path));
  EXPECT_TRUE(ships.Put(258812000, "NORNE"));
  EXPECT_TRUE(ships.Put(211000001, ""));
  // Ships are written in order of number, not of arrival. An unknown ship is stored even with an
  // empty name.
  EXPECT_EQ(ReadText(path), R"([211000001,"",258812000,"NORNE"])");

  // With the file gone, any rewrite would bring it back, so its absence shows that these calls
  // wrote nothing.
  std::filesystem::remove(path);
  EXPECT_FALSE(ships.Put(258812000, "NORNE")) << "the same name";
  EXPECT_FALSE(ships.Put(258812000, "")) << "an empty name never replaces one";
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing was rewritten";
  EXPECT_FALSE(ships.Put(0, "ZERO"));
  EXPECT_FALSE(ships.Put(kNoMmsi, "NONE"));

  // A real name does replace an empty one. The whole list is written from memory, so NORNE is in
  // the file again although the file had been removed.
  EXPECT_TRUE(ships.Put(211000001, "FIRST"));
  HisDbShips reread;
  EXPECT_TRUE(reread.Load(path));
  EXPECT_EQ(reread.names(), ships.names());
}

TEST(HisDbShipsTest, AFailedWriteKeepsTheNamesStoredBefore) {
  testdata::TempFolder dir("pelorin-hisdb");
  std::filesystem::create_directory(dir.File("day"));
  const std::string path = dir.File("day/20260101.hdb.txt");
  HisDbShips ships;
  ships.Load(path);
  ASSERT_TRUE(ships.Put(258812000, "NORNE"));
  // The folder goes away under the record: every write fails.
  std::filesystem::rename(dir.File("day"), dir.File("gone"));
  EXPECT_FALSE(ships.Put(258812000, "RENAMED"));
  EXPECT_FALSE(ships.Put(211000001, "NEW"));
  EXPECT_EQ(ships.names(), (std::map<uint32_t, std::string>{{258812000, "NORNE"}}));
  std::filesystem::rename(dir.File("gone"), dir.File("day"));
  EXPECT_EQ(ReadText(path), R"([258812000,"NORNE"])");
  // Succeeds only because the failed attempt was undone in memory; had RENAMED stayed there, this
  // would count as the same name and return false.
  EXPECT_TRUE(ships.Put(258812000, "RENAMED"));
}

}  // namespace
}  // namespace Velmar
