/*
 * Exercises RouteStore against real SQLite list files in a temporary folder, from making and
 * loading a file to saving, deleting, selecting and reversing its routes. Many tests change a
 * route through one store, then read the file back with a second RouteStore or plain SQL, because
 * what stands in memory and what was written can differ. Later tests follow a selection into the
 * chart, the monitoring values, the route snapshot and the pair of process-wide stores. The last
 * group runs a store over a workspace, where the list has to arrive from a fake storage service
 * and registered callbacks do the reload. Code that reads byName directly holds the store's mutex
 * while it does so.
 */
#include "nav/route_store.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/feature_cursor.h"
#include "core/file_util.h"
#include "core/mercator.h"
#include "core/sql_statement.h"
#include "nav/file_callbacks.h"
#include "nav/list_file.h"
#include "nav/route_snapshot.h"
#include "view/chart.h"
#include "tests/support/temp_folder.h"
#include "tests/support/workspace_fixture.h"

namespace Velmar {
namespace {

using Json = nlohmann::json;

// World centimetres of a position.
IntPoint Cm(double lonDeg, double latDeg) {
  double x = 0, y = 0;
  Mercator::Wgs84().Forward(lonDeg, latDeg, x, y);
  // Forward gives metres, so times 100 makes centimetres, rounded to the nearest. The range fits
  // int32_t: 180 degrees east is about 20,037,508.34 m, or 2,003,750,834 cm, below the limit of
  // 2,147,483,647.
  return IntPoint{static_cast<int32_t>(std::lround(x * 100)), static_cast<int32_t>(std::lround(y * 100))};
}

// Packs points into the bytes of the GEOM column, 8 bytes a point; no points give an empty blob.
std::vector<uint8_t> Geom(const std::vector<IntPoint>& points) {
  std::vector<uint8_t> blob;
  for (const IntPoint& p : points) AppendListPoint(blob, p);
  return blob;
}

// One row of a route file as another program may have written it.
struct Row {
  // Rows are kept by this number when names collide, whatever the order in which they were
  // inserted.
  int32_t order = 0;
  std::string name;
  std::vector<uint8_t> geom;
  // Without a value the column stays NULL, which is different from the JSON text "null".
  std::optional<std::string> json;
};

// Writes a route file holding the rows.
void WriteRouteFile(const std::string& path, const std::vector<Row>& rows) {
  ListFile list;
  // A failed ASSERT in a helper leaves only the helper: the calling test goes on and fails later
  // on the missing rows.
  ASSERT_TRUE(list.Create(path));
  for (const Row& r : rows) {
    // Last is left out of the insert, which is why a route loaded from such a file has
    // lastModified 0. The statement is prepared anew for each row, so no binding carries over from
    // the row before.
    SqlStatement st(list.db(), "INSERT INTO `Default`(OrderNumber,Name,PRIM,GEOM,Json) VALUES(?,?,2,?,?)");
    ASSERT_TRUE(st.BindInt(1, r.order) && st.BindText(2, r.name) && st.BindBlob(3, r.geom));
    // A parameter that is not bound is NULL in SQLite, so skipping the bind is what stores a NULL
    // Json.
    if (r.json) {
      ASSERT_TRUE(st.BindText(4, *r.json));
    }
    ASSERT_TRUE(st.RunToDone());
  }
}

// Takes the store's lock itself, so the tests call it before they lock the mutex for their own
// reads. An unknown route makes at() throw.
std::vector<std::string> Names(const RouteStore& store, const std::string& route) {
  MutexLock lock(store.mutex);
  std::vector<std::string> names;
  for (const RoutePoint& p : store.byName.at(route)->points) names.push_back(p.tgname);
  return names;
}

// The stored "Json" text and "Last" of a route's row.
std::pair<std::string, int64_t> StoredRow(const std::string& path, int32_t id) {
  // Reads through a ListFile of its own, so the result is what the file holds and not what the
  // store remembers.
  ListFile list;
  EXPECT_TRUE(list.Open(path));
  SqlStatement st(list.db(), "SELECT Json, Last FROM `Default` WHERE VELMAR_ID=" + std::to_string(id));
  // 100 is SQLITE_ROW. Without a row the result is an empty text and 0, which fails the caller's
  // comparison.
  if (st.Step() != 100) return {};
  return {std::string(st.Text(0)), sqlite3_column_int64(st.get(), 1)};
}

class RouteStoreTest : public ::testing::Test {
 protected:
  // A local store on a fresh route file.
  void OpenLocal() { ASSERT_TRUE(store_.OpenFile(path_)); }

  // Member order matters: path_ is built from folder_, and store_, declared last, is destroyed
  // before the folder it has its file in.
  testdata::TempFolder folder_{"routes"};
  std::string path_ = folder_.File("localRoute.lst");
  // The second value is the wall clock in milliseconds; the store writes seconds, so a change made
  // at the start carries 1700000000.
  ScopedManualClock clock_{1000000, 1700000000000};
  RouteStore store_;
};

TEST_F(RouteStoreTest, OpenFileMakesAMissingFileAndLoadsOnlyOnce) {
  EXPECT_FALSE(FileExists(path_));
  OpenLocal();
  EXPECT_TRUE(FileExists(path_));
  EXPECT_TRUE(store_.loaded());
  EXPECT_TRUE(store_.GetNames().empty());
  // The store is loaded by now, so a second open is refused even for the same path.
  EXPECT_FALSE(store_.OpenFile(path_));
  RouteStore other;
  EXPECT_FALSE(other.OpenFile(folder_.File("no/folder/x.lst")));
}

// Two rows share the name "A". The one with order number 1 wins although it is inserted second,
// and its two points tell it from the one-point row with number 3. The row with an empty name is
// left out.
TEST_F(RouteStoreTest, LoadKeepsTheFirstOfEachNameAndWholePoints) {
  // Two points take 16 bytes; the 4 extra ones are less than a whole point and must be dropped,
  // not read as a third.
  const std::vector<uint8_t> twenty = [] {
    std::vector<uint8_t> g = Geom({Cm(121.5, 31.2), Cm(121.6, 31.3)});
    g.insert(g.end(), {1, 2, 3, 4});
    return g;
  }();
  WriteRouteFile(path_, {{3, "A", Geom({Cm(1, 1)}), std::nullopt},
                         {1, "A", twenty, R"([{"tgname":"W1"},{"tgname":"W2","maxv":3}])"},
                         {2, "", Geom({Cm(2, 2)}), std::nullopt},
                         {4, "B", {}, std::string("not json")}});
  store_.Load(path_);
  EXPECT_EQ(store_.GetNames(), (std::vector<std::string>{"A", "B"}));
  MutexLock lock(store_.mutex);
  const Route& a = *store_.byName.at("A");
  ASSERT_EQ(a.points.size(), 2u);
  EXPECT_EQ(a.points[0].tgname, "W1");
  EXPECT_EQ(a.points[1].tgname, "W2");
  EXPECT_NEAR(a.points[0].lat, 31.2, 1e-6);
  EXPECT_NEAR(a.points[1].lon, 121.6, 1e-6);
  // A tenth of a degree each way near 31 degrees north is about 9.5 km east and 11.1 km north, so
  // the leg is about 14.6 km. The distance belongs to the point where the leg starts, hence 0 on
  // the last point.
  EXPECT_GT(a.points[0].legDistance, 14000);
  EXPECT_EQ(a.points[1].legDistance, 0);
  EXPECT_EQ(a.lastModified, 0);
  EXPECT_TRUE(store_.byName.at("B")->points.empty());
  // Unreadable Json does not cost the route its place in the list. With no waypoints there is also
  // nothing to fill up, so the attributes stay null.
  EXPECT_TRUE(store_.byName.at("B")->props->is_null());
}

// Json of any wrong shape still loads the route with both its points. A name is taken only from a
// string "tgname" in an object that stands in the array at the waypoint's index: the key "0" of an
// object does not count as an index, and 7 is not turned into text.
TEST_F(RouteStoreTest, HostileJsonLoadsWithEmptyNames) {
  const std::vector<uint8_t> two = Geom({Cm(1, 1), Cm(1.01, 1.01)});
  WriteRouteFile(path_, {{1, "object", two, R"({"tgname":"x","0":{"tgname":"y"}})"},
                         {2, "number", two, "42"},
                         {3, "string", two, R"("P1")"},
                         {4, "numeric name", two, R"([{"tgname":7},{"tgname":null}])"},
                         {5, "nested", two, R"([[{"tgname":"x"}],"y"])"},
                         {6, "short", two, R"([{"tgname":"S"}])"},
                         {7, "null", two, "null"}});
  store_.Load(path_);
  ASSERT_EQ(store_.GetNames().size(), 7u);
  for (const char* name : {"object", "number", "string", "numeric name", "nested", "null"}) {
    EXPECT_EQ(Names(store_, name), (std::vector<std::string>{"", ""})) << name;
  }
  // One element for two waypoints: the first name is used and only the missing one is empty.
  EXPECT_EQ(Names(store_, "short"), (std::vector<std::string>{"S", ""}));
  MutexLock lock(store_.mutex);
  // The route editor finds an element for every waypoint.
  EXPECT_EQ(*store_.byName.at("short")->props, Json::parse(R"([{"tgname":"S"},null])"));
  EXPECT_EQ(*store_.byName.at("null")->props, Json::parse("[null,null]"));
}

// An empty name is refused with -1 and leaves no row behind, so the first row the query meets is
// "Harbour". Geometry and attributes start as NULL, not as empty values.
TEST_F(RouteStoreTest, CreateAddsAnEmptyRow) {
  OpenLocal();
  EXPECT_EQ(store_.CreateRoute(""), -1);
  const int32_t id = store_.CreateRoute("Harbour");
  ASSERT_GT(id, 0);
  ListFile list;
  ASSERT_TRUE(list.Open(path_));
  SqlStatement st(list.db(), "SELECT Name, PRIM, Last, GEOM IS NULL, Json IS NULL FROM `Default`");
  ASSERT_EQ(st.Step(), 100);
  EXPECT_EQ(st.Text(0), "Harbour");
  EXPECT_EQ(st.Int(1), 2);
  EXPECT_EQ(sqlite3_column_int64(st.get(), 2), 1700000000);
  EXPECT_EQ(st.Int(3), 1);
  EXPECT_EQ(st.Int(4), 1);
  MutexLock lock(store_.mutex);
  EXPECT_EQ(store_.byName.at("Harbour")->id, id);
  EXPECT_EQ(store_.byName.at("Harbour")->lastModified, 1700000000);
}

// SaveRoute completes the caller's attributes in place. Three waypoints with one element get a
// single default element, not two, so the stored array has two. The names in memory come from the
// elements as given, so the default name shows up only after the next load.
TEST_F(RouteStoreTest, SaveCompletesTheAttributesWithOneDefaultElement) {
  OpenLocal();
  const int32_t id = store_.CreateRoute("R");
  clock_.AdvanceMs(5000);
  Json attributes = Json::parse(R"([{"maxv":5,"xte":30,"tgname":"P1"}])");
  ASSERT_TRUE(store_.SaveRoute("R", {Cm(1, 1), Cm(1, 1.1), Cm(1.1, 1.1)}, attributes));
  EXPECT_EQ(Names(store_, "R"), (std::vector<std::string>{"P1", "", ""}));
  // The keys stand in alphabetical order because nlohmann::json sorts them, not in the order the
  // test wrote them.
  const std::string expected = R"([{"maxv":5,"tgname":"P1","xte":30},{"maxv":0,"tgname":"未命名","xte":0}])";
  EXPECT_EQ(attributes.dump(), expected);
  EXPECT_EQ(StoredRow(path_, id), (std::pair<std::string, int64_t>{expected, 1700000005}));
  {
    MutexLock lock(store_.mutex);
    const Route& r = *store_.byName.at("R");
    EXPECT_EQ(r.lastModified, 1700000005);
    EXPECT_EQ(*r.props, attributes);
    // Cm takes the longitude first: the first leg goes from latitude 1 to 1.1 on one meridian, due
    // north, and the second along latitude 1.1, due east.
    EXPECT_NEAR(r.points[0].legCourse, 0, 1e-9);
    EXPECT_NEAR(r.points[1].legCourse, 90, 0.1);
  }
  RouteStore again;
  again.Load(path_);
  EXPECT_EQ(Names(again, "R"), (std::vector<std::string>{"P1", "未命名", ""}));
}

// Null attributes count as an empty list: one default element is written even for two waypoints,
// and the names in memory stay empty until the file is read again.
TEST_F(RouteStoreTest, SaveWithNullAttributesNamesAfterTheNextLoad) {
  OpenLocal();
  const int32_t id = store_.CreateRoute("R");
  Json attributes;
  ASSERT_TRUE(store_.SaveRoute("R", {Cm(1, 1), Cm(1, 1.1)}, attributes));
  EXPECT_EQ(Names(store_, "R"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(StoredRow(path_, id).first, R"([{"maxv":0,"tgname":"未命名","xte":0}])");
  RouteStore again;
  again.Load(path_);
  EXPECT_EQ(Names(again, "R"), (std::vector<std::string>{"未命名", ""}));
}

// An element that is present but has no "tgname" is treated unlike a missing element: the default
// name goes into memory only and not into the file, so loading again gives an empty name.
TEST_F(RouteStoreTest, AnElementWithoutANameIsUnnamedOnSaveAndEmptyOnLoad) {
  OpenLocal();
  store_.CreateRoute("R");
  Json attributes = Json::parse(R"([{"maxv":1},{"tgname":"B"}])");
  ASSERT_TRUE(store_.SaveRoute("R", {Cm(1, 1), Cm(1, 1.1)}, attributes));
  EXPECT_EQ(Names(store_, "R"), (std::vector<std::string>{"未命名", "B"}));
  RouteStore again;
  again.Load(path_);
  EXPECT_EQ(Names(again, "R"), (std::vector<std::string>{"", "B"}));
}

TEST_F(RouteStoreTest, AFailedSaveChangesNothing) {
  OpenLocal();
  const int32_t id = store_.CreateRoute("R");
  Json first = Json::parse(R"([{"tgname":"A"}])");
  ASSERT_TRUE(store_.SaveRoute("R", {Cm(1, 1)}, first));
  {
    ListFile list;
    ASSERT_TRUE(list.Open(path_));
    // The trigger makes SQLite itself refuse each UPDATE while reads still work, so the save fails
    // at the write, after the route was found. The inner scope ends this second ListFile before
    // the store saves.
    ASSERT_TRUE(list.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON `Default` BEGIN SELECT RAISE(ABORT,'no'); END"));
  }
  Json second = Json::parse(R"([{"tgname":"X"},{"tgname":"Y"}])");
  EXPECT_FALSE(store_.SaveRoute("R", {Cm(2, 2), Cm(3, 3)}, second));
  EXPECT_FALSE(store_.SaveRoute("unknown", {Cm(2, 2)}, second));
  EXPECT_EQ(Names(store_, "R"), (std::vector<std::string>{"A"}));
  MutexLock lock(store_.mutex);
  // One element for one waypoint needed no completing, so the attributes and the stored text are
  // exactly those of the first save. Latitude 1 instead of 2 shows that the points were kept as
  // well.
  EXPECT_EQ(*store_.byName.at("R")->props, first);
  EXPECT_NEAR(store_.byName.at("R")->points[0].lat, 1, 1e-6);
  EXPECT_EQ(StoredRow(path_, id).first, R"([{"tgname":"A"}])");
}

// One unknown name refuses the whole request, so "A" survives being listed beside "Z". Deleting
// the selected route also clears the selection.
TEST_F(RouteStoreTest, DeleteIsAllOrNothing) {
  OpenLocal();
  store_.CreateRoute("A");
  store_.CreateRoute("B");
  store_.CreateRoute("C");
  ASSERT_TRUE(store_.Select("B"));
  EXPECT_FALSE(store_.DeleteRoute({"A", "Z"}));
  EXPECT_EQ(store_.GetNames(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(store_.DeleteRoute({"A", "B"}));
  EXPECT_EQ(store_.GetNames(), (std::vector<std::string>{"C"}));
  EXPECT_EQ(store_.GetSelectedName(), "");
  RouteStore again;
  again.Load(path_);
  EXPECT_EQ(again.GetNames(), (std::vector<std::string>{"C"}));
}

// Reversing works on the order of the points and computes the legs again, since a distance and
// course belong to the leg that starts at a point. The attributes kept for the file are not turned
// round.
TEST_F(RouteStoreTest, ReverseTwiceRestoresOrderAndFlag) {
  OpenLocal();
  store_.CreateRoute("R");
  Json attributes = Json::parse(R"([{"tgname":"A"},{"tgname":"B"},{"tgname":"C"}])");
  ASSERT_TRUE(store_.SaveRoute("R", {Cm(1, 1), Cm(1, 1.1), Cm(1.1, 1.1)}, attributes));
  store_.ReverseSelected();  // nothing selected: nothing happens
  ASSERT_TRUE(store_.Select("R"));
  const std::vector<RoutePoint> before = store_.SelectedPoints();
  store_.ReverseSelected();
  const std::vector<RoutePoint> reversed = store_.SelectedPoints();
  EXPECT_TRUE(store_.SelectedReversed());
  ASSERT_EQ(reversed.size(), 3u);
  EXPECT_EQ(reversed[0].tgname, "C");
  EXPECT_EQ(reversed[2].tgname, "A");
  // The way back is C to B, due west, then B to A, due south. That last leg has the length the
  // first leg had before, and A, now the end, has no leg.
  EXPECT_NEAR(reversed[0].legCourse, 270, 0.1);
  EXPECT_NEAR(reversed[1].legCourse, 180, 1e-9);
  EXPECT_NEAR(reversed[1].legDistance, before[0].legDistance, 1e-6);
  EXPECT_EQ(reversed[2].legDistance, 0);
  EXPECT_EQ(reversed[2].legCourse, 0);
  store_.ReverseSelected();
  EXPECT_FALSE(store_.SelectedReversed());
  const std::vector<RoutePoint> back = store_.SelectedPoints();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].tgname, before[i].tgname);
    EXPECT_DOUBLE_EQ(back[i].legDistance, before[i].legDistance);
  }
  MutexLock lock(store_.mutex);
  EXPECT_EQ(*store_.byName.at("R")->props, attributes);  // file order
}

TEST_F(RouteStoreTest, ShowSelectedFitsTheMainChartToTheRoute) {
  OpenLocal();
  store_.CreateRoute("R");
  store_.CreateRoute("Empty");
  Json attributes;
  ASSERT_TRUE(store_.SaveRoute("R", {Cm(121.0, 31.0), Cm(121.2, 31.1)}, attributes));
  SetMainChartSize(400, 300);
  const ChartViewParams before = MainChart().Snapshot();
  // Neither a missing selection nor a route without waypoints may move the chart, so the view is
  // compared after both calls.
  store_.ShowSelected();  // no selection
  ASSERT_TRUE(store_.Select("Empty"));
  store_.ShowSelected();  // no waypoints
  EXPECT_TRUE(ChartViewParams::SameView(MainChart().Snapshot(), before));
  ASSERT_TRUE(store_.Select("R"));
  store_.ShowSelected();
  const ChartViewParams after = MainChart().Snapshot();
  // The pixel (200, 150) is the middle of the 400 by 300 chart and has to show the middle of the
  // route's box. Halfway in Mercator metres is not exactly latitude 31.05, but the difference is
  // about 0.00001 degrees, far inside the tolerance.
  const PointD centre = after.ScreenToWorld(200, 150);
  double lon = 0, lat = 0;
  Mercator::Wgs84().Inverse(centre.x, centre.y, lon, lat);
  EXPECT_NEAR(lon, 121.1, 1e-3);
  EXPECT_NEAR(lat, 31.05, 1e-3);
  const IntPoint east = after.WorldToScreen(Cm(121.2, 31.1).x / 100.0, Cm(121.2, 31.1).y / 100.0);
  EXPECT_LT(east.x, 400);
  // The main chart is shared by the whole process, so its size is set back for the tests that
  // follow.
  SetMainChartSize(0, 0);
}

// Selecting resets the monitoring even when the name is unknown. The next waypoint, cross track,
// distance and times go back to their values for "none", while the distance to go and the next
// name keep what they had.
TEST_F(RouteStoreTest, SelectResetsPartOfTheMonitoring) {
  OpenLocal();
  store_.CreateRoute("A");
  {
    MutexLock lock(store_.mutex);
    // Values other than the reset ones, so that a field left alone can be told from a field that
    // was cleared.
    store_.monitoring = RouteMonitoring{3, 10, 20, 30, 40, "N", {1, 2}, 2};
  }
  EXPECT_FALSE(store_.Select("missing"));
  const RouteMonitoring m = store_.Monitoring();
  EXPECT_EQ(m.nextWaypoint, -1);
  EXPECT_EQ(m.crossTrack, 0);
  EXPECT_EQ(m.distanceToNext, 0);
  EXPECT_EQ(m.timeToNext, kNoTimeS);
  EXPECT_EQ(m.distanceToGo, 40);
  EXPECT_EQ(m.nextName, "N");
  // Times counted from an earlier fix would read as arrivals from now.
  EXPECT_TRUE(m.waypointTimes.empty());
  EXPECT_EQ(m.timeToEnd, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(store_.Select("A"));
  EXPECT_EQ(store_.GetSelectedName(), "A");
}

TEST_F(RouteStoreTest, SnapshotPrefersTheLocalRouteAndListsTheOthers) {
  OpenLocal();
  for (const char* name : {"L1", "L2", "S1"}) store_.CreateRoute(name);
  const std::string sharedPath = folder_.File("route.lst");
  // "S1" is in both stores, empty in the local one and with two points here, so the point count
  // tells which of them became the active route.
  WriteRouteFile(sharedPath, {{1, "S1", Geom({Cm(1, 1), Cm(1, 2)}), std::nullopt}, {2, "S2", {}, std::nullopt}});
  RouteStore shared;
  shared.Load(sharedPath);
  ASSERT_TRUE(shared.Select("S1"));
  std::vector<std::string> seen;
  ShipMeeting::SetJunctionPreparer([&](const ShipMeeting::RouteInfo& active, const auto& others) {
    seen.push_back(active.name + ":" + std::to_string(active.points.size()));
    for (const auto& r : others) seen.push_back(r.name);
    return true;
  });
  EXPECT_TRUE(ShipMeeting::PrepareRoute(store_, shared));
  // Nothing is selected locally, so the shared selection is active. Routes with the active name
  // are left out of the others in both stores, which is why the local "S1" is missing.
  EXPECT_EQ(seen, (std::vector<std::string>{"S1:2", "L1", "L2", "S2"}));
  seen.clear();
  ASSERT_TRUE(store_.Select("L2"));
  EXPECT_TRUE(ShipMeeting::PrepareRoute(store_, shared));
  // Both stores now have a selection and the local one wins. "S1" is no longer the active name, so
  // it is listed once for each store.
  EXPECT_EQ(seen, (std::vector<std::string>{"L2:0", "L1", "S1", "S1", "S2"}));
  // The preparer is process-wide and refers to the local variable seen, so it must be gone before
  // the test returns. Without one, PrepareRoute gives false.
  ShipMeeting::SetJunctionPreparer(nullptr);
  EXPECT_FALSE(ShipMeeting::PrepareRoute(store_, shared));
}

// The application's route operations on the two process-wide stores: one
// active route at a time.
TEST_F(RouteStoreTest, SelectingInOneProcessStoreClearsTheOther) {
  const std::string sharedPath = folder_.File("route.lst");
  WriteRouteFile(sharedPath, {{1, "north", Geom({Cm(1, 1), Cm(1, 2)}), std::nullopt},
                              {2, "south", Geom({Cm(2, 1), Cm(2, 2)}), std::nullopt}});
  WriteRouteFile(path_, {{1, "pilot", Geom({Cm(3, 1), Cm(3, 2)}), std::nullopt}});
  SharedRouteStore().Load(sharedPath);
  LocalRouteStore().Load(path_);
  EXPECT_TRUE(SelectLocalRoute("pilot"));
  // A failed selection still clears the other store: "pilot" is deselected although "missing" was
  // not found. The same holds the other way round for "north", which only the shared store has.
  EXPECT_FALSE(SelectRoute("missing"));
  EXPECT_EQ(LocalRouteStore().GetSelectedName(), "");
  EXPECT_TRUE(SelectRoute("north"));
  EXPECT_FALSE(SelectLocalRoute("north"));
  EXPECT_EQ(SharedRouteStore().GetSelectedName(), "");
  EXPECT_TRUE(SelectRoute("south"));
  ReverseRoute();
  EXPECT_TRUE(IsSelectedReversed());
  DeselectRoutes();
  EXPECT_EQ(SharedRouteStore().GetSelectedName(), "");
  // These stores outlive the test, so their routes are dropped here.
  SharedRouteStore().Clear();
  LocalRouteStore().Clear();
}

// The shared store over a real workspace and a fake storage service.
class SharedRouteListTest : public storage_test::WorkspaceFixture {
 protected:
  // The bytes of a real route file, built in a folder that lives only for this call; they serve as
  // the content the fake service delivers.
  std::string RouteFileBytes(const std::string& routeName = "Cloud") {
    testdata::TempFolder folder("route-bytes");
    const std::string path = folder.File("route.lst");
    WriteRouteFile(path, {{1, routeName, Geom({Cm(1, 1), Cm(1, 2)}), std::nullopt}});
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(SharedRouteListTest, AListedFileIsDownloadedFirstThenLoadedByItsArrival) {
  const std::string bytes = RouteFileBytes();
  UseSpace({{"route.lst", storage_test::Hash64(bytes), 1, 0, "", StorageFile::kNotLocal}},
           {storage_test::FakeFile("route.lst", bytes)});
  RouteStore shared(workspace_.get());
  Callbacks::Reset();
  const int32_t connection = Callbacks::Connect(*workspace_);
  int arrivals = 0;
  // A loaded store ignores LoadRouteList, so the arrival handler has to clear the list before it
  // can read the new file.
  Callbacks::Register(
      "route.lst", [&] { shared.Clear(); },
      [&] {
        ++arrivals;
        shared.Clear();
        shared.LoadRouteList();
      });
  // The file is listed but not local, so this call only starts the download; the load happens in
  // the arrival handler while Settle runs.
  EXPECT_FALSE(shared.LoadRouteList());
  EXPECT_FALSE(shared.loaded());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(arrivals, 1);
  EXPECT_TRUE(shared.loaded());
  EXPECT_EQ(shared.GetNames(), (std::vector<std::string>{"Cloud"}));
  EXPECT_EQ(shared.path(), "");
  EXPECT_FALSE(shared.LoadRouteList());  // loaded: nothing more
  Callbacks::Disconnect(*workspace_, connection);
  // The handlers hold references to shared and arrivals, so they are removed before those go out
  // of scope.
  Callbacks::Reset();
}

// The space lists the shared list in another version and under another
// letter case: the loaded store keeps the list it has while the new version
// fails to arrive, asks for it again only after its wait, and reads it once
// it has replaced the copy, the one "route.lst" of the data folder.
TEST_F(SharedRouteListTest, ALoadedListIsReplacedOnlyByAVersionThatArrived) {
  ScopedManualClock clock;
  const std::string old = RouteFileBytes("Old");
  http_test::WriteFile(env_.DataFile("route.lst"), old);
  const std::string fresh = RouteFileBytes("Fresh");
  // The cut last frame keeps the new version from arriving, so the first attempt fails and the old
  // list stays.
  service_.SetLastFrameCut(3);
  UseSpace({{"route.lst", storage_test::Hash64(old), 1, 0, "", StorageFile::kCurrent}},
           {storage_test::FakeFile("ROUTE.LST", fresh)});
  RouteStore shared(workspace_.get());
  Callbacks::Reset();
  const int32_t connection = Callbacks::Connect(*workspace_);
  Callbacks::Register(
      "route.lst", [&] { shared.Clear(); },
      [&] {
        shared.Clear();
        shared.LoadRouteList();
      });
  EXPECT_TRUE(shared.LoadRouteList()) << "the copy in place serves while the new version is asked for";
  ASSERT_TRUE(Settle());
  EXPECT_EQ(shared.GetNames(), (std::vector<std::string>{"Old"}));
  EXPECT_FALSE(shared.LoadRouteList());  // its wait: not asked again yet
  EXPECT_FALSE(tasks_.HasTask(StorageFetchTask::kKind));

  service_.SetLastFrameCut(0);
  // The manual clock passes the first retry delay without sleeping; only after it does the store
  // ask again.
  clock.AdvanceMs(RetryDelay::kFirstMs);
  EXPECT_FALSE(shared.LoadRouteList());  // loaded: asks for the new version only
  ASSERT_TRUE(Settle());
  EXPECT_EQ(shared.GetNames(), (std::vector<std::string>{"Fresh"}));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(env_.folder() + "/data")) {
    names.push_back(entry.path().filename().string());
  }
  // One file, under the lower-case name: the version listed as "ROUTE.LST" replaced the copy
  // instead of landing beside it.
  EXPECT_EQ(names, (std::vector<std::string>{"route.lst"}));
  Callbacks::Disconnect(*workspace_, connection);
  Callbacks::Reset();
}

TEST_F(SharedRouteListTest, AnUnlistedFileLoadsNothing) {
  UseSpace({}, {});
  RouteStore shared(workspace_.get());
  // False alone could also mean that a download was started; after this call the store must still
  // count as not loaded.
  EXPECT_FALSE(shared.LoadRouteList());
  EXPECT_FALSE(shared.loaded());
}

TEST_F(SharedRouteListTest, TheSharedStoreWritesNothing) {
  UseSpace({}, {});
  RouteStore shared(workspace_.get());
  shared.Load("");  // no workspace file: empty
  EXPECT_TRUE(shared.loaded());
  // The store is loaded and "B" is a usable name, so this refusal is not the one for an empty
  // name.
  EXPECT_EQ(shared.CreateRoute("B"), -1);
  nlohmann::json none;
  EXPECT_FALSE(shared.SaveRoute("A", {}, none));
  EXPECT_FALSE(shared.DeleteRoute({"A"}));
}

}  // namespace
}  // namespace Velmar
