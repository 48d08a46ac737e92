// The tide panel: the level axis and day points worked out from the tide
// data set's month tables, the label texts, the day charts of a station put
// into the program's tide set, and the panel opened, refused a second time
// and closed in the main chart window on SDL's dummy video driver.

#include <time.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/tide_set.h"
#include "core/geodesy.h"
#include "core/time_util.h"
#include "screens/routes/tide_panel.h"
#include "tests/app/chart_window_fixture.h"
#include "tests/support/image_compare.h"
#include "ui/color_scheme.h"
#include "ui/form.h"
#include "ui/line_chart.h"
#include "ui/toast.h"
#include "view/layer_visibility.h"

namespace Velmar::test {
namespace {

TEST(TideAxisTest, RangesAndGrids) {
  struct Case {
    bool any;
    double min, max;
    double bottom, top, step;
    int64_t n;
  };
  const Case cases[] = {
      {false, 0, 0, 0, 5, 1, 5},
      {true, 0.4, 3.2, 0, 5, 1, 5},
      {true, -0.3, 7.9, -1, 11, 2, 6},
      // The grid alone would end at 4 m, below the high water.
      {true, -3.5, 4.8, -4, 8, 2, 6},
      {true, 2, 2, 0, 5, 1, 5},
  };
  for (const Case& c : cases) {
    const UI::TideAxis a = UI::TideLevelAxis(c.any, c.min, c.max);
    EXPECT_EQ(a.bottom, c.bottom) << c.min << " " << c.max;
    EXPECT_EQ(a.top, c.top) << c.min << " " << c.max;
    EXPECT_EQ(a.step, c.step) << c.min << " " << c.max;
    EXPECT_EQ(a.n, c.n) << c.min << " " << c.max;
  }
  // Huge levels stay in doubles: a few grid lines reaching the top.
  const UI::TideAxis huge = UI::TideLevelAxis(true, -1e30, 1e30);
  EXPECT_LE(huge.n, 10);
  EXPECT_GE(huge.bottom + double(huge.n) * huge.step, 1e30);
}

TEST(TideAxisTest, DayPointsTakeTheNeighboursAcrossMonthEdges) {
  const int64_t day = 1700000000 - 1700000000 % 86400;
  const std::map<int64_t, float> previous{{day - 50000, 100}, {day - 3600, 120}};
  const std::map<int64_t, float> current{{day + 600, 130},
                                         {day + 7200, std::numeric_limits<float>::quiet_NaN()},
                                         {day + 86400 + 60, 140},
                                         {day + 86400 + 900, 150}};
  const std::map<int64_t, float> next{{day + 86400 + 40000, 160}};
  const std::vector<PointF> points = UI::TideDayPoints({&previous, &current, &next}, day);
  const std::vector<std::pair<float, float>> expected = {
      {-3600, 1.2f}, {600, 1.3f}, {86460, 1.4f}, {86400 + 40000, 1.6f}};
  ASSERT_EQ(points.size(), expected.size());
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].x, expected[i].first) << i;
    EXPECT_FLOAT_EQ(points[i].y, expected[i].second) << i;
  }
  EXPECT_TRUE(UI::TideDayPoints({}, day).empty());
}

TEST(TideAxisTest, LabelTexts) {
  testdata::ScopedEnv tz("TZ", "UTC");
  tzset();
  EXPECT_EQ(UI::TideLevelText(1.5), u"1.5");
  EXPECT_EQ(UI::TideLevelText(2.0), u"2");
  EXPECT_EQ(UI::TideLevelText(-0.351), u"-0.35");
  EXPECT_EQ(UI::TideLevelText(-0.001), u"0");
  EXPECT_EQ(UI::TideTimeText(1700000000 - 1700000000 % 86400 + 7 * 3600 + 30 * 60), u"7:30");
  EXPECT_EQ(UI::TideTimeText(1700000000 - 1700000000 % 86400 + 17 * 3600 + 5 * 60), u"17:05");
  tzset();
}

class TidePanelTest : public ChartWindowTest {
 public:
  void SetUp() override {
    ChartWindowTest::SetUp();
    tz = std::make_unique<testdata::ScopedEnv>("TZ", "UTC");
    tzset();
    UI::SetColorScheme(0);
    // A station with half-day tides around now: 0.5 m to 2.5 m.
    auto tide = std::make_shared<Tide>();
    tide->name = "Annapolis";
    tide->lat = 38983000;
    tide->lon = -76480000;
    const int64_t now = GetClock().CalendarSeconds();
    for (int64_t t = now - 10 * 86400; t < now + 10 * 86400; t += 600) {
      tide->samples[t] = float(150 + 100 * std::sin(double(t) * kTwoPi / 44714.0));
    }
    TideSet::Station station;
    station.name = "Annapolis";
    station.cur.tide = tide;
    TideSet::Instance().stations["Annapolis"] = station;
  }
  void TearDown() override {
    TideSet::Instance().stations.clear();
    UI::OpenTidePanels().clear();
    tz.reset();
    tzset();
    ChartWindowTest::TearDown();
  }
  std::unique_ptr<testdata::ScopedEnv> tz;
};

TEST_F(TidePanelTest, DayChartsOfAStationAndOfNone) {
  std::unique_ptr<uiLineChart> chart(UI::MakeTideChart("Annapolis", GetClock().CalendarSeconds()));
  ASSERT_EQ(chart->series.size(), 1u);
  EXPECT_GT(chart->series[0].points.size(), 140u);
  EXPECT_EQ(chart->dataBounds.yMin, 0);
  EXPECT_EQ(chart->dataBounds.yMax, 5);
  std::vector<std::string> labels;
  for (const auto& t : chart->yTicks) labels.push_back(t.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(chart->xTicks.size(), 9u);
  EXPECT_EQ(chart->xTicks.back().label, "24");

  std::unique_ptr<uiLineChart> none(UI::MakeTideChart("nowhere", GetClock().CalendarSeconds()));
  EXPECT_TRUE(none->series[0].points.empty());
  EXPECT_EQ(none->dataBounds.yMax, 5);
}

TEST(TideMarksTest, EqualHighsOnceAndNoneBesideTheLevelNow) {
  uiLineChart chart;
  chart.dataBounds = uiLineChart::Bounds{0, 0, 86400, 5};
  chart.plotRect = RectF{0, 0, 864, 500};
  uiLineChart::Series s;
  // Lows at 2 h and 14 h, a high held over two samples at 8 h, another
  // high at 20 h.
  s.points = {{0, 1.0f}, {7200, 0.5f}, {28800, 2.5f}, {30600, 2.5f}, {50400, 0.4f}, {72000, 2.2f}, {86400, 1.0f}};
  chart.series.push_back(s);
  const int64_t day = 1700000000 - 1700000000 % 86400;
  std::vector<int> kinds;
  for (const UI::TideMark& m : UI::TideMarks(chart, day, day + 86400, day - 10)) kinds.push_back(m.kind);
  EXPECT_EQ(kinds, (std::vector<int>{-1, 1, -1, 1}));

  // Now 20 minutes after the 20 h high, at nearly its level: the level-now
  // mark stands for it.
  chart.series[0].points = {{0, 1.0f}, {7200, 0.5f}, {72000, 2.2f}, {74400, 2.2f - 0.001f}, {86400, 1.0f}};
  kinds.clear();
  for (const UI::TideMark& m : UI::TideMarks(chart, day, day + 86400, day + 72000 + 1200)) kinds.push_back(m.kind);
  EXPECT_EQ(kinds, (std::vector<int>{-1, 0}));
  // Without points there are no marks.
  chart.series[0].points.clear();
  EXPECT_TRUE(UI::TideMarks(chart, day, day + 86400, day + 100).empty());
}

TEST_F(TidePanelTest, APanelPerStationUntilItIsClosed) {
  uiForm* panel = UI::ShowTidePanel(root(), "Annapolis", 400, 200);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(UI::OpenTidePanels().at("Annapolis"), panel);
  EXPECT_EQ(UI::ShowTidePanel(root(), "Annapolis", 500, 300), nullptr);
  EXPECT_NEAR(panel->frame.left, 400, 1);
  EXPECT_NEAR(panel->frame.top, 200, 1);

  Run(100);
  const auto clickIn = [this, panel](uint32_t id) {
    uiView* v = panel->innerPack().FindView(id);
    ASSERT_NE(v, nullptr);
    Click(panel->innerPack().originX + (v->frame.left + v->frame.right) / 2,
          panel->innerPack().originY + (v->frame.top + v->frame.bottom) / 2);
  };
  // "定位" with the tide layer hidden only says so; shown, it centres the
  // chart on the station.
  SetTideLayerVisible(false);
  ASSERT_FALSE(IsTideLayerVisible());
  clickIn(4);
  auto* toast = dynamic_cast<uiToast*>(root().FindView(kUiToastId));
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->text, u"潮汐已隐藏");
  SetTideLayerVisible(true);
  clickIn(4);
  double lon = 0, lat = 0;
  GetChartCenter(lon, lat);
  EXPECT_NEAR(lon, -76.48, 1e-3);
  EXPECT_NEAR(lat, 38.983, 1e-3);
  uiView* close = panel->innerPack().FindView(3);
  ASSERT_NE(close, nullptr);
  Click(panel->innerPack().originX + (close->frame.left + close->frame.right) / 2,
        panel->innerPack().originY + (close->frame.top + close->frame.bottom) / 2);
  EXPECT_TRUE(UI::OpenTidePanels().empty());
  EXPECT_NE(UI::ShowTidePanel(root(), "Annapolis", 400, 200), nullptr);
}

TEST_F(TidePanelTest, TidePanelPicture) {
  ASSERT_NE(UI::ShowTidePanel(root(), "Annapolis", 400, 200), nullptr);
  Run(100);
  Image picture;
  ASSERT_NO_FATAL_FAILURE(DrawWindow(picture));
  testdata::ExpectMatchesReferenceIn(picture, "tests/screens/routes/data", "tide_panel_day");
}

}  // namespace
}  // namespace Velmar::test
