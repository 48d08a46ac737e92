/*
 * Checks how a route is drawn: waypoint symbols, their labels, the leg texts of the editor and the
 * line through the points. The fixture fills one RoutePass with values that can be told apart,
 * each test alters what it needs, and DrawRoutePoints sends its calls to a recording sink whose
 * order and contents are compared. Arrival times are the pass's clock plus the seconds given for a
 * waypoint, so the time zone is pinned to UTC while a test runs. The text helpers are also tested
 * on their own, without a view.
 */
#include "layers/route_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "nav/quantity_format.h"
#include "nav/route.h"
#include "tests/layers/overlay_fixture.h"

namespace Velmar {
namespace {

// Local times in the tests are UTC.
class UtcZone {
 public:
  // Reads the old zone before setting the new one, and calls tzset so that the C library takes up
  // the change.
  UtcZone() {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied at once, because the pointer from getenv may not survive the setenv that follows.
    if (had_) old_ = old;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Puts the process back as it was, so tests that run later see their own zone. A variable that
  // was not set is removed again rather than set to an empty one.
  ~UtcZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Keeps a TZ that was not set apart from one set to an empty string.
  bool had_ = false;
  std::string old_;
};

// timegm reads the fields as UTC whatever TZ says, so this does not depend on UtcZone. tm counts
// years from 1900 and months from 0: December 2026 is 126 and 11.
int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int64_t>(timegm(&t));
}

// The course and distance belong to the leg that leaves this waypoint, so the last one of a route
// can leave them at 0.
RoutePoint Waypoint(double xM, double yM, const char* name, double course = 0, double distance = 0) {
  RoutePoint p;
  p.x = xM;
  p.y = yM;
  p.tgname = name;
  p.legCourse = course;
  p.legDistance = distance;
  return p;
}

class RouteLayerTest : public testdata::OverlayLayerTest {
 protected:
  void SetUp() override {
    OverlayLayerTest::SetUp();
    pass_.view = &view_;
    pass_.sink = &sink_;
    // Three different numbers, so a recorded index shows which field it was taken from.
    pass_.waypointSymbol = 10;
    pass_.nextSymbol = 11;
    pass_.lineStyle = 3;
    // Below kRouteLabelScaleLimit, so labels are drawn unless a test raises it.
    pass_.scaleDenominator = 20000;
    pass_.labelText = Day("CHRED");
    pass_.nowSeconds = UtcSeconds(2026, 12, 31, 23, 30, 0);
  }

  // Three waypoints at pixels (100, 900), (300, 700) and (500, 500).
  std::vector<RoutePoint> ThreePoints() const {
    // The labels print the stored course and distance instead of working them out: B carries
    // 123.44 although the points lie on one straight line.
    return {Waypoint(10000, 10000, "A", 45, 2828.4), Waypoint(30000, 30000, "B", 123.44, 500),
            Waypoint(50000, 50000, "C")};
  }

  // In drawing order, which is the order of the waypoints.
  std::vector<int32_t> SymbolIndices() const {
    std::vector<int32_t> out;
    for (const OverlayCall* c : sink_.Of(OverlayCall::kSymbol)) out.push_back(c->index);
    return out;
  }

  UtcZone utc_;
  RoutePass pass_;
};

TEST_F(RouteLayerTest, OneWaypointDrawsItsSymbolAndLabelButNoLine) {
  DrawRoutePoints({Waypoint(10000, 10000, "Only")}, -1, {60}, pass_);
  ASSERT_EQ(SymbolIndices(), (std::vector<int32_t>{10}));
  EXPECT_EQ(sink_.Of(OverlayCall::kSymbol)[0]->points[0], (IntPoint{100, 900}));
  const auto texts = sink_.Of(OverlayCall::kText);
  ASSERT_EQ(texts.size(), 1u);
  // The clock at 23:30:00 plus 60 s. A single waypoint has no leg, so the course line is missing
  // too.
  EXPECT_EQ(texts[0]->text, u"1#(Only)\r\n12-31 23:31:00");
  // 3.6 mm to the right at 0.2 mm a pixel, vertically centred, left-aligned.
  EXPECT_FLOAT_EQ(texts[0]->box.left, 118);
  EXPECT_FLOAT_EQ(texts[0]->box.top, 900);
  EXPECT_EQ(texts[0]->hAlign, 3);
  EXPECT_EQ(texts[0]->vAlign, 2);
  EXPECT_EQ(texts[0]->label.text, Day("CHRED"));
  EXPECT_TRUE(texts[0]->label.haloOn);
  EXPECT_FLOAT_EQ(texts[0]->label.points, 10);
  EXPECT_TRUE(sink_.Of(OverlayCall::kComplexLine).empty());
}

// next counts from 0, so 2 marks the third waypoint. Both -1 and an index past the end mark none.
TEST_F(RouteLayerTest, TheNextWaypointHasItsOwnSymbol) {
  struct Case {
    int32_t next;
    std::vector<int32_t> symbols;
  };
  for (const Case& c : {Case{2, {10, 10, 11}}, Case{-1, {10, 10, 10}}, Case{7, {10, 10, 10}}}) {
    sink_.calls.clear();
    DrawRoutePoints(ThreePoints(), c.next, {}, pass_);
    EXPECT_EQ(SymbolIndices(), c.symbols) << "next " << c.next;
  }
}

TEST_F(RouteLayerTest, LabelsHaveThreeLinesButTheLastTwo) {
  // 0 s prints the clock itself and 600 s ten minutes later.
  DrawRoutePoints(ThreePoints(), -1, {0, 600, std::numeric_limits<double>::infinity()}, pass_);
  const auto texts = sink_.Of(OverlayCall::kText);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0]->text, u"1#(A)\r\n45.00°," + FormatDistance(2828.4) + u"\r\n12-31 23:30:00");
  EXPECT_EQ(texts[1]->text, u"2#(B)\r\n123.44°," + FormatDistance(500) + u"\r\n12-31 23:40:00");
  // An infinite time leaves its line empty.
  EXPECT_EQ(texts[2]->text, u"3#(C)\r\n");
  // The line runs after the symbols and labels, over them.
  ASSERT_EQ(sink_.calls.back().kind, OverlayCall::kComplexLine);
  EXPECT_EQ(sink_.calls.back().index, 3);
  EXPECT_EQ(sink_.calls.back().points, (std::vector<IntPoint>{{100, 900}, {300, 700}, {500, 500}}));
}

// The monitor's times: a passed waypoint (infinite) and one the times do not
// reach (none after a reset) show no arrival, not the clock.
TEST_F(RouteLayerTest, WaypointsWithoutATimeShowNoArrival) {
  const double passed = std::numeric_limits<double>::infinity();
  // Two times for three waypoints, then none at all: a missing entry must be treated like an
  // infinite one and not read past the end of the vector.
  for (const std::vector<double>& times : {std::vector<double>{passed, 600}, std::vector<double>{}}) {
    sink_.calls.clear();
    DrawRoutePoints(ThreePoints(), 1, times, pass_);
    const auto texts = sink_.Of(OverlayCall::kText);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->text, u"1#(A)\r\n45.00°," + FormatDistance(2828.4) + u"\r\n");
    // B has its 600 s in the first round only, so the arrival is expected exactly when there are
    // times.
    EXPECT_EQ(texts[1]->text.ends_with(u"\r\n12-31 23:40:00"), !times.empty()) << times.size();
    EXPECT_EQ(texts[2]->text, u"3#(C)\r\n");
  }
}

TEST_F(RouteLayerTest, FromOneToFiftyThousandOnlySymbolsAndLine) {
  // The limit itself already counts as too small a scale for labels. With the editor open the leg
  // texts and their boxes go as well.
  pass_.scaleDenominator = kRouteLabelScaleLimit;
  pass_.editorOpen = true;
  DrawRoutePoints(ThreePoints(), 0, {}, pass_);
  EXPECT_EQ(SymbolIndices(), (std::vector<int32_t>{11, 10, 10}));
  EXPECT_TRUE(sink_.Of(OverlayCall::kText).empty());
  EXPECT_TRUE(sink_.Of(OverlayCall::kRect).empty());
  EXPECT_EQ(sink_.Of(OverlayCall::kComplexLine).size(), 1u);
}

TEST_F(RouteLayerTest, AWaypointOffTheViewKeepsItsPlaceInTheLine) {
  std::vector<RoutePoint> points = ThreePoints();
  // The point loses its symbol and label but stays in the line, because dropping the vertex would
  // join A to C directly and bend the route on the screen.
  points[1].x = -50000;  // pixel -500
  DrawRoutePoints(points, -1, {}, pass_);
  EXPECT_EQ(SymbolIndices().size(), 2u);
  const auto texts = sink_.Of(OverlayCall::kText);
  ASSERT_EQ(texts.size(), 2u);
  // The number is the place in the route, not a count of the labels drawn, so C is still 3.
  EXPECT_EQ(texts[1]->text.substr(0, 5), u"3#(C)");
  const auto lines = sink_.Of(OverlayCall::kComplexLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->points[1], (IntPoint{-500, 700}));
}

TEST_F(RouteLayerTest, WithoutTheLineStyleOnlyTheWaypointsAreDrawn) {
  pass_.lineStyle = -1;
  DrawRoutePoints(ThreePoints(), -1, {}, pass_);
  EXPECT_EQ(SymbolIndices().size(), 3u);
  EXPECT_TRUE(sink_.Of(OverlayCall::kComplexLine).empty());
}

TEST_F(RouteLayerTest, AnAbortedPassDrawsNoLine) {
  int polls = 0;
  // The pass asks before each waypoint. Polls 1 and 2 let A and B through and the third stops it
  // ahead of C, and then the line is left out too.
  pass_.aborted = [&polls] { return ++polls == 3; };
  DrawRoutePoints(ThreePoints(), -1, {}, pass_);
  EXPECT_EQ(SymbolIndices().size(), 2u);
  EXPECT_TRUE(sink_.Of(OverlayCall::kComplexLine).empty());
}

TEST_F(RouteLayerTest, TheEditorLabelsEachLegAtItsMiddleOnALightBox) {
  pass_.editorOpen = true;
  std::vector<RoutePoint> points = ThreePoints();
  points[0].legCourse = 123.0;
  DrawRoutePoints(points, -1, {}, pass_);
  const auto boxes = sink_.Of(OverlayCall::kRect);
  ASSERT_EQ(boxes.size(), 2u);  // none after the last waypoint
  EXPECT_EQ(boxes[0]->colour, Color(225, 225, 225, 255));
  const auto texts = sink_.Of(OverlayCall::kText);
  // Two leg texts and three waypoint labels. The text of a leg comes just before the label of the
  // waypoint it leaves, so index 2 is the second leg.
  ASSERT_EQ(texts.size(), 5u);
  // Leg 1: midpoint of (100, 900) and (300, 700) plus 18 px, raised 5 px.
  const std::u16string leg = u"123°," + FormatDistance(2828.4);
  EXPECT_EQ(texts[0]->text, leg);
  EXPECT_FLOAT_EQ(texts[0]->box.left, 218);
  EXPECT_FLOAT_EQ(texts[0]->box.top, 795);
  // The recorder measures 7 px a character and 12 down from the anchor (218, 800).
  const float width = 7.0f * static_cast<float>(leg.size());
  // One pixel of margin on either side of the text, and 15 pixels of height ending at the y of the
  // anchor.
  EXPECT_FLOAT_EQ(boxes[0]->box.left, 217);
  EXPECT_FLOAT_EQ(boxes[0]->box.top, 785);
  EXPECT_FLOAT_EQ(boxes[0]->box.right, 218 + width + 1);
  EXPECT_FLOAT_EQ(boxes[0]->box.bottom, 800);
  // The waypoint label writes the same course with two decimals.
  EXPECT_EQ(texts[1]->text.substr(0, 13), u"1#(A)\r\n123.00");
  EXPECT_EQ(texts[2]->text.substr(0, 6), u"123.44");
}

// A leg course drops its decimals when it is whole to a tenth and otherwise shows two.
TEST(RouteLabelTextTest, CoursesAndTimes) {
  EXPECT_EQ(LegCourseText(123), u"123");
  EXPECT_EQ(LegCourseText(123.44), u"123.44");
  EXPECT_EQ(LegCourseText(122.96), u"123");  // rounds to a whole degree in tenths
  EXPECT_EQ(LegCourseText(123.05), u"123.05");

  // This test has no fixture, so it needs a zone guard of its own.
  UtcZone utc;
  const int64_t now = UtcSeconds(2026, 12, 31, 23, 30, 0);
  // An hour from 23:30 crosses midnight and the year, so day and month must move along.
  EXPECT_EQ(ArrivalTimeText(now, 3600), u"01-01 00:30:00");
  EXPECT_EQ(ArrivalTimeText(now, 59.9), u"12-31 23:30:59");
  // The fraction is cut toward zero: -0.9 s leaves the clock alone, where rounding down would show
  // 23:29:59.
  EXPECT_EQ(ArrivalTimeText(now, -0.9), u"12-31 23:30:00");
  EXPECT_EQ(ArrivalTimeText(now, std::numeric_limits<double>::infinity()), u"");
  EXPECT_EQ(ArrivalTimeText(now, -std::numeric_limits<double>::infinity()), u"");
  EXPECT_EQ(ArrivalTimeText(now, std::nan("")), u"");
  // Far beyond what 64-bit seconds can hold. Converting such a double to an integer is undefined
  // in C++, so it has to be caught first.
  EXPECT_EQ(ArrivalTimeText(now, 1e300), u"");
}

}  // namespace
}  // namespace Velmar
