/*
 * Writes rows through a table and reads them back with a cursor, on a real SQLite store in a
 * temporary folder. A write goes from BeginInsert or BeginUpdate through the setters or the
 * pending geometry to Commit, which returns the row's id, or 0 on failure. A read passes a
 * FeatureFilter to Query and steps the cursor with Next before its getters answer. Line and area
 * tables keep a geometry column beside a box index, point tables keep their position in the index
 * alone, and Attrs has neither. The last test needs no store and checks the value conversions
 * alone.
 */
#include "core/feature_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/data_source.h"
#include "core/feature_cursor.h"
#include "core/field_value.h"
#include "tests/support/core_storage_fixture.h"
#include "tests/support/feature_store_fixture.h"

namespace Velmar {
namespace {

using feature_store_test::AddGeometryTable;
using storage_test::TempFolder;

// A store as delivered: a line table, an area table and a point table with
// their box indexes, plus an attribute table the store made itself.
class FeatureTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.Create(path_));
    ASSERT_TRUE(AddGeometryTable(store_, "Lines", kTableLines,
                                 {{"NAME", kFieldText}, {"DEPTH", kFieldDouble}, {"LEVEL", kFieldInt32}}));
    ASSERT_TRUE(AddGeometryTable(store_, "Areas", kTableAreas, {{"NAME", kFieldText}}));
    ASSERT_TRUE(AddGeometryTable(store_, "Lights", kTablePoints, {{"NAME", kFieldText}}));
    // Closing and opening again makes the store find the three geometry tables from what is on
    // disk, not from what creating them left in memory.
    store_.Close();
    ASSERT_TRUE(store_.Open(path_));
    FieldList fields;
    fields.Add("I", kFieldInt32);
    fields.Add("L", kFieldInt64);
    fields.Add("D", kFieldDouble);
    fields.Add("T", kFieldText);
    fields.Add("B", kFieldBytes);
    fields.Add("x", kFieldInt32);
    ASSERT_NE(store_.CreateTable("Attrs", fields), nullptr);
    // The pointers are looked up after the reopening, once the last table exists, so they belong
    // to the store as the tests use it.
    lines_ = store_.FindTable("Lines");
    areas_ = store_.FindTable("Areas");
    lights_ = store_.FindTable("Lights");
    attrs_ = store_.FindTable("Attrs");
  }

  // Inserts a feature; returns its id.
  int32_t AddFeature(FeatureTable* table, uint8_t kind, const std::vector<IntPoint>& points, const std::string& name,
                     double depth = 0, int32_t level = 0) {
    if (!table->BeginInsert()) return 0;
    // The geometry only points at the caller's vector, which is enough because Commit runs before
    // this method returns. Part count 0 makes it a single part.
    table->Pending()->geometry = FeatureGeometry{kind, static_cast<int32_t>(points.size()), 0, nullptr, points.data()};
    table->SetText(0, name);
    // Only Lines has the two extra fields. The lower-case name finds DEPTH, as field names are
    // matched without regard to case.
    if (table == lines_) {
      table->SetDoubleByName("depth", depth);
      table->SetInt(2, level);
    }
    return table->Commit();
  }

  // Returns the names of the rows the filter selects, in row order.
  std::vector<std::string> Select(FeatureTable* table, const FeatureFilter& filter) {
    std::vector<std::string> names;
    FeatureCursor cursor;
    // The marker text keeps a failed query apart from one that selects no rows.
    if (!table->Query(filter, cursor, table->Fields(), true, true)) return {"<query failed>"};
    while (cursor.Next()) names.push_back(cursor.GetText("NAME"));
    return names;
  }

  // Returns the text of the query a cursor keeps prepared (the box index
  // keeps statements of its own on the connection too).
  std::string PreparedSql() {
    // Walks SQLite's own list of the connection's prepared statements and takes the first that
    // begins like a cursor's query. A test must therefore hold just one open cursor when it asks,
    // or it may get the text of another. The answer is empty if none matches.
    for (sqlite3_stmt* st = sqlite3_next_stmt(store_.db(), nullptr); st != nullptr;
         st = sqlite3_next_stmt(store_.db(), st)) {
      const std::string sql = sqlite3_sql(st);
      if (sql.rfind("SELECT VELMAR_ID", 0) == 0) return sql;
    }
    return "";
  }

  // The order of these members counts: path_ is made from dir_, and store_, declared after both,
  // is destroyed before the folder goes.
  TempFolder dir_;
  std::string path_ = dir_.File("store.vde");
  DataSource store_;
  FeatureTable* lines_ = nullptr;
  FeatureTable* areas_ = nullptr;
  FeatureTable* lights_ = nullptr;
  FeatureTable* attrs_ = nullptr;
};

TEST_F(FeatureTableTest, LinesAreInsertedUpdatedDeletedAndFoundByBox) {
  const int32_t a = AddFeature(lines_, FeatureGeometry::kLines, {{0, 0}, {100, 0}}, "a", 5.5, 1);
  const int32_t b = AddFeature(lines_, FeatureGeometry::kLines, {{200, 200}, {210, 205}}, "b", 2, 2);
  const int32_t c = AddFeature(lines_, FeatureGeometry::kLines, {{-500, -500}, {-400, -300}}, "c", 9, 3);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, a);
  ASSERT_GT(c, b);
  EXPECT_TRUE(lines_->statsStale);

  FeatureFilter filter;
  filter.mode = FeatureFilter::kBox;
  filter.box = RectI{100, -10, 200, 10};  // touches a's end, edges included
  filter.orderBy = "ORDER BY VELMAR_ID";
  EXPECT_EQ(Select(lines_, filter), std::vector<std::string>{"a"});
  filter.box = RectI{-1000, -1000, 1000, 1000};
  EXPECT_EQ(Select(lines_, filter), (std::vector<std::string>{"a", "b", "c"}));
  filter.minSize = 50;  // b is only 10 by 5
  // One long side is enough: a is 100 wide with no height at all and still passes.
  EXPECT_EQ(Select(lines_, filter), (std::vector<std::string>{"a", "c"}));
  filter.minSize = 0;
  // The caller's condition narrows the box filter and does not replace it: a has depth 5.5 and c
  // has 9, while b has 2 and drops out.
  filter.where = "DEPTH > 3";
  filter.orderBy = "ORDER BY VELMAR_ID DESC";
  EXPECT_EQ(Select(lines_, filter), (std::vector<std::string>{"c", "a"}));

  // Moving b updates its geometry and its box.
  const std::vector<IntPoint> moved = {{5000, 5000}, {5100, 5000}, {5100, 5200}};
  // Only the name and the geometry are set, so the row must keep its other values; LEVEL is still
  // 2 when it is read back below.
  ASSERT_TRUE(lines_->BeginUpdate(b));
  lines_->Pending()->geometry = FeatureGeometry{FeatureGeometry::kLines, 3, 0, nullptr, moved.data()};
  ASSERT_TRUE(lines_->SetText(0, "b2"));
  EXPECT_EQ(lines_->Commit(), b);
  // An attribute-only update.
  ASSERT_TRUE(lines_->BeginUpdate(a));
  // No geometry is set this time, so a's shape and box must stay as they were; the last selection
  // and the refreshed box still count on them.
  ASSERT_TRUE(lines_->SetInt64ByName("LEVEL", 7));
  EXPECT_EQ(lines_->Commit(), a);

  FeatureFilter near;
  near.mode = FeatureFilter::kBox;
  // The box filter compares boxes, not shapes. The moved line runs along y = 5000 and then up x =
  // 5100, so it never enters this box, but its own box, 5000 to 5100 by 5000 to 5200, overlaps it.
  near.box = RectI{5050, 5100, 5060, 5300};
  FeatureCursor cursor;
  ASSERT_TRUE(lines_->Query(near, cursor, lines_->Fields(), true, true));
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.Id(), b);
  EXPECT_EQ(cursor.GetText("name"), "b2");
  EXPECT_EQ(cursor.GetInt("LEVEL"), 2);
  RectI box;
  ASSERT_TRUE(cursor.GetBounds(box));
  EXPECT_EQ(box, (RectI{5000, 5000, 5100, 5200}));
  FeatureGeometry view;
  ASSERT_TRUE(cursor.GetGeometry(view));
  EXPECT_EQ(view.kind, FeatureGeometry::kLines);
  ASSERT_EQ(view.pointCount, 3);
  EXPECT_EQ(view.points[2], (IntPoint{5100, 5200}));
  IntPoint point;
  EXPECT_FALSE(cursor.GetPoint(point));
  EXPECT_FALSE(cursor.Next());
  // Past the last row the cursor stands on nothing, so the id is 0 and the bounds are refused,
  // though both answered a moment ago.
  EXPECT_EQ(cursor.Id(), 0);
  EXPECT_FALSE(cursor.GetBounds(box));

  ASSERT_TRUE(lines_->Delete(c));
  EXPECT_TRUE(lines_->Delete(c));  // already gone: still fine
  filter.where.clear();
  filter.orderBy = "ORDER BY VELMAR_ID";
  filter.box = RectI{-1000, -1000, 10000, 10000};
  EXPECT_EQ(Select(lines_, filter), (std::vector<std::string>{"a", "b2"}));
  // The box row is in a table of its own, so a delete has to remove it there too, or the index
  // would go on naming a feature that is gone.
  EXPECT_EQ(store_.QueryInt("SELECT COUNT(*) FROM Lines_RTREE WHERE VELMAR_RD=" + std::to_string(c)), 0);
  // Count and box are brought up to date on request; writes only mark them stale. The new box
  // joins a's start at (0,0) with b's far corner and no longer reaches c at (-500,-500).
  ASSERT_TRUE(lines_->RefreshStats());
  EXPECT_EQ(lines_->count, 2);
  EXPECT_EQ(lines_->box, (RectI{0, 0, 5100, 5200}));
  cursor.Close();
}

TEST_F(FeatureTableTest, QueryTextFollowsTheStoreLayout) {
  FieldList columns;
  columns.Add("A", kFieldInt32);
  columns.Add("B", kFieldText);
  FeatureFilter filter;
  filter.mode = FeatureFilter::kBox;
  filter.box = RectI{-20, 30, 400, 5000};
  filter.minSize = 50;
  filter.orderBy = "ORDER BY VELMAR_ID";
  FeatureCursor cursor;
  // Lines has no fields A and B. The columns are added straight to the SQL table so that the
  // statement can be prepared; the query takes its columns from the list it is given, not from the
  // table's own fields.
  ASSERT_TRUE(store_.Exec("ALTER TABLE Lines ADD COLUMN A INTEGER"));
  ASSERT_TRUE(store_.Exec("ALTER TABLE Lines ADD COLUMN B TEXT"));
  ASSERT_TRUE(lines_->Query(filter, cursor, &columns, true, true));
  // Two boxes overlap when each begins before the other ends, so the filter's right edge 400 is
  // held against the row's left side and its left edge -20 against the row's right side. The size
  // limit is an OR, since one long side will do.
  EXPECT_EQ(PreparedSql(),
            "SELECT VELMAR_ID,VELMAR_GE,`A`,`B`,VELMAR_X1,VELMAR_X2,VELMAR_Y1,VELMAR_Y2 FROM `Lines`,`Lines_RTREE` "
            "WHERE (`Lines`.VELMAR_ID=`Lines_RTREE`.VELMAR_RD) AND (VELMAR_X1<=400 AND VELMAR_X2>=-20 AND "
            "VELMAR_Y1<=5000 AND VELMAR_Y2>=30) AND ((VELMAR_X2-VELMAR_X1)>=50 OR (VELMAR_Y2-VELMAR_Y1)>=50) "
            "ORDER BY VELMAR_ID");

  // Points: the position is the box, the size limit does not apply.
  ASSERT_TRUE(lights_->Query(filter, cursor, nullptr, true, false));
  // A point's two x values are equal, and so are its y values, so the first of each pair serves
  // for both limits and is also what the cursor reads as the position.
  EXPECT_EQ(PreparedSql(),
            "SELECT VELMAR_ID,VELMAR_X1,VELMAR_Y1 FROM `Lights`,`Lights_RTREE` WHERE "
            "(`Lights`.VELMAR_ID=`Lights_RTREE`.VELMAR_RD) AND (VELMAR_X1<=400 AND VELMAR_X1>=-20 AND "
            "VELMAR_Y1<=5000 AND VELMAR_Y1>=30) ORDER BY VELMAR_ID");

  // Without box, bounds or size a geometry table is read alone.
  ASSERT_TRUE(lines_->Query(FeatureFilter(), cursor, nullptr, true, false));
  EXPECT_EQ(PreparedSql(), "SELECT VELMAR_ID,VELMAR_GE FROM `Lines`");

  // Attribute tables: no box filter, a plain WHERE for the caller's text.
  EXPECT_FALSE(attrs_->Query(filter, cursor, nullptr, false, false));
  EXPECT_FALSE(cursor.Next());
  FeatureFilter plain;
  // Geometry and bounds are asked for here, but Attrs has neither, so both are left out of the
  // statement without an error.
  ASSERT_TRUE(attrs_->Query(plain, cursor, nullptr, true, true));
  EXPECT_EQ(PreparedSql(), "SELECT VELMAR_ID FROM `Attrs`");
  // The condition is set in parentheses, so an OR in the caller's text can't break out of the
  // other conditions joined by AND.
  plain.where = "x > 1";
  ASSERT_TRUE(attrs_->Query(plain, cursor, nullptr, false, false));
  EXPECT_EQ(PreparedSql(), "SELECT VELMAR_ID FROM `Attrs` WHERE (x > 1)");
  // SQLite rejects the unknown column while preparing the statement, so the failure shows in Query
  // and not only at the first row.
  plain.where = "no_such_column = 1";
  EXPECT_FALSE(attrs_->Query(plain, cursor, nullptr, false, false));
  EXPECT_FALSE(cursor.Next());
  cursor.Close();
}

TEST_F(FeatureTableTest, PointsLiveInTheBoxIndex) {
  const int32_t p = AddFeature(lights_, FeatureGeometry::kPoints, {{30, 40}}, "p");
  const int32_t q = AddFeature(lights_, FeatureGeometry::kPoints, {{-7, 400}}, "q");
  ASSERT_GT(q, p);
  // A point is stored as a box of no size, both corners at its position.
  EXPECT_EQ(store_.QueryInt("SELECT COUNT(*) FROM Lights_RTREE WHERE VELMAR_X1=30 AND VELMAR_X2=30 AND "
                            "VELMAR_Y1=40 AND VELMAR_Y2=40"),
            1);
  FeatureFilter filter;
  filter.mode = FeatureFilter::kBox;
  filter.box = RectI{30, 0, 100, 40};  // p on the corner
  EXPECT_EQ(Select(lights_, filter), std::vector<std::string>{"p"});

  // A point update needs only the box row.
  const std::vector<IntPoint> moved = {{-8, 401}};
  ASSERT_TRUE(lights_->BeginUpdate(q));
  lights_->Pending()->geometry = FeatureGeometry{FeatureGeometry::kPoints, 1, 0, nullptr, moved.data()};
  EXPECT_EQ(lights_->Commit(), q);
  FeatureCursor cursor;
  // The new place (-8,401) is on this box's corner, while the old one at x = -7 is just outside.
  // Finding q therefore proves that the index row has moved.
  filter.box = RectI{-10, 400, -8, 401};
  ASSERT_TRUE(lights_->Query(filter, cursor, lights_->Fields(), true, true));
  ASSERT_TRUE(cursor.Next());
  IntPoint point;
  ASSERT_TRUE(cursor.GetPoint(point));
  EXPECT_EQ(point, (IntPoint{-8, 401}));
  RectI box;
  ASSERT_TRUE(cursor.GetBounds(box));
  EXPECT_EQ(box, (RectI{-8, 401, -8, 401}));
  FeatureGeometry view;
  // The geometry was asked for, but a point table has no such column; the position comes from
  // GetPoint or GetBounds.
  EXPECT_FALSE(cursor.GetGeometry(view));
  EXPECT_EQ(cursor.GetText("NAME"), "q");

  // The exact hit test needs a geometry blob, which points do not have.
  filter.mode = FeatureFilter::kHit;
  filter.hitPoint = IntPoint{-8, 401};
  filter.tolerance = 10;
  ASSERT_TRUE(lights_->Query(filter, cursor, nullptr, true, true));
  EXPECT_FALSE(cursor.Next());
  cursor.Close();
}

TEST_F(FeatureTableTest, ExactHitsKeepOnlyFeaturesThePointTouches) {
  AddFeature(lines_, FeatureGeometry::kLines, {{0, 0}, {100, 100}}, "diagonal");
  AddFeature(lines_, FeatureGeometry::kLines, {{0, 10}, {100, 110}}, "parallel");
  AddFeature(areas_, FeatureGeometry::kAreas, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "square");
  AddFeature(areas_, FeatureGeometry::kAreas, {{60, 60}, {90, 60}, {90, 90}}, "corner");

  FeatureFilter hit;
  hit.mode = FeatureFilter::kHit;
  // The box makes the first selection and the exact test the second. Both lines have boxes that
  // hold (50,50), so only the exact test can part them, while the area named corner starts at 60
  // and falls out by its box.
  hit.box = RectI{50, 50, 50, 50};
  hit.hitPoint = IntPoint{50, 50};
  EXPECT_EQ(Select(lines_, hit), std::vector<std::string>{"diagonal"});
  EXPECT_EQ(Select(areas_, hit), std::vector<std::string>{"square"});
  hit.tolerance = 8;  // the parallel line is 7.07 away
  // Two rows are expected now, and without an ORDER BY SQLite promises no order for them.
  hit.orderBy = "ORDER BY VELMAR_ID";
  EXPECT_EQ(Select(lines_, hit), (std::vector<std::string>{"diagonal", "parallel"}));

  // Without the geometry column no row can pass the hit test.
  FeatureCursor cursor;
  // The statement itself is valid, so Query succeeds; the rows are dropped one by one as the
  // cursor steps, having no shape to test.
  ASSERT_TRUE(lines_->Query(hit, cursor, nullptr, false, true));
  EXPECT_FALSE(cursor.Next());
  cursor.Close();
}

TEST_F(FeatureTableTest, WritesNeedAPendingRecordASchemaAndARow) {
  EXPECT_FALSE(attrs_->SetInt(0, 1));  // no BeginInsert yet
  int32_t position = 5;
  // The lookup by name needs a pending record as well: before BeginInsert it fails even for a real
  // field and sets the position to -1, overwriting the 5.
  EXPECT_FALSE(attrs_->FieldIndex("I", position));
  EXPECT_EQ(position, -1);
  EXPECT_EQ(attrs_->Commit(), 0);
  ASSERT_TRUE(attrs_->BeginInsert());
  EXPECT_FALSE(attrs_->SetInt(-1, 1));
  // Attrs has six fields, so 5 is the last valid position.
  EXPECT_FALSE(attrs_->SetInt(6, 1));
  EXPECT_FALSE(attrs_->SetDoubleByName("nothing", 1));
  EXPECT_TRUE(attrs_->FieldIndex("b", position));
  EXPECT_EQ(position, 4);
  EXPECT_EQ(attrs_->FieldAt(4)->name, "B");
  EXPECT_EQ(attrs_->FieldAt(6), nullptr);

  ASSERT_TRUE(attrs_->SetInt(0, 1));
  const int32_t first = attrs_->Commit();
  ASSERT_GT(first, 0);
  // Committing again inserts the same values as a second row with a new id; a fresh record needs a
  // new BeginInsert.
  EXPECT_GT(attrs_->Commit(), first);  // the record is kept after a commit

  // BeginUpdate does not check that the row exists and the setters work as usual. The missing row
  // shows only in Commit, so its result must be looked at.
  ASSERT_TRUE(attrs_->BeginUpdate(9999));
  ASSERT_TRUE(attrs_->SetInt(0, 5));
  EXPECT_EQ(attrs_->Commit(), 0);  // no such row
  ASSERT_TRUE(attrs_->BeginUpdate(first));
  EXPECT_EQ(attrs_->Commit(), 0);  // nothing to write
  // A negative id passes BeginUpdate too and is turned down by Commit.
  ASSERT_TRUE(attrs_->BeginUpdate(-3));
  ASSERT_TRUE(attrs_->SetInt(0, 5));
  EXPECT_EQ(attrs_->Commit(), 0);

  // A geometry table row needs a usable geometry.
  ASSERT_TRUE(lines_->BeginInsert());
  ASSERT_TRUE(lines_->SetText(0, "no geometry"));
  EXPECT_EQ(lines_->Commit(), 0);
  const std::vector<IntPoint> pts = {{0, 0}, {1, 1}};
  const int32_t badSizes[] = {5, 5};
  // The record is still pending after the failed commit, so it can be given a geometry now. The
  // sizes add up to 10 for two points, which makes it unusable again.
  lines_->Pending()->geometry = FeatureGeometry{FeatureGeometry::kLines, 2, 2, badSizes, pts.data()};
  EXPECT_EQ(lines_->Commit(), 0);
  // Neither failure leaves a row behind, and the statistics are not marked stale, as nothing was
  // written.
  EXPECT_EQ(store_.QueryInt("SELECT COUNT(*) FROM Lines"), 0);
  EXPECT_FALSE(lines_->statsStale);
}

TEST_F(FeatureTableTest, ValuesAreBoundByTheFieldsType) {
  const uint8_t three[] = {0x01, 0xAB, 0xFF};
  // One write to Attrs: the field's position, the value handed to the setter of its own kind, and
  // what the column must hold afterwards.
  struct Case {
    const char* what;
    int32_t position;
    FieldValue value;
    const char* stored;  // as SQLite's text of the stored value
  };
  // The column decides the result. Text gives the number it starts with, or 0; halves round away
  // from zero, 2.5 to 3 and -2.5 to -3; 0x100000005 keeps its low 32 bits, 5; three bytes are no
  // int32 and give 0. On TEXT a double has six significant digits and bytes become hex. On BLOB an
  // int32 goes in as its bytes, low byte first: 0x64636261 is stored as abcd.
  const std::vector<Case> cases = {
      {"text on INTEGER", 0, FieldValue::Text("42abc"), "42"},
      {"letters on INTEGER", 0, FieldValue::Text("abc"), "0"},
      {"half up", 0, FieldValue::Double(2.5), "3"},
      {"half down", 0, FieldValue::Double(-2.5), "-3"},
      {"3 bytes on INTEGER", 0, FieldValue::Bytes(three), "0"},
      {"3 bytes on TEXT", 3, FieldValue::Bytes(three), "0X01ABFF"},
      {"big double on TEXT", 3, FieldValue::Double(1234567.0), "1.23457e+06"},
      {"int64 on INTEGER", 0, FieldValue::Int64(0x100000005LL), "5"},
      {"text on int64", 1, FieldValue::Text("  -9000000000x"), "-9000000000"},
      {"text on REAL", 2, FieldValue::Text("2.75e1z"), "27.5"},
      {"int on BLOB", 4, FieldValue::Int32(0x64636261), "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(attrs_->BeginInsert());
    // Each value goes through the setter of its own kind, so the conversion under test is the
    // table's and not one made here. Bytes take the default branch.
    switch (c.value.kind()) {
      case FieldValue::kInt32: ASSERT_TRUE(attrs_->SetInt(c.position, c.value.AsInt32())); break;
      case FieldValue::kInt64: ASSERT_TRUE(attrs_->SetInt64(c.position, c.value.AsInt64())); break;
      case FieldValue::kDouble: ASSERT_TRUE(attrs_->SetDouble(c.position, c.value.AsDouble())); break;
      case FieldValue::kText: ASSERT_TRUE(attrs_->SetText(c.position, c.value.AsText())); break;
      default: {
        const std::string bytes = c.value.AsBytes();
        ASSERT_TRUE(attrs_->SetBlobBytes(c.position, bytes.data(), static_cast<int32_t>(bytes.size())));
      }
    }
    const int32_t id = attrs_->Commit();
    ASSERT_GT(id, 0);
    FeatureCursor cursor;
    FeatureFilter filter;
    filter.where = "VELMAR_ID=" + std::to_string(id);
    ASSERT_TRUE(attrs_->Query(filter, cursor, attrs_->Fields(), false, false));
    ASSERT_TRUE(cursor.Next());
    EXPECT_EQ(cursor.GetTextAt(c.position), c.stored);
    cursor.Close();
  }
  // A later setter replaces the earlier value of the field.
  ASSERT_TRUE(attrs_->BeginInsert());
  ASSERT_TRUE(attrs_->SetText(3, "first"));
  ASSERT_TRUE(attrs_->SetText(3, "second"));
  // A null pointer with a length of 5 must not be read. The field gets an empty blob, not NULL,
  // which typeof and length confirm below.
  ASSERT_TRUE(attrs_->SetBlobBytes(4, nullptr, 5));
  const int32_t id = attrs_->Commit();
  EXPECT_EQ(store_.QueryInt("SELECT COUNT(*) FROM Attrs WHERE T='second' AND typeof(B)='blob' AND length(B)=0 "
                            "AND VELMAR_ID=" +
                            std::to_string(id)),
            1);
}

TEST_F(FeatureTableTest, CursorGettersAnswerOnlyForSelectedColumns) {
  ASSERT_TRUE(attrs_->BeginInsert());
  ASSERT_TRUE(attrs_->SetInt(0, 11));
  ASSERT_TRUE(attrs_->SetText(3, "t"));
  ASSERT_GT(attrs_->Commit(), 0);
  FieldList some;
  some.Add("T", kFieldText);
  FeatureCursor cursor;
  ASSERT_TRUE(attrs_->Query(FeatureFilter(), cursor, &some, false, false));
  // The query has run but no row has been fetched yet, so the getters give their empty value.
  EXPECT_EQ(cursor.GetText("T"), "");  // before the first row
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.GetText("T"), "t");
  // The row does hold 11 in I, but the column is not in the statement: a getter answers 0 rather
  // than failing, so a forgotten column looks like a zero.
  EXPECT_EQ(cursor.GetInt("I"), 0);  // not selected
  EXPECT_EQ(cursor.GetTextAt(1), "");
  EXPECT_EQ(cursor.GetTextAt(-1), "");
  RectI box;
  EXPECT_FALSE(cursor.GetBounds(box));
  cursor.Close();
  EXPECT_FALSE(cursor.Next());
  EXPECT_TRUE(cursor.filter().where.empty());
}

TEST(FieldValueTest, ConversionsFollowTheValuesKind) {
  // Read low byte first, these four bytes are 0x12345678.
  const uint8_t four[] = {0x78, 0x56, 0x34, 0x12};
  const uint8_t eight[] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};  // 1.0
  // One value and what each of its four readings must give.
  struct Case {
    FieldValue value;
    int32_t i32;
    int64_t i64;
    double d;
    const char* text;
  };
  // An int64 is cut to its low 32 bits, so 0x1FFFFFFFF reads as -1, while a double too big for an
  // integer stops at the largest one. Text is cut, not rounded: 12.5 gives 12, though the double
  // 0.5 gives 1. Twenty digits overflow an int64 and give 0, yet the int32 reading stops at its
  // maximum. Bytes are read as a number only when their count fits the type: four for int32, eight
  // for int64 and double.
  const std::vector<Case> cases = {
      {FieldValue::Int32(-7), -7, -7, -7.0, "-7"},
      {FieldValue::Int64(0x1FFFFFFFFLL), -1, 0x1FFFFFFFFLL, 8589934591.0, "8589934591"},
      {FieldValue::Double(1234567.0), 1234567, 1234567, 1234567.0, "1.23457e+06"},
      {FieldValue::Double(0.5), 1, 1, 0.5, "0.5"},
      {FieldValue::Double(-0.5), -1, -1, -0.5, "-0.5"},
      {FieldValue::Double(1e300), INT32_MAX, INT64_MAX, 1e300, "1e+300"},
      {FieldValue::Text(""), 0, 0, 0.0, ""},
      {FieldValue::Text(" +12.5kg"), 12, 12, 12.5, " +12.5kg"},
      {FieldValue::Text("99999999999"), INT32_MAX, 99999999999LL, 99999999999.0, "99999999999"},
      {FieldValue::Text("99999999999999999999"), INT32_MAX, 0, 1e20, "99999999999999999999"},
      {FieldValue::Bytes(four), 0x12345678, 0, 0.0, "0X78563412"},
      {FieldValue::Bytes(eight), 0, 0x3FF0000000000000LL, 1.0, "0X000000000000F03F"},
      {FieldValue::Bytes({}), 0, 0, 0.0, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EXPECT_EQ(c.value.AsInt32(), c.i32);
    EXPECT_EQ(c.value.AsInt64(), c.i64);
    EXPECT_DOUBLE_EQ(c.value.AsDouble(), c.d);
    EXPECT_EQ(c.value.AsText(), c.text);
  }
  // The length 4 is passed along because the literal contains zero bytes, and a plain C string
  // would end at the first of them.
  EXPECT_EQ(FieldValue::Int32(1).AsBytes(), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(FieldValue::Int64(1).AsBytes().size(), 8u);
  EXPECT_EQ(FieldValue::Text("ab").AsBytes(), "ab");
}

}  // namespace
}  // namespace Velmar
