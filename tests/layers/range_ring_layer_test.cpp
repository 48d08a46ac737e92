/*
 * Checks what the range ring passes draw by running them against a recording sink and measuring
 * the calls that come back. A test adds ring sets to the fixture, builds a pass from the fixture's
 * state, runs FRMLyer for rings, dots and hover aids or SelectFRMLyr for the edit frame, then
 * filters the sink by kind of call. The pass holds pointers to the view, the sets and the edit
 * state, so later changes to them reach a pass already built. The sink keeps adding calls until a
 * test clears it.
 */
#include "layers/range_ring_layer.h"

#include <gtest/gtest.h>

#include "core/geodesy.h"
#include "layers/chart_ui_services.h"
#include "layers/edit_object.h"
#include "layers/select_layers.h"
#include "layers/tool_label.h"
#include "nav/quantity_format.h"
#include "nav/range_ring_store.h"
#include "tests/layers/overlay_fixture.h"

namespace Velmar {
namespace {

using testdata::OverlayLayerTest;

// World centimetres of a pixel of the fixture's view (100 m a pixel).
IntPoint Cm(int32_t px, int32_t py) { return IntPoint{px * 10000, (1000 - py) * 10000}; }
// The same pixel in world metres, for positions that are not held in centimetres. World y grows
// upward and screen y downward, hence the 1000 - py: M(700, 300) is (70000, 70000), and Cm of that
// pixel is a hundred times as much.
PointD M(double px, double py) { return PointD(px * 100, (1000 - py) * 100); }

class RingLayerTest : public OverlayLayerTest {
 protected:
  // The sets live behind unique_ptr, so the reference returned here stays good when a later AddSet
  // grows the vector. It dies with sets_.clear().
  FRM& AddSet(float spacingNm, uint32_t count, IntPoint centre) {
    sets_.push_back(std::make_unique<FRM>(store_, spacingNm, count));
    FRM& set = *sets_.back();
    // Taken after the push, so ids count from 1 in the order of adding, and a test can name the
    // second set as id 2.
    set.id = int32_t(sets_.size());
    set.centre = centre;
    return set;
  }
  // follow_ is copied while the other members go in by address, so its callbacks must be set
  // before this is called.
  RingPass Pass() {
    RingPass pass;
    pass.view = &view_;
    pass.sink = &sink_;
    pass.sets = &sets_;
    pass.follow = follow_;
    pass.edit = &edit_;
    return pass;
  }
  // The ground distance from the ring centre to the south end of a ring.
  double GroundRadius(PointD centrePx, const OverlayCall& ring) {
    // Half the width of the recorded box is the radius in pixels. It keeps its fraction, which the
    // tolerances of the tests rely on.
    const float r = (ring.box.right - ring.box.left) / 2;
    double course = 0, distance = 0;
    WorldRhumb(view_.ScreenToWorld(centrePx.x, centrePx.y), view_.ScreenToWorld(centrePx.x, centrePx.y + r), course,
               distance);
    return distance;
  }

  // Declared before sets_, so it is destroyed after the sets that were built on it.
  FRMs store_{"/nonexistent/"};
  std::vector<std::unique_ptr<FRM>> sets_;
  FollowSource follow_;
  PPU::EditObject edit_;
};

// Ring i lies at (i + 1) times the spacing: 0.25 nm is 463 m, so two rings stand at 463 and 926 m
// on the ground.
TEST_F(RingLayerTest, RingsAreSizedOnTheGround) {
  struct Case {
    float spacingNm;
    uint32_t count;
    std::vector<double> groundM;
  };
  const Case cases[] = {
      {1.0f, 3, {1852, 3704, 5556}},
      {0.25f, 2, {463, 926}},
      {0.5f, 1, {926}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spacingNm);
    sets_.clear();
    sink_.calls.clear();
    AddSet(c.spacingNm, c.count, Cm(500, 500));
    FRMLyer::DrawPass(Pass());
    const auto rings = sink_.Of(OverlayCall::kEllipseStroke);
    ASSERT_EQ(rings.size(), c.groundM.size());
    for (size_t i = 0; i < rings.size(); ++i) {
      // 0.05 m is 0.0005 of a pixel in this view, so a radius rounded to whole pixels would fail.
      EXPECT_NEAR(GroundRadius(PointD(500, 500), *rings[i]), c.groundM[i], 0.05);
      EXPECT_EQ(rings[i]->colour, RangeRingColour(0));
      EXPECT_FLOAT_EQ(rings[i]->widthPx, 1);
    }
    // One dot for the set, however many rings it has.
    const auto dots = sink_.Of(OverlayCall::kEllipseFill);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0]->colour, kRingCentreDot);
  }
}

TEST_F(RingLayerTest, ADamagedCountOrSpacingDoesNotHoldThePaint) {
  // 1 nm rings from the middle of a 100 km square view: ring 39 (72 km) is
  // the first round the whole view, and the last one drawn.
  AddSet(1, UINT32_MAX, Cm(500, 500));
  // These three spacings give no usable radius. The last also has the largest count, so a loop
  // bounded by the count alone would run four billion times.
  AddSet(std::nanf(""), 5, Cm(500, 500));
  AddSet(-1, 5, Cm(500, 500));
  AddSet(0, UINT32_MAX, Cm(500, 500));
  FRMLyer::DrawPass(Pass());
  const auto rings = sink_.Of(OverlayCall::kEllipseStroke);
  // The corners of the view are 50 km times the root of 2, or 70.7 km, from the centre. Ring 38 at
  // 70.4 km still falls short of them and ring 39 at 72.2 km passes them. The other three sets add
  // no ring, but their dots make up the four fills.
  ASSERT_EQ(rings.size(), 39u);
  EXPECT_NEAR(GroundRadius(PointD(500, 500), *rings.back()), 39 * kMetresPerNm, 1);
  EXPECT_EQ(sink_.Of(OverlayCall::kEllipseFill).size(), 4u);

  // The set without a usable spacing gets no frame and no button.
  sink_.calls.clear();
  edit_.enabled = true;
  // Id 2 is the set whose spacing is not a number.
  edit_.id = 2;
  RingPass pass = Pass();
  pass.flags.ringsSelected = true;
  PPU::SelectFRMLyr::DrawPass(pass);
  EXPECT_TRUE(sink_.calls.empty());
  // The button rectangle is static and outlives a pass, so a pass that shows no button has to
  // leave it empty. A right edge of 0 stands for that.
  EXPECT_EQ(PPU::SelectFRMLyr::deleteButton.right, 0);
}

TEST_F(RingLayerTest, RingsCloserThanAPixelAreThinnedToOneAPixel) {
  // 2 mm rings, four billion of them, in a view of 100 m a pixel: about one
  // ring a pixel out to the first round the whole view.
  AddSet(1e-6f, UINT32_MAX, Cm(500, 500));
  FRMLyer::DrawPass(Pass());
  const auto rings = sink_.Of(OverlayCall::kEllipseStroke);
  // The corner is about 707 pixels from the centre, so one ring a pixel gives a count near 707.
  // The bounds leave room for how the thinning rounds.
  ASSERT_GT(rings.size(), 500u);
  ASSERT_LT(rings.size(), 1000u);
  EXPECT_GT(GroundRadius(PointD(500, 500), *rings.back()), 70000);
  EXPECT_LT(GroundRadius(PointD(500, 500), *rings.back()), 71000);
}

// The schemes differ in alpha alone: 255, 128 and 80 on the same green. The pass then shows that
// its own scheme number reaches the strokes.
TEST_F(RingLayerTest, TheRingColourFollowsTheScheme) {
  EXPECT_EQ(RangeRingColour(0), (Color{0, 128, 0, 255}));
  EXPECT_EQ(RangeRingColour(1), (Color{0, 128, 0, 128}));
  EXPECT_EQ(RangeRingColour(2), (Color{0, 128, 0, 80}));
  AddSet(1, 1, Cm(500, 500));
  RingPass pass = Pass();
  pass.scheme = 2;
  FRMLyer::DrawPass(pass);
  ASSERT_EQ(sink_.Of(OverlayCall::kEllipseStroke).size(), 1u);
  EXPECT_EQ(sink_.Of(OverlayCall::kEllipseStroke)[0]->colour.a, 80);
}

// With no last ring to lend its colour, the crosshair falls back to white.
TEST_F(RingLayerTest, ASetWithoutRingsDrawsItsDotAndAWhiteCrosshair) {
  AddSet(1, 0, Cm(500, 500));
  AddSet(1, 2, IntPoint{kUnsetCoordinate, 0});  // no centre: skipped
  RingPass pass = Pass();
  pass.flags.ringsSelected = pass.flags.pointerOverRing = true;
  pass.pointer = PointF{600, 500};
  FRMLyer::DrawPass(pass);
  EXPECT_TRUE(sink_.Of(OverlayCall::kEllipseStroke).empty());
  EXPECT_EQ(sink_.Of(OverlayCall::kEllipseFill).size(), 1u);
  const auto lines = sink_.Of(OverlayCall::kLine);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->colour, (Color{255, 255, 255, 255}));
  EXPECT_FLOAT_EQ(lines[0]->widthPx, 2);
}

TEST_F(RingLayerTest, HoverAidsShowTheSelectedRingAndTheBearing) {
  FRM& set = AddSet(1, 3, Cm(500, 500));
  // Counted from 1: ring 2 of a 1 nm set is the one at 3704 m.
  set.selectedRing = 2;
  RingPass pass = Pass();
  pass.flags.ringsSelected = pass.flags.pointerOverRing = true;
  pass.pointer = PointF{600, 500};  // due east of the centre
  FRMLyer::DrawPass(pass);
  const auto texts = sink_.Of(OverlayCall::kText);
  ASSERT_EQ(texts.size(), 1u);
  // The distance is that of the selected ring, not of the pointer, which is 100 pixels or 10 km
  // away. The bearing does come from the pointer.
  EXPECT_EQ(texts[0]->text, u"距离 " + FormatDistance(3704) + u"\r\n方位角 90.0°");
  EXPECT_EQ(texts[0]->label.text, (Color{0, 0, 0, 255}));
  const auto lines = sink_.Of(OverlayCall::kLine);
  ASSERT_EQ(lines.size(), 2u);  // the crosshair, in the last ring's colour
  EXPECT_EQ(lines[0]->colour, RangeRingColour(0));

  // With the press on this set's ring: the grab line from the centre, black.
  sink_.calls.clear();
  // The mark on the set tells which set is held, the flag in the pass that a grab is going on. The
  // test sets both.
  set.ringGrabbed = true;
  pass.flags.pointerDown = pass.flags.ringGrabbed = true;
  FRMLyer::DrawPass(pass);
  const auto grabbed = sink_.Of(OverlayCall::kLine);
  // The grab line comes first, from the centre at x 500 to the pointer at x 600, followed by the
  // two lines of the crosshair.
  ASSERT_EQ(grabbed.size(), 3u);
  EXPECT_FLOAT_EQ(grabbed[0]->box.left, 500);
  EXPECT_FLOAT_EQ(grabbed[0]->box.right, 600);
  EXPECT_EQ(grabbed[1]->colour, (Color{0, 0, 0, 255}));

  // An open coordinate block hides them.
  sink_.calls.clear();
  pass.flags.coordinatePanelClosed = false;
  FRMLyer::DrawPass(pass);
  EXPECT_TRUE(sink_.Of(OverlayCall::kText).empty());
}

TEST_F(RingLayerTest, AFollowedCentreMovesTheEditStateAndALostTargetKeepsIt) {
  FRM& own = AddSet(1, 1, Cm(500, 500));
  own.followsOwnShip = true;
  FRM& lost = AddSet(1, 1, Cm(200, 200));
  lost.followedTarget = 4242;
  // Returning true means the position was filled in. The target callback below returns false,
  // which stands for a lost target.
  follow_.ownShip = [](PointD& at) {
    at = M(700, 300);
    return true;
  };
  follow_.target = [](int32_t, PointD&) { return false; };
  edit_.enabled = true;
  edit_.id = own.id;
  // Starts away from both centres, so the checks below can tell that the pass moved it.
  edit_.points = {PointD(0, 0)};
  RingPass pass = Pass();
  pass.flags.ringsSelected = true;
  FRMLyer::DrawPass(pass);
  // The callback answers in metres and the set keeps centimetres, so this also covers the
  // conversion.
  EXPECT_EQ(own.centre, Cm(700, 300));
  EXPECT_EQ(edit_.points[0].x, M(700, 300).x);
  EXPECT_EQ(edit_.points[0].y, M(700, 300).y);
  EXPECT_EQ(lost.centre, Cm(200, 200));
  const auto dots = sink_.Of(OverlayCall::kEllipseFill);
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_FLOAT_EQ(dots[0]->box.Center().x, 700);
  EXPECT_FLOAT_EQ(dots[1]->box.Center().x, 200);
}

TEST_F(RingLayerTest, TheEditedSetIsFramedWithItsDeleteButton) {
  FRM& set = AddSet(1, 3, Cm(500, 500));
  edit_.enabled = true;
  edit_.id = set.id;
  RingPass pass = Pass();
  pass.flags.ringsSelected = true;
  PPU::SelectFRMLyr::DrawPass(pass);
  const auto frames = sink_.Of(OverlayCall::kRectStroke);
  ASSERT_EQ(frames.size(), 1u);
  // The frame goes by the outermost ring, 3 x 1852 = 5556 m, and stands 5 pixels or 1 mm outside
  // it.
  const double r = RingRadiusPx(view_, PointD(500, 500), 5556);
  EXPECT_NEAR(frames[0]->box.left, 500 - r - 5, 1e-3);
  EXPECT_NEAR(frames[0]->box.bottom, 500 + r + 5, 1e-3);
  EXPECT_EQ(frames[0]->colour, (Color{0, 0, 0, 255}));
  const RectF button = PPU::SelectFRMLyr::deleteButton;
  EXPECT_FLOAT_EQ(button.right, frames[0]->box.right);
  EXPECT_FLOAT_EQ(button.right - button.left, 15);  // 3 mm
  // The button sits half a millimetre above the frame, flush with its right edge.
  EXPECT_FLOAT_EQ(button.bottom, frames[0]->box.top - 2.5f);
  ASSERT_EQ(sink_.Of(OverlayCall::kCross).size(), 1u);
  EXPECT_FLOAT_EQ(sink_.Of(OverlayCall::kCross)[0]->box.left, button.Center().x);
  EXPECT_EQ(sink_.Of(OverlayCall::kRect)[0]->colour, PPU::kDeleteButtonFill);

  // Rings round the whole screen keep their frame and button, off screen.
  sink_.calls.clear();
  // The outer ring is now 150 nm or about 278 km out, some 2780 pixels, which puts the top of the
  // frame and the button far above the screen.
  set.spacingNm = 50;
  PPU::SelectFRMLyr::DrawPass(pass);
  ASSERT_EQ(sink_.Of(OverlayCall::kRectStroke).size(), 1u);
  EXPECT_LT(PPU::SelectFRMLyr::deleteButton.bottom, 0);

  // While points are edited there is no button.
  edit_.mode = PPU::kEditModeDrag;
  PPU::SelectFRMLyr::DrawPass(pass);
  // The button of the pass before must be gone, and the empty rectangle must not count a tap at
  // the origin as a hit.
  EXPECT_FALSE(PPU::SelectFRMLyr::HitsDeleteButton(0, 0));
  EXPECT_EQ(PPU::SelectFRMLyr::deleteButton.right, 0);
}

}  // namespace
}  // namespace Velmar
