/*
 * Feeds MeetingLayer hand-made snapshots and checks the pixels it paints, the label boxes it
 * reports and what a click does. The layer's inputs are lambdas over the fixture's members, so a
 * test changes on_, trial_, snap_ or palette_ and calls Paint to see the effect. Painting also
 * stores the label boxes and symbol positions that HitTest works from, so a click needs a Paint
 * before it. A hit sets the highlight, picks the target in the registry if it is there, and calls
 * onTargetClicked.
 */
#include "layers/meeting_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layers/layer_conventions.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"
#include "tests/support/preslib_samples.h"
#include "view/chart.h"

namespace Velmar {
namespace {

using ShipMeeting::ShipInfo;
using ShipMeeting::Snapshot;

// Must agree with the pixelSize of 0.2 given to the painter below: 1 / 0.2 = 5, so a ring 3 mm out
// lies 15 pixels from its point.
constexpr double kMm = 5;  // pixels per millimetre at the default 0.2 mm pixel

// A meeting at pixel (x, y) of the test view (world x, 300 - y).
ShipInfo Meeting(uint32_t mmsi, double x, double y, int32_t kind = 1, bool danger = false,
                 const std::string& label = "") {
  ShipInfo s;
  s.mmsi = mmsi;
  s.label = label.empty() ? "SHIP " + std::to_string(mmsi) : label;
  s.hasMeeting = true;
  s.meetX = x;
  s.meetY = 300 - y;
  s.kind = kind;
  s.danger = danger;
  return s;
}

class MeetingLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testdata::LoadLibraryJson(testdata::SamplePresLibJson(), lib_));
    view_.snapToWebMapZoom = false;
    view_.viewportWidth = 400;
    view_.viewportHeight = 300;
    view_.scalePxPerM = 1;
    view_.offsetXPx = 0;
    view_.offsetYPx = 300;
    ASSERT_TRUE(image_.Create(400, 300));
    ASSERT_TRUE(canvas_.BeginImage(image_));
    snap_.valid = true;
    snap_.waypointX = 200;
    snap_.waypointY = 150;
    snap_.rangeM = 60;
  }
  void Paint() {
    canvas_.BeginDraw();
    canvas_.Clear(Color(255, 255, 255, 255));
    layer_.Draw(&canvas_, &view_, &view_);
    canvas_.EndDraw();
  }
  // Takes world metres, unlike Meeting, which takes pixels: world (120, 200) is pixel (120, 100).
  // An invalid position loses its latitude only; x, y and longitude are still filled in.
  void AddTarget(uint32_t mmsi, double x, double y, bool validPosition = true) {
    MutexLock lock(registry_.mutex);
    Target* t = registry_.GetOrCreate(mmsi);
    const PointD g = WorldToGeo(PointD(x, y));
    t->x = x;
    t->y = y;
    t->lat = validPosition ? int32_t(std::lround(g.y * 1e6)) : kUnknownMicroDeg;
    t->lon = int32_t(std::lround(g.x * 1e6));
  }
  uint32_t Picked() {
    MutexLock lock(registry_.mutex);
    return registry_.pickedMmsi;
  }
  // Both corners are inside the searched area, so they may be at most 399 and 299. The match is
  // exact: a blended edge pixel does not count, a single fully painted one does.
  bool HasColour(int x0, int y0, int x1, int y1, Color c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (testdata::PixelAt(image_, x, y) == c) return true;
    return false;
  }

  PresLib lib_;
  bool on_ = true;
  bool trial_ = false;
  uint8_t palette_ = 0;
  Snapshot snap_;
  std::vector<uint32_t> searches_;
  TargetRegistry registry_;
  // The snapshot is handed over as a copy at the time of asking, so edits to snap_ reach the layer
  // with the next Paint. The members used here are declared before layer_ and so exist when it is
  // built.
  MeetingLayer layer_{MeetingLayer::Inputs{[this] { return on_; }, [this] { return snap_; }, [this] { return trial_; },
                                           [this](uint32_t mmsi) { searches_.push_back(mmsi); },
                                           [this](S52Painter& p) {
                                             p.library = &lib_;
                                             p.pixelSize = 0.2f;
                                             p.SelectPalette(palette_);
                                             return p.colorTable != nullptr;
                                           }},
                      registry_};
  Chart view_;
  Image image_;
  Canvas canvas_;
};

const Color kWhite(255, 255, 255, 255);
const Color kTrialPink(255, 0, 128, 255);

TEST_F(MeetingLayerTest, SwitchedOffDrawsNothingNotEvenTheTrialText) {
  on_ = false;
  trial_ = true;
  snap_.ships = {Meeting(1, 100, 100)};
  Paint();
  EXPECT_EQ(testdata::CountCovered(image_), 400 * 300);
  EXPECT_FALSE(HasColour(0, 80, 399, 110, kTrialPink));
  EXPECT_TRUE(layer_.LabelBoxes().empty());
  EXPECT_FALSE(layer_.drawn());
  EXPECT_FALSE(layer_.HitTest(100, 100));
}

TEST_F(MeetingLayerTest, WithoutASnapshotOnlyTheTrialTextAtNinetyPixels) {
  trial_ = true;
  snap_.valid = false;
  snap_.ships = {Meeting(1, 100, 200)};
  Paint();
  // 8 mm letters centred on the 3 mm band from y 90, across the viewport.
  EXPECT_TRUE(HasColour(150, 90, 250, 90 + 15, kTrialPink));
  // The band is 15 pixels high, 90 to 105, with its middle at 97.5. Letters of 40 pixels reach
  // from about 77.5 to 117.5, so the limits 72 and 123 leave some five pixels to spare on both
  // sides.
  EXPECT_FALSE(HasColour(0, 0, 399, 90 + 7 - 25, kTrialPink));
  EXPECT_FALSE(HasColour(0, 90 + 8 + 25, 399, 299, kTrialPink));
  EXPECT_FALSE(HasColour(0, 0, 140, 299, kTrialPink));
  EXPECT_TRUE(layer_.LabelBoxes().empty());
}

// The far edges count as inside: x = 400 and y = 300 are drawn in a 400 x 300 viewport, 401 and -1
// are not. Boxes keep the snapshot's order with the left-out ships skipped, hence 1, 2, 5. What is
// not drawn cannot be clicked either.
TEST_F(MeetingLayerTest, MeetingPointsOnTheEdgeAreDrawnOnePixelOutsideAreNot) {
  snap_.ships = {Meeting(1, 0, 150), Meeting(2, 400, 100), Meeting(3, 401, 200), Meeting(4, 100, -1),
                 Meeting(5, 200, 300)};
  snap_.ships[0].kind = 2;
  snap_.ships.push_back(Meeting(6, 200, 200, 3));  // junction kinds get no symbol
  Paint();
  const std::vector<LabelBox> boxes = layer_.LabelBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].mmsi, 1u);
  EXPECT_EQ(boxes[1].mmsi, 2u);
  EXPECT_EQ(boxes[2].mmsi, 5u);
  EXPECT_FALSE(layer_.HitTest(401, 200));
}

// A blocked label moves in steps of 1.5 mm, 7.5 pixels, and may overlap its neighbour by up to one
// pixel. If labels were 20 pixels high, 15 would be too little (15 + 1 < 20) and the second would
// go down 22.5; the third finds the place below taken and goes up as far.
TEST_F(MeetingLayerTest, LabelsAtOnePlaceGoBesideThenBelowThenAbove) {
  snap_.ships = {Meeting(1, 100, 150), Meeting(2, 100, 150), Meeting(3, 100, 150)};
  Paint();
  const std::vector<LabelBox> b = layer_.LabelBoxes();
  ASSERT_EQ(b.size(), 3u);
  const float step = float(1.5 * kMm);
  EXPECT_GT(b[0].boxLeft, 100 + 3 * kMm);  // beside the symbol
  const float down = b[1].boxTop - b[0].boxTop;
  const float up = b[0].boxTop - b[2].boxTop;
  EXPECT_GT(down, 0);
  EXPECT_NEAR(std::fmod(down, step), 0, 1e-3);
  EXPECT_NEAR(down, up, 1e-3);  // the first free step, both ways
  EXPECT_GE(b[1].boxTop + 1, b[0].boxBottom);
  EXPECT_LT(b[1].boxTop - step + 1, b[0].boxBottom);  // one step less would overlap
}

TEST_F(MeetingLayerTest, RingsAreRedForDangerGreenOtherwiseWithThePalettesAlpha) {
  snap_.rangeM = 0;
  snap_.ships = {Meeting(1, 100, 150, 1, true), Meeting(2, 300, 150, 2, false)};
  const struct {
    uint8_t palette;
    Color red, green;
  } cases[] = {{0, Color(255, 0, 0, 255), Color(0, 128, 0, 255)},
               {1, Color(255, 0, 0, 128), Color(0, 128, 0, 128)},
               {2, Color(255, 0, 0, 80), Color(0, 128, 0, 80)}};
  for (const auto& c : cases) {
    palette_ = c.palette;
    Paint();
    // The ring's bottom: 3 mm below the point, clear of the label.
    const auto near = [](Color a, Color b) {
      return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 60;
    };
    const Color ring1 = testdata::PixelAt(image_, 100, int(150 + 3 * kMm));
    const Color ring2 = testdata::PixelAt(image_, 300, int(150 + 3 * kMm));
    const auto over = [](Color c, Color bg) {  // the ring over white
      const int a = c.a;
      return Color(uint8_t((c.r * a + bg.r * (255 - a)) / 255), uint8_t((c.g * a + bg.g * (255 - a)) / 255),
                   uint8_t((c.b * a + bg.b * (255 - a)) / 255), 255);
    };
    EXPECT_TRUE(near(ring1, over(c.red, kWhite))) << int(c.palette);
    EXPECT_TRUE(near(ring2, over(c.green, kWhite))) << int(c.palette);
  }
}

// Two paints give two requests for the first ship, so the layer does not remember having asked.
// The second ship has a name, and the third has none but lies at x = 500, outside the view, so
// neither is searched for.
TEST_F(MeetingLayerTest, LabelsWithoutANameAskTheShipSearchEachPass) {
  snap_.ships = {Meeting(412000001, 100, 100, 1, false, "MMSI:412000001 2.1nm"), Meeting(2, 200, 200),
                 Meeting(412000003, 500, 100, 1, false, "MMSI:412000003")};
  Paint();
  Paint();
  EXPECT_EQ(searches_, (std::vector<uint32_t>{412000001, 412000001}));
}

TEST_F(MeetingLayerTest, HitTestPicksCentresAndCallsBack) {
  std::vector<std::tuple<uint32_t, float, float>> calls;
  layer_.onTargetClicked = [&](uint32_t mmsi, float x, float y) { calls.emplace_back(mmsi, x, y); };
  EXPECT_FALSE(layer_.HitTest(100, 100));  // not drawn yet
  AddTarget(11, 120, 200);                 // at pixel (120, 100)
  AddTarget(22, 50, 50, false);
  snap_.ships = {Meeting(11, 100, 100), Meeting(22, 300, 250), Meeting(33, 100, 200)};
  Paint();
  const std::vector<LabelBox> boxes = layer_.LabelBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  const LabelBox& b = boxes[0];

  // The symbol answers within 3 mm, 15 pixels: 14.5 hits and 15.5 misses. The label box includes
  // its own edges, and one pixel further right or down misses.
  const struct {
    float x, y;
    bool hit;
  } table[] = {{100 + 2.9f * float(kMm), 100, true}, {100, 100 + 3.1f * float(kMm), false},
               {b.boxLeft, b.boxTop, true},          {b.boxRight, b.boxBottom, true},
               {b.boxRight + 1, b.boxBottom, false}, {b.boxLeft, b.boxBottom + 1, false}};
  for (const auto& t : table) {
    // Starting from a value that is neither outcome shows that a hit sets the highlight and a miss
    // clears it.
    layer_.highlightMmsi = 5;
    EXPECT_EQ(layer_.HitTest(t.x, t.y), t.hit) << t.x << "," << t.y;
    EXPECT_EQ(layer_.highlightMmsi.load(), t.hit ? 11u : MeetingLayer::kNoHighlight);
  }

  // The chart is centred on the target, which lands on the viewport centre.
  calls.clear();
  // Moves the chart away so that the next hit has to centre it again. That hit still works at
  // (100, 100) because HitTest uses the places of the last Paint, not the current view. After
  // centring on world (120, 200), meeting 22 falls at about (380, 300), on the bottom edge; moving
  // target 11 could push it out of the boxes read below.
  view_.CenterOnWorld(0, 0);
  ASSERT_TRUE(layer_.HitTest(100, 100));
  EXPECT_EQ(Picked(), 11u);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_tuple(11u, 200.f, 150.f));
  Paint();
  EXPECT_TRUE(HasColour(0, 0, 399, 299, Color(255, 128, 0, 255)));  // the orange box

  // Without a valid position: picked, the chart stays, (0, 0).
  const LabelBox second = layer_.LabelBoxes()[1];
  const double offsetX = view_.offsetXPx;
  ASSERT_TRUE(layer_.HitTest(second.anchorX, second.anchorY));
  EXPECT_EQ(Picked(), 22u);
  EXPECT_EQ(view_.offsetXPx, offsetX);
  EXPECT_EQ(calls.back(), std::make_tuple(22u, 0.f, 0.f));

  // A target that left the registry: nothing picked, (0, 0).
  const LabelBox third = layer_.LabelBoxes()[2];
  ASSERT_TRUE(layer_.HitTest(third.anchorX, third.anchorY));
  // The pick from the click before is left as it was, not cleared.
  EXPECT_EQ(Picked(), 22u);
  EXPECT_EQ(calls.back(), std::make_tuple(33u, 0.f, 0.f));
}

// With hasMeeting false the meeting point is ignored and the event position (200, 150) is what
// counts. Danger and a non-zero waypointEvent are both needed: taking away either one, with the
// highlight still set, removes the grey mark.
TEST_F(MeetingLayerTest, AHighlightedLostMeetingKeepsItsEventMarkOnlyWhileDangerous) {
  const Color grey(128, 128, 128, 255);
  ShipInfo lost = Meeting(4, 0, 0);
  lost.hasMeeting = false;
  lost.danger = true;
  lost.waypointEvent = 2;
  lost.eventX = 200;
  lost.eventY = 300 - 150;
  snap_.rangeM = 0;
  snap_.ships = {lost};
  layer_.highlightMmsi = 4;
  Paint();
  EXPECT_EQ(testdata::PixelAt(image_, 200 - 12, 150), grey);  // the disc beside the triangle
  snap_.ships[0].danger = false;
  Paint();
  EXPECT_EQ(testdata::CountCovered(image_), 400 * 300);
  EXPECT_FALSE(HasColour(150, 100, 250, 200, grey));
  snap_.ships[0].danger = true;
  snap_.ships[0].waypointEvent = 0;
  Paint();
  EXPECT_FALSE(HasColour(150, 100, 250, 200, grey));
}

TEST_F(MeetingLayerTest, PicturesByPalette) {
  trial_ = true;
  snap_.rangeM = 90;
  snap_.ships = {Meeting(1, 140, 150, 1, true), Meeting(2, 140, 150, 2), Meeting(3, 280, 220, 2, false, "MMSI:3")};
  snap_.ships[0].waypointEvent = 1;
  snap_.ships[0].eventX = 80;
  snap_.ships[0].eventY = 300 - 230;
  ShipInfo lost = Meeting(4, 0, 0);
  lost.hasMeeting = false;
  lost.danger = true;
  lost.waypointEvent = 2;
  lost.eventX = 330;
  lost.eventY = 300 - 60;
  snap_.ships.push_back(lost);
  for (uint8_t palette : {0, 1, 2}) {
    palette_ = palette;
    layer_.highlightMmsi = 1;
    Paint();
    testdata::ExpectMatchesReferenceIn(image_, "tests/layers/data", "meeting_" + std::to_string(palette));
  }
}

}  // namespace
}  // namespace Velmar
