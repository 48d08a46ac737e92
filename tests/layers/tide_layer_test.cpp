/*
 * Draws tide stations on a small white image and checks the values the layer records while
 * painting. Add puts stations into a map, Paint lets the layer read that map through a callback
 * with a fixed clock, and the tests then look at drawnStations and lastPaint. Paint has to follow
 * Add, because taps and labels are judged by what the last paint left behind. The cases cover
 * clipping, the gauge's chord and marker, label placement, values that cannot be shown, tapping,
 * and a stored picture.
 */
#include "layers/tide_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "core/rounding.h"
#include "layers/layer_conventions.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr int64_t kNow = 1'700'000'000;
constexpr double kMm = 5;  // the default pixel size is 0.2 mm

// A station-month at a position with the given samples (seconds from now).
TideSet::Station MakeStation(const std::string& name, double lonDeg, double latDeg,
                             std::map<int64_t, float> samplesFromNow) {
  auto tide = std::make_shared<Tide>();
  tide->name = name;
  // Positions are kept in whole millionths of a degree. Rounding keeps the error under about 0.06
  // m, far below the one metre pixel, so edge cases land on the intended pixel.
  tide->lat = int32_t(std::lround(latDeg * 1e6));
  tide->lon = int32_t(std::lround(lonDeg * 1e6));
  for (const auto& [dt, h] : samplesFromNow) tide->samples[kNow + dt] = h;
  TideSet::Station s;
  s.name = name;
  s.cur.tide = tide;
  return s;
}

// A 400 x 300 view, 1 pixel per metre, the world point of (lon, lat) at pixel (200, 150).
class TideLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const PointD w = GeoToWorld(kLon, kLat);
    view_.snapToWebMapZoom = false;
    view_.viewportWidth = 400;
    view_.viewportHeight = 300;
    view_.scalePxPerM = 1;
    view_.offsetXPx = 200 - w.x;
    view_.offsetYPx = 150 + w.y;
    ASSERT_TRUE(image_.Create(400, 300));
    ASSERT_TRUE(canvas_.BeginImage(image_));
    layer_.SetVisible(true);
  }
  // The position whose pixel lies (dx, dy) from the centre pixel.
  static std::pair<double, double> At(double dx, double dy) {
    const PointD w = GeoToWorld(kLon, kLat);
    // dy is subtracted because pixels count downwards while world y grows northwards. The result
    // holds longitude in x and latitude in y.
    const PointD g = WorldToGeo(PointD(w.x + dx, w.y - dy));
    return {g.x, g.y};
  }
  void Add(const std::string& name, double dx, double dy, std::map<int64_t, float> samples) {
    const auto [lon, lat] = At(dx, dy);
    // The map sorts by name, and the layer's results come in that order, not in the order of the
    // Add calls. That is why many names here begin with a, b or c.
    stations_[name] = MakeStation(name, lon, lat, std::move(samples));
  }
  void Paint() {
    canvas_.BeginDraw();
    canvas_.Clear(Color(255, 255, 255, 255));
    layer_.Draw(&canvas_, &view_, &view_);
    canvas_.EndDraw();
  }

  static constexpr double kLon = 121.5;
  static constexpr double kLat = 31.2;
  std::map<std::string, TideSet::Station> stations_;
  // The layer gets the map's address on request, so stations added or changed after its
  // construction are seen by the next Paint. The clock always answers kNow, which fixes the
  // interpolated heights.
  TideLayer layer_{[this] { return &stations_; }, [] { return kNow; }};
  Chart view_;
  Image image_;
  Canvas canvas_;
};

TEST(TideHeightTextTest, TwoDecimalsWithoutTrailingZeros) {
  const struct {
    double height;
    const char* text;
  } cases[] = {{123, "1.23"}, {100, "1"}, {0, "0"}, {150, "1.5"}, {-45, "-0.45"}, {-0.1, "0"}};
  for (const auto& c : cases) EXPECT_EQ(TideHeightText(c.height), c.text) << c.height;
}

TEST_F(TideLayerTest, StationsOnTheViewportEdgeAreDrawnOnePixelOutsideAreNot) {
  Add("a-edge", 200, 0, {});
  Add("b-out", 201, 0, {});
  Add("c-top", 0, -150, {});
  Paint();
  ASSERT_EQ(layer_.drawnStations.size(), 2u);
  EXPECT_EQ(layer_.drawnStations[0].name, "a-edge");
  // x = 400 equals the viewport width and still counts as inside, while 401 does not.
  EXPECT_EQ(layer_.drawnStations[0].x, 400);
  EXPECT_EQ(layer_.drawnStations[1].name, "c-top");
  EXPECT_EQ(layer_.drawnStations[1].y, 0);
}

TEST_F(TideLayerTest, FastTideStandsTheChordUpright) {
  // 100 units an hour, rising and falling, now half-way.
  Add("rise", -100, 0, {{-1800, 0.f}, {1800, 100.f}});
  Add("fall", 100, 0, {{-1800, 300.f}, {1800, 100.f}});
  Paint();
  ASSERT_EQ(layer_.lastPaint.size(), 2u);
  // "fall" sorts before "rise", so it comes first although it was added second.
  const TideLayer::StationPaint& fall = layer_.lastPaint[0];
  const TideLayer::StationPaint& rise = layer_.lastPaint[1];
  ASSERT_TRUE(rise.gauge);
  ASSERT_TRUE(fall.gauge);
  EXPECT_NEAR(rise.chordLeftPx.x, 100, 1e-9);
  // Half the chord is 2.5 mm, or 12.5 pixels, so the rising chord starts at y = 162.5 and ends at
  // 137.5. A falling tide swaps the two.
  EXPECT_NEAR(rise.chordLeftPx.y, 150 + 2.5 * kMm, 1e-4);  // P at the bottom
  EXPECT_NEAR(rise.chordRightPx.y, 150 - 2.5 * kMm, 1e-4);
  EXPECT_NEAR(fall.chordLeftPx.x, 300, 1e-9);
  EXPECT_NEAR(fall.chordLeftPx.y, 150 - 2.5 * kMm, 1e-4);  // P at the top
  EXPECT_NEAR(rise.markerPx.y, 150, 1e-4);                 // half-way along
  EXPECT_EQ(rise.label, "0.5");
  EXPECT_EQ(fall.label, "2");
}

TEST_F(TideLayerTest, SlackWaterIsLevelAndNoValueLeavesTheSymbolAlone) {
  Add("a-slack", -100, 0, {{-600, 40.f}, {600, 40.f}});
  // Both samples lie before now, so there is nothing to interpolate between. The station is still
  // listed as drawn but has neither gauge nor label.
  Add("b-past", 100, 0, {{-1200, 10.f}, {-600, 123.f}});
  Paint();
  ASSERT_EQ(layer_.lastPaint.size(), 2u);
  EXPECT_TRUE(layer_.lastPaint[0].gauge);
  EXPECT_NEAR(layer_.lastPaint[0].chordLeftPx.y, 150, 1e-9);
  EXPECT_NEAR(layer_.lastPaint[0].chordLeftPx.x, 100 - 2.5 * kMm, 1e-4);
  EXPECT_EQ(layer_.lastPaint[0].label, "0.4");
  EXPECT_FALSE(layer_.lastPaint[1].gauge);
  EXPECT_EQ(layer_.lastPaint[1].label, "");
  EXPECT_EQ(layer_.drawnStations.size(), 2u);
}

TEST_F(TideLayerTest, SamplesAtTheEndsOfTheIntegerDrawAGauge) {
  Add("wide", 0, 0, {});
  auto tide = std::make_shared<Tide>(*stations_["wide"].cur.tide);
  // These times are set directly because Add would add kNow to them and overflow. Their span is
  // 2^64 - 1 seconds, more than int64_t can hold, so a plain integer difference would overflow as
  // well.
  tide->samples = {{std::numeric_limits<int64_t>::min(), 0.f}, {std::numeric_limits<int64_t>::max(), 100.f}};
  stations_["wide"].cur.tide = tide;
  Paint();
  ASSERT_EQ(layer_.lastPaint.size(), 1u);
  EXPECT_TRUE(layer_.lastPaint[0].gauge);
  EXPECT_NEAR(layer_.lastPaint[0].markerPx.y, 150, 1e-3);  // half-way along a level chord
}

TEST_F(TideLayerTest, CompetingLabelsGoRightThenAboveThenBelowThenNowhere) {
  for (const char* name : {"a", "b", "c", "d"}) Add(name, 0, 0, {{-600, 100.f}, {600, 100.f}});
  Paint();
  ASSERT_EQ(layer_.lastPaint.size(), 4u);
  const RectI first = layer_.lastPaint[0].labelBox;
  // The label starts 3.5 mm, or 17.5 pixels, right of the station, at 217.5 before rounding.
  EXPECT_EQ(first.left, RoundPixel(PointD(200 + 3.5 * kMm, 0)).x);
  // The gap must be computed from the float pixel size as the layer has it. 0.2f is slightly more
  // than 0.2, so 0.5 / 0.2f falls just under 2.5 and rounds to 2, where an exact 0.2 would give 3.
  const int32_t step = first.bottom - first.top + RoundHalfAwayI32(0.5 / double(0.2f));
  EXPECT_EQ(layer_.lastPaint[1].labelBox.top, first.top - step);
  EXPECT_EQ(layer_.lastPaint[2].labelBox.top, first.top + step);
  EXPECT_EQ(layer_.lastPaint[3].label, "");
  EXPECT_EQ(layer_.drawnStations.size(), 4u);  // still drawn and tappable
}

TEST_F(TideLayerTest, HiddenOrNotANumberDrawsNoValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The second sample is a normal number in both stations, so one bad neighbour is enough to
  // suppress gauge and label.
  Add("a-nan-level", -100, 0, {{-600, nan}, {600, 10.f}});
  Add("b-inf", 100, 0, {{-600, std::numeric_limits<float>::infinity()}, {600, 10.f}});
  Paint();
  ASSERT_EQ(layer_.lastPaint.size(), 2u);
  for (const auto& s : layer_.lastPaint) {
    EXPECT_FALSE(s.gauge) << s.name;
    EXPECT_EQ(s.label, "") << s.name;
  }
  layer_.SetVisible(false);
  Paint();
  // Hiding the layer must also clear the stations of the paint before, or they would still answer
  // taps.
  EXPECT_TRUE(layer_.drawnStations.empty());
}

TEST_F(TideLayerTest, TapsFindTheFirstStationWithinTwoAndAHalfMillimetres) {
  Add("a", 0, 0, {});
  Add("b", 5, 0, {});
  Add("c", 100, 0, {});
  Paint();
  ASSERT_EQ(layer_.drawnStations.size(), 3u);
  // The reach is 2.5 / 0.2 = 12.5 pixels around stations at x = 200, 205 and 300. At 204 station b
  // is nearer, but a comes first and wins. At 217 a is 17 pixels off and b 12, so b is found; at
  // 218 b is 13 off and nothing is.
  const struct {
    double x, y;
    int32_t index;
  } taps[] = {{200, 150, 0},  {204, 150, 0},   {212.4, 150, 0}, {217, 150, 1},
              {218, 150, -1}, {300, 162.4, 2}, {300, 163, -1}};
  for (const auto& t : taps) EXPECT_EQ(layer_.StationAt(t.x, t.y, 0.2f), t.index) << t.x << "," << t.y;
}

TEST_F(TideLayerTest, Picture) {
  Add("a-rise", -120, -60, {{-1800, 0.f}, {1800, 60.f}});
  // Now lies 3000 s into a span of 3600 s, so the height is 250 - 150 x 5/6 = 125, shown as 1.25.
  Add("b-fall", 0, 40, {{-3000, 250.f}, {600, 100.f}});
  Add("c-slack", 120, -20, {{-600, 123.f}, {600, 123.f}});
  Add("d-novalue", -60, 90, {});
  Paint();
  testdata::ExpectMatchesReferenceIn(image_, "tests/layers/data", "tide_layer");
}

}  // namespace
}  // namespace Velmar
