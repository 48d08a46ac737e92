#include "layers/ship_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "layers/docking_state.h"
#include "layers/layer_conventions.h"

namespace Velmar {
namespace {

const Color kColour(200, 0, 200, 255);
const LayerMetrics kMetrics{0.2f, 1.0f};

// A view 1 pixel per metre about the world point (x, y) at pixel (200, 200).
ChartViewParams ViewAt(double xM, double yM, int32_t rotationCentiDeg = 0) {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = 400;
  v.viewportHeight = 400;
  v.scalePxPerM = 1;
  v.offsetXPx = 200 - xM;
  v.offsetYPx = 200 + yM;
  v.centerXM = xM;
  v.centerYM = yM;
  v.SetRotationCentiDeg(rotationCentiDeg);
  return v;
}

double PixelLength(const RecordedStroke& s) {
  return std::hypot(double(s.points.back().x) - s.points.front().x, double(s.points.back().y) - s.points.front().y);
}

// An arrow points along its course as seen on the screen: the rotation is
// taken off the course first, so course 90 on a chart turned 90 degrees points
// straight up like course 0 on a north-up chart.
TEST(ShipDrawingTest, CourseArrowFollowsTheScreenCourse) {
  const std::vector<IntPoint> outer = {{91, 113}, {100, 100}, {109, 113}};
  // The inner tip lies 1.5 mm behind: just under 7.5 pixels, the pixel size
  // being the float nearest 0.2.
  const std::vector<IntPoint> inner = {{94, 116}, {100, 107}, {106, 116}};
  struct Case {
    double courseDeg;
    int32_t rotationCentiDeg;
  } cases[] = {{0, 0}, {90, 9000}, {350, 35000}, {-90, 27000}};
  for (const Case& c : cases) {
    StrokeRecorder rec;
    std::vector<IntPoint> buffer;
    DrawCourseArrow(buffer, 100, 100, c.courseDeg, 1.5f, kColour, rec, ViewAt(0, 0, c.rotationCentiDeg), kMetrics);
    ASSERT_EQ(rec.strokes.size(), 2u) << c.courseDeg;
    EXPECT_EQ(rec.strokes[0].points, outer) << c.courseDeg;
    EXPECT_EQ(rec.strokes[1].points, inner) << c.courseDeg;
    EXPECT_FLOAT_EQ(rec.strokes[0].widthPx, 3.0f);
    EXPECT_EQ(rec.strokes[1].colour, kColour);
    EXPECT_GE(buffer.size(), 3u);
  }
}

TEST(ShipDrawingTest, EstimateVectorNeedsOneMetreInFiveMinutes) {
  const GeoPoint start{0.01, 0.01};
  const PointD w = GeoToWorld(start.lonDeg, start.latDeg);
  StrokeRecorder none;
  DrawEstimateVector(none, kColour, ViewAt(w.x, w.y), kMetrics, start, Velocity{0.003, 45});
  EXPECT_TRUE(none.strokes.empty());

  ChartViewParams close = ViewAt(w.x, w.y);
  close.scalePxPerM = 100;  // 1.2 m is 120 pixels
  close.offsetXPx = 200 - 100 * w.x;
  close.offsetYPx = 200 + 100 * w.y;
  StrokeRecorder rec;
  DrawEstimateVector(rec, kColour, close, kMetrics, start, Velocity{0.004, 90});
  ASSERT_EQ(rec.strokes.size(), 3u);  // the line and the arrow's two chevrons
  EXPECT_EQ(rec.strokes[0].points.front(), (IntPoint{200, 200}));
  EXPECT_NEAR(PixelLength(rec.strokes[0]), 120, 1);
  EXPECT_EQ(rec.strokes[0].points.back(), rec.strokes[1].points[1]);  // the arrow sits on the end
  EXPECT_FLOAT_EQ(rec.strokes[0].widthPx, 2.0f);                      // w = max(1, 0.1 mm = 0.5 px)
}

// Positions one second apart heading east at 5 m/s.
std::vector<GeoPoint> Track(int count) {
  std::vector<GeoPoint> out;
  for (int i = 0; i < count; ++i) out.push_back(DeadReckon(5000, 9000, i, 0.0, 0.0));
  return out;
}

TEST(ShipDrawingTest, CurvedVectorTicksEveryMinuteBoldEverySixth) {
  const PointD w = GeoToWorld(0.0, 0.0);
  struct Case {
    int positions;
    uint8_t marks;
    int ticks;
    bool lastBold;
  } cases[] = {{360, 1, 5, false}, {360, 2, 5, false}, {361, 1, 6, true}, {360, 0, 0, false}, {59, 1, 0, false}};
  for (const Case& c : cases) {
    StrokeRecorder rec;
    DrawCurvedVector(Track(c.positions), ViewAt(w.x, w.y), kMetrics, rec, kColour, c.marks);
    ASSERT_EQ(rec.strokes.size(), size_t(1 + c.ticks + 2)) << c.positions << " " << int(c.marks);
    EXPECT_EQ(rec.strokes[0].points.size(), size_t(c.positions));
    EXPECT_FLOAT_EQ(rec.strokes[0].widthPx, 2.0f);
    for (int t = 1; t <= c.ticks; ++t) {
      const RecordedStroke& tick = rec.strokes[t];
      const bool bold = c.lastBold && t == c.ticks;
      EXPECT_FLOAT_EQ(tick.widthPx, bold ? 6.0f : 2.0f) << t;
      EXPECT_NEAR(PixelLength(tick), 15, 1);  // 3 mm across the vector
      // Square to an eastward vector: a vertical tick through the vertex.
      EXPECT_EQ(tick.points[0].x, tick.points[1].x);
      EXPECT_EQ(tick.points[0].x, rec.strokes[0].points[size_t(60 * t)].x);
    }
  }
  StrokeRecorder nothing;
  DrawCurvedVector({}, ViewAt(w.x, w.y), kMetrics, nothing, kColour, 1);
  EXPECT_TRUE(nothing.strokes.empty());
  StrokeRecorder single;
  DrawCurvedVector(Track(1), ViewAt(w.x, w.y), kMetrics, single, kColour, 1);
  EXPECT_EQ(single.strokes.size(), 1u);  // no arrow for one position
}

TEST(ShipDrawingTest, HullPointPositionStartsAtTheReferencePoint) {
  const PointD w = GeoToWorld(-76.48, 38.97);
  const ChartViewParams view = ViewAt(w.x, w.y, 3000);
  const GeoPoint self = HullPointPosition(view, 123.25, 77.5, 180, 30, 40, 0, 0);
  const PointD expected = WorldToGeo(view.ScreenToWorld(123.25, 77.5));
  EXPECT_EQ(self.lonDeg, expected.x);
  EXPECT_EQ(self.latDeg, expected.y);

  const GeoPoint ahead = HullPointPosition(view, 123.25, 77.5, 180, 30, 40, 0, 1);
  double course = 0, distance = 0;
  g_wgs84.RhumbInverse(self.latDeg, self.lonDeg, ahead.latDeg, ahead.lonDeg, course, distance);
  EXPECT_NEAR(distance, 180, 1e-6);
  EXPECT_NEAR(course, 40, 1e-6);
}

TEST(ShipDrawingTest, DeadReckoningIsARhumbLine) {
  const GeoPoint end = DeadReckon(2000, 4500, 90, 38.9, -76.4);
  double lat = 0, lon = 0;
  g_wgs84.RhumbDirect(38.9, -76.4, 45, 180, lat, lon);
  EXPECT_DOUBLE_EQ(end.latDeg, lat);
  EXPECT_DOUBLE_EQ(end.lonDeg, lon);
}

PointD Move(PointD geo, double course, double d) {
  if (d <= 0) return geo;
  g_wgs84.RhumbDirect(geo.y, geo.x, NormalizeDegrees(course), d, geo.y, geo.x);
  return geo;
}

PointD Project(PointD geo) {
  PointD w;
  Mercator::Wgs84().Forward(geo.x, geo.y, w.x, w.y);
  return w;
}

// The outline is the rhumb legs from the antenna: to the stern and the bow on
// the antenna's line, then out to port and starboard. A beam equal to the
// distance to port puts the starboard corners on the antenna's line.
TEST(ShipOutlineTest, CornersAreTheRhumbLegs) {
  struct Case {
    double length, beam, toPort, toStern, heading;
  } cases[] = {{180, 30, 10, 40, 37.5}, {60, 12, 12, 30, 300}, {100, 20, 0, 0, 0}};
  for (const Case& c : cases) {
    const PointD antenna(-76.48, 38.97);
    const PointD stern = Move(antenna, c.heading - 180, c.toStern);
    const PointD bow = Move(antenna, c.heading, c.length - c.toStern);
    const PointD expected[4] = {
        Project(Move(stern, c.heading - 90, c.toPort)), Project(Move(stern, c.heading + 90, c.beam - c.toPort)),
        Project(Move(bow, c.heading + 90, c.beam - c.toPort)), Project(Move(bow, c.heading - 90, c.toPort))};
    const auto corners = ShipOutlineToMap(antenna.x, antenna.y, c.length, c.beam, c.toPort, c.toStern, c.heading);
    for (int i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(corners[i].x, expected[i].x) << i;
      EXPECT_DOUBLE_EQ(corners[i].y, expected[i].y) << i;
    }
  }
  const auto onLine = ShipOutlineToMap(-76.48, 38.97, 60, 12, 12, 30, 300);
  const PointD stern = Project(Move(PointD(-76.48, 38.97), 120, 30));
  EXPECT_DOUBLE_EQ(onLine[1].x, stern.x);
  EXPECT_DOUBLE_EQ(onLine[1].y, stern.y);
}

}  // namespace
}  // namespace Velmar
