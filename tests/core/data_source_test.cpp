/*
 * Checks an SQLite store whose VELMAR_REGISTRY table describes its feature tables: creating and
 * opening files, and reading schemas, styles, statistics and coverage. Many tests plant rows with
 * raw SQL through Reopen, which closes the store and opens it again so that the rows are read as
 * those of a stored file. Table handles are looked up anew after each reopening, since opening
 * builds the list from the registry. The last two tests cover FieldList alone: how names are made
 * unique, how fields are shared and how the name index follows edits.
 */
#include "core/data_source.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/feature_cursor.h"
#include "core/feature_geometry.h"
#include "core/field_list.h"
#include "core/file_util.h"
#include "core/geometry_i.h"
#include "tests/support/core_storage_fixture.h"
#include "tests/support/feature_store_fixture.h"

namespace Velmar {
namespace {

using feature_store_test::AddGeometryTable;
using feature_store_test::AddRegistryRow;
using feature_store_test::Bytes;
using feature_store_test::FieldsBlobOf;
using storage_test::TempFolder;
using storage_test::WriteAll;

std::vector<std::string> Names(const FieldList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.size(); ++i) names.push_back(list.At(i)->name);
  return names;
}

// Gives each test its own folder and a store that is not yet open. The order of the members
// matters: path_ is built from dir_, and store_ is destroyed first, before its folder.
class DataSourceTest : public ::testing::Test {
 protected:
  TempFolder dir_;
  std::string path_ = dir_.File("chart.vde");
  DataSource store_;

  // Creates a store, lets `fill` write raw SQL into it, and opens it again.
  template <typename Fill>
  bool Reopen(Fill fill) {
    // Create replaces the file, so a second Reopen in the same test starts from an empty registry.
    if (!store_.Create(path_)) return false;
    // A failed ASSERT inside fill leaves only fill; the test is marked as failed, but the store is
    // still closed and opened.
    fill(static_cast<SqliteBase&>(store_));
    store_.Close();
    return store_.Open(path_);
  }
};

TEST_F(DataSourceTest, CreateWritesTheRegistryAndReplacesAnyFile) {
  WriteAll(path_, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'});
  ASSERT_TRUE(store_.Create(path_));
  // The registry statement as stored files carry it, tabs included.
  SqliteBase check;
  // A second connection reads while store_ is still open, so Create must already have committed
  // the registry.
  ASSERT_TRUE(check.Open(path_));
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(check.db(), "SELECT sql FROM sqlite_master WHERE name='VELMAR_REGISTRY'", -1, &st, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  // SQLite keeps the column list as it was written, so white space counts in this comparison. The
  // seven tabs stand after three of the commas.
  const std::string tabs(7, '\t');
  EXPECT_EQ(sql, "CREATE TABLE VELMAR_REGISTRY(VELMAR_ID INTEGER PRIMARY KEY," + tabs +
                     "VELMAR_X1 INTEGER,VELMAR_X2 INTEGER,VELMAR_Y1 INTEGER,VELMAR_Y2 INTEGER," + tabs +
                     "NAME TEXT,TYPE INTEGER,COUNT INTEGER,FIELDS BLOB,STYLE BLOB,HIDE INTEGER," + tabs +
                     "SCAMIN INTEGER,SCAMAX INTEGER,RESERVED1 TEXT,RESERVED2 BLOB)");
  EXPECT_TRUE(store_.tables().empty());

  // A folder in the way is not replaced.
  const std::string folder = dir_.File("folder.vde");
  // The path is taken by a folder, so Create must fail and leave the store closed.
  ASSERT_TRUE(EnsureDirectory(folder, false));
  EXPECT_FALSE(store_.Create(folder));
  EXPECT_FALSE(store_.IsOpen());
}

TEST_F(DataSourceTest, OpenRefusesMissingFilesAndFilesWithoutRegistry) {
  EXPECT_FALSE(store_.Open(path_));
  // SQLite can create a file just by opening its path; a refused Open must not leave one behind.
  EXPECT_FALSE(FileExists(path_));
  EXPECT_FALSE(store_.Open(""));

  SqliteBase plain;
  ASSERT_TRUE(plain.Open(path_));
  ASSERT_TRUE(plain.Exec("CREATE TABLE other(a)"));
  plain.Close();
  EXPECT_FALSE(store_.Open(path_));
  EXPECT_FALSE(store_.IsOpen());
}

TEST_F(DataSourceTest, OpenLoadsHandlesInRegistryOrder) {
  // Depth goes in first but has id 7 against 2 for Lights, so the order checked below follows
  // VELMAR_ID and not insertion.
  ASSERT_TRUE(Reopen([](SqliteBase& db) {
    ASSERT_TRUE(
        db.Exec("INSERT INTO VELMAR_REGISTRY VALUES(7,-10,20,-30,40,'Depth',3,5,NULL,NULL,1,5000,90000,"
                "NULL,NULL)"));
    ASSERT_TRUE(db.Exec("INSERT INTO VELMAR_REGISTRY VALUES(2,0,0,0,0,'Lights',1,0,NULL,NULL,0,0,0,NULL,NULL)"));
    ASSERT_TRUE(db.Exec("INSERT INTO VELMAR_REGISTRY(VELMAR_ID,NAME) VALUES(1,'VELMAR_META')"));
  }));
  ASSERT_EQ(store_.tables().size(), 2u);
  EXPECT_EQ(store_.tables()[0]->name, "Lights");
  // Lookup ignores case but still returns the handle held in tables().
  const FeatureTable* depth = store_.FindTable("dEPTH");
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(depth, store_.tables()[1].get());
  EXPECT_EQ(depth->type, kTableAreas);
  EXPECT_EQ(depth->count, 5);
  // The registry orders its columns X1, X2, Y1, Y2, the rectangle left, top, right, bottom: -10,
  // 20, -30, 40 becomes -10, -30, 20, 40.
  EXPECT_EQ(depth->box, (RectI{-10, -30, 20, 40}));
  EXPECT_TRUE(depth->hidden);
  EXPECT_EQ(depth->scaleMin, 5000);
  EXPECT_EQ(depth->scaleMax, 90000);
  EXPECT_FALSE(depth->statsStale);
  // The meta row is a registry row but never a table, so it is neither listed nor found.
  EXPECT_EQ(store_.FindTable("VELMAR_META"), nullptr);
  EXPECT_EQ(store_.FindTable("nothing"), nullptr);
}

TEST_F(DataSourceTest, RegistryWithRepeatedOrEmptyNamesDoesNotOpen) {
  // Names that differ only in case count as repeated. One such row refuses the whole store,
  // because a lookup by name could no longer tell the two tables apart.
  EXPECT_FALSE(Reopen([](SqliteBase& db) {
    AddRegistryRow(db, "Depth", 100, nullptr);
    AddRegistryRow(db, "DEPTH", 100, nullptr);
  }));
  EXPECT_FALSE(store_.IsOpen());
  EXPECT_FALSE(Reopen([](SqliteBase& db) { AddRegistryRow(db, "", 100, nullptr); }));
  // Only the meta row: a store with no tables.
  EXPECT_TRUE(
      Reopen([](SqliteBase& db) { ASSERT_TRUE(db.Exec("INSERT INTO VELMAR_REGISTRY(NAME) VALUES('VELMAR_META')")); }));
  EXPECT_TRUE(store_.tables().empty());
}

TEST_F(DataSourceTest, CraftedRegistryNamesCannotReachOtherTables) {
  // A name that, pasted between backticks, would end the identifier and turn
  // the rest of a DELETE into a comment.
  const std::string crafted = "Marks`--";
  ASSERT_TRUE(Reopen([&](SqliteBase& db) {
    ASSERT_TRUE(AddGeometryTable(db, "Marks", 1, {{"NAME", 4}}));
    ASSERT_TRUE(db.Exec("INSERT INTO `Marks` VALUES(1,'a')"));
    ASSERT_TRUE(db.Exec("INSERT INTO `Marks_RTREE` VALUES(1,5,5,6,6)"));
    AddRegistryRow(db, crafted, 1, nullptr);
    // A zero byte cannot be written in SQL at all: that table is left out.
    ASSERT_TRUE(db.Exec("INSERT INTO VELMAR_REGISTRY(NAME,TYPE) VALUES(CAST(X'4100' AS TEXT),100)"));
  }));
  // Marks and the crafted name remain; the row with the zero byte is skipped without refusing the
  // store.
  ASSERT_EQ(store_.tables().size(), 2u);
  FeatureTable* odd = store_.FindTable(crafted);
  ASSERT_NE(odd, nullptr);
  // No table really has this name, so each of these calls must fail; a success would mean that it
  // had reached Marks.
  EXPECT_FALSE(odd->Delete(1));
  EXPECT_FALSE(odd->RefreshStats());
  FeatureFilter all;
  FeatureCursor cursor;
  EXPECT_FALSE(odd->Query(all, cursor, nullptr, true, true));

  FeatureTable* marks = store_.FindTable("marks");
  ASSERT_NE(marks, nullptr);
  // The row planted in Marks must still be there after the attempted Delete.
  ASSERT_TRUE(marks->Query(all, cursor, nullptr, false, false));
  EXPECT_TRUE(cursor.Next());
  cursor.Close();
}

TEST_F(DataSourceTest, TablesWithBackticksInTheirNamesWork) {
  ASSERT_TRUE(store_.Create(path_));
  FieldList fields;
  // Table and field both hold a backtick, the character that closes a quoted identifier, so every
  // statement on the way from creation to query has to escape it.
  ASSERT_TRUE(fields.Add("a`b", kFieldText));
  FeatureTable* table = store_.CreateTable("odd`name", fields);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->BeginInsert());
  ASSERT_TRUE(table->SetText(0, "value"));
  const int32_t id = table->Commit();
  ASSERT_GT(id, 0);
  FeatureCursor cursor;
  ASSERT_TRUE(table->Query(FeatureFilter(), cursor, table->Fields(), false, false));
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.GetText("A`B"), "value");
  cursor.Close();
  store_.Close();
  ASSERT_TRUE(store_.Open(path_));
  ASSERT_NE(store_.FindTable("odd`name"), nullptr);
  // The count comes from the registry, so the insert must have reached its row before the file was
  // opened again.
  EXPECT_EQ(store_.FindTable("odd`name")->count, 1);
}

TEST_F(DataSourceTest, CreateTableRefusesReservedTakenAndNestedCases) {
  ASSERT_TRUE(store_.Create(path_));
  FieldList fields;
  fields.Add("depth", kFieldDouble);
  // The reserved name is refused whatever its case, as a table of that name would be taken for the
  // meta row.
  EXPECT_EQ(store_.CreateTable("velmar_META", fields), nullptr);
  EXPECT_EQ(store_.CreateTable("", fields), nullptr);
  ASSERT_NE(store_.CreateTable("Marks", fields), nullptr);
  EXPECT_EQ(store_.CreateTable("MARKS", fields), nullptr);

  // SQLite does not nest BEGIN, so CreateTable fails inside a transaction of the caller. After the
  // rollback no table, handle or registry row for Later may remain; the one row counted is that of
  // Marks.
  ASSERT_TRUE(store_.Exec("begin"));
  EXPECT_EQ(store_.CreateTable("Later", fields), nullptr);
  ASSERT_TRUE(store_.Exec("rollback"));
  EXPECT_FALSE(store_.TableExists("Later", "table"));
  EXPECT_EQ(store_.FindTable("Later"), nullptr);
  EXPECT_EQ(store_.QueryInt("SELECT COUNT(*) FROM VELMAR_REGISTRY"), 1);

  // A failing CREATE leaves neither a table nor a registry row.
  ASSERT_TRUE(store_.Exec("CREATE TABLE Taken(a)"));
  // Taken exists in the file but has no registry row, so only SQLite itself can object to the
  // name.
  EXPECT_EQ(store_.CreateTable("Taken", fields), nullptr);
  EXPECT_EQ(store_.QueryInt("SELECT COUNT(*) FROM VELMAR_REGISTRY"), 1);
  // A further table can be created, which shows that the failure left no transaction open.
  EXPECT_NE(store_.CreateTable("Next", fields), nullptr);
}

TEST_F(DataSourceTest, CreatedTableKeepsItsSchemaAcrossOpens) {
  ASSERT_TRUE(store_.Create(path_));
  FieldList fields;
  fields.Add("MMSI", kFieldInt32);
  fields.Add("Time", kFieldInt64);
  fields.Add("Speed", kFieldDouble);
  fields.Add("Name", kFieldText);
  fields.Add("Track", kFieldBytes);
  // A type number without a constant of its own: the column is declared TEXT, and 77 still comes
  // back from the registry after the reopening.
  fields.Add("Kind", 77);
  FeatureTable* table = store_.CreateTable("Ships", fields);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->type, kTableAttributes);
  // Counts the columns whose name and declared type both match, so one wrong column brings the
  // result below 6.
  EXPECT_EQ(store_.QueryInt("SELECT COUNT(*) FROM pragma_table_info('Ships') WHERE "
                            "(name='MMSI' AND type='INTEGER') OR (name='Time' AND type='INTEGER') OR "
                            "(name='Speed' AND type='REAL') OR (name='Name' AND type='TEXT') OR "
                            "(name='Track' AND type='BLOB') OR (name='Kind' AND type='TEXT')"),
            6);
  store_.Close();
  ASSERT_TRUE(store_.Open(path_));
  FieldList* loaded = store_.FindTable("ships")->Fields();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Names(*loaded), (std::vector<std::string>{"MMSI", "Time", "Speed", "Name", "Track", "Kind"}));
  EXPECT_EQ(loaded->At(5)->type, 77);
  EXPECT_EQ(store_.FindTable("ships")->Fields(), loaded);  // read once and kept
}

TEST_F(DataSourceTest, FieldsBlobsAreReadWithinTheirBounds) {
  // The blob starts with the number of fields in four bytes, low byte first. Each field follows as
  // a type byte, a name length in two bytes and the name: here 1, then 4, 2 and the letters a and
  // b.
  const Bytes ab = FieldsBlobOf({{"ab", kFieldText}});
  EXPECT_EQ(ab, (Bytes{0x01, 0x00, 0x00, 0x00, 0x04, 0x02, 0x00, 0x61, 0x62}));
  struct Case {
    const char* table;
    Bytes blob;
    bool readable;
  };
  // Each bad blob breaks one bound. Huge announces 2147483647 fields but carries one, so the count
  // alone must not decide how much is read or reserved; NameRunsOut announces nine letters and has
  // one; HeaderRunsOut ends after the second field's type byte. Bytes left over after the last
  // field, as in Trailing, do no harm.
  const std::vector<Case> cases = {
      {"Good", ab, true},
      {"Empty", {0, 0, 0, 0}, true},
      {"Trailing", {1, 0, 0, 0, 4, 1, 0, 'x', 9, 9}, true},
      {"Short", {1, 0, 0}, false},
      {"Negative", {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"Huge", {0xFF, 0xFF, 0xFF, 0x7F, 4, 1, 0, 'x'}, false},
      {"NameRunsOut", {1, 0, 0, 0, 4, 9, 0, 'x'}, false},
      {"HeaderRunsOut", {2, 0, 0, 0, 4, 1, 0, 'x', 4}, false},
      {"ZeroInName", {1, 0, 0, 0, 4, 2, 0, 'x', 0}, false},
  };
  ASSERT_TRUE(Reopen([&](SqliteBase& db) {
    for (const Case& c : cases) ASSERT_TRUE(AddRegistryRow(db, c.table, 100, &c.blob));
    ASSERT_TRUE(AddRegistryRow(db, "NullFields", 100, nullptr));
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(store_.FindTable(c.table)->Fields() != nullptr, c.readable);
  }
  EXPECT_EQ(Names(*store_.FindTable("Trailing")->Fields()), std::vector<std::string>{"x"});
  // A NULL blob means a table without fields: an empty list, where an unreadable blob gives
  // nullptr.
  FieldList* none = store_.FindTable("NullFields")->Fields();
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->empty());
  // A handle whose registry row has gone has no schema.
  ASSERT_TRUE(store_.Exec("DELETE FROM VELMAR_REGISTRY WHERE NAME='Short'"));
  EXPECT_EQ(store_.FindTable("Short")->Fields(), nullptr);
}

TEST_F(DataSourceTest, StyleBytesAreReadWithinTheirBounds) {
  // A length in four bytes, low byte first, then the body. shortBody announces five bytes and has
  // one, negative reads as -2 when taken as signed, and tiny ends inside the length.
  const Bytes good = {3, 0, 0, 0, 13, 7, 9};
  const Bytes shortBody = {5, 0, 0, 0, 13};
  const Bytes negative = {0xFE, 0xFF, 0xFF, 0xFF, 1, 2};
  const Bytes tiny = {1, 0};
  ASSERT_TRUE(Reopen([&](SqliteBase& db) {
    AddRegistryRow(db, "Good", 100, nullptr, &good);
    AddRegistryRow(db, "Short", 100, nullptr, &shortBody);
    AddRegistryRow(db, "Negative", 100, nullptr, &negative);
    AddRegistryRow(db, "Tiny", 100, nullptr, &tiny);
    AddRegistryRow(db, "None", 100, nullptr, nullptr);
    AddRegistryRow(db, "it's", 100, nullptr, &good);
  }));
  std::vector<uint8_t> body{42};
  EXPECT_TRUE(store_.FindTable("Good")->ReadStyle(body));
  EXPECT_EQ(body, (Bytes{13, 7, 9}));
  // The name is bound, so a quote in it is just a character.
  EXPECT_TRUE(store_.FindTable("it's")->ReadStyle(body));
  EXPECT_EQ(body, (Bytes{13, 7, 9}));
  for (const char* name : {"Short", "Negative", "Tiny", "None"}) {
    SCOPED_TRACE(name);
    // On the first round body still holds the bytes of the last good read, so finding it empty
    // shows that a failed read clears it.
    EXPECT_FALSE(store_.FindTable(name)->ReadStyle(body));
    EXPECT_TRUE(body.empty());
  }
}

TEST_F(DataSourceTest, StatisticsAreRecountedAndWrittenOnClose) {
  ASSERT_TRUE(Reopen([](SqliteBase& db) { ASSERT_TRUE(AddGeometryTable(db, "Lines", 2, {})); }));
  FeatureTable* lines = store_.FindTable("Lines");
  // An empty geometry table: count 0 and a box of zeros.
  ASSERT_TRUE(store_.Exec("UPDATE VELMAR_REGISTRY SET COUNT=9,VELMAR_X1=1,VELMAR_X2=2,VELMAR_Y1=3,VELMAR_Y2=4"));
  // The planted figures add up to 9 + 1 + 2 + 3 + 4 = 19; a recount of the empty table must bring
  // the sum to 0.
  ASSERT_TRUE(lines->RefreshStats());
  EXPECT_EQ(store_.QueryInt("SELECT COUNT+VELMAR_X1+VELMAR_X2+VELMAR_Y1+VELMAR_Y2 FROM VELMAR_REGISTRY"), 0);

  const std::vector<IntPoint> a = {{-100, 50}, {300, 70}};
  const std::vector<IntPoint> b = {{10, -20}, {20, 900}};
  for (const auto* pts : {&a, &b}) {
    ASSERT_TRUE(lines->BeginInsert());
    // The geometry is given a bare pointer into a or b, and both vectors outlive the Commit that
    // reads it.
    lines->Pending()->geometry = FeatureGeometry{FeatureGeometry::kLines, 2, 0, nullptr, pts->data()};
    ASSERT_GT(lines->Commit(), 0);
  }
  // Commit only marks the statistics as stale; the figures read back below were written by Close.
  EXPECT_TRUE(lines->statsStale);
  store_.Close();
  ASSERT_TRUE(store_.Open(path_));
  lines = store_.FindTable("Lines");
  EXPECT_EQ(lines->count, 2);
  // The box spans both lines: x from -100 to 300 comes from a, y from -20 to 900 from b.
  EXPECT_EQ(lines->box, (RectI{-100, -20, 300, 900}));

  // A missing box index keeps the statistics stale.
  ASSERT_TRUE(store_.Exec("DROP TABLE Lines_RTREE"));
  // The handle was loaded with fresh statistics, so the flag is set by hand. A failed recount must
  // keep both the flag and the old count, so that it can be tried again.
  lines->statsStale = true;
  EXPECT_FALSE(lines->RefreshStats());
  EXPECT_TRUE(lines->statsStale);
  EXPECT_EQ(lines->count, 2);
}

TEST_F(DataSourceTest, CoverageComesFromTheMetaRow) {
  const std::vector<IntPoint> ring = {{0, 0}, {1000, 0}, {1000, 800}, {0, 0}};
  const Bytes coverage = feature_store_test::GeometryBlob(FeatureGeometry::kAreas, ring);
  ASSERT_TRUE(Reopen([](SqliteBase&) {}));
  // Coverage is loaded into a geometry shared by the whole program. The point planted here shows
  // that a load that finds no meta row still empties it.
  g_scratchGeometry.AddPoint(5, 5);
  EXPECT_FALSE(store_.LoadCoverage());
  EXPECT_EQ(g_scratchGeometry.pointCount, 0);

  ASSERT_TRUE(Reopen([&](SqliteBase& db) {
    ASSERT_TRUE(db.Exec("INSERT INTO VELMAR_REGISTRY(NAME,RESERVED2) VALUES('VELMAR_META'," +
                        feature_store_test::BlobLiteral(&coverage) + ")"));
  }));
  ASSERT_TRUE(store_.LoadCoverage());
  ASSERT_EQ(g_scratchGeometry.pointCount, 4);
  EXPECT_EQ(g_scratchGeometry.points[2], (IntPoint{1000, 800}));

  // Only the first twelve bytes of the blob are kept, so it ends too early. The four points of the
  // good load above must not survive the failure.
  const Bytes broken(coverage.begin(), coverage.begin() + 12);
  ASSERT_TRUE(Reopen([&](SqliteBase& db) {
    ASSERT_TRUE(db.Exec("INSERT INTO VELMAR_REGISTRY(NAME,RESERVED2) VALUES('VELMAR_META'," +
                        feature_store_test::BlobLiteral(&broken) + ")"));
  }));
  EXPECT_FALSE(store_.LoadCoverage());
  EXPECT_EQ(g_scratchGeometry.pointCount, 0);
}

TEST(FieldListTest, NamesAreMadeUniqueAndClearOfStoreColumns) {
  FieldList list;
  ASSERT_TRUE(list.Add("VELMAR_ID", 1));
  ASSERT_TRUE(list.Add("velmar_id", 4));
  ASSERT_TRUE(list.Add("Name", 4));
  ASSERT_TRUE(list.Add("NAME", 4));
  ASSERT_TRUE(list.Add("", 5));
  // A name that clashes, ignoring case, with a store column or an earlier field gets the first
  // free number: velmar_id_0 is taken by VELMAR_ID_0, so the second becomes velmar_id_1. An empty
  // name is always numbered.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"VELMAR_ID_0", "velmar_id_1", "Name", "NAME_0", "_0"}));
  EXPECT_EQ(list.IndexOf("name_0"), 3);
  EXPECT_EQ(list.IndexOf("absent"), -1);
  EXPECT_EQ(list.At(5), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);

  FieldList other;
  EXPECT_TRUE(other.AddShared(list.At(2)));
  // A field already in the list is refused and not renamed, since a rename would also show in the
  // list it is shared with.
  EXPECT_FALSE(other.AddShared(list.At(2)));
  EXPECT_FALSE(other.AddShared(nullptr));
  EXPECT_EQ(other.At(0), list.At(2));  // the same object, not a copy
}

TEST(FieldListTest, FrontEditsKeepTheIndexInStep) {
  FieldList list;
  list.Add("i", 1);
  list.Add("DEPTH", 3);
  // This lookup comes before the edits, so an index built by it would be out of date afterwards.
  // DEPTH moves from 1 to 0 on the removal and back to 1 on the insertion.
  EXPECT_EQ(list.IndexOf("depth"), 1);
  ASSERT_TRUE(list.RemoveFront());
  ASSERT_TRUE(list.InsertFront("t", 2));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"t", "DEPTH"}));
  EXPECT_EQ(list.IndexOf("depth"), 1);
  EXPECT_EQ(list.IndexOf("i"), -1);
  // InsertFront makes names unique too: the new field gets the suffix, and the DEPTH already there
  // keeps its name.
  ASSERT_TRUE(list.InsertFront("Depth", 2));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Depth_0", "t", "DEPTH"}));
  FieldList empty;
  EXPECT_FALSE(empty.RemoveFront());
}

}  // namespace
}  // namespace Velmar
