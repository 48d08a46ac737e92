// The shell's operations on route stores, the ruler and the notices, over
// small stores of their own (the navigation state's stores stand behind the
// same seams in the program).
#include "app/shell_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/ellipsoid.h"

namespace Velmar {
namespace {

class FakeRouteStore : public RouteStoreAccess {
 public:
  explicit FakeRouteStore(std::set<std::string> names) : names_(std::move(names)) {}
  void ClearSelection() override {
    MutexLock lock(mutex_);
    selected_.clear();
  }
  bool Select(const std::string& name) override {
    MutexLock lock(mutex_);
    if (names_.count(name) == 0) return false;
    selected_ = name;
    return true;
  }
  void ReverseSelected() override {
    MutexLock lock(mutex_);
    if (!selected_.empty()) reversed_ = !reversed_;
  }
  std::string selected() {
    MutexLock lock(mutex_);
    return selected_;
  }
  bool reversed() {
    MutexLock lock(mutex_);
    return reversed_;
  }

 private:
  Mutex mutex_;
  std::set<std::string> names_;
  std::string selected_ GUARDED_BY(mutex_);
  bool reversed_ GUARDED_BY(mutex_) = false;
};

class ShellOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellStores s;
    s.sharedRoutes = &shared_;
    s.localRoutes = &local_;
    s.ruler = &ruler_;
    s.notices = &notices_;
    s.invalidateMainChart = [this] { ++redraws_; };
    s.clearRulerLabels = [this] { ++labelClears_; };
    s.centerMainChart = [this](double x, double y) { centres_.push_back({x, y}); };
    s.viewTransform = [this] { return view_; };
    SetShellStores(std::move(s));
  }
  void TearDown() override { SetShellStores({}); }

  FakeRouteStore shared_{{"north", "south"}};
  FakeRouteStore local_{{"pilot"}};
  RulerState ruler_;
  NoticePoints notices_;
  ChartViewTransform view_;
  int redraws_ = 0;
  int labelClears_ = 0;
  std::vector<std::pair<double, double>> centres_;
};

TEST_F(ShellOperationsTest, SelectingInOneStoreClearsTheOther) {
  EXPECT_TRUE(SelectLocalRoute("pilot"));
  EXPECT_FALSE(SelectRoute("missing"));
  EXPECT_EQ(local_.selected(), "");
  EXPECT_EQ(shared_.selected(), "");
  EXPECT_TRUE(SelectRoute("north"));
  EXPECT_FALSE(SelectLocalRoute("north"));
  EXPECT_EQ(shared_.selected(), "");
  EXPECT_TRUE(SelectRoute("south"));
  ReverseRoute();
  EXPECT_TRUE(shared_.reversed());
  DeselectRoutes();
  EXPECT_EQ(shared_.selected(), "");
  EXPECT_EQ(redraws_, 2);
}

TEST_F(ShellOperationsTest, RemovingRulerPointsOneByOne) {
  const Ellipsoid wgs84 = Ellipsoid::Wgs84();
  const RulerPoint a{0, 0, 31.0, 121.0};
  const RulerPoint b{0, 0, 31.1, 121.1};
  const RulerPoint c{0, 0, 31.1, 121.3};
  double abCourse = 0, abM = 0, bcCourse = 0, bcM = 0;
  ASSERT_TRUE(wgs84.RhumbInverse(a.latDeg, a.lonDeg, b.latDeg, b.lonDeg, abCourse, abM));
  ASSERT_TRUE(wgs84.RhumbInverse(b.latDeg, b.lonDeg, c.latDeg, c.lonDeg, bcCourse, bcM));
  {
    MutexLock lock(ruler_.mutex);
    ruler_.points = {a, b, c};
    ruler_.totalM = abM + bcM;
    ruler_.lastLegM = bcM;
    ruler_.lastLegCourseDeg = bcCourse;
  }
  const auto state = [this] {
    MutexLock lock(ruler_.mutex);
    return std::vector<double>{static_cast<double>(ruler_.points.size()), ruler_.totalM, ruler_.lastLegM,
                               ruler_.lastLegCourseDeg};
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

  view_.angleRad = M_PI / 2;  // a quarter turn about (10, 20)
  view_.centreX = 10;
  view_.centreY = 20;
  GetNoticeScreenPoints(points);
  ASSERT_EQ(points.size(), 6u);
  EXPECT_NEAR(points[2], (10 - 20.0) * 2 + 100, 1e-9);  // (30, 40) turns to (-10, 40)
  EXPECT_NEAR(points[3], 500 - 40.0 * 2, 1e-9);
}

}  // namespace
}  // namespace Velmar
