/*
 * Checks how a list file, a SQLite feature store with a registry table and one list table, is
 * created, opened, refused and read, and how its point blobs are coded. The tests compare what
 * ListFile writes with a blob spelled out by hand, and feed Open stores built by helpers that
 * differ from a good list in one respect at a time. Files live in a temporary folder that belongs
 * to each test.
 */
#include "nav/list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/feature_cursor.h"
#include "core/file_util.h"
#include "core/sql_statement.h"
#include "core/sqlite_base.h"
#include "tests/support/feature_store_fixture.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using feature_store_test::AddGeometryTable;
using feature_store_test::AddRegistryRow;
using feature_store_test::Bytes;
using feature_store_test::FieldsBlobOf;
using feature_store_test::FieldSpec;

// The FIELDS blob of the list table as the file format fixes it.
Bytes ExpectedFieldsBlob() {
  // The blob starts with the field count in four bytes, low byte first. Each field follows as a
  // type byte, a name length byte, a zero byte and the unterminated name: 4 + 8 * 3 + 49 name
  // bytes gives the 77 checked below.
  Bytes b = {8, 0, 0, 0};
  const std::pair<uint8_t, std::string> fields[] = {{1, "OrderNumber"}, {4, "Name"},     {1, "PRIM"},
                                                    {5, "GEOM"},        {2, "Last"},     {4, "Json"},
                                                    {4, "Reserved1"},   {5, "Reserved2"}};
  for (const auto& [type, name] : fields) {
    b.push_back(type);
    b.push_back(static_cast<uint8_t>(name.size()));
    b.push_back(0);
    b.insert(b.end(), name.begin(), name.end());
  }
  return b;
}

const FieldSpec kListFields = {{"OrderNumber", 1}, {"Name", 4}, {"PRIM", 1},      {"GEOM", 5},
                               {"Last", 2},        {"Json", 4}, {"Reserved1", 4}, {"Reserved2", 5}};

// Makes a feature store whose first table is an attribute table of the fields.
void MakeStore(const std::string& path, const std::string& table, const FieldSpec& fields) {
  SqliteBase db;
  // A failed ASSERT leaves only this helper; the calling test records the failure and runs on.
  ASSERT_TRUE(db.Open(path));
  ASSERT_TRUE(
      db.Exec("CREATE TABLE VELMAR_REGISTRY(VELMAR_ID INTEGER PRIMARY KEY,VELMAR_X1 INTEGER,VELMAR_X2 INTEGER,"
              "VELMAR_Y1 INTEGER,VELMAR_Y2 INTEGER,NAME TEXT,TYPE INTEGER,COUNT INTEGER,FIELDS BLOB,STYLE BLOB,"
              "HIDE INTEGER,SCAMIN INTEGER,SCAMAX INTEGER,RESERVED1 TEXT,RESERVED2 BLOB)"));
  std::string sql = "CREATE TABLE `" + table + "`(VELMAR_ID INTEGER PRIMARY KEY";
  // The columns get no SQL type; the field types are stored only in the registry blob.
  for (const auto& [name, type] : fields) sql += ",`" + name + "`";
  ASSERT_TRUE(db.Exec(sql + ")"));
  const Bytes blob = FieldsBlobOf(fields);
  ASSERT_TRUE(AddRegistryRow(db, table, 100, &blob));
}

class ListFileTest : public ::testing::Test {
 protected:
  testdata::TempFolder folder_{"list-file"};
  // Members are initialised in declaration order, so folder_ must stay above path_.
  std::string path_ = folder_.File("a.lst");
};

TEST_F(ListFileTest, CreateWritesTheRegistryRowAndTheListTable) {
  ListFile list;
  ASSERT_TRUE(list.Create(path_));
  ASSERT_NE(list.table(), nullptr);
  EXPECT_EQ(list.table()->name, "Default");
  SqlStatement reg(list.db(), "SELECT * FROM VELMAR_REGISTRY");
  ASSERT_EQ(reg.Step(), 100);  // SQLITE_ROW
  // Columns count from 0 in the order MakeStore lists them: the four extents, COUNT, HIDE, SCAMIN
  // and SCAMAX.
  for (int col : {1, 2, 3, 4, 7, 10, 11, 12}) EXPECT_EQ(reg.Int(col), 0) << col;
  EXPECT_EQ(reg.Text(5), "Default");
  EXPECT_EQ(reg.Int(6), 100);
  const std::span<const uint8_t> fields = reg.Blob(8);
  // The span owns no bytes and SQLite drops a row's blob on the next step, so the comparison comes
  // before Step is called again.
  EXPECT_EQ(Bytes(fields.begin(), fields.end()), ExpectedFieldsBlob());
  EXPECT_EQ(fields.size(), 77u);
  for (int col : {9, 13, 14}) EXPECT_TRUE(reg.Blob(col).empty()) << col;
  EXPECT_EQ(reg.Step(), 101);  // SQLITE_DONE: one row only
  reg.Finish();

  SqlStatement info(list.db(), "SELECT name, type FROM pragma_table_info('Default')");
  std::vector<std::string> columns;
  while (info.Step() == 100) columns.push_back(std::string(info.Text(0)) + " " + std::string(info.Text(1)));
  EXPECT_EQ(columns,
            (std::vector<std::string>{"VELMAR_ID INTEGER", "OrderNumber INTEGER", "Name TEXT", "PRIM INTEGER",
                                      "GEOM BLOB", "Last INTEGER", "Json TEXT", "Reserved1 TEXT", "Reserved2 BLOB"}));
}

TEST_F(ListFileTest, CreateReplacesAnOldFileAndFailsWithoutLeavingOne) {
  {
    // The inner scope destroys this list but leaves its file on disk, so the next Create meets an
    // existing one.
    ListFile list;
    ASSERT_TRUE(list.Create(path_));
  }
  ListFile again;
  ASSERT_TRUE(again.Create(path_));
  again.Close();
  ASSERT_TRUE(again.Open(path_));
  const std::string inMissingFolder = folder_.File("no/such/folder.lst");
  // The list still has the file opened above, so this also shows that a failed Create gives up the
  // earlier table.
  EXPECT_FALSE(again.Create(inMissingFolder));
  EXPECT_FALSE(FileExists(inMissingFolder));
  EXPECT_EQ(again.table(), nullptr);
}

TEST_F(ListFileTest, OpenTakesAnyFirstAttributeTableWithTheEightFields) {
  // Nine fields under another table name: neither an extra field nor a name other than "Default"
  // may make Open fail.
  FieldSpec extra = kListFields;
  extra.push_back({"Colour", 4});
  MakeStore(path_, "Routes", extra);
  ListFile list;
  ASSERT_TRUE(list.Open(path_));
  EXPECT_EQ(list.table()->name, "Routes");
}

TEST_F(ListFileTest, OpenRefusesOtherFilesAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  FieldSpec noReserved2(kListFields.begin(), kListFields.end() - 1);
  const Case cases[] = {
      {"missing file", [](const std::string&) {}},
      {"no Reserved2", [&](const std::string& p) { MakeStore(p, "Default", noReserved2); }},
      {"no registry",
       [](const std::string& p) {
         SqliteBase db;
         ASSERT_TRUE(db.Open(p));
         ASSERT_TRUE(db.Exec("CREATE TABLE t(x)"));
       }},
      {"geometry table first",
       [](const std::string& p) {
         ListFile list;
         // The qualified call runs the base class Create, which makes a store without the list
         // table that ListFile's own Create adds.
         ASSERT_TRUE(list.DataSource::Create(p));
         // All eight fields are present, so only the kind of table can be the reason for refusal.
         ASSERT_TRUE(AddGeometryTable(list, "Lines", 2, kListFields));
       }},
      {"no table",
       [](const std::string& p) {
         ListFile list;
         ASSERT_TRUE(list.DataSource::Create(p));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = folder_.File("case" + std::to_string(n++) + ".lst");
    c.make(path);
    const bool existed = FileExists(path);
    // file_size throws for a path that does not exist, hence the guard.
    const uint64_t sizeBefore = existed ? std::filesystem::file_size(path) : 0;
    ListFile list;
    EXPECT_FALSE(list.Open(path)) << c.what;
    EXPECT_EQ(list.table(), nullptr) << c.what;
    EXPECT_FALSE(list.IsOpen()) << c.what;
    // For the missing file this proves that Open did not create one, as SQLite does by default
    // when it opens a path.
    EXPECT_EQ(FileExists(path), existed) << c.what;
    if (existed) {
      EXPECT_EQ(std::filesystem::file_size(path), sizeBefore) << c.what;
    }
  }
}

TEST_F(ListFileTest, RowsComeInOrderNumberOrderAndNullOrdersAllCome) {
  ListFile list;
  ASSERT_TRUE(list.Create(path_));
  ASSERT_TRUE(list.Exec("INSERT INTO `Default`(OrderNumber, Name) VALUES (2,'b'),(NULL,'n1'),(1,'a'),(NULL,'n2')"));
  FeatureCursor cursor;
  ASSERT_TRUE(list.QueryAll(cursor));
  std::vector<std::string> names;
  while (cursor.Next()) names.push_back(cursor.GetText("name"));
  ASSERT_EQ(names.size(), 4u);
  // SQLite sorts NULL before any number, so the two unnumbered rows come first. Their order
  // between themselves is not fixed, so only the last two names are compared.
  EXPECT_EQ((std::vector<std::string>(names.end() - 2, names.end())), (std::vector<std::string>{"a", "b"}));
}

TEST(ListPointsTest, WholePointsOnlyLittleEndian) {
  Bytes blob;
  AppendListPoint(blob, IntPoint{1, -2});
  AppendListPoint(blob, IntPoint{0x12345678, -2003750834});
  // A point takes eight bytes, x then y, each a signed 32-bit value with the low byte first: -2 is
  // 0xFFFFFFFE and is stored as FE FF FF FF.
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 8), (Bytes{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  Bytes twenty = blob;
  // Two points fill 16 bytes; the four added here are half a point and must be dropped without
  // spoiling the two before them.
  twenty.insert(twenty.end(), {9, 9, 9, 9});
  EXPECT_EQ(DecodeListPoints(twenty), (std::vector<IntPoint>{{1, -2}, {0x12345678, -2003750834}}));
  // Seven bytes are one short of a point, so nothing is decoded.
  EXPECT_TRUE(DecodeListPoints(Bytes(7, 1)).empty());
  EXPECT_TRUE(DecodeListPoints({}).empty());
}

}  // namespace
}  // namespace Velmar
