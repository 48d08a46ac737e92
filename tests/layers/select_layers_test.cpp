/*
 * Checks the layers that show what is selected or being edited: the frame and delete button of an
 * EBL, the frames round selected marks and the snap square at the cursor. Each test fills a
 * SelectPass, runs a layer's DrawPass and compares the recorded calls, the return value or the
 * static button rectangle that taps are tested against. The last two tests cover how the state
 * gets there, through a published copy of the selection and through CopyEditState. Sizes are given
 * in millimetres, and a pixel of the fixture's view is 0.2 mm.
 */
#include "layers/select_layers.h"

#include <gtest/gtest.h>

#include "layers/edit_object.h"
#include "layers/plot_selection.h"
#include "nav/user_mark.h"
#include "tests/layers/overlay_fixture.h"

namespace PPU {
namespace {

using Velmar::IntPoint;
using Velmar::OverlayCall;
using Velmar::PointD;
using Velmar::RectF;

// Edit points and the cursor are in world metres, the points of marks in centimetres, hence the
// two helpers.
PointD W(double px, double py) { return PointD(px * 100, (1000 - py) * 100); }
IntPoint Cm(int32_t px, int32_t py) { return IntPoint{px * 10000, (1000 - py) * 10000}; }

class SelectLayersTest : public Velmar::testdata::OverlayLayerTest {
 protected:
  // marks_ goes in by address, so marks added after this call are still seen. The rest of the
  // selection starts out as SelectPass leaves it.
  SelectPass Pass() {
    SelectPass pass;
    pass.view = &view_;
    pass.colours = day_;
    pass.sink = &sink_;
    pass.marks = &marks_;
    return pass;
  }
  // The marks are held by unique_ptr, so the reference returned stays good as more are added.
  Velmar::UserMark& AddMark(int32_t id, uint8_t kind, std::vector<IntPoint> points) {
    auto mark = std::make_unique<Velmar::UserMark>();
    mark->id = id;
    mark->kind = kind;
    mark->points = std::move(points);
    // Starts inside out, so the first point sets all four sides. A mark without points keeps this
    // inverted rectangle.
    mark->bounds = Velmar::RectI{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const IntPoint& p : mark->points) {
      mark->bounds.left = std::min(mark->bounds.left, p.x);
      mark->bounds.top = std::min(mark->bounds.top, p.y);
      mark->bounds.right = std::max(mark->bounds.right, p.x);
      mark->bounds.bottom = std::max(mark->bounds.bottom, p.y);
    }
    marks_.push_back(std::move(mark));
    return *marks_.back();
  }

  std::vector<std::unique_ptr<Velmar::UserMark>> marks_;
};

TEST_F(SelectLayersTest, AnEblWithCoincidingEndsGetsA6MillimetreFrameAndItsButton) {
  SelectPass pass = Pass();
  pass.eblSelected = pass.editing = true;
  pass.editPoints = {W(400, 300), W(400, 300)};
  SelectEBLLyr::DrawPass(pass);
  const auto frames = sink_.Of(OverlayCall::kRectStroke);
  ASSERT_EQ(frames.size(), 1u);
  // A frame round two equal points would have no size. The 15 pixels or 3 mm added on each side of
  // x 400 give 385 to 415.
  EXPECT_FLOAT_EQ(frames[0]->box.left, 385);
  EXPECT_FLOAT_EQ(frames[0]->box.right, 415);
  EXPECT_FLOAT_EQ(frames[0]->box.top, 285);
  EXPECT_EQ(frames[0]->colour, kEblFrame);
  const RectF button = SelectEBLLyr::deleteButton;
  // A square of 15 pixels, flush with the right edge of the frame and 2.5 pixels above its top at
  // 285.
  EXPECT_FLOAT_EQ(button.left, 400);
  EXPECT_FLOAT_EQ(button.right, 415);
  EXPECT_FLOAT_EQ(button.top, 267.5f);
  EXPECT_FLOAT_EQ(button.bottom, 282.5f);
  EXPECT_EQ(sink_.Of(OverlayCall::kCross).size(), 1u);

  // Editing its points (mode not 0) or no EBL selected: no frame, no button.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    sink_.calls.clear();
    // A fresh copy each time, so every variant breaks just one of the conditions. The third leaves
    // a single end point.
    SelectPass off = pass;
    if (variant == 0) off.mode = kEditModeDrag;
    if (variant == 1) off.eblSelected = false;
    if (variant == 2) off.editPoints.pop_back();
    SelectEBLLyr::DrawPass(off);
    EXPECT_TRUE(sink_.calls.empty());
    // The button drawn by the first pass is static, so a pass that draws nothing must also take it
    // away.
    EXPECT_FALSE(SelectEBLLyr::HitsDeleteButton(0, 0));
  }
}

TEST_F(SelectLayersTest, TapsOnADeleteButtonCountTheEdges) {
  const RectF button{400, 267.5f, 415, 282.5f};
  struct Tap {
    float x, y;
    bool in;
  };
  const Tap taps[] = {
      {407, 275, true},     {400, 267.5f, true},  {415, 282.5f, true},  {400, 282.5f, true},
      {399.9f, 275, false}, {415.1f, 275, false}, {407, 267.4f, false}, {407, 282.6f, false},
  };
  for (const Tap& t : taps) {
    SCOPED_TRACE(testing::Message() << t.x << "," << t.y);
    EXPECT_EQ(InDeleteButton(button, t.x, t.y), t.in);
    // Set by hand, so that the layer's own test runs on the same rectangle without a pass.
    SelectEBLLyr::deleteButton = button;
    EXPECT_EQ(SelectEBLLyr::HitsDeleteButton(t.x, t.y), t.in);
  }
  // No button shown: nothing is inside, not even the origin.
  EXPECT_FALSE(InDeleteButton(RectF{}, 0, 0));
}

TEST_F(SelectLayersTest, SelectedMarksAreFramedWhileNoEditRuns) {
  AddMark(1, 2, {Cm(100, 100), Cm(200, 150)});
  AddMark(2, 1, {Cm(500, 500)});
  AddMark(3, 1, {Cm(600, 600)});  // not selected
  AddMark(4, 3, {});              // no points
  Velmar::UserMark& circle = AddMark(5, 4, {Cm(700, 700)});
  // The radius is in centimetres like the points. The circle's frame is 50 pixels for the radius
  // plus 15 of margin, so 700 - 65 = 635 to 765.
  circle.radius = 500000;  // 5 km: 50 pixels
  SelectPass pass = Pass();
  pass.selectedMarks = {1, 2, 4, 5};
  // The return value counts the frames drawn: of the four ids selected, mark 4 has no points to go
  // round.
  EXPECT_EQ(SelectObjectLyr::DrawPass(pass), 3);
  const auto frames = sink_.Of(OverlayCall::kRectStroke);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_FLOAT_EQ(frames[0]->box.left, 85);
  EXPECT_FLOAT_EQ(frames[0]->box.bottom, 165);
  EXPECT_FLOAT_EQ(frames[1]->box.right, 515);
  EXPECT_FLOAT_EQ(frames[2]->box.left, 635);  // the circle, not its centre
  EXPECT_FLOAT_EQ(frames[2]->box.right, 765);
  EXPECT_EQ(frames[0]->colour, Day("CHBLK"));

  // An edit removes the frames; so does an empty selection.
  sink_.calls.clear();
  // The selection is still in place here, so it is the edit alone that hides the frames.
  pass.editing = true;
  EXPECT_EQ(SelectObjectLyr::DrawPass(pass), 0);
  pass.editing = false;
  pass.selectedMarks.clear();
  EXPECT_EQ(SelectObjectLyr::DrawPass(pass), 0);
  EXPECT_TRUE(sink_.calls.empty());
}

TEST_F(SelectLayersTest, MarksOutsideTheViewAreNotFramedAndAnAbortStops) {
  // 100 pixels left of the view, further than the 15 pixel margin of a frame reaches.
  AddMark(1, 1, {Cm(-100, 500)});
  AddMark(2, 1, {Cm(500, 500)});
  SelectPass pass = Pass();
  pass.selectedMarks = {1, 2};
  EXPECT_EQ(SelectObjectLyr::DrawPass(pass), 1);
  pass.aborted = [] { return true; };
  // Mark 2 would be framed, so the 0 shows that the pass asks before drawing.
  EXPECT_EQ(SelectObjectLyr::DrawPass(pass), 0);
}

// The mode and the snap must both agree. Inserting does not show the square even when the cursor
// has snapped.
TEST_F(SelectLayersTest, TheSnapSquareShowsOnlyWhilePlacingOrDragging) {
  struct Case {
    int32_t mode;
    bool snapped;
    bool drawn;
  };
  const Case cases[] = {
      {kEditModeNone, true, false}, {kEditModeAppend, true, true},   {kEditModeInsert, true, false},
      {kEditModeDrag, true, true},  {kEditModeAppend, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    sink_.calls.clear();
    SelectPass pass = Pass();
    pass.editing = true;
    pass.mode = c.mode;
    pass.cursorSnapped = c.snapped;
    pass.cursorM = W(300, 400);
    EXPECT_EQ(SnapPointLyr::DrawPass(pass), c.drawn);
    if (!c.drawn) continue;
    const auto squares = sink_.Of(OverlayCall::kRectStroke);
    ASSERT_EQ(squares.size(), 1u);
    // 5 pixels on each side of the cursor at (300, 400), so 295 on the left and 405 at the bottom.
    EXPECT_EQ(squares[0]->box.left, 295);  // 1 mm
    EXPECT_EQ(squares[0]->box.bottom, 405);
    EXPECT_EQ(squares[0]->colour, kSnapSquare);
  }
}

TEST_F(SelectLayersTest, ThePanelPublishesACopyOfItsSelection) {
  Velmar::PlotSelection selection;
  // No value means that nothing is published, which differs from a published set that is empty.
  EXPECT_FALSE(selection.Copy().has_value());
  std::set<int32_t> ids{3, 1};
  selection.Publish(ids);
  // Changing the caller's set after publishing must not show in the copy.
  ids.insert(9);
  EXPECT_EQ(*selection.Copy(), (std::set<int32_t>{1, 3}));
  selection.Withdraw();
  EXPECT_FALSE(selection.Copy().has_value());
}

TEST_F(SelectLayersTest, CopyingTheEditStateTakesItsThreadSafeFields) {
  EditObject edit;
  edit.enabled = true;
  edit.mode = kEditModeDrag;
  edit.points = {W(1, 2)};
  edit.SetCursorPoint(W(3, 4));
  SelectPass pass;
  // With false the edit points are left out and the mode and cursor still come across. The second
  // call, with true, brings the points too.
  CopyEditState(edit, false, pass);
  EXPECT_TRUE(pass.editing);
  EXPECT_EQ(pass.mode, kEditModeDrag);
  EXPECT_EQ(pass.cursorM.x, 300);
  EXPECT_TRUE(pass.editPoints.empty());
  CopyEditState(edit, true, pass);
  EXPECT_EQ(pass.editPoints.size(), 1u);
}

}  // namespace
}  // namespace PPU
