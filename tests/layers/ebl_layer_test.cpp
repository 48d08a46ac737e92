/*
 * Drives EBLLyer::DrawPass with lines held by the fixture and checks the calls a recording sink
 * collects. A test fills lines_ and, where ends follow something, follow_ and edit_, then hands a
 * pass from Pass() to the layer. Drawing is not read-only: a followed end is written back into its
 * line, and into the matching edit's points while the EBL is selected, so the tests check these
 * objects as well as the sink.
 */
#include "layers/ebl_layer.h"

#include <gtest/gtest.h>

#include "core/geodesy.h"
#include "layers/edit_object.h"
#include "layers/tool_label.h"
#include "nav/ebl_store.h"
#include "nav/quantity_format.h"
#include "tests/layers/overlay_fixture.h"

namespace Velmar {
namespace {

using testdata::OverlayLayerTest;

// World centimetres of a pixel of a 1 m a pixel fixture view.
IntPoint Cm(int32_t px, int32_t py) { return IntPoint{px * 100, (1000 - py) * 100}; }
// World metres of the same pixel, for the geodesy calls: pixel (300, 700) is (300, 300) here and
// (30000, 30000) in Cm. The row is flipped because world y grows upward.
PointD M(int32_t px, int32_t py) { return PointD(px, 1000 - py); }

class EblLayerTest : public OverlayLayerTest {
 protected:
  void SetUp() override {
    OverlayLayerTest::SetUp();
    view_ = testdata::OverlayTestView(1);
  }
  // Ids count from 1. The returned reference stays valid when more lines are added, since the
  // vector holds pointers and only these move when it grows.
  EBL& AddLine(IntPoint origin, IntPoint end) {
    auto line = std::make_unique<EBL>();
    line->id = int32_t(lines_.size()) + 1;
    line->origin = origin;
    line->end = end;
    lines_.push_back(std::move(line));
    return *lines_.back();
  }
  // The lines, the edit and the sink go in by pointer, but follow_ is copied: after a change to
  // follow_ the pass must be built again.
  EblPass Pass(const ColorTable* colours) {
    EblPass pass;
    pass.view = &view_;
    pass.colours = colours;
    pass.sink = &sink_;
    pass.lines = &lines_;
    pass.follow = follow_;
    pass.edit = &edit_;
    return pass;
  }

  std::vector<std::unique_ptr<EBL>> lines_;
  FollowSource follow_;
  PPU::EditObject edit_;
};

TEST_F(EblLayerTest, APlaceholderDrawsNothing) {
  AddLine(IntPoint{kUnsetCoordinate, kUnsetCoordinate}, IntPoint{kUnsetCoordinate, kUnsetCoordinate});
  // A single unset coordinate is enough to make the line a placeholder.
  AddLine(Cm(100, 100), IntPoint{kUnsetCoordinate, 5});
  EBLLyer::DrawPass(Pass(day_));
  EXPECT_TRUE(sink_.calls.empty());
}

TEST_F(EblLayerTest, ALineOf500MetresAt45DegreesInEveryPalette) {
  // 353 pixels east and north at 1 m a pixel, next to the equator: 499.2 m.
  AddLine(Cm(300, 700), Cm(653, 347));
  double course = 0, distance = 0;
  WorldRhumb(M(300, 700), M(653, 347), course, distance);
  ASSERT_NEAR(distance, 500, 1);
  for (uint8_t palette = 0; palette < 3; ++palette) {
    SCOPED_TRACE(int(palette));
    // The sink keeps collecting, so without this the second palette would find two lines.
    sink_.calls.clear();
    const ColorTable* table = lib_.colors.Table(palette);
    ASSERT_NE(table, nullptr);
    EBLLyer::DrawPass(Pass(table));
    const auto lines = sink_.Of(OverlayCall::kLine);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->colour, *table->Find("CHMGD"));
    // The box keeps the line's direction instead of being sorted: left is the origin's x, bottom
    // the end's y.
    EXPECT_FLOAT_EQ(lines[0]->box.left, 300);
    EXPECT_FLOAT_EQ(lines[0]->box.bottom, 347);
    const auto dots = sink_.Of(OverlayCall::kEllipseFill);
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_EQ(dots[0]->colour, kEblOriginDot);
    EXPECT_EQ(dots[1]->colour, kEblEndDot);
    EXPECT_FLOAT_EQ(dots[1]->box.left, 648);  // 1 mm = 5 pixels
    const auto texts = sink_.Of(OverlayCall::kText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, u"距离 " + FormatDistance(distance) + u"\r\n方位角 45.0°");
    EXPECT_EQ(texts[0]->label.text, *table->Find("CHBLK"));
    EXPECT_FLOAT_EQ(texts[0]->box.left, 648);  // anchored 1 mm left of the end
    const auto boxes = sink_.Of(OverlayCall::kRect);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->colour, kToolLabelBox);
  }
}

TEST_F(EblLayerTest, FollowedEndsMoveAndALostTargetKeepsTheStoredEnd) {
  EBL& line = AddLine(Cm(100, 900), Cm(200, 900));
  line.originFollowsOwnShip = true;
  line.endTarget = 123456789;
  follow_.ownShip = [](PointD& at) {
    // World metres: at 1 m a pixel, y 500 is pixel row 1000 - 500 = 500, hence Cm(400, 500) below.
    at = PointD(400, 500);
    return true;
  };
  follow_.target = [](int32_t, PointD&) { return false; };
  edit_.enabled = true;
  edit_.id = line.id;
  edit_.points = {PointD(0, 0), PointD(1, 1)};
  EblPass pass = Pass(day_);
  pass.eblSelected = true;
  EBLLyer::DrawPass(pass);
  EXPECT_EQ(line.origin, Cm(400, 500));
  EXPECT_EQ(line.end, Cm(200, 900));
  EXPECT_EQ(edit_.points[0].x, 400);
  // The failed target lookup leaves the edit's second point alone too.
  EXPECT_EQ(edit_.points[1].x, 1);
  const auto lines = sink_.Of(OverlayCall::kLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FLOAT_EQ(lines[0]->box.left, 400);
  EXPECT_FLOAT_EQ(lines[0]->box.right, 200);

  // Now the target is found: the end follows it, and the edit's second point
  // with it; without the EBL selected the edit state is left alone.
  follow_.target = [](int32_t mmsi, PointD& at) {
    at = PointD(600, 100);
    return mmsi == 123456789;
  };
  // Built anew to pick up the changed follow_.target; eblSelected falls back to its default with
  // it.
  pass = Pass(day_);
  EBLLyer::DrawPass(pass);
  EXPECT_EQ(line.end, Cm(600, 900));
  EXPECT_EQ(edit_.points[1].x, 1);
  pass.eblSelected = true;
  EBLLyer::DrawPass(pass);
  EXPECT_EQ(edit_.points[1].x, 600);
}

TEST_F(EblLayerTest, LinesOutsideTheViewAreSkipped) {
  AddLine(Cm(-50, 100), Cm(-10, 900));   // left of the view
  // Both ends lie outside, so a check of the end points alone would wrongly drop this line.
  AddLine(Cm(-50, 500), Cm(1500, 500));  // across it
  EBLLyer::DrawPass(Pass(day_));
  EXPECT_EQ(sink_.Of(OverlayCall::kLine).size(), 1u);
}

}  // namespace
}  // namespace Velmar
