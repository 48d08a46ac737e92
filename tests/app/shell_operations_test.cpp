// The shell's operations on the ruler and the notices, over the program's
// own stores: the layers' ruler, the notice store and the main chart.
#include "app/shell_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/render_driver.h"
#include "core/ellipsoid.h"
#include "layers/ruler_layer.h"
#include "nav/notice_store.h"
#include "view/chart.h"

namespace Velmar {
namespace {

// Runs the ruler and notice operations against the program's real stores, which all tests in the
// process share. Tests fill g_ruler and Notices() under their mutexes, call an operation, then
// read the result back from the store or from the main chart's view. TearDown empties both stores
// so the next test starts clean; the chart view is not restored, so a test that depends on it sets
// it or takes a snapshot.
class ShellOperationsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ClearRuler();
    MutexLock lock(Notices().mutex);
    Notices().notices.clear();
    Notices().current = -1;
  }
  static void AddNotice(double x, double y) {
    auto notice = std::make_unique<Notice>();
    notice->anchorX = x;
    notice->anchorY = y;
    MutexLock lock(Notices().mutex);
    Notices().notices.push_back(std::move(notice));
  }
  // Copies point count, total, last leg and last course under one lock, so the four values belong
  // to the same moment.
  static std::vector<double> RulerState() {
    MutexLock lock(g_ruler.mutex);
    return {static_cast<double>(g_ruler.points.size()), g_ruler.totalM, g_ruler.lastLegM, g_ruler.lastCourseDeg};
  }
};

TEST_F(ShellOperationsTest, RemovingRulerPointsOneByOne) {
  const Ellipsoid wgs84 = Ellipsoid::Wgs84();
  const RulerPoint a{0, 0, 121.0, 31.0};
  const RulerPoint b{0, 0, 121.1, 31.1};
  const RulerPoint c{0, 0, 121.3, 31.1};
  double abCourse = 0, abM = 0, bcCourse = 0, bcM = 0;
  // RhumbInverse takes latitude before longitude, while the RulerPoint initialisers above give
  // longitude first.
  ASSERT_TRUE(wgs84.RhumbInverse(a.latDeg, a.lonDeg, b.latDeg, b.lonDeg, abCourse, abM));
  ASSERT_TRUE(wgs84.RhumbInverse(b.latDeg, b.lonDeg, c.latDeg, c.lonDeg, bcCourse, bcM));
  {
    // The braces release the mutex before RulerState locks it again.
    MutexLock lock(g_ruler.mutex);
    g_ruler.points = {a, b, c};
    g_ruler.totalM = abM + bcM;
    g_ruler.lastLegM = bcM;
    g_ruler.lastCourseDeg = bcCourse;
  }
  // With c gone, a to b is the only leg, so total and last leg both equal abM and the course is
  // that leg's.
  RemoveLastRulerPoint();
  std::vector<double> s = RulerState();
  EXPECT_EQ(s[0], 2);
  EXPECT_NEAR(s[1], abM, 1e-6);
  EXPECT_NEAR(s[2], abM, 1e-6);
  EXPECT_NEAR(s[3], abCourse, 1e-9);
  RemoveLastRulerPoint();
  EXPECT_EQ(RulerState(), (std::vector<double>{1, 0, 0, 0}));
  RemoveLastRulerPoint();
  EXPECT_EQ(RulerState(), (std::vector<double>{0, 0, 0, 0}));
  // Removing from an empty ruler changes nothing.
  RemoveLastRulerPoint();
  EXPECT_EQ(RulerState(), (std::vector<double>{0, 0, 0, 0}));

  {
    MutexLock lock(g_ruler.mutex);
    g_ruler.points = {a, b};
    g_ruler.totalM = abM;
  }
  ClearRuler();
  EXPECT_EQ(RulerState(), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(ShellOperationsTest, TwoTapsMeasureTheLegBetweenThem) {
  MainChart().ChangeView([](ChartViewParams& v) {
    v.scalePxPerM = 0.25;
    v.offsetXPx = 0;
    v.offsetYPx = 0;
    v.SetRotation(0);
  });
  AddRulerPoint(100, -400);
  // At 0.25 px per metre with no offset, x = 100 gives 400 m; 500.7 is cut to 500 and gives 2000
  // m, where rounding to 501 would give 2004.
  AddRulerPoint(500.7f, -400);  // whole pixels, as the chart window's taps
  MutexLock lock(g_ruler.mutex);
  ASSERT_EQ(g_ruler.points.size(), 2u);
  EXPECT_DOUBLE_EQ(g_ruler.points[0].xM, 400);
  EXPECT_DOUBLE_EQ(g_ruler.points[1].xM, 2000);
  EXPECT_GT(g_ruler.totalM, 0);
  EXPECT_DOUBLE_EQ(g_ruler.totalM, g_ruler.lastLegM);
}

TEST_F(ShellOperationsTest, NoticesWrapAndProjectToTheScreen) {
  EXPECT_FALSE(GotoNextNotice());
  {
    MutexLock lock(Notices().mutex);
    EXPECT_EQ(Notices().current, -1);
  }
  AddNotice(10, 20);
  AddNotice(30, 40);
  AddNotice(50, 60);
  {
    MutexLock lock(Notices().mutex);
    // Index 2 is the last of three notices, so the next step wraps to index 0, anchored at (10,
    // 20).
    Notices().current = 2;
  }
  EXPECT_TRUE(GotoNextNotice());
  ChartViewParams view = MainChart().Snapshot();
  const PointD centre =
      view.ScreenToWorld(view.viewportX + view.viewportWidth / 2.0, view.viewportY + view.viewportHeight / 2.0);
  EXPECT_NEAR(centre.x, 10, 1e-3) << "the first notice after the last";
  EXPECT_NEAR(centre.y, 20, 1e-3);
  EXPECT_TRUE(GotoNextNotice());
  {
    MutexLock lock(Notices().mutex);
    EXPECT_EQ(Notices().current, 1);
  }

  // The second step moved the view again, so the expected points need a fresh snapshot.
  view = MainChart().Snapshot();
  // The three old values must be replaced, not appended to: three notices give six numbers, x then
  // y for each.
  std::vector<double> points{7, 7, 7};
  GetNoticeScreenPoints(points);
  ASSERT_EQ(points.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    const PointD p = ProjectToScreen(view, 10 + 20.0 * double(i), 20 + 20.0 * double(i));
    EXPECT_NEAR(points[2 * i], p.x, 1e-9);
    EXPECT_NEAR(points[2 * i + 1], p.y, 1e-9);
  }
}

}  // namespace
}  // namespace Velmar
