/*
 * Draws notices into a recording sink and checks the calls instead of pixels: their kinds, boxes,
 * widths and points. Add puts a notice into the store under its lock, and Draw runs DrawNotices
 * with the pass set up by the fixture. Calls pile up in sink_ from one Draw to the next.
 */
#include "layers/notice_layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "nav/notice_store.h"
#include "core/planar.h"
#include "tests/layers/overlay_fixture.h"

namespace Velmar {
namespace {

// One pixel is 100 m, 10000 cm, and y counts from the bottom: pixel (200, 300) becomes (2000000,
// 7000000) cm.
IntPoint Cm(int32_t px, int32_t py) { return IntPoint{px * 10000, (1000 - py) * 10000}; }

class NoticeLayerTest : public testdata::OverlayLayerTest {
 protected:
  void SetUp() override {
    OverlayLayerTest::SetUp();
    pass_.view = &view_;
    pass_.pixelSizeMm = 0.2f;
    pass_.colour = Color(10, 20, 30, 255);
    pass_.sink = &sink_;
  }

  void Add(uint8_t kind, std::vector<IntPoint> points) {
    auto notice = std::make_unique<Notice>();
    notice->kind = kind;
    notice->points = std::move(points);
    notice->bounds = PointsBounds(notice->points);
    MutexLock lock(store_.mutex);
    store_.notices.push_back(std::move(notice));
  }

  void Draw() { DrawNotices(store_, pass_, scratch_); }

  NoticeStore store_;
  NoticePass pass_;
  std::vector<IntPoint> scratch_;
};

// The two points belong to one notice, so points are left out one by one: x = 1500 is beyond the
// 1000 pixel view. With t = 9 the dot spans y 293.25 to 296.85 and the stem 298.2 to 306.75.
TEST_F(NoticeLayerTest, PointNoticesGetTheInformationSymbolInsideTheViewOnly) {
  Add(1, {Cm(200, 300), Cm(1500, 300)});
  Draw();
  ASSERT_EQ(sink_.calls.size(), 3u);
  const float t = 9;  // 1.8 mm at 0.2 mm a pixel
  const OverlayCall& ring = sink_.calls[0];
  EXPECT_EQ(ring.kind, OverlayCall::kEllipseStroke);
  EXPECT_FLOAT_EQ(ring.box.left, 200 - t);
  EXPECT_FLOAT_EQ(ring.box.bottom, 300 + t);
  EXPECT_FLOAT_EQ(ring.widthPx, 0.43f / 0.2f);
  EXPECT_EQ(ring.colour, pass_.colour);
  const OverlayCall& dot = sink_.calls[1];
  EXPECT_EQ(dot.kind, OverlayCall::kEllipseFill);
  EXPECT_FLOAT_EQ(dot.box.left, 200 - t / 5);
  EXPECT_FLOAT_EQ(dot.box.top, 300 - 3 * t / 4);
  EXPECT_FLOAT_EQ(dot.box.bottom, 300 - 7 * t / 20);
  const OverlayCall& stem = sink_.calls[2];
  EXPECT_EQ(stem.kind, OverlayCall::kLine);
  EXPECT_FLOAT_EQ(stem.box.top, 300 - t / 5);
  EXPECT_FLOAT_EQ(stem.box.bottom, 300 + 3 * t / 4);
}

// Four notices give two paths: the one outside the view and the one of kind 7 draw nothing.
// Closing the triangle repeats a corner, so three points become four.
TEST_F(NoticeLayerTest, LinesAndAreasAreOutlinedNeverFilled) {
  Add(2, {Cm(100, 100), Cm(200, 100)});
  Add(3, {Cm(100, 100), Cm(200, 100), Cm(200, 200)});
  Add(3, {Cm(-300, 100), Cm(-200, 100), Cm(-200, 200)});  // outside the view
  Add(7, {Cm(100, 100), Cm(200, 100)});
  Draw();
  ASSERT_EQ(sink_.calls.size(), 2u);
  EXPECT_EQ(sink_.calls[0].kind, OverlayCall::kPath);
  EXPECT_EQ(sink_.calls[0].index, 0);  // open
  EXPECT_EQ(sink_.calls[1].kind, OverlayCall::kPath);
  EXPECT_EQ(sink_.calls[1].index, 1);  // closed
  EXPECT_EQ(sink_.calls[1].points.size(), 4u);
  EXPECT_TRUE(sink_.Of(OverlayCall::kFill).empty());
}

TEST_F(NoticeLayerTest, TheHiddenFlagHidesEverythingUntilCleared) {
  Add(1, {Cm(200, 300)});
  store_.hidden = true;
  Draw();
  EXPECT_TRUE(sink_.calls.empty());
  store_.hidden = false;
  Draw();
  EXPECT_EQ(sink_.calls.size(), 3u);
}

// Even with an abort wanted from the start, the first notice is drawn in full with its three
// calls; six would mean the second was drawn too.
TEST_F(NoticeLayerTest, AbortStopsBetweenNotices) {
  Add(1, {Cm(200, 300)});
  Add(1, {Cm(400, 300)});
  pass_.aborted = [] { return true; };
  Draw();
  EXPECT_EQ(sink_.calls.size(), 3u);
}

}  // namespace
}  // namespace Velmar
