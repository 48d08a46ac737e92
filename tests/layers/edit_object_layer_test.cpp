/*
 * Checks what CObjLyr::DrawPass draws for the object being edited and what it reports back.
 * Start() puts edit_ into a state, Pass() places the pointer in screen pixels, and the test reads
 * the recorded calls together with the EditPaintResult. In append and insert mode the layer draws
 * a path with one extra vertex at the pointer; rubberIndex is its place in that path, or -1 when
 * there is none, and segmentLabel describes the leg being placed. Handles go on the stored
 * vertices, so their numbers can differ from those of the drawn path.
 */
#include "layers/edit_object_layer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "layers/edit_object.h"
#include "layers/tool_label.h"
#include "nav/quantity_format.h"
#include "nav/user_mark.h"
#include "tests/layers/overlay_fixture.h"
#include "tests/support/temp_folder.h"

namespace PPU {
namespace {

using Velmar::Color;
using Velmar::IntPoint;
using Velmar::OverlayCall;
using Velmar::PointD;

// World metres of a pixel of the fixture's view (100 m a pixel, origin at
// the bottom left).
PointD W(double px, double py) { return PointD(px * 100, (1000 - py) * 100); }

// Handles are filled at about half opacity. The colour comes in by value, so the palette's own
// entry keeps its alpha.
Color Half(Color c) {
  c.a = 128;
  return c;
}

class EditLayerTest : public Velmar::testdata::OverlayLayerTest {
 protected:
  // The edit goes in by pointer, so later changes to edit_ reach a pass that already exists. The
  // drag index, the marks and the EBL flag keep their defaults unless a test sets them.
  EditPass Pass(float px, float py) {
    EditPass pass;
    pass.view = &view_;
    pass.colours = day_;
    pass.sink = &sink_;
    pass.pointer = Velmar::PointF{px, py};
    pass.edit = &edit_;
    return pass;
  }
  void Start(uint8_t kind, int32_t mode, std::vector<PointD> points) {
    // Drops the id and selections of an earlier round, which matters where a test calls Start in a
    // loop.
    edit_.Clear();
    edit_.enabled = true;
    edit_.kind = kind;
    edit_.mode = mode;
    edit_.points = std::move(points);
  }
  // The fills of the handle squares, in order.
  std::vector<Color> HandleFills() const {
    std::vector<Color> out;
    // Takes each filled rectangle, so a label's background box is listed too when a label with a
    // box is drawn.
    for (const OverlayCall* c : sink_.Of(OverlayCall::kRect)) out.push_back(c->colour);
    return out;
  }

  EditObject edit_;
  CObjLyr layer_;
};

TEST_F(EditLayerTest, ANewRouteFollowsThePointerWithItsLegLabel) {
  Start(kEditKindLine, kEditModeAppend, {W(100, 900), W(200, 900)});
  const EditPaintResult r = layer_.DrawPass(Pass(300, 800));
  ASSERT_TRUE(r.drawn);
  // The pointer's vertex comes after the stored vertices 0 and 1.
  EXPECT_EQ(r.rubberIndex, 2);
  // The crosshair (1.5 mm = 7.5 px) at the pointer.
  const auto lines = sink_.Of(OverlayCall::kLine);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FLOAT_EQ(lines[0]->box.left, 292.5f);
  EXPECT_FLOAT_EQ(lines[0]->box.right, 307.5f);
  EXPECT_EQ(lines[0]->colour, Day("CHBLK"));
  // The rubber band runs from the second vertex to the pointer.
  const auto paths = sink_.Of(OverlayCall::kPath);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0]->points, (std::vector<IntPoint>{{100, 900}, {200, 900}, {300, 800}}));
  // For a path the recorder's index tells whether it is closed: 0 is open, 1 is closed.
  EXPECT_EQ(paths[0]->index, 0);
  // Handles on the placed vertices only.
  EXPECT_EQ(HandleFills(), (std::vector<Color>{Half(Day("CHBLK")), Half(Day("CHBLK"))}));
  // "<course>°  <distance>" of the leg being placed, 2 mm right of the pointer.
  double course = 0, distance = 0;
  Velmar::WorldRhumb(W(200, 900), W(300, 800), course, distance);
  // 100 pixels right and 100 up is north-east; within 0.05 the course still prints as 45.0.
  EXPECT_NEAR(course, 45.0, 0.05);
  EXPECT_EQ(r.segmentLabel, u"45.0°  " + Velmar::FormatDistance(distance));
  const auto texts = sink_.Of(OverlayCall::kText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text, r.segmentLabel);
  // 2 mm at 5 pixels a millimetre is 10 pixels, added to the pointer's 300.
  EXPECT_FLOAT_EQ(texts[0]->box.left, 310);
  EXPECT_FLOAT_EQ(texts[0]->box.top, 800);
  // Turns points back into pixels: points times 0.351 gives millimetres, and 0.2 mm a pixel makes
  // 3 mm into 15 pixels.
  EXPECT_NEAR(texts[0]->label.points * 0.351f / 0.2f, 15.0f, 1e-3);  // 3 mm
}

// With two vertices selected there is no single place to insert at, so the path keeps its three
// stored vertices and no leg is labelled.
TEST_F(EditLayerTest, InsertingWithTwoSelectionsDrawsNoRubberBand) {
  Start(kEditKindLine, kEditModeInsert, {W(100, 900), W(200, 900), W(300, 900)});
  edit_.selectedIndices = {0, 1};
  const EditPaintResult r = layer_.DrawPass(Pass(150, 500));
  EXPECT_EQ(r.rubberIndex, -1);
  EXPECT_TRUE(r.segmentLabel.empty());
  const auto paths = sink_.Of(OverlayCall::kPath);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0]->points.size(), 3u);
  EXPECT_TRUE(sink_.Of(OverlayCall::kText).empty());
}

TEST_F(EditLayerTest, InsertingBeforeASelectedVertexLabelsTheNewLegAndColoursTheSelection) {
  Start(kEditKindArea, kEditModeInsert, {W(100, 900), W(300, 900), W(300, 700)});
  edit_.selectedIndices = {1};
  const EditPaintResult r = layer_.DrawPass(Pass(200, 800));
  // The new vertex takes the place of the selected vertex 1, which moves to place 2 of the drawn
  // path.
  EXPECT_EQ(r.rubberIndex, 1);
  const auto paths = sink_.Of(OverlayCall::kPath);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0]->points, (std::vector<IntPoint>{{100, 900}, {200, 800}, {300, 900}, {300, 700}}));
  EXPECT_EQ(paths[0]->index, 1);  // an area closes
  // Work vertex 2 is edit vertex 1, the selected one.
  EXPECT_EQ(HandleFills(), (std::vector<Color>{Half(Day("CHBLK")), Half(Day("CHRED")), Half(Day("CHBLK"))}));
  // From the vertex after the new one to the new one.
  double course = 0, distance = 0;
  Velmar::WorldRhumb(W(300, 900), W(200, 800), course, distance);
  // 100 pixels left and 100 up is north-west. Seven characters cover the course, the degree sign
  // and the first space; the distance after them is not compared.
  EXPECT_EQ(r.segmentLabel.substr(0, 7), u"315.0° ");
}

TEST_F(EditLayerTest, ADraggedEblEndReadsFromStartToEnd) {
  struct Case {
    int32_t drag;
    double course;  // of the label
  };
  // Start at (100, 500), end at (300, 500), pointer at (200, 400).
  for (const Case c : {Case{1, 135.0}, Case{0, 45.0}}) {
    SCOPED_TRACE(c.drag);
    sink_.calls.clear();
    Start(kEditKindLine, kEditModeDrag, {W(100, 500), W(300, 500)});
    EditPass pass = Pass(200, 600);
    pass.dragIndex = c.drag;
    pass.eblSelected = true;
    const EditPaintResult r = layer_.DrawPass(pass);
    EXPECT_EQ(r.segmentLabel.substr(0, 6), c.course == 45.0 ? u"45.0° " : u"135.0°");
    // The dragged vertex follows the pointer and gets a crosshair, not a handle.
    const auto paths = sink_.Of(OverlayCall::kPath);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->points[size_t(c.drag)], (IntPoint{200, 600}));
    EXPECT_EQ(HandleFills().size(), 1u);
    // The two strokes of the one crosshair.
    EXPECT_EQ(sink_.Of(OverlayCall::kLine).size(), 2u);
  }
}

TEST_F(EditLayerTest, WithoutRubberTheSelectedPointIsRed) {
  Start(kEditKindLine, kEditModeNone, {W(100, 900), W(200, 900), W(300, 900)});
  edit_.selectedPoint = 1;
  EditPass pass = Pass(500, 500);
  layer_.DrawPass(pass);
  EXPECT_EQ(HandleFills(), (std::vector<Color>{Half(Day("CHBLK")), Half(Day("CHRED")), Half(Day("CHBLK"))}));
  // A grabbed vertex outside drag mode is red as well; handles off screen are skipped.
  sink_.calls.clear();
  // With no selected point left, a red handle can only come from the drag index.
  edit_.selectedPoint = -1;
  // Column 1200 is off the screen, so four vertices give three handles.
  edit_.points.push_back(W(1200, 900));
  pass.dragIndex = 0;
  layer_.DrawPass(pass);
  EXPECT_EQ(HandleFills(), (std::vector<Color>{Half(Day("CHRED")), Half(Day("CHBLK")), Half(Day("CHBLK"))}));
}

TEST_F(EditLayerTest, ACircleIsSizedByThePointerUntilItHasARadius) {
  Velmar::testdata::TempFolder folder;
  Velmar::UserMarkStore marks(folder.path() + "/");
  auto mark = std::make_unique<Velmar::UserMark>();
  mark->id = 7;
  mark->kind = 4;
  // Kept because the store takes ownership below; the mark stays alive there, and its radius is
  // changed through this pointer later.
  Velmar::UserMark* circle = mark.get();
  {
    Velmar::MutexLock lock(marks.mutex);
    marks.byId[7] = circle;
    marks.marks.push_back(std::move(mark));
  }
  Start(kEditKindCircle, kEditModeNone, {W(500, 500)});
  // The edit's id leads the layer to the mark in the store, whose radius decides how the circle is
  // drawn.
  edit_.id = 7;
  EditPass pass = Pass(600, 500);
  pass.marks = &marks;
  layer_.DrawPass(pass);
  // Drawing stores the pointer's world position as the edit's cursor point.
  EXPECT_EQ(edit_.CursorPoint().x, W(600, 500).x);
  const auto dots = sink_.Of(OverlayCall::kEllipseFill);
  ASSERT_EQ(dots.size(), 1u);
  // 0.5 mm is 2.5 pixels, so the dot is 5 wide.
  EXPECT_FLOAT_EQ(dots[0]->box.right - dots[0]->box.left, 5);  // 0.5 mm radius
  const auto lines = sink_.Of(OverlayCall::kLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FLOAT_EQ(lines[0]->box.right, 600);
  const auto circles = sink_.Of(OverlayCall::kEllipseStroke);
  ASSERT_EQ(circles.size(), 1u);
  // The radius reaches from the centre at 500 to the pointer at 600.
  EXPECT_FLOAT_EQ(circles[0]->box.right, 600);
  // From the pointer to the centre: due west.
  double course = 0, distance = 0;
  Velmar::WorldRhumb(W(600, 500), W(500, 500), course, distance);
  const auto texts = sink_.Of(OverlayCall::kText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text, u"距离 " + Velmar::FormatDistance(distance) + u"\r\n方位角 270.0°");
  // The label's box, then the centre's handle.
  EXPECT_EQ(HandleFills(), (std::vector<Color>{Velmar::kToolLabelBox, Half(Day("CHBLK"))}));

  sink_.calls.clear();
  // The radius is in centimetres: 2000000 cm is 20000 m, at 100 m a pixel 200 pixels. The right
  // edge then lies at 500 + 200 = 700 although the pointer is still at 600.
  circle->radius = 2000000;  // 20 km: 200 pixels
  layer_.DrawPass(pass);
  EXPECT_TRUE(sink_.Of(OverlayCall::kLine).empty());
  EXPECT_TRUE(sink_.Of(OverlayCall::kText).empty());
  ASSERT_EQ(sink_.Of(OverlayCall::kEllipseStroke).size(), 1u);
  EXPECT_FLOAT_EQ(sink_.Of(OverlayCall::kEllipseStroke)[0]->box.right, 700);
}

TEST_F(EditLayerTest, NothingIsDrawnBeyondTheWorldDisabledOrWithoutColours) {
  Start(kEditKindLine, kEditModeAppend, {W(100, 900)});
  // Half the equator is about 20 038 km, so this pointer is off the map.
  EXPECT_FALSE(layer_.DrawPass(Pass(250000, 500)).drawn);  // 25 000 km east
  EditPass noColours = Pass(500, 500);
  noColours.colours = nullptr;
  EXPECT_FALSE(layer_.DrawPass(noColours).drawn);
  edit_.enabled = false;
  EXPECT_FALSE(layer_.DrawPass(Pass(500, 500)).drawn);
  // The sink was never cleared, so this covers all three passes.
  EXPECT_TRUE(sink_.calls.empty());
}

}  // namespace
}  // namespace PPU
