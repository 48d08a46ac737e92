/*
 * Checks the store of user marks against a real list file in a temporary folder, and the hit test
 * for each kind of mark. The tests change marks through the store, then either call Load to see
 * what the file kept or open the file on a second connection to look at the columns. That
 * connection also plants rows the store did not write, such as broken JSON or a row from another
 * process. A mark is usually inserted without points and gets them from a later Update, which
 * needs the id that Insert returned.
 */
#include "nav/user_mark.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/file_util.h"
#include "core/sql_statement.h"
#include "nav/list_file.h"
#include "tests/support/list_writes_behind.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

// Each test gets its own folder, clock and store. The folder must be declared before the store,
// which is built from its path.
class UserMarkTest : public ::testing::Test {
 protected:
  std::string Path() const { return folder_.path() + "/" + kUserMarkFile; }

  // Adds a row as another writer may have left it.
  void AddRow(int prim, std::optional<std::string> json, const std::vector<IntPoint>& points = {},
              std::optional<std::string> reserved1 = std::nullopt) {
    // Opens the file on its own connection, past store_, so the store does not know the row until
    // its next Load.
    ListFile list;
    ASSERT_TRUE(list.Open(Path()));
    std::vector<uint8_t> geom;
    for (const IntPoint& p : points) AppendListPoint(geom, p);
    // The four parameters are PRIM, GEOM, Json and Reserved1. SQLite treats a parameter that was
    // never bound as NULL, so std::nullopt gives NULL, which differs from an empty text.
    SqlStatement st(list.db(), "INSERT INTO `Default`(Name,PRIM,GEOM,Last,Json,Reserved1) VALUES('style',?,?,7,?,?)");
    ASSERT_TRUE(st.BindInt(1, prim) && st.BindBlob(2, geom));
    if (json) {
      ASSERT_TRUE(st.BindText(3, *json));
    }
    if (reserved1) {
      ASSERT_TRUE(st.BindText(4, *reserved1));
    }
    ASSERT_TRUE(st.RunToDone());
  }

  // Looks the mark up anew on each call, so it can be used again after a Load. An id the store
  // does not hold makes at() throw, which fails the test.
  const UserMark& Mark(int32_t id) {
    MutexLock lock(store_.mutex);
    return *store_.byId.at(id);
  }

  testdata::TempFolder folder_{"marks"};
  // The second value is in milliseconds; the insert test finds it in the column Last as 1700000000
  // seconds.
  ScopedManualClock clock_{1000000, 1700000000000};
  UserMarkStore store_{folder_.path() + "/"};
};

TEST_F(UserMarkTest, OpenWithCreateOnAFreshInstallation) {
  EXPECT_TRUE(store_.Open(true));
  EXPECT_TRUE(FileExists(Path()));
  // Open(true) only created the file. It takes a second Open, or a Load, before the store counts
  // as open.
  EXPECT_FALSE(store_.open());
  EXPECT_TRUE(store_.Open(false));  // loads the empty file
  EXPECT_TRUE(store_.open());
  // The folder itself does not exist, and Open does not make it, even when asked to create the
  // file.
  UserMarkStore elsewhere(folder_.path() + "/missing/");
  EXPECT_FALSE(elsewhere.Open(false));
  EXPECT_FALSE(elsewhere.Open(true));
}

TEST_F(UserMarkTest, InsertWritesTheJsonThenUpdateGivesPoints) {
  ASSERT_TRUE(store_.Open(true));
  UserMark m;
  m.kind = 3;
  m.markName = "锚地 A";
  m.markType = 1;
  m.toDistance = 250;
  m.minScale = 20000;
  m.active = true;
  m.centreX = -5;
  m.radius = 12.5;
  int32_t id = -1;
  store_.Insert(m, "AREA1", id);
  ASSERT_GT(id, 0);
  {
    ListFile list;
    ASSERT_TRUE(list.Open(Path()));
    SqlStatement st(list.db(), "SELECT Json, Name, PRIM, Last, GEOM IS NULL, OrderNumber IS NULL FROM `Default`");
    // 100 is SQLITE_ROW: a row is ready to be read.
    ASSERT_EQ(st.Step(), 100);
    // Compared as text, so the order of the keys, the spelling "centertX" and the form 250.0 all
    // belong to what is checked.
    EXPECT_EQ(st.Text(0), R"({"active":true,"centertX":-5,"centertY":0,"markName":"锚地 A","markType":1,)"
                          R"("minScale":20000,"rad":12.5,"toDistance":250.0})");
    EXPECT_EQ(st.Text(1), "AREA1");
    EXPECT_EQ(st.Int(2), 3);
    EXPECT_EQ(st.Int(3), 1700000000);
    EXPECT_EQ(st.Int(4), 1);
    EXPECT_EQ(st.Int(5), 1);
  }
  EXPECT_TRUE(Mark(id).points.empty());
  EXPECT_EQ(Mark(id).radius, 0);  // not taken over on insert
  // Reads the marks from the file again, so the checks after it see what was stored and not what
  // was still in memory.
  store_.Load();
  EXPECT_TRUE(Mark(id).points.empty());
  const std::vector<IntPoint> three = {{100, 200}, {-50, 400}, {300, -10}};
  ASSERT_TRUE(store_.Update(99, id, three));
  EXPECT_EQ(Mark(id).points, three);
  // The smallest and largest x and y of the three points: x from -50 to 300, y from -10 to 400.
  EXPECT_EQ(Mark(id).bounds, (RectI{-50, -10, 300, 400}));
  store_.Load();
  EXPECT_EQ(Mark(id).points, three);
  EXPECT_EQ(Mark(id).bounds, (RectI{-50, -10, 300, 400}));
  EXPECT_EQ(Mark(id).markName, "锚地 A");
  // The 99 passed to Update has no effect on an area; after the Load the radius is the 12.5 that
  // Insert wrote to the JSON.
  EXPECT_EQ(Mark(id).radius, 12.5);  // an area keeps its "rad"
  EXPECT_FALSE(store_.Update(0, id + 100, three));
}

TEST_F(UserMarkTest, LoadReadsWhatTheJsonHolds) {
  ASSERT_TRUE(store_.Open(true));
  AddRow(1, "{}");
  // Values of the wrong type count as absent: 1.0 is not an integer, "far" is not a number, and 1
  // and true do not serve as a flag and a radius. The defaults -1, 500, false and 0 stay.
  AddRow(1, R"({"markType":1.0,"toDistance":"far","minScale":-1,"active":1,"rad":true})");
  AddRow(4, R"({"rad":0,"markType":1})", {{5, 6}}, "1234.5");
  AddRow(2, R"({"rad":3})", {{5, 6}, {7, 8}}, "1234.5");
  // This row and the two after it have empty, broken and NULL JSON. They are skipped without
  // ending the load, so seven rows give four marks.
  AddRow(1, "");
  AddRow(1, "{broken");
  AddRow(1, std::nullopt);
  store_.Load();
  ASSERT_TRUE(store_.open());
  MutexLock lock(store_.mutex);
  ASSERT_EQ(store_.marks.size(), 4u);
  const UserMark& empty = *store_.marks[0];
  EXPECT_EQ(empty.markType, -1);
  EXPECT_EQ(empty.toDistance, 500.0);
  EXPECT_EQ(empty.minScale, 0u);
  EXPECT_FALSE(empty.active);
  EXPECT_EQ(empty.radius, 0.0);
  EXPECT_EQ(empty.last, 7);
  EXPECT_EQ(empty.name, "style");
  const UserMark& odd = *store_.marks[1];
  EXPECT_EQ(odd.markType, -1);
  EXPECT_EQ(odd.toDistance, 500.0);
  EXPECT_FALSE(odd.active);
  EXPECT_EQ(odd.radius, 0.0);
  EXPECT_EQ(store_.marks[2]->radius, 1234.5);  // a circle's radius comes from Reserved1
  EXPECT_EQ(store_.marks[2]->markType, 1);
  EXPECT_EQ(store_.marks[3]->radius, 3.0);  // a line ignores Reserved1
}

TEST_F(UserMarkTest, ACircleKeepsItsRadiusInReserved1) {
  ASSERT_TRUE(store_.Open(true));
  UserMark circle;
  circle.kind = 4;
  int32_t id = -1;
  store_.Insert(circle, "CIRCLE", id);
  ASSERT_TRUE(store_.Update(123456.789, id, {{1000, 2000}}));
  store_.Load();
  // Compares for exact equality, so the text in Reserved1 must keep enough digits to give back the
  // same double.
  EXPECT_EQ(Mark(id).radius, 123456.789);
  EXPECT_EQ(Mark(id).points, (std::vector<IntPoint>{{1000, 2000}}));
}

TEST_F(UserMarkTest, DeleteIsAllOrNothing) {
  ASSERT_TRUE(store_.Open(true));
  int32_t ids[3] = {-1, -1, -1};
  for (int32_t& id : ids) store_.Insert(UserMark{}, "P", id);
  // The first id exists and 9 does not, so neither may go. The Load that follows shows that all
  // three rows are still in the file.
  EXPECT_FALSE(store_.Delete({ids[0], 9}));
  store_.Load();
  EXPECT_EQ(store_.byId.size(), 3u);
  EXPECT_TRUE(store_.Delete({ids[0], ids[2]}));
  store_.Load();
  MutexLock lock(store_.mutex);
  ASSERT_EQ(store_.marks.size(), 1u);
  EXPECT_EQ(store_.marks[0]->id, ids[1]);
}

TEST_F(UserMarkTest, AFailedInsertLeavesTheIdAndTheStore) {
  ASSERT_TRUE(store_.Open(true));
  {
    ListFile list;
    ASSERT_TRUE(list.Open(Path()));
    // The trigger makes SQLite refuse each insert, which gives a failure while the file itself
    // opens normally.
    ASSERT_TRUE(list.Exec("CREATE TRIGGER refuse BEFORE INSERT ON `Default` BEGIN SELECT RAISE(ABORT,'no'); END"));
  }
  int32_t id = -1;
  store_.Insert(UserMark{}, "P", id);
  // The unchanged id is how a caller notices the failure.
  EXPECT_EQ(id, -1);
  MutexLock lock(store_.mutex);
  EXPECT_TRUE(store_.marks.empty());
}

TEST(HitTestShapeTest, PerKind) {
  auto mark = [](uint8_t kind, std::vector<IntPoint> points) {
    UserMark m;
    m.kind = kind;
    m.points = std::move(points);
    return m;
  };
  const std::vector<IntPoint> square = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  struct Case {
    const char* what;
    UserMark m;
    IntPoint p;
    bool hit;
  } cases[] = {
      {"point near", mark(1, {{0, 0}}), {3, 4}, true},
      {"point far", mark(1, {{0, 0}}), {30, 40}, false},
      {"line near a segment", mark(2, {{0, 0}, {1000, 0}}), {500, 4}, true},
      {"line far", mark(2, {{0, 0}, {1000, 0}}), {500, 400}, false},
      {"one-point line", mark(2, {{0, 0}}), {0, 0}, false},
      {"inside an area", mark(3, square), {500, 500}, true},
      {"outside an area", mark(3, square), {1500, 500}, false},
      {"one-point area", mark(3, {{0, 0}}), {0, 0}, false},
      {"circle", mark(4, {{0, 0}}), {0, 0}, false},
      {"no points", mark(1, {}), {0, 0}, false},
  };
  // With a reach of 10, (3, 4) is 5 away from the point and hits, while (30, 40) is 50 away and
  // misses. The hit inside the square is 500 from each side, so it comes from the interior and not
  // from an edge. Circles and shapes with too few points never hit, even exactly on their point.
  for (const Case& c : cases) EXPECT_EQ(HitTestShape(c.m, 10, c.p), c.hit) << c.what;
}

// Behind the window a new mark takes an id above every row the store
// loaded; when another process takes that row before the writer reaches the
// file, the mark's row and its entry move to a free id, the other's row is
// left as it was, and the id the window was given still names the mark.
TEST_F(UserMarkTest, BehindTheWindowAMarkWhoseIdAnotherProcessTookMovesToAFreeRow) {
  ASSERT_TRUE(store_.Open(true));
  AddRow(1, R"({"markName":"kept"})");
  AddRow(1, std::nullopt);  // unreadable, skipped at the load: its id is still taken
  store_.Load();
  const std::vector<IntPoint> points = {{100, 200}, {300, 400}};
  int32_t id = -1;
  {
    testdata::WindowWrites window;
    // Holds back the writer, so the insert and the update below are visible in the store but not
    // yet in the file.
    testdata::WriterGate gate(Path());
    UserMark m;
    m.kind = 2;
    m.markName = "航道";
    store_.Insert(m, "LINE1", id);
    EXPECT_EQ(id, 3) << "above every row of the file";
    EXPECT_TRUE(store_.Update(0, id, points));
    EXPECT_EQ(Mark(id).points, points) << "the mark shown is the mark kept";
    // The file ends at row 2 at this moment, so SQLite gives the new row the id 3, the one the
    // store has already handed out.
    AddRow(1, R"({"markName":"theirs"})");  // another process takes row 3 meanwhile
    gate.Open();
  }
  // Checked only after the inner scope has ended, because the move to row 4 happens when the held
  // writes reach the file.
  EXPECT_EQ(Mark(4).markName, "航道");
  EXPECT_EQ(Mark(4).points, points);
  EXPECT_TRUE(store_.Update(0, id, {{5, 6}})) << "the id given still names the mark";
  EXPECT_EQ(Mark(4).points, (std::vector<IntPoint>{{5, 6}}));
  ListFile list;
  ASSERT_TRUE(list.Open(Path()));
  SqlStatement st(list.db(), "SELECT VELMAR_ID, Json, GEOM FROM `Default` WHERE VELMAR_ID>=3 ORDER BY VELMAR_ID");
  ASSERT_EQ(st.Step(), 100);
  EXPECT_EQ(st.Int(0), 3);
  EXPECT_EQ(st.Text(1), R"({"markName":"theirs"})") << "the other process's row is left as it was";
  ASSERT_EQ(st.Step(), 100);
  EXPECT_EQ(st.Int(0), 4);
  EXPECT_NE(st.Text(1).find("航道"), std::string::npos);
  // The blob pointer is valid only until the statement steps again, so the points are decoded
  // before the next Step.
  const auto* geom = static_cast<const uint8_t*>(sqlite3_column_blob(st.get(), 2));
  EXPECT_EQ(DecodeListPoints({geom, size_t(sqlite3_column_bytes(st.get(), 2))}), (std::vector<IntPoint>{{5, 6}}));
  // No third row: the mark moved to row 4 and left no second copy.
  EXPECT_NE(st.Step(), 100);
}

}  // namespace
}  // namespace Velmar
