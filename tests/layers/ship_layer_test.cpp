/*
 * Puts made-up AIS targets into a registry, draws them with DrawShips into a sink that records the
 * calls, and checks the recorded shapes, colours and texts. A test adds targets, adjusts their
 * fields, the pass settings or the plan and focus maps, then calls Draw and reads the sink. The
 * fixture's members serve all draws of one test, so a pass setting made for one draw holds until
 * it is changed. The fill alpha and the plan index are tested directly, without a drawing.
 */
#include "layers/ship_layer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/chart_view_params.h"
#include "core/mercator.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_sink.h"
#include "nav/target_registry.h"
#include "tests/layers/overlay_fixture.h"

namespace Velmar {
namespace {

constexpr double kLon = 0.01, kLat = 0.01;
constexpr int64_t kNow = 1700000000;
const Color kDanger(200, 0, 0, 255), kTrack(90, 90, 90, 255);

// A 1000 x 1000 view of mPerPx metres a pixel centred on a world point; its
// scale denominator at 0.2 mm a pixel is 5000 x mPerPx.
ChartViewParams ViewAt(PointD centreM, double mPerPx) {
  ChartViewParams v = testdata::OverlayTestView(mPerPx);
  v.snapToWebMapZoom = false;
  // Screen x is the offset plus world x over mPerPx; screen y is the offset minus world y over
  // mPerPx, since world y grows northwards and screen y downwards. At 4 m a pixel a centre 1200 m
  // east gives an x offset of 200, and 200 + 300 puts it on pixel 500.
  v.offsetXPx = 500 - centreM.x / mPerPx;
  v.offsetYPx = 500 + centreM.y / mPerPx;
  return v;
}

class ShipLayerTest : public ::testing::Test {
 protected:
  void TearDown() override { registry_.Clear(); }

  // Fills the full and the compact record with one position, so that the two agree. Latitude and
  // longitude are in millionths of a degree, course and heading in hundredths, so the target
  // points east; at speed 0 it gets no vectors. The returned reference lets a test change single
  // fields before Draw.
  Target& Add(uint32_t mmsi, double lonDeg = kLon, double latDeg = kLat) {
    MutexLock lock(registry_.mutex);
    Target& t = *registry_.GetOrCreate(mmsi);
    t.lat = int32_t(latDeg * 1e6);
    t.lon = int32_t(lonDeg * 1e6);
    const PointD w = GeoToWorld(lonDeg, latDeg);
    t.x = w.x;
    t.y = w.y;
    t.time = kNow;
    t.sog = 0;
    t.cog = 9000;
    t.heading = 9000;
    std::strcpy(t.name, "SEA LARK");
    std::strcpy(t.callSign, "BXYZ");
    CompactTarget& c = *registry_.GetOrCreateCompact(mmsi);
    c.x = w.x;
    c.y = w.y;
    return t;
  }
  void Pick(uint32_t mmsi) {
    MutexLock lock(registry_.mutex);
    registry_.pickedMmsi = mmsi;
  }

  // Draws at a scale denominator with the view centred on the first target.
  void Draw(double scale, PointD centreM = GeoToWorld(kLon, kLat)) {
    // 1:20 000 becomes 20000 / 5000 = 4 m a pixel. Old calls are dropped, so counts belong to the
    // latest draw alone, while pass_.settings, metrics and labelCache stay as the test set them.
    view_ = ViewAt(centreM, scale / 5000);
    sink_.calls.clear();
    pass_.view = &view_;
    pass_.sink = &sink_;
    pass_.clipper = &clipper_;
    pass_.colours = ShipPaletteColours(0, kDanger, kTrack);
    pass_.nowS = kNow;
    pass_.scaleDenominator = scale;
    pass_.plans = &plans_;
    pass_.focused = &focused_;
    DrawShips(registry_, pass_, result_);
  }
  // The default of -2 stands for any style; other values are matched against the call's index,
  // where polyline 0 is the heading line and 1 the course vector.
  size_t Count(OverlayCall::Kind kind, int32_t style = -2) const {
    size_t n = 0;
    for (const OverlayCall* c : sink_.Of(kind)) n += style == -2 || c->index == style;
    return n;
  }

  TargetRegistry registry_;
  ChartViewParams view_;
  OverlayRecorder sink_;
  GeometryI clipped_;
  // Built from clipped_, which must stay declared above it, because members are initialised in the
  // order of their declaration.
  PolygonClipper clipper_{clipped_};
  ShipPass pass_;
  ShipPassResult result_;
  ShipPlanIndex plans_;
  FocusedShipMap focused_;
};

// The alpha falls linearly from 160 to 0 over the delete time and is rounded to the nearest step:
// an age of 3 s out of 1200 leaves 159.6, hence 160, and 4 s leave 159.47, hence 159. Future
// reports and times of zero or below count as fresh; a past report with a delete time of zero or
// below is fully faded.
TEST(ShipLayerRulesTest, FillAlphaFadesWithTheReportsAge) {
  struct Case {
    int64_t time;
    int32_t deleteTimeS;
    uint8_t alpha;
  } cases[] = {{kNow, 1200, 160},      {kNow + 5, 1200, 160},  {0, 1200, 160},        {-3, 1200, 160},
               {kNow - 1200, 1200, 0}, {kNow - 600, 1200, 80}, {kNow - 1, 0, 0},      {kNow - 1, -5, 0},
               {kNow - 3, 1200, 160},  {kNow - 4, 1200, 159},  {kNow - 5000, 1200, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(TargetFillAlpha(c.time, kNow, c.deleteTimeS), c.alpha) << c.time - kNow << " " << c.deleteTimeS;
  }
}

TEST_F(ShipLayerTest, ScaleBandsPickDotsTrianglesOrTheFullSymbol) {
  Target& t = Add(1);
  // 3000 mm/s is fast enough for vectors, so their absence at 1:1 000 000 comes from the scale.
  // The 100 m hull covers one pixel even at 1:500 000, too little for a hull shape.
  t.sog = 3000;
  t.length = 1000;
  t.width = 200;
  Draw(1000000);  // medium: one triangle, no vectors
  EXPECT_EQ(Count(OverlayCall::kFill), 1u);
  EXPECT_EQ(sink_.Of(OverlayCall::kFill)[0]->points.size(), 4u);
  EXPECT_EQ(Count(OverlayCall::kPolyline), 0u);
  EXPECT_EQ(Count(OverlayCall::kEllipseFill), 0u);
  Draw(1000000.5);  // overview: a dot
  EXPECT_EQ(Count(OverlayCall::kFill), 0u);
  EXPECT_EQ(Count(OverlayCall::kEllipseFill), 1u);
  Draw(500000);  // large: triangle with heading line and course vector
  EXPECT_EQ(Count(OverlayCall::kFill), 1u);
  EXPECT_EQ(Count(OverlayCall::kPolyline, 0), 1u);
  EXPECT_EQ(Count(OverlayCall::kPolyline, 1), 1u);
}

TEST_F(ShipLayerTest, AnExpiredTargetKeepsItsOutline) {
  // An age of 1200 s brings the fill's alpha to 0, yet the fill call is still made and the outline
  // keeps alpha 255.
  Add(1).time = kNow - 1200;
  Draw(20000);
  ASSERT_EQ(Count(OverlayCall::kFill), 1u);
  EXPECT_EQ(sink_.Of(OverlayCall::kFill)[0]->colour, Color(30, 80, 160, 0));
  ASSERT_EQ(Count(OverlayCall::kCapJoin), 1u);
  EXPECT_EQ(sink_.Of(OverlayCall::kCapJoin)[0]->colour, Color(30, 80, 160, 255));
}

TEST_F(ShipLayerTest, WithoutAHeadingTheCourseOrNorthOrients) {
  struct Case {
    uint16_t heading, course;
    int dx, dy;  // where the apex lies from the centre
  } cases[] = {{9000, 18000, 1, 0}, {35901, 18000, 0, 1}, {35901, 35991, 0, -1}, {35900, 0, 0, -1}};
  for (const Case& c : cases) {
    registry_.Clear();
    Target& t = Add(1);
    t.heading = c.heading;
    t.cog = c.course;
    Draw(20000);
    ASSERT_EQ(Count(OverlayCall::kFill), 1u);
    const auto& p = sink_.Of(OverlayCall::kFill)[0]->points;
    const int dx = p[0].x - 500, dy = p[0].y - 500;
    // The first point is the apex. An offset is reduced to -1, 0 or 1, and up to 2 px count as
    // none, so a symbol at 359 degrees, leaning slightly west, still passes as north. Screen y
    // grows downwards, so south is 1.
    EXPECT_EQ((dx > 2) - (dx < -2), c.dx) << c.heading << " " << c.course;
    EXPECT_EQ((dy > 2) - (dy < -2), c.dy) << c.heading << " " << c.course;
  }
}

TEST_F(ShipLayerTest, HullsNeedTheirProportionsAndThreeMillimetres) {
  struct Case {
    uint16_t length, width;
    double scale;
    size_t points;
  } cases[] = {{1000, 200, 25000, 8},  // 100 m at 5 m a pixel: 20 px, 4 mm
               {1000, 200, 33333, 8},  // just 3 mm
               {1000, 200, 50000, 4},  // 2 mm: a triangle
               {1000, 600, 5000, 4},   // ratio below 2
               {5000, 500, 5000, 4},   // 500 m
               {0, 200, 5000, 4}};
  for (const Case& c : cases) {
    registry_.Clear();
    Target& t = Add(1);
    t.length = c.length;
    t.width = c.width;
    // Half the beam to port and half the length astern put the antenna amidships. Dimensions are
    // in decimetres: 1000 at 33333 / 5000 = 6.67 m a pixel gives just over 15 px, or 3 mm.
    t.left = c.width / 2;
    t.trail = c.length / 2;
    Draw(c.scale);
    ASSERT_EQ(Count(OverlayCall::kFill), 1u) << c.length << "x" << c.width << " " << c.scale;
    EXPECT_EQ(sink_.Of(OverlayCall::kFill)[0]->points.size(), c.points) << c.length << "x" << c.width << " " << c.scale;
  }
}

TEST_F(ShipLayerTest, VectorsFollowSpeedAndShipType) {
  pass_.settings.labelType = 0;  // no leader lines
  struct Case {
    uint16_t sog;
    uint8_t type;
    size_t headingLines, courseVectors;
  } cases[] = {{257, 0, 0, 1},   {258, 0, 1, 1},   {0, 0, 0, 0},    {3000, 50, 1, 0},
               {3000, 52, 1, 0}, {3000, 51, 1, 1}, {52577, 0, 0, 0}};
  // The limit for the heading line lies between 257 and 258 mm/s, about half a knot, while the
  // course vector already shows at 257. Types 50 and 52 lose the vector and 51 between them keeps
  // it, so the types are matched singly and not as a range.
  for (const Case& c : cases) {
    registry_.Clear();
    Target& t = Add(1);
    t.sog = c.sog;
    t.shipType = c.type;
    Draw(20000);
    EXPECT_EQ(Count(OverlayCall::kPolyline, 0), c.headingLines) << c.sog << " " << int(c.type);
    EXPECT_EQ(Count(OverlayCall::kPolyline, 1), c.courseVectors) << c.sog << " " << int(c.type);
  }
  pass_.settings.hideTugVectors = false;
  Draw(20000);
  EXPECT_EQ(Count(OverlayCall::kPolyline, 1), 0u);  // still the 52577 mm/s target: no speed
  registry_.Clear();
  Add(1).shipType = 52;
  {
    MutexLock lock(registry_.mutex);
    registry_.Find(1)->sog = 3000;
  }
  Draw(20000);
  EXPECT_EQ(Count(OverlayCall::kPolyline, 1), 1u);
}

// Under way, the heading line runs along the heading, else the course, and
// the vector along the course: neither is drawn along a direction the
// target did not send (heading 511, course 360).
TEST_F(ShipLayerTest, NoLineAlongADirectionTheTargetDidNotSend) {
  pass_.settings.labelType = 0;
  struct Case {
    uint16_t heading, course;
    size_t headingLines, courseVectors;
  } cases[] = {{9000, 9000, 1, 1}, {51100, 9000, 1, 1}, {9000, 36000, 1, 0}, {51100, 36000, 0, 0}};
  for (const Case& c : cases) {
    registry_.Clear();
    Target& t = Add(1);
    t.sog = 3000;
    t.heading = c.heading;
    t.cog = c.course;
    Draw(20000);
    EXPECT_EQ(Count(OverlayCall::kPolyline, 0), c.headingLines) << c.heading << " " << c.course;
    EXPECT_EQ(Count(OverlayCall::kPolyline, 1), c.courseVectors) << c.heading << " " << c.course;
  }
}

TEST_F(ShipLayerTest, RateOfTurnTicksToTheTurningSide) {
  pass_.settings.labelType = 0;
  for (const int16_t rot : {300, -300, 0, 1500}) {
    registry_.Clear();
    Target& t = Add(1);
    t.sog = 3000;
    t.rot = rot;
    // With vecLine off a single polyline remains at a rate of 0, in place of heading line and
    // course vector, so a second one must be the tick. A rate of 1500 gives no tick, just like 0.
    pass_.settings.vecLine = false;
    Draw(20000);
    const auto lines = sink_.Of(OverlayCall::kPolyline);
    ASSERT_EQ(lines.size(), rot == 0 || rot == 1500 ? 1u : 2u) << rot;
    if (lines.size() == 2) {
      // Heading east: starboard is down the screen.
      EXPECT_EQ(lines[1]->points[0].y - lines[1]->points[1].y, rot > 0 ? 10 : -10);
    }
  }
}

TEST_F(ShipLayerTest, LabelsTakeNamesPlansAndFocusGroups) {
  Add(1);                // plain: its AIS name
  Add(2, kLon + 0.001);  // plan item with an empty Chinese name: AIS name
  Add(3, kLon + 0.002);  // plan with a Chinese name
  Add(4, kLon + 0.003);  // focused group with a name
  // MMSI 2 is in the plan but has no entry in chineseNames, which is how an empty name is stored;
  // its label falls back to the target's own data.
  plans_.mmsis = {2, 3};
  plans_.chineseNames[3] = "海燕";
  focused_[4] = FocusedShip{4, 0xFF00FF00u, "绿洲", "g"};
  struct Case {
    uint8_t type;
    std::vector<std::u16string> texts;
  } cases[] = {{1, {u"SEA LARK", u"SEA LARK", u"海燕", u"绿洲"}}, {2, {u"BXYZ", u"BXYZ", u"海燕", u"绿洲"}}, {0, {}}};
  for (const Case& c : cases) {
    pass_.settings.labelType = c.type;
    Draw(20000);
    std::vector<std::u16string> texts;
    for (const OverlayCall* t : sink_.Of(OverlayCall::kText)) texts.push_back(t->text);
    EXPECT_EQ(texts, c.texts) << int(c.type);
  }
  Draw(50000);  // no labels at 1:50 000
  EXPECT_EQ(Count(OverlayCall::kText), 0u);
}

TEST(ShipPlanIndexTest, TheLastNonEmptyChineseNameOfAnMmsiWins) {
  PlanDocument doc;
  ASSERT_TRUE(doc.FromJson(nlohmann::json::parse(
      R"({"defaultColor": [16, 0, 255, 128], "items": [{"mmsi": 7, "nameZH": "甲"}, {"mmsi": 7, "nameZH": "乙"},
          {"mmsi": 7, "nameZH": ""}, {"mmsi": 8}, {"mmsi": 9, "nameZH": 5}, {"nameZH": "无"}]})")));
  const ShipPlanIndex index = MakeShipPlanIndex(doc);
  EXPECT_EQ(index.defaultColour, Color(0x10, 0, 0xFF, 0x80));
  // An item is planned by its MMSI alone, so 8 without a name and 9 with a number for a name are
  // in the set, while the item without an MMSI leaves no trace.
  EXPECT_EQ(index.mmsis, (std::unordered_set<uint32_t>{7, 8, 9}));
  EXPECT_EQ(index.chineseNames.size(), 1u);
  EXPECT_EQ(index.chineseNames.at(7), "乙");
}

TEST_F(ShipLayerTest, PlanAndFocusColoursOverrideDanger) {
  Add(1).dangerous = 1;
  Add(2, kLon + 0.001).dangerous = 1;
  Add(3, kLon + 0.002).dangerous = 1;
  plans_.mmsis = {2};
  plans_.defaultColour = Color(1, 2, 3, 255);
  // The packed colour has red in its lowest byte and alpha in its highest: 0xFF060504 is red 4,
  // green 5, blue 6, alpha 255.
  focused_[3] = FocusedShip{3, 0xFF060504u, "", "g"};
  Draw(20000);
  const auto outlines = sink_.Of(OverlayCall::kCapJoin);
  ASSERT_EQ(outlines.size(), 3u);
  EXPECT_EQ(outlines[0]->colour, kDanger);
  EXPECT_EQ(outlines[1]->colour, Color(1, 2, 3, 255));
  EXPECT_EQ(outlines[2]->colour, Color(4, 5, 6, 255));
}

// Counts the texts measured.
class MeasureCounter : public OverlayRecorder {
 public:
  RectF MeasureText(float x, float y, std::u16string_view text) override {
    ++measured;
    return OverlayRecorder::MeasureText(x, y, text);
  }
  int measured = 0;
};

TEST_F(ShipLayerTest, LabelTextsAreMeasuredOnceUntilTheTextOrTheSizeChanges) {
  Add(1);
  Add(2, kLon + 0.002);
  pass_.settings.labelType = 1;
  ShipLabelCache cache;
  // A pass through a counting sink; returns the texts drawn with their boxes.
  MeasureCounter counter;
  // Draw points pass_ at the fixture's own sink, so the counting sink can be put in only after it.
  // The cache is detached for that first draw, otherwise it would be filled there and the counted
  // draw would find nothing left to measure.
  const auto pass = [&](ShipLabelCache* kept) {
    pass_.labelCache = nullptr;
    Draw(20000);  // sets the pass up
    counter.calls.clear();
    counter.measured = 0;
    pass_.sink = &counter;
    pass_.labelCache = kept;
    DrawShips(registry_, pass_, result_);
    // Each text with its place and the width of its box.
    std::vector<std::tuple<std::u16string, float, float, float>> texts;
    const auto boxes = counter.Of(OverlayCall::kRect);
    for (const OverlayCall* t : counter.Of(OverlayCall::kText)) {
      const RectF& b = boxes.at(texts.size())->box;
      texts.emplace_back(t->text, t->box.left, t->box.top, b.right - b.left);
    }
    return texts;
  };
  const auto uncached = pass(nullptr);
  EXPECT_EQ(counter.measured, 2);
  ASSERT_EQ(uncached.size(), 2u);
  // The first pass with the cache measures both texts and stores them; the next one measures none.
  // Comparing with the uncached list shows that places and box widths stay the same.
  EXPECT_EQ(pass(&cache), uncached);
  EXPECT_EQ(counter.measured, 2);
  EXPECT_EQ(pass(&cache), uncached);  // laid out already
  EXPECT_EQ(counter.measured, 0);
  {
    MutexLock lock(registry_.mutex);
    std::strcpy(registry_.GetOrCreate(2)->name, "SEA LARK II");
  }
  const auto renamed = pass(&cache);
  EXPECT_EQ(counter.measured, 1);
  ASSERT_EQ(renamed.size(), 2u);
  EXPECT_EQ(std::get<0>(renamed[1]), u"SEA LARK II");
  EXPECT_EQ(std::get<3>(renamed[1]), 11 * 7 + 2 * 3);  // the box grows 0.5 mm each side
  pass_.metrics.pixelSizeMm = 0.25f;                   // another label size: measured again
  pass(&cache);
  EXPECT_EQ(counter.measured, 2);
  pass_.metrics.pixelSizeMm = 0.2f;
}

TEST_F(ShipLayerTest, ASecondLabelAtOneAnchorRisesAndAThirdIsDropped) {
  for (uint32_t mmsi = 1; mmsi <= 3; ++mmsi) Add(mmsi);
  Draw(20000);
  const auto texts = sink_.Of(OverlayCall::kText);
  ASSERT_EQ(texts.size(), 2u);
  // The recorder's text is 12 px tall; the gap is 8 mm = 40 px.
  EXPECT_EQ(texts[0]->box.top, 500 - 12 - 40);
  // The first label's top lies at 500 - 12 - 40 = 448 and the second is raised by another 20 px to
  // 428; the third leaves no text, box or leader.
  EXPECT_EQ(texts[1]->box.top, 500 - 12 - 60);
  EXPECT_EQ(result_.labelsDrawn, 2u);
  // Each label: the box filled and framed (grown by 0.5 mm) and a leader.
  const auto boxes = sink_.Of(OverlayCall::kRect);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]->box.top, 500 - 12 - 40 - 3);
  EXPECT_EQ(boxes[0]->colour, Color(255, 255, 255, 100));
  EXPECT_EQ(Count(OverlayCall::kPath), 2u);
}

TEST_F(ShipLayerTest, BracketsStayForAPickedTargetJustOffScreen) {
  // 1:20 000 is 4 m a pixel: 200 m off the left edge is 50 px, inside the
  // 500 m margin.
  const PointD centre = GeoToWorld(kLon, kLat);
  const PointD off = WorldToGeo(PointD(centre.x - 2000 - 200, centre.y));
  Add(9, off.x, kLat);
  Pick(9);
  Draw(20000, centre);
  EXPECT_EQ(Count(OverlayCall::kFill), 0u);
  const auto brackets = sink_.Of(OverlayCall::kCapJoin);
  ASSERT_EQ(brackets.size(), 4u);
  for (const OverlayCall* b : brackets) {
    EXPECT_EQ(b->points.size(), 3u);
    EXPECT_EQ(b->colour, kDanger);
  }
  EXPECT_LT(brackets[0]->points[1].x, 0);
  EXPECT_TRUE(result_.picked.valid);
  // Beyond the margin the target is not visited at all.
  registry_.Clear();
  const PointD far = WorldToGeo(PointD(centre.x - 2000 - 600, centre.y));
  Add(9, far.x, kLat);
  Pick(9);
  Draw(20000, centre);
  EXPECT_EQ(Count(OverlayCall::kCapJoin), 0u);
  // result_ still held a valid picked ship from the draw before, so each DrawShips call has to
  // reset it.
  EXPECT_FALSE(result_.picked.valid);
}

TEST_F(ShipLayerTest, TheOverviewDrawsOneDotAPixelAndFocusedOnlyShips) {
  focused_[1] = FocusedShip{1, 0xFF0000FFu, "", "g"};
  focused_[2] = FocusedShip{2, 0xFF00FF00u, "", "g"};
  Add(1);
  Add(2);  // the same pixel: one dot in the later colour
  Draw(3000000);
  auto dots = sink_.Of(OverlayCall::kEllipseFill);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0]->colour, Color(0, 255, 0, 255));
  EXPECT_NEAR(dots[0]->box.right - dots[0]->box.left, 2 * 0.38 / 0.2, 1e-4);
  Add(3);
  Add(4);
  Add(5, kLon + 0.5);
  Pick(5);
  Draw(3000000);
  dots = sink_.Of(OverlayCall::kEllipseFill);
  // Targets 3 and 4 lie on the same pixel as 1 and 2. Plain and focused dots are merged
  // separately, so this pixel gets one of each, and target 5, about 93 px to the east, gives the
  // third.
  EXPECT_EQ(dots.size(), 3u);  // two plain pixels and the focused one
  const auto brackets = sink_.Of(OverlayCall::kCapJoin);
  ASSERT_EQ(brackets.size(), 4u);
  EXPECT_FLOAT_EQ(brackets[0]->widthPx, 2);
  EXPECT_EQ(brackets[0]->points[1].y - brackets[0]->points[0].y, -9);  // arm 1.8 mm
}

TEST_F(ShipLayerTest, ExcludedAndPickedTargets) {
  Add(1);
  Target& picked = Add(2, kLon + 0.001);
  picked.length = 1000;
  picked.width = 200;
  picked.left = 100;
  picked.trail = 300;
  picked.draught = 7500;
  {
    MutexLock lock(registry_.mutex);
    registry_.excluded.insert(1);
  }
  Pick(2);
  Draw(20000);
  EXPECT_EQ(Count(OverlayCall::kFill), 1u);
  ASSERT_TRUE(result_.picked.valid);
  EXPECT_EQ(result_.picked.draughtMm, 7500);
  EXPECT_EQ(result_.picked.headingCentiDeg, 9000);
  // Outline and brackets use the same kind of call: one outline for target 2 plus its four
  // corners. An outline of the excluded target would make six.
  EXPECT_EQ(Count(OverlayCall::kCapJoin), 1u + 4u);
}

}  // namespace
}  // namespace Velmar
