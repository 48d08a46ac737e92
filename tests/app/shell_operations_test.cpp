// The shell's operations on the ruler and the notices, over small stores of
// their own (the navigation state's stores stand behind the same seams in the
// program).
#include "app/shell_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ellipsoid.h"
#include "core/geodesy.h"

namespace Velmar {
namespace {

class ShellOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellStores s;
    s.ruler = &ruler_;
    s.notices = &notices_;
    s.invalidateMainChart = [this] { ++redraws_; };
    s.clearRulerLabels = [this] { ++labelClears_; };
    s.centerMainChart = [this](double x, double y) { centres_.push_back({x, y}); };
    s.viewTransform = [this] { return view_; };
    SetShellStores(std::move(s));
  }
  void TearDown() override { SetShellStores({}); }

  Ruler ruler_;
  NoticePoints notices_;
  ChartViewTransform view_;
  int redraws_ = 0;
  int labelClears_ = 0;
  std::vector<std::pair<double, double>> centres_;
};

TEST_F(ShellOperationsTest, RemovingRulerPointsOneByOne) {
  const Ellipsoid wgs84 = Ellipsoid::Wgs84();
  const RulerPoint a{0, 0, 121.0, 31.0};
  const RulerPoint b{0, 0, 121.1, 31.1};
  const RulerPoint c{0, 0, 121.3, 31.1};
  double abCourse = 0, abM = 0, bcCourse = 0, bcM = 0;
  ASSERT_TRUE(wgs84.RhumbInverse(a.latDeg, a.lonDeg, b.latDeg, b.lonDeg, abCourse, abM));
  ASSERT_TRUE(wgs84.RhumbInverse(b.latDeg, b.lonDeg, c.latDeg, c.lonDeg, bcCourse, bcM));
  {
    MutexLock lock(ruler_.mutex);
    ruler_.points = {a, b, c};
    ruler_.totalM = abM + bcM;
    ruler_.lastLegM = bcM;
    ruler_.lastCourseDeg = bcCourse;
  }
  const auto state = [this] {
    MutexLock lock(ruler_.mutex);
    return std::vector<double>{static_cast<double>(ruler_.points.size()), ruler_.totalM, ruler_.lastLegM,
                               ruler_.lastCourseDeg};
  };
  RemoveLastRulerPoint();
  std::vector<double> s = state();
  EXPECT_EQ(s[0], 2);
  EXPECT_NEAR(s[1], abM, 1e-6);
  EXPECT_DOUBLE_EQ(s[2], abM);
  EXPECT_DOUBLE_EQ(s[3], abCourse);
  RemoveLastRulerPoint();
  EXPECT_EQ(state(), (std::vector<double>{1, 0, 0, 0}));
  RemoveLastRulerPoint();
  EXPECT_EQ(state(), (std::vector<double>{0, 0, 0, 0}));
  RemoveLastRulerPoint();
  EXPECT_EQ(redraws_, 3) << "an empty ruler asks for no redraw";

  {
    MutexLock lock(ruler_.mutex);
    ruler_.points = {a, b};
    ruler_.totalM = abM;
  }
  ClearRuler();
  EXPECT_EQ(state(), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(labelClears_, 1);
}

TEST_F(ShellOperationsTest, NoticesWrapAndProjectToTheScreen) {
  EXPECT_FALSE(GotoNextNotice());
  {
    MutexLock lock(notices_.mutex);
    EXPECT_EQ(notices_.current, -1);
    notices_.worldM = {{10, 20}, {30, 40}, {50, 60}};
    notices_.current = 2;
  }
  EXPECT_TRUE(GotoNextNotice());
  EXPECT_TRUE(GotoNextNotice());
  EXPECT_EQ(centres_, (std::vector<std::pair<double, double>>{{10, 20}, {30, 40}}));

  view_ = ChartViewTransform{2.0, 100.0, 500.0, 0.0, 0.0, 0.0};
  std::vector<double> points{7, 7, 7};
  GetNoticeScreenPoints(points);
  EXPECT_EQ(points, (std::vector<double>{120, 460, 160, 420, 200, 380}));

  view_.angleRad = kHalfPi;  // a quarter turn about (10, 20)
  view_.centreX = 10;
  view_.centreY = 20;
  GetNoticeScreenPoints(points);
  ASSERT_EQ(points.size(), 6u);
  EXPECT_NEAR(points[2], (10 - 20.0) * 2 + 100, 1e-9);  // (30, 40) turns to (-10, 40)
  EXPECT_NEAR(points[3], 500 - 40.0 * 2, 1e-9);
}

}  // namespace
}  // namespace Velmar
