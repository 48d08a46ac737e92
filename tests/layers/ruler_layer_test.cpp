/*
 * Checks the ruler: taps become world points, legs are summed along rhumb lines, and the path is
 * painted on a chart. The tests tap through AddPointInView and RemoveLast, then hold the ruler's
 * mutex while they read its points and totals. Expected lengths come from the same WGS 84 rhumb
 * computation, applied to the latitudes and longitudes stored with the points. The drawing test
 * paints into a real image and looks at single pixels.
 */
#include "layers/ruler_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "core/engine_state.h"
#include "s52/pres_lib_loader.h"
#include "tests/support/painter_support.h"

namespace Velmar {
namespace {

// A view 1 pixel per metre about the world point (x, y) at pixel (500, 500).
ChartViewParams ViewAt(double xM, double yM, int32_t rotationCentiDeg = 0) {
  // Screen x is the offset plus scale times world x, and screen y the offset minus scale times
  // world y, so these offsets put the given point at pixel (500, 500). A test that changes the
  // scale must work them out again.
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = 1000;
  v.viewportHeight = 1000;
  v.scalePxPerM = 1;
  v.offsetXPx = 500 - xM;
  v.offsetYPx = 500 + yM;
  v.centerXM = xM;
  v.centerYM = yM;
  v.SetRotationCentiDeg(rotationCentiDeg);
  return v;
}

TEST(RulerTest, TakesAtMost129Points) {
  Ruler ruler;
  const ChartViewParams view = ViewAt(1e6, 4e6);
  for (int i = 0; i < 130; ++i) ruler.AddPointInView(view, 10 + i, 20);
  MutexLock lock(ruler.mutex);
  EXPECT_EQ(ruler.points.size(), 129u);
  // The 130 taps run from x 10 to 139. The last one kept is x 138, so a full ruler refuses the new
  // tap and does not drop its oldest point.
  EXPECT_EQ(ruler.points.back().xM, view.ScreenToWorld(138, 20).x);
}

TEST(RulerTest, ATapOnATurnedChartLandsUnderTheFinger) {
  Ruler ruler;
  // 3000 is 30 degrees. Going back through WorldToScreen must give the very pixel that was tapped.
  const ChartViewParams view = ViewAt(1e6, 4e6, 3000);
  ruler.AddPointInView(view, 123, 456);
  MutexLock lock(ruler.mutex);
  ASSERT_EQ(ruler.points.size(), 1u);
  EXPECT_EQ(view.WorldToScreen(ruler.points[0].xM, ruler.points[0].yM), (IntPoint{123, 456}));
  EXPECT_DOUBLE_EQ(ruler.totalM, 0);
}

TEST(RulerTest, TapsOffTheWorldAreIgnored) {
  Ruler ruler;
  ChartViewParams view = ViewAt(20037000, 0);
  ruler.AddPointInView(view, 999, 500);   // 20037499 m east: inside
  ruler.AddPointInView(view, 1000, 500);  // 20037500 m: still inside
  // At half a pixel per metre the right edge lies 1000 m from the centre instead of 500. That
  // passes the end of the Mercator world, about 20037508 m from its middle.
  view.scalePxPerM = 0.5;
  view.offsetXPx = 500 - 0.5 * 20037000;
  ruler.AddPointInView(view, 1000, 500);  // 20038000 m: beyond the world
  MutexLock lock(ruler.mutex);
  EXPECT_EQ(ruler.points.size(), 2u);
}

TEST(RulerTest, LegsAddUpAndTheLastOneComesBack) {
  Ruler ruler;
  const ChartViewParams view = ViewAt(1e6, 4e6);
  // The first leg runs 300 pixels east and the second 400 north, so their courses are 90 and 0.
  ruler.AddPointInView(view, 100, 500);
  ruler.AddPointInView(view, 400, 500);
  ruler.AddPointInView(view, 400, 100);
  {
    MutexLock lock(ruler.mutex);
    double course = 0, d1 = 0, d2 = 0;
    g_wgs84.RhumbInverse(ruler.points[0].latDeg, ruler.points[0].lonDeg, ruler.points[1].latDeg, ruler.points[1].lonDeg,
                         course, d1);
    g_wgs84.RhumbInverse(ruler.points[1].latDeg, ruler.points[1].lonDeg, ruler.points[2].latDeg, ruler.points[2].lonDeg,
                         course, d2);
    EXPECT_NEAR(ruler.totalM, d1 + d2, 1e-6);
    EXPECT_NEAR(ruler.lastLegM, d2, 1e-9);
    EXPECT_NEAR(ruler.lastCourseDeg, 0, 1e-6);
  }
  ruler.RemoveLast();
  {
    MutexLock lock(ruler.mutex);
    EXPECT_EQ(ruler.points.size(), 2u);
    EXPECT_NEAR(ruler.lastCourseDeg, 90, 1e-6);
    // With one leg left, the total and the last leg must agree again, and the last course is that
    // of the first leg.
    EXPECT_NEAR(ruler.totalM, ruler.lastLegM, 1e-6);
  }
  ruler.RemoveLast();
  ruler.RemoveLast();
  MutexLock lock(ruler.mutex);
  EXPECT_TRUE(ruler.points.empty());
  // Nothing may be left of the sum once the last point is gone, hence the exact comparison.
  EXPECT_EQ(ruler.totalM, 0);
}

// The number of decimals in the course follows the length of the leg: one below 1000 m, two from
// there on. 1000 m is 0.53996 nm and prints as 0.54.
TEST(RulerTest, LengthsInMetresBelowAThousandElseNauticalMiles) {
  struct Case {
    double metres, course;
    const char* distance;
    const char* courseText;
  } cases[] = {{999, 45.24, "999.0m", "45.2°"},
               {1000, 45.256, "0.54nm", "45.26°"},
               {2778, 0, "1.50nm", "0.00°"},
               {0, 0, "0.0m", "0.0°"}};
  for (const Case& c : cases) {
    EXPECT_EQ(RulerDistanceText(c.metres), c.distance);
    EXPECT_EQ(RulerCourseText(c.course, c.metres), c.courseText);
  }
}

// Taps made on one view, drawn on another that shows none of the points: the
// path still crosses the screen, and the total stays with the points.
TEST(RulerTest, PointsAllOffTheScreenStillDrawTheLine) {
  ASSERT_TRUE(testdata::LoadProgramLibrary());
  Ruler ruler;
  ruler.AddPointInView(ViewAt(1e6, 4e6), 0, 500);
  ruler.AddPointInView(ViewAt(1e6, 4e6), 1000, 500);
  // The same centre at four times the scale, so that the ends of the path leave the screen on both
  // sides.
  ChartViewParams zoomed = ViewAt(1e6, 4e6);
  zoomed.scalePxPerM = 4;  // the points at x -1500 and 2500
  zoomed.offsetXPx = 500 - 4 * 1e6;
  zoomed.offsetYPx = 500 + 4 * 4e6;
  testdata::ImageCanvas image(1000, 1000);
  ruler.Draw(&image.canvas, zoomed);
  image.Finish();
  // Near both edges and in the middle, to show that the line crosses the whole width.
  for (const int x : {5, 500, 995}) {
    EXPECT_GT(testdata::PixelAt(image.image, x, 500).a, 0) << x;
  }
  EXPECT_EQ(testdata::PixelAt(image.image, 500, 480).a, 0);  // no labels of points or legs
  MutexLock lock(ruler.mutex);
  double course = 0, distance = 0;
  g_wgs84.RhumbInverse(ruler.points[0].latDeg, ruler.points[0].lonDeg, ruler.points[1].latDeg, ruler.points[1].lonDeg,
                       course, distance);
  EXPECT_NEAR(ruler.totalM, distance, 1e-6);
  // World metres are stretched away from the equator. At this latitude, near 34 degrees, the 1000
  // between the two points are about 830 m on the ground.
  EXPECT_GT(distance, 800);
  ShutdownPresentationLibrary();
}

}  // namespace
}  // namespace Velmar
