// The shallow-water check of the AIS ship layer over a cell made by the cell
// writer: soundings inside the widened hull, at most draught plus margin deep
// and in sight of the antenna are hazards; the feature set is kept while the
// ship stays within 500 m in one cell.
#include <gtest/gtest.h>

#include <algorithm>

#include "chart/cell_writer.h"
#include "layers/area_feature_set.h"
#include "layers/ship_layer.h"
#include "tests/layers/docking_fixture.h"

namespace Velmar {
namespace {

const RectD kBoxM(-20000, -20000, 20000, 20000);

IntPoint Cm(double eastM, double northM) { return IntPoint{int32_t(eastM * 100), int32_t(northM * 100)}; }

TEST(ShipHazardTest, HazardsAreShallowInsideAndInSight) {
  const std::array<IntPoint, 4> square{{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}};
  AreaFeatureSet set;
  set.depthDivisor = 10;
  set.soundings = {500,  500, 50,   // inside, 5 m
                   200,  200, 51,   // inside, just too deep
                   1000, 500, 10,   // on the border: outside
                   800,  900, 10,   // behind the edge
                   300,  700, 50};  // inside, exactly at the limit
  set.segments = {IntPoint{700, 800}, IntPoint{1000, 800}};
  std::vector<IntPoint> out;
  FindHazardPoints(square, set, 5.0, 5.0, 5.0, out);
  EXPECT_EQ(out, (std::vector<IntPoint>{{500, 500}, {300, 700}}));
  set.depthDivisor = 0;  // no divisor: depths in metres
  out.clear();
  FindHazardPoints(square, set, 5.0, 5.0, 20.0, out);
  EXPECT_TRUE(out.empty());
}

class ShipShallowTest : public testdata::BerthCellsTest {
 protected:
  void SetUp() override {
    BerthCellsTest::SetUp();
    CellWriter::Options o;
    o.cellBoxM = kBoxM;
    o.soundingDivisor = 10;
    CellWriter w(o);
    // A quay across the bow 30 m ahead, 10 m wide.
    const int32_t edge = w.AddEdge(std::vector<IntPoint>{Cm(-5, 30), Cm(5, 30)});
    CellWriter::Feature quay;
    quay.edges = {{edge, 0}};
    w.AddFeature(w.AddGroup(testdata::kClassSlcons, 2), std::move(quay));
    const int32_t soundings = w.AddGroup(129, 1);
    struct Sounding {
      double east, north;
      int32_t depth;
    } list[] = {{10, 40, 50},   // shallow, beside the quay: a hazard
                {0, -40, 100},  // 10 m: deep enough
                {15, 0, 83},    // exactly draught plus margin: a hazard
                {25, 0, 20},    // beyond the widened beam
                {0, 50, 30},    // shallow but behind the quay
                {0, 75, 10}};   // beyond the widened bow
    for (const Sounding& s : list) {
      CellWriter::Feature f;
      f.position = Cm(s.east, s.north);
      f.storedDepth = s.depth;
      w.AddFeature(soundings, std::move(f));
    }
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_TRUE(w.Build(bytes, why)) << why;
    Put("SHOAL.vec", bytes);
    LoadCatalog({testdata::Entry("SHOAL", kBoxM)});
  }

  // 100 m x 20 m heading north, its antenna amidships, draught 7.5 m.
  static ShallowShip Ship(double northM = 0) {
    ShallowShip s;
    s.latDeg = testdata::LatNorth(0, 0, northM);
    s.yM = testdata::World(0, s.latDeg).y;
    s.lengthDm = 1000;
    s.widthDm = 200;
    s.toPortDm = 100;
    s.toSternDm = 500;
    s.draughtMm = 7500;
    return s;
  }

  std::unique_ptr<AreaFeatureSet> cache_;
  std::vector<IntPoint> hazards_;
  const SoundingCheckSettings settings_{true, 80.0f, 10.0f};
};

TEST_F(ShipShallowTest, HazardsUnderTheWidenedHull) {
  const ShallowShip ship = Ship();
  RunShallowCheck(cache_, &ship, settings_, hazards_);
  ASSERT_NE(cache_, nullptr);
  std::sort(hazards_.begin(), hazards_.end(), [](IntPoint a, IntPoint b) { return a.y > b.y; });
  ASSERT_EQ(hazards_.size(), 2u);
  EXPECT_EQ(hazards_[0], Cm(10, 40));
  EXPECT_EQ(hazards_[1], Cm(15, 0));
  // Without the widening the sounding 15 m to starboard is clear of the hull.
  RunShallowCheck(cache_, &ship, SoundingCheckSettings{true, 80.0f, 0.0f}, hazards_);
  EXPECT_TRUE(hazards_.empty());
}

TEST_F(ShipShallowTest, TheFeatureSetIsKeptWithin500Metres) {
  ShallowShip ship = Ship();
  RunShallowCheck(cache_, &ship, settings_, hazards_);
  ASSERT_NE(cache_, nullptr);
  const double builtLat = cache_->latDeg;
  ship = Ship(400);
  RunShallowCheck(cache_, &ship, settings_, hazards_);
  ASSERT_NE(cache_, nullptr);
  EXPECT_EQ(cache_->latDeg, builtLat);
  EXPECT_TRUE(hazards_.empty());  // the soundings are behind it now
  ship = Ship(600);
  RunShallowCheck(cache_, &ship, settings_, hazards_);
  ASSERT_NE(cache_, nullptr);
  EXPECT_EQ(cache_->latDeg, ship.latDeg);
  // Off, unusable or outside every cell: the set goes.
  RunShallowCheck(cache_, &ship, SoundingCheckSettings{false, 80.0f, 10.0f}, hazards_);
  EXPECT_EQ(cache_, nullptr);
  RunShallowCheck(cache_, &ship, settings_, hazards_);
  ship.toSternDm = 1001;
  RunShallowCheck(cache_, &ship, settings_, hazards_);
  EXPECT_EQ(cache_, nullptr);
  ship = Ship(30000);
  RunShallowCheck(cache_, &ship, settings_, hazards_);
  EXPECT_EQ(cache_, nullptr);
  EXPECT_TRUE(hazards_.empty());
}

TEST(ShipHazardColourTest, ByPalette) {
  EXPECT_EQ(HazardColour(true, 0), Color(255, 0, 0, 80));
  EXPECT_EQ(HazardColour(false, 1), Color(0, 128, 0, 80));
  EXPECT_EQ(HazardColour(true, 2), Color(64, 0, 0, 80));
  EXPECT_EQ(HazardColour(false, 7), Color(0, 255, 0, 80));
}

}  // namespace
}  // namespace Velmar
