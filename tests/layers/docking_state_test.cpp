#include "layers/docking_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/rect_list.h"
#include "layers/area_feature_set.h"
#include "layers/berth_cache.h"
#include "tests/layers/docking_fixture.h"

namespace Velmar {
namespace {

using testdata::BerthLine;
using testdata::LatNorth;
using testdata::World;

const RectD kBoxM(-20000, -20000, 20000, 20000);

// A ship of 100 x 20 m with its antenna amidships on the centre line.
DockingState Pass(double lonDeg, double latDeg, double headingDeg, uint16_t speedMmPerS, int32_t owner = 0) {
  const PointD w = World(lonDeg, latDeg);
  PrepareBerthData(FindChartCellAt(w.x, w.y));
  DockingState s;
  s.SelectBerths(lonDeg, latDeg, w.x, w.y, owner);
  s.speedMmPerS = speedMmPerS;
  s.courseDeg = headingDeg;
  s.corners = ShipOutlineToMap(lonDeg, latDeg, 100, 20, 10, 50, headingDeg);
  s.Measure();
  return s;
}

class DockingTest : public testdata::BerthCellsTest {
 protected:
  // One cell holding a quay line `metresAhead` north of the bow of a ship
  // heading north at (0, 0).
  void QuayAhead(double metresAhead) {
    Put("QUAY.vec", testdata::BerthCellBytes(kBoxM, {BerthLine{122, LatNorth(0, 0, 50 + metresAhead)}}));
    LoadCatalog({testdata::Entry("QUAY", kBoxM)});
  }
};

TEST_F(DockingTest, CornersWithinAMileGetDistances) {
  QuayAhead(1900);
  EXPECT_TRUE(Pass(0, 0, 0, 0).results.empty());
  g_berthCache.Clear();
  ChartCatalog::Instance().Clear();
  ChartCatalog::Instance().SetDataFolder(folder_.path());

  QuayAhead(1800);
  const DockingState s = Pass(0, 0, 0, 0);
  ASSERT_EQ(s.results.size(), 2u);  // at rest: no distance ahead
  // Both stern corners and both bow corners tie: the second of each pair.
  EXPECT_EQ(s.results[0].corner, 1);
  EXPECT_NEAR(s.results[0].distanceM, 1900, 0.05);
  EXPECT_EQ(s.results[1].corner, 3);
  EXPECT_NEAR(s.results[1].distanceM, 1800, 0.05);
  EXPECT_EQ(s.results[1].from.x, s.corners[3].x);
  EXPECT_NEAR(s.results[1].to.x, s.corners[3].x, 0.01);  // the foot of the perpendicular
}

TEST_F(DockingTest, AMovingShipGetsTheDistanceAheadFirst) {
  QuayAhead(300);
  const DockingState s = Pass(0, 0, 0, 2000);
  ASSERT_EQ(s.results.size(), 3u);
  EXPECT_EQ(s.results[0].ahead, 1);
  EXPECT_NEAR(s.results[0].distanceM, 300, 0.05);
  EXPECT_EQ(DockingLabelText(s.results[0], s.speedMmPerS), "300.0m,2.5min");
  EXPECT_EQ(s.results[1].corner, 1);
  EXPECT_EQ(s.results[2].corner, 3);
  // Heading away, nothing lies ahead within a mile.
  EXPECT_EQ(Pass(0, 0, 180, 2000).results.size(), 2u);
}

// A hull with neither heading nor course sent points nowhere: no corner
// distance and nothing ahead, only the antenna's own distance to the quay;
// a speed whose course was not sent looks ahead along nothing either.
TEST_F(DockingTest, AHullNobodyTurnedHasOnlyItsAntennasDistance) {
  QuayAhead(300);
  DockingState s = Pass(0, 0, 0, 2000);
  s.hullTurned = false;
  s.courseSent = false;
  s.antennaM = World(0, 0);
  s.Measure();
  ASSERT_EQ(s.results.size(), 1u);
  EXPECT_EQ(s.results[0].corner, DockingDistance::kAntenna);
  EXPECT_EQ(s.results[0].ahead, 0);
  EXPECT_NEAR(s.results[0].distanceM, 350, 0.05);  // the antenna lies 50 m behind the bow
  EXPECT_EQ(s.results[0].from.x, s.antennaM.x);

  s.hullTurned = true;  // turned by its heading, the course still not sent
  s.Measure();
  ASSERT_EQ(s.results.size(), 2u);
  EXPECT_EQ(s.results[0].corner, 1);
  EXPECT_EQ(s.results[1].corner, 3);
}

TEST(DockingLabelTest, DistanceAndTimeTexts) {
  struct Case {
    uint8_t ahead;
    double distanceM;
    uint16_t speed;
    const char* text;
  } cases[] = {
      {1, 300, 2000, "300.0m,2.5min"}, {1, 30, 2000, "30.0m,15s"},   {1, 300, 100, "300.0m"},
      {1, 180, 100, "180.0m,30.0min"}, {1, 59.4, 1000, "59.4m,59s"}, {1, 59.6, 1000, "59.6m,1.0min"},
      {0, 12.34, 2000, "12.3m"},       {1, 45.2, 0, "45.2m"},
  };
  for (const Case& c : cases) {
    DockingDistance r;
    r.ahead = c.ahead;
    r.distanceM = c.distanceM;
    EXPECT_EQ(DockingLabelText(r, c.speed), c.text) << c.distanceM;
  }
}

TEST(DockingLabelTest, CollidingLabelsStackDownwards) {
  RectList placed;
  const RectF box{10, 20, 50, 32};
  float shifts[3] = {};
  for (float& shift : shifts) placed.Add(StackedLabelBox(placed, box, 3, shift));
  EXPECT_FLOAT_EQ(shifts[0], 0);
  EXPECT_FLOAT_EQ(shifts[1], 12);  // touching edges do not overlap
  EXPECT_FLOAT_EQ(shifts[2], 24);
  EXPECT_EQ(placed.count, 3);
}

TEST_F(DockingTest, SelectionIsKeptWithin500MetresForOneOwnerAndCell) {
  const RectD west(-20000, -20000, 0, 20000), east(0, -20000, 20000, 20000);
  const double quayLat = LatNorth(0, 0, 200);
  Put("WEST.vec", testdata::BerthCellBytes(west, {BerthLine{122, quayLat, -0.1, 0}}));
  Put("EAST.vec", testdata::BerthCellBytes(east, {BerthLine{122, quayLat, 0, 0.1}}));
  LoadCatalog({testdata::Entry("WEST", west, 50000), testdata::Entry("EAST", east, 50000)});

  const double lon = -0.01;  // about 1.1 km west of the cells' common edge
  const PointD w = World(lon, 0);
  PrepareBerthData(FindChartCellAt(w.x, w.y));
  DockingState s;
  s.SelectBerths(lon, 0, w.x, w.y, 0);
  ASSERT_FALSE(s.segments.empty());
  EXPECT_EQ(s.cell, Cell("WEST"));
  const std::vector<int32_t> marker = {1, 2, 3, 4};

  auto selectAt = [&s](double lonDeg, int32_t owner) {
    const PointD p = World(lonDeg, 0);
    PrepareBerthData(FindChartCellAt(p.x, p.y));
    s.SelectBerths(lonDeg, 0, p.x, p.y, owner);
  };
  s.segments = marker;
  selectAt(lon + 0.004, 0);  // 445 m
  EXPECT_EQ(s.segments, marker);
  selectAt(lon + 0.004, 7);  // another owner
  EXPECT_NE(s.segments, marker);
  EXPECT_EQ(s.owner, 7);
  s.segments = marker;
  selectAt(lon + 0.009, 7);  // 1002 m from where it was selected
  EXPECT_NE(s.segments, marker);
  s.segments = marker;
  selectAt(0.002, 7);  // the east cell, though within 500 m
  EXPECT_EQ(s.cell, Cell("EAST"));
  EXPECT_NE(s.segments, marker);

  selectAt(91, 7);  // an invalid position forgets everything
  EXPECT_TRUE(s.segments.empty());
  EXPECT_EQ(s.owner, DockingState::kNoOwner);
  EXPECT_EQ(s.cell, nullptr);
}

TEST_F(DockingTest, TheTopCellCoversAPointOnItsEdge) {
  const RectD wide(-20000, -20000, 20000, 20000), harbour(0, 0, 5000, 5000);
  Put("WIDE.vec", testdata::BerthCellBytes(wide, {}));
  Put("HARBOUR.vec", testdata::BerthCellBytes(harbour, {}));
  EXPECT_EQ(FindChartCellAt(0, 0), nullptr);  // no catalogue
  LoadCatalog({testdata::Entry("HARBOUR", harbour, 10000), testdata::Entry("WIDE", wide, 90000)});
  EXPECT_EQ(FindChartCellAt(2500, 2500), Cell("HARBOUR"));
  EXPECT_EQ(FindChartCellAt(5000, 0), Cell("HARBOUR"));  // edges included
  EXPECT_EQ(FindChartCellAt(-1, 2500), Cell("WIDE"));
  EXPECT_EQ(FindChartCellAt(20000.5, 0), nullptr);
}

// Edges shared by features, and by classes, count once; other classes and
// point features give no berths.
TEST_F(DockingTest, BerthDataTakesEachEdgeOnce) {
  CellWriter::Options o;
  o.cellBoxM = kBoxM;
  CellWriter w(o);
  const int32_t shared = w.AddEdge(std::vector<IntPoint>{{0, 0}, {1000, 0}});
  const int32_t north = w.AddEdge(std::vector<IntPoint>{{1000, 0}, {500, 800}, {0, 0}});
  const int32_t south = w.AddEdge(std::vector<IntPoint>{{1000, 0}, {500, -800}, {0, 0}});
  const int32_t contour = w.AddEdge(std::vector<IntPoint>{{0, 5000}, {1000, 5000}});
  const int32_t land = w.AddGroup(testdata::kClassLndare, 3);
  CellWriter::Feature a, b, pontoon, depth, point;
  a.edges = {{shared, 0}, {north, 0}};
  b.edges = {{shared, 0x20}, {south, 0}};
  pontoon.edges = {{shared, 0}};
  depth.edges = {{contour, 0}};
  point.position = {300, 300};
  w.AddFeature(land, std::move(a));
  w.AddFeature(land, std::move(b));
  w.AddFeature(w.AddGroup(testdata::kClassPonton, 2), std::move(pontoon));
  w.AddFeature(w.AddGroup(testdata::kClassDepcnt, 2), std::move(depth));
  w.AddFeature(w.AddGroup(testdata::kClassSlcons, 1), std::move(point));
  std::vector<uint8_t> bytes;
  std::string why;
  ASSERT_TRUE(w.Build(bytes, why)) << why;
  Put("SHARED.vec", bytes);
  LoadCatalog({testdata::Entry("SHARED", kBoxM)});

  const auto set = BuildBerthData(Cell("SHARED"));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->partSizes, (std::vector<int32_t>{2, 3, 3}));
  EXPECT_EQ(set->points.size(), 8u);
  EXPECT_EQ(set->useCount, 0);

  const auto around = QueryCellFeaturesAround(Cell("SHARED"), 0, 0);
  ASSERT_NE(around, nullptr);
  EXPECT_EQ(around->segments.size(), 2u * (1 + 2 + 2));
  EXPECT_EQ(around->depthDivisor, 100u);
  EXPECT_EQ(around->cell, Cell("SHARED"));

  files_.SetPresent("SHARED.vec", false);
  ChartCatalog::Instance().CloseVecCells();
  EXPECT_EQ(BuildBerthData(Cell("SHARED")), nullptr);
  EXPECT_EQ(QueryCellFeaturesAround(Cell("SHARED"), 0, 0), nullptr);
}

TEST_F(DockingTest, FeaturesAroundKeepTheSoundingsInTheBox) {
  CellWriter::Options o;
  o.cellBoxM = kBoxM;
  o.soundingDivisor = 10;
  CellWriter w(o);
  const int32_t soundings = w.AddGroup(129, 1);
  for (const int32_t xCm : {100000, 140000, 160000}) {  // 1000, 1400 and 1600 m east
    CellWriter::Feature f;
    f.position = {xCm, 0};
    f.storedDepth = xCm / 1000;
    w.AddFeature(soundings, std::move(f));
  }
  std::vector<uint8_t> bytes;
  std::string why;
  ASSERT_TRUE(w.Build(bytes, why)) << why;
  Put("DEPTHS.vec", bytes);
  LoadCatalog({testdata::Entry("DEPTHS", kBoxM)});
  const auto set = QueryCellFeaturesAround(Cell("DEPTHS"), 0, 0);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->soundings, (std::vector<int32_t>{100000, 0, 100, 140000, 0, 140}));
  EXPECT_EQ(set->depthDivisor, 10u);
}

TEST(BerthCacheTest, PruningSparesSetsInUse) {
  BerthCache cache;
  CellEntry cells[5];
  auto store = [&cache](const CellEntry& c) {
    auto set = std::make_unique<BerthData>();
    set->cell = &c;
    return cache.Store(std::move(set));
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store(cells[i]));
  BerthData* first = cache.Acquire(&cells[0]);  // now the newest, and in use
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->useCount, 1);
  ASSERT_TRUE(store(cells[3]));  // the prune before it frees cells[1]'s set
  EXPECT_FALSE(cache.Contains(&cells[1]));
  EXPECT_TRUE(cache.Contains(&cells[0]));
  EXPECT_EQ(cache.Size(), 3u);

  BerthData* others[2] = {cache.Acquire(&cells[2]), cache.Acquire(&cells[3])};
  cache.Prune();  // everything in use
  EXPECT_EQ(cache.Size(), 3u);
  cache.Release(others[0]);  // cells[2]'s set goes at once
  EXPECT_FALSE(cache.Contains(&cells[2]));
  cache.Release(first);
  cache.Release(first);  // never below 0
  EXPECT_EQ(first->useCount, 0);
  cache.Release(others[1]);
  EXPECT_EQ(cache.Acquire(&cells[4]), nullptr);
}

// Two threads that built the same cell: the set stored first stays, the
// later one is freed, and no prune erases the live set's entry.
TEST(BerthCacheTest, ASecondSetForACellIsFreed) {
  BerthCache cache;
  CellEntry cells[4];
  auto first = std::make_unique<BerthData>();
  first->cell = &cells[0];
  BerthData* live = first.get();
  ASSERT_TRUE(cache.Store(std::move(first)));
  ASSERT_EQ(cache.Acquire(&cells[0]), live);
  auto second = std::make_unique<BerthData>();
  second->cell = &cells[0];
  EXPECT_FALSE(cache.Store(std::move(second)));
  EXPECT_EQ(cache.Size(), 1u);
  for (int i = 1; i < 4; ++i) {
    auto other = std::make_unique<BerthData>();
    other->cell = &cells[i];
    cache.Store(std::move(other));
    cache.Prune();
  }
  EXPECT_EQ(cache.Acquire(&cells[0]), live);
  cache.Release(live);
  cache.Release(live);
}

}  // namespace
}  // namespace Velmar
