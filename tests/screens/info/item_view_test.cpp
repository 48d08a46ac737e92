#include "screens/info/item_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "core/text_util.h"
#include "layers/overlay_sink.h"
#include "nav/target_registry.h"
#include "screens/info/card_format.h"
#include "screens/info/image_group.h"
#include "screens/info/item_group.h"
#include "tests/screens/info/card_fixture.h"
#include "tests/support/nav_sentences.h"
#include "ui/toast.h"
#include "layers/layer_conventions.h"
#include "view/chart.h"

namespace Velmar {
namespace {

using test::CardTest;
using test::Rmc;
using test::TargetReport;
using UI::ItemView;

constexpr uint32_t kShip = 412000001;
// 30 N 120 E in 1/10000 minute.
constexpr int32_t kLat30 = 18000000;
constexpr int32_t kLon120 = 72000000;

int32_t TenThousandthMin(double degrees) { return int32_t(std::lround(degrees * 600000)); }

std::u16string Time(double seconds) {
  std::u16string unit;
  return UI::FormatCardTime(seconds, unit) + u" " + unit;
}

TEST_F(CardTest, RangeToATargetDueNorthAtTenKnots) {
  double lat2 = 0;
  double lon2 = 0;
  ASSERT_TRUE(g_wgs84.RhumbDirect(30, 120, 0, 1852, lat2, lon2));
  Feed(Rmc(kLat30, kLon120, 10, 0));
  Feed(TargetReport(kShip, TenThousandthMin(lat2), kLon120));
  ItemView* card = AddShipCard(kShip);
  Paint();
  EXPECT_EQ(card->bearingText, u"0.0");
  EXPECT_EQ(UI::FormatCardDistance(card->distance), u"1.00");
  EXPECT_EQ(UI::CardDistanceUnit(card->distance), u"nm");
  EXPECT_EQ(Time(card->timeToGo), u"6.0 min");
  // The group got the card's values before its cells drew.
  auto* group = static_cast<UI::ItemGroup*>(root.FindView(UI::ItemGroup::kId));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->bearingText, u"0.0");
  EXPECT_DOUBLE_EQ(group->distance, card->distance);
  EXPECT_DOUBLE_EQ(group->timeToGo, card->timeToGo);
}

// Reference rhumb lines made with GeographicLib's RhumbSolve
// (tests/screens/info/data/card_rhumb_table.py): own and target positions in
// 1/10000 minute, course (degrees) and distance (m).
struct RhumbReference {
  int32_t ownLat, ownLon, lat, lon;
  double courseDeg, distanceM;
};
const RhumbReference kRhumbReferences[] = {
    {18000000, 72000000, 18120000, 72180000, 52.522218508, 36437.981823},
    {18750000, 72900000, 18660000, 72870000, 195.992494519, 17300.436626},
    {-20310000, 90720000, -20340000, 90810000, 111.782948219, 14945.118985},
    {32100000, 5940000, 32112000, 5820000, 279.523102028, 13454.098578},
    {720000, 62280000, 714000, 62286000, 134.813891482, 1568.867508},
    {36060000, -720000, 35580000, 240000, 134.694254434, 126720.836044},
    {13380000, 68460000, 13380000, 68640000, 90.000000000, 30913.064616},
};

TEST_F(CardTest, BearingAndDistanceAgreeWithGeographicLib) {
  ItemView* card = AddShipCard(kShip);
  for (const RhumbReference& r : kRhumbReferences) {
    SCOPED_TRACE(r.courseDeg);
    Feed(Rmc(r.ownLat, r.ownLon, 0, 0));
    Feed(TargetReport(kShip, r.lat, r.lon));
    card->Refresh(kShip);
    const double bearing = std::stod(ToNarrow(card->bearingText));
    EXPECT_NEAR(std::remainder(bearing - r.courseDeg, 360), 0, 0.05);
    EXPECT_NEAR(card->distance, r.distanceM, 1);
    // At rest the own ship never gets there.
    EXPECT_TRUE(std::isinf(card->timeToGo));
    EXPECT_EQ(Time(card->timeToGo), u"-.- ");
  }
}

// 600 targets, each from a type 5 and a type 1 report with a speed, course
// and heading drawn at random, a fifth of each "not available": the card
// reads what each report says, worked out here from the raw AIS fields (the
// tenths of a knot and of a degree as printed), and "---" for every value not
// sent; a heading not sent shows the course when that was sent.
TEST_F(CardTest, EveryValueNotSentReadsDashesAcrossRandomTargets) {
  Feed(Rmc(kLat30, kLon120, 0, 0));
  std::mt19937 random(20261225);
  auto unavailable = [&] { return std::uniform_int_distribution<int>(0, 4)(random) == 0; };
  auto text = [](const char* format, double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return ToWide(buffer);
  };
  ItemView* card = AddShipCard(kShip);
  for (uint32_t i = 0; i < 600; ++i) {
    const uint32_t mmsi = 211000000 + i;
    const uint32_t sog = unavailable() ? 1023 : std::uniform_int_distribution<uint32_t>(0, 1022)(random);
    const uint32_t cog = unavailable() ? 3600 : std::uniform_int_distribution<uint32_t>(0, 3599)(random);
    const uint32_t heading = unavailable() ? 511 : std::uniform_int_distribution<uint32_t>(0, 359)(random);
    Feed(test::StaticVoyageSentences(mmsi, "RANDOM " + std::to_string(i)));
    Feed(TargetReport(mmsi, kLat30 + 1000 + int32_t(i), kLon120, sog, cog, heading));
    card->SetMmsi(mmsi);
    SCOPED_TRACE("mmsi " + std::to_string(mmsi) + " sog " + std::to_string(sog) + " cog " + std::to_string(cog) +
                 " heading " + std::to_string(heading));
    EXPECT_EQ(card->sogText, sog == 1023 ? u"---" : text("%.1f", sog / 10.0));
    EXPECT_EQ(card->cogText, cog == 3600 ? u"---" : text("%.1f", cog / 10.0));
    const std::u16string shownHeading = heading != 511 ? text("%.0f", heading)
                                        : cog == 3600  ? std::u16string(u"---")
                                                       : text("%.0f", cog / 10.0);
    EXPECT_EQ(card->headingText, shownHeading);
    EXPECT_EQ(card->lengthText, u"180.0") << "the type 5 report was read";
  }
}

TEST_F(CardTest, MotionAndParticularsTextsFromTheReports) {
  Feed(Rmc(kLat30, kLon120, 0, 0));
  struct Case {
    const char* what;
    uint32_t sogTenthKn, cogTenthDeg, headingDeg;
    const char16_t *sog, *cog, *heading;
  };
  const Case cases[] = {
      {"heading 511 shows the course", 123, 2455, 511, u"12.3", u"245.5", u"246"},
      {"course 360 and heading 511 (neither sent) read ---", 50, 3600, 511, u"5.0", u"---", u"---"},
      {"course 360 (not sent) beside a heading of its own", 50, 3600, 93, u"5.0", u"---", u"93"},
      {"heading of its own", 0, 900, 93, u"0.0", u"90.0", u"93"},
      {"course 0 is north, sent", 10, 0, 511, u"1.0", u"0.0", u"0"},
      {"speed 102.2 kn is the last one shown", 1022, 10, 10, u"102.2", u"1.0", u"10"},
      {"speed 1023 (not sent) reads ---", 1023, 10, 10, u"---", u"1.0", u"10"},
  };
  ItemView* card = AddShipCard(kShip);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Feed(TargetReport(kShip, kLat30 + 1000, kLon120, c.sogTenthKn, c.cogTenthDeg, c.headingDeg));
    card->Refresh(kShip);
    EXPECT_EQ(card->sogText, c.sog);
    EXPECT_EQ(card->cogText, c.cog);
    EXPECT_EQ(card->headingText, c.heading);
  }
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.Find(kShip);
    t->sog = 52577;
    t->cog = 36000;
    t->heading = 51100;
    t->length = 1899;
    t->width = 323;
    t->draught = 9500;
    std::snprintf(t->callSign, sizeof t->callSign, "%s", "BPAB7");
  }
  card->Refresh(kShip);
  EXPECT_EQ(card->sogText, u"---");
  EXPECT_EQ(card->cogText, u"---");
  EXPECT_EQ(card->headingText, u"---");
  EXPECT_EQ(card->lengthText, u"189.9");
  EXPECT_EQ(card->beamText, u"32.3");
  EXPECT_EQ(card->draughtText, u"9.5");
  EXPECT_EQ(card->callSignText, u"BPAB7");
  EXPECT_EQ(card->latText, u"030°0.100N");
  EXPECT_EQ(card->lonText, u"120°0.000E");
  EXPECT_EQ(card->lastReportTime, Now());
  // AIS reports 0 for a dimension it does not know.
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.Find(kShip);
    t->length = 0;
    t->width = 0;
    t->draught = 0;
  }
  card->Refresh(kShip);
  EXPECT_EQ(card->lengthText, u"---");
  EXPECT_EQ(card->beamText, u"---");
  EXPECT_EQ(card->draughtText, u"---");
}

TEST_F(CardTest, AnUnknownTargetShowsUnknownValuesAndKeepsItsTexts) {
  Feed(Rmc(kLat30, kLon120, 10, 0));
  ItemView* card = AddShipCard(kShip);
  Paint();
  EXPECT_EQ(card->bearingText, u"-1");
  EXPECT_EQ(card->distance, -1);
  EXPECT_EQ(card->timeToGo, -1);
  // The CPA and BCR cells show "---" without a unit.
  EXPECT_TRUE(IsUnsetValue(card->cpa));
  EXPECT_TRUE(IsUnsetValue(card->tcpa));
  EXPECT_TRUE(IsUnsetValue(card->bcr));
  EXPECT_TRUE(IsUnsetValue(card->bct));
  EXPECT_TRUE(card->sogText.empty());
  EXPECT_TRUE(card->latText.empty());

  Feed(TargetReport(kShip, kLat30 + 6000, kLon120, 55));
  card->Refresh(kShip);
  EXPECT_EQ(card->sogText, u"5.5");
  {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.RemoveTarget(kShip);
  }
  card->Refresh(kShip);
  EXPECT_EQ(card->distance, -1);
  EXPECT_EQ(card->sogText, u"5.5");  // kept from the last refresh
}

TEST_F(CardTest, WithoutAnOwnFixOnlyTheRangeIsUnknown) {
  Feed(TargetReport(kShip, kLat30, kLon120, 80));
  ItemView* card = AddShipCard(kShip);
  Paint();
  EXPECT_EQ(card->bearingText, u"-1");
  EXPECT_EQ(card->distance, -1);
  EXPECT_EQ(card->timeToGo, -1);
  EXPECT_EQ(card->sogText, u"8.0");
  EXPECT_TRUE(IsUnsetValue(card->cpa));  // the layer has worked out nothing
}

TEST_F(CardTest, PointModeGoesThroughTheInverseMercator) {
  Feed(Rmc(kLat30, kLon120, 10, 90));
  ItemView* card = AddCard(100, 100, test::kPointCardWidthUnits, test::kPointCardHeightUnits);
  card->SetPoint();
  ASSERT_EQ(root.Layout(), 0u);
  EXPECT_EQ(card->mmsi, ItemView::kNone);
  // 1852 m due east of the own ship, in world metres.
  double lat2 = 0;
  double lon2 = 0;
  ASSERT_TRUE(g_wgs84.RhumbDirect(30, 120, 90, 1852, lat2, lon2));
  const PointD world = GeoToWorld(lon2, lat2);
  card->pointX = world.x;
  card->pointY = world.y;
  Paint();
  EXPECT_EQ(card->bearingText, u"90.0");
  EXPECT_NEAR(card->distance, 1852, 0.5);
  EXPECT_EQ(Time(card->timeToGo), u"6.0 min");
  EXPECT_EQ(card->latText, u"030°0.000N");
  EXPECT_EQ(card->lonText, u"120°1.152E");
  auto* group = static_cast<UI::ImageGroup*>(root.FindView(UI::ImageGroup::kId));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title, u"90.0°");
  EXPECT_EQ(group->distanceText, u"1.00");
  EXPECT_EQ(group->distanceUnit, u"nm");
  EXPECT_EQ(group->timeText, u"6.0");
  EXPECT_EQ(group->timeUnit, u"min");
  for (uint32_t offset = 3000; offset <= 3004; ++offset) EXPECT_NE(root.FindView(500 + offset), nullptr);
}

TEST_F(CardTest, APointCardWithoutOwnFixKeepsItsLastPosition) {
  ItemView* card = AddCard(100, 100, test::kPointCardWidthUnits, test::kPointCardHeightUnits);
  card->SetPoint();
  ASSERT_EQ(root.Layout(), 0u);
  const PointD world = GeoToWorld(120.5, 30.5);
  card->pointX = world.x;
  card->pointY = world.y;
  Paint();
  auto* group = static_cast<UI::ImageGroup*>(root.FindView(UI::ImageGroup::kId));
  EXPECT_EQ(group->title, u"---");
  EXPECT_EQ(group->distanceText, u"-.-");
  EXPECT_TRUE(group->timeText.empty());  // drawn as "---"
  EXPECT_TRUE(card->latText.empty());
}

TEST_F(CardTest, OnTheSpotAtRestTheTimeIsUnknownNotAnInteger) {
  Feed(Rmc(kLat30, kLon120, 0, 0));
  Feed(TargetReport(kShip, kLat30, kLon120));
  ItemView* card = AddShipCard(kShip);
  Paint();
  EXPECT_EQ(card->distance, 0);
  EXPECT_TRUE(std::isnan(card->timeToGo));
  EXPECT_EQ(Time(card->timeToGo), u"-.- ");
}

}  // namespace
}  // namespace Velmar

namespace Velmar {
namespace {

using test::CardTest;
using test::Rmc;
using test::TargetReport;
using UI::ItemView;

constexpr uint32_t kPicked = 413000001;
constexpr uint32_t kNext = 413000002;

// The request of the MMSI in the published layer as "cpa bcr": the two
// switches, or "none".
std::string RequestOf(uint32_t mmsi) {
  CpaRequest r;
  if (!GlobalCpaRequests()->GetRequest(mmsi, r)) return "none";
  EXPECT_EQ(r.mmsi, mmsi);
  EXPECT_EQ(r.cpaColour, Color(0, 0, 255, 255));
  EXPECT_EQ(r.bcrColour, Color(210, 0, 0, 255));
  return std::to_string(r.showCpa) + " " + std::to_string(r.showBcr);
}

// The centre of a view in window pixels.
PointF CentreOf(uiRoot& root, uint32_t id) {
  uiView* v = root.FindView(id);
  EXPECT_NE(v, nullptr);
  return v ? v->frame.Center() : PointF{};
}

TEST_F(CardTest, RequestsFollowTheMmsiTheSwitchesAndTheCard) {
  ItemView* card = AddShipCard(kPicked);
  EXPECT_EQ(RequestOf(kPicked), "0 0");
  const PointF cpaSwitch = CentreOf(root, UI::ItemGroup::kCpaSwitchId);
  const PointF bcrSwitch = CentreOf(root, UI::ItemGroup::kBcrSwitchId);
  struct Step {
    const char* what;
    PointF tap;
    const char* request;
  };
  const Step steps[] = {
      {"CPA on", cpaSwitch, "1 0"},
      {"CPA off again, BCR off: the entry stays for the values", cpaSwitch, "0 0"},
      {"BCR on", bcrSwitch, "0 1"},
      {"CPA on", cpaSwitch, "1 1"},
      {"BCR off keeps CPA", bcrSwitch, "1 0"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Tap(s.tap.x, s.tap.y);
    EXPECT_EQ(RequestOf(kPicked), s.request);
  }
  EXPECT_TRUE(card->showCpa);
  EXPECT_FALSE(card->showBcr);

  card->SetMmsi(kNext);
  EXPECT_EQ(RequestOf(kPicked), "none");
  EXPECT_EQ(RequestOf(kNext), "1 0");

  {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.pickedMmsi = kNext;
  }
  root.RemoveView(card->id, true);
  EXPECT_EQ(RequestOf(kNext), "none");
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_EQ(g_targetRegistry.pickedMmsi, kNoMmsi);
}

TEST_F(CardTest, DestroyingACardLeavesAnotherPickAlone) {
  ItemView* card = AddShipCard(kPicked);
  {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.pickedMmsi = kNext;
  }
  root.RemoveView(card->id, true);
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_EQ(g_targetRegistry.pickedMmsi, kNext);
}

// A target opening from the own ship: the CPA it shows is the range it shows,
// now (TCPA 0), however far its hull centre lies from its antenna, and it
// shows no bow crossing, not 0 m in 0 s.
TEST_F(CardTest, AnOpeningTargetShowsItsRangeAsCpaAndNoBowCrossing) {
  Feed(Rmc(18000000, 72000000, 12, 0));
  Feed(TargetReport(kPicked, 18003000, 72006000, 100, 900, 90));
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.Find(kPicked);
    t->length = 2000;  // the antenna 20 m from the stern
    t->width = 300;
    t->trail = 200;
    t->left = 150;
  }
  ItemView* card = AddShipCard(kPicked);
  Paint();
  EXPECT_TRUE(IsUnsetValue(card->cpa));  // no pass of the layer yet
  ChartViewParams view;
  view.viewportWidth = 1000;
  view.viewportHeight = 1000;
  OverlayRecorder sink;
  GlobalCpaRequests()->DrawRequests(g_targetRegistry, sink, view, LayerMetrics{0.2f, 1.0f});
  Paint();
  ASSERT_GT(card->distance, 0);
  EXPECT_DOUBLE_EQ(card->cpa, card->distance);
  EXPECT_EQ(card->tcpa, 0);
  EXPECT_TRUE(IsUnsetValue(card->bcr));
  EXPECT_TRUE(IsUnsetValue(card->bct));
  auto* group = static_cast<UI::ItemGroup*>(root.FindView(UI::ItemGroup::kId));
  EXPECT_EQ(group->cpa, card->cpa);
  EXPECT_TRUE(IsUnsetValue(group->bct));
  // Without the layer the card keeps the last values.
  GlobalCpaLayer().reset();
  card->cpa = 123;
  card->Refresh(kPicked);
  EXPECT_EQ(card->cpa, 123);
  GlobalCpaLayer() = std::make_shared<CPALyr>();
}

// The card of a target 950 m south of an own ship at rest (120 E on the
// equator), its report through the program's decoder at 5 kn: without its
// course or its speed (AIS 3600 and 1023, "not available") it shows no CPA,
// TCPA, BCR or BCT ("---" in every cell of the two rows); with a course due
// north the CPA and TCPA of a head-on approach, against the range from the
// WGS-84 meridian radius a(1 - e^2) at the equator.
TEST_F(CardTest, NoCpaFromASpeedOrCourseTheTargetDidNotSend) {
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double meridianM = a * (1 - e2);
  const double rad = std::acos(-1.0) / 180;
  const int32_t latU = -int32_t(std::lround(950 / meridianM / rad * 600000));
  // The registry holds millionths of a degree.
  const double rangeM = -std::lround(latU * 5.0 / 3) / 1e6 * rad * meridianM;
  const double speedMps = 50 * 1852 / 36000.0;
  struct Case {
    const char* what;
    uint32_t sogTenthKn, cogTenthDeg;
    bool values;
  } cases[] = {{"course not sent", 50, 3600, false},
               {"speed not sent", 1023, 0, false},
               {"neither sent", 1023, 3600, false},
               {"due north at 5 kn", 50, 0, true}};
  Feed(Rmc(0, kLon120, 0, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Feed(TargetReport(kPicked, latU, kLon120, c.sogTenthKn, c.cogTenthDeg));
    ItemView* card = AddShipCard(kPicked);
    ChartViewParams view;
    view.viewportWidth = 1000;
    view.viewportHeight = 1000;
    OverlayRecorder sink;
    GlobalCpaRequests()->DrawRequests(g_targetRegistry, sink, view, LayerMetrics{0.2f, 1.0f});
    Paint();
    auto* group = static_cast<UI::ItemGroup*>(root.FindView(UI::ItemGroup::kId));
    ASSERT_NE(group, nullptr);
    EXPECT_NEAR(card->distance, rangeM, 0.01);
    if (c.values) {
      EXPECT_NEAR(group->cpa, 0, 0.5);
      EXPECT_NEAR(group->tcpa, rangeM / speedMps, 0.2);
      EXPECT_EQ(Time(group->tcpa), u"6.2 min");
    } else {
      EXPECT_TRUE(IsUnsetValue(group->cpa));
      EXPECT_TRUE(IsUnsetValue(group->tcpa));
      EXPECT_TRUE(IsUnsetValue(group->bcr));
      EXPECT_TRUE(IsUnsetValue(group->bct));
      EXPECT_TRUE(sink.calls.empty());
    }
    root.RemoveView(card->id, true);
  }
}

// The pointer-move, arrow and tick reactions, driven through the root.
TEST_F(CardTest, ArrowsShowOnAMoveAndGoAtTheFirstTickASecondLater) {
  ItemView* card = AddShipCard(kPicked);
  Paint();
  const PointF band{card->frame.left + card->frame.right / 2 - 50, card->frame.top + 10};
  const PointF next = card->nextArrowBox.Center();
  const PointF previous = card->prevArrowBox.Center();
  struct Step {
    const char* what;
    int action;  // 0 move over the top band, 1 tap next, 2 tap previous, 3 tick after ms
    int64_t ms;
    int page, arrowState;
    bool groupShown;
  };
  const Step steps[] = {
      {"move on page 0: next only", 0, 0, 0, 0, true},
      {"1000 ms later still shown", 3, 1000, 0, 0, true},
      {"the first tick after it hides them", 3, 10, 0, 3, true},
      {"next arrow turns the page and hides the group", 1, 0, 1, 3, false},
      {"move on page 1: previous only", 0, 0, 1, 2, false},
      {"next again stays on the last page", 1, 0, 1, 2, false},
      {"previous shows the group", 2, 0, 0, 2, true},
      {"previous on page 0 stays", 2, 0, 0, 2, true},
      {"a tap re-arms the time-out", 3, 1005, 0, 3, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.action == 0) root.OnMouseMove(band.x, band.y);
    if (s.action == 1) Tap(next.x, next.y);
    if (s.action == 2) Tap(previous.x, previous.y);
    if (s.action == 3) TickAfter(s.ms);
    EXPECT_EQ(card->page, s.page);
    EXPECT_EQ(card->arrowState, s.arrowState);
    EXPECT_EQ(root.FindView(UI::ItemGroup::kId)->visibility, s.groupShown ? 0 : 1);
  }
}

TEST_F(CardTest, ACardOfOnePageShowsNoArrows) {
  ItemView* card = AddShipCard(kPicked);
  card->pageCount = 1;
  Paint();
  root.OnMouseMove(card->frame.left + 60, card->frame.top + 10);
  EXPECT_EQ(card->arrowState, 3);
  EXPECT_EQ(ItemView::lastHover, 0);
}

// The world point at the main chart's viewport centre.
PointD ChartCentre() {
  const ChartViewParams v = MainChart().Snapshot();
  const PointD c = v.ViewportCenter();
  return v.ScreenToWorld(c.x, c.y);
}

std::u16string ToastText(uiRoot& root) {
  auto* t = static_cast<uiToast*>(root.FindView(kUiToastId));
  return t && t->visibility == 0 ? t->text : u"";
}

TEST_F(CardTest, ATapOnTheGroupSelectsAndCentresOnce) {
  Feed(TargetReport(kPicked, 18000000, 72000000));
  ItemView* card = AddShipCard(kPicked);
  Paint();
  const PointF group = CentreOf(root, UI::ItemGroup::kBackgroundId);
  Tap(group.x + 20, group.y);
  EXPECT_FALSE(TheChartUiState().followOwnShip);
  EXPECT_FALSE(card->centreDone);
  {
    MutexLock lock(g_targetRegistry.mutex);
    EXPECT_EQ(g_targetRegistry.pickedMmsi, kPicked);
  }
  MainChart().CenterOnWorld(0, 0);
  TickAfter(10);
  EXPECT_TRUE(card->centreDone);
  const PointD world = GeoToWorld(120, 30);
  EXPECT_NEAR(ChartCentre().x, world.x, 1);
  EXPECT_NEAR(ChartCentre().y, world.y, 1);
  EXPECT_EQ(ToastText(root), u"");
  // The locate button does the same.
  const PointF locate = CentreOf(root, UI::ItemGroup::kLocateId);
  Tap(locate.x, locate.y);
  EXPECT_FALSE(card->centreDone);
}

TEST_F(CardTest, AFailedCentringToastsOnceUntilTheNextSelect) {
  {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.GetOrCreate(kPicked);  // no position
  }
  ItemView* card = AddShipCard(kPicked);
  Paint();
  const PointF group = CentreOf(root, UI::ItemGroup::kBackgroundId);
  Tap(group.x + 20, group.y);
  TickAfter(10);
  EXPECT_TRUE(card->centreDone);
  TickAfter(10);  // the toast shows at the step after the request
  EXPECT_EQ(ToastText(root), u"定位失败");
  for (int i = 0; i < 320; ++i) TickAfter(10);
  EXPECT_EQ(ToastText(root), u"");  // gone after 3 s, not asked again
  // A select within a second of the last attempt waits for the second to pass.
  Tap(group.x + 20, group.y);
  TickAfter(10);
  EXPECT_TRUE(card->centreDone);
}

TEST_F(CardTest, ATapOnThePointGroupCentresOnThePoint) {
  ItemView* card = AddCard(100, 100, test::kPointCardWidthUnits, test::kPointCardHeightUnits);
  card->SetPoint();
  ASSERT_EQ(root.Layout(), 0u);
  const PointD world = GeoToWorld(121.5, 31.25);
  card->pointX = world.x;
  card->pointY = world.y;
  Paint();
  const PointF group = CentreOf(root, UI::ImageGroup::kId + UI::ImageGroup::kBackgroundOffset);
  Tap(group.x, group.y);
  EXPECT_FALSE(TheChartUiState().followOwnShip);
  EXPECT_NEAR(ChartCentre().x, world.x, 1);
  EXPECT_NEAR(ChartCentre().y, world.y, 1);
}

}  // namespace
}  // namespace Velmar
