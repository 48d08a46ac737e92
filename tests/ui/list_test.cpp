/*
 * Drives a vertical list on a root with a manual clock and checks its offsets, items and
 * animations after scrolling, dragging, wheel steps and timer ticks. The raw offset is what input
 * asks for within the limits, while the offset is what is shown; they differ when a head is
 * pulled. A model with fixed extents counts the packs it has handed out, which shows whether the
 * list gives back those it no longer needs. Each test declares its model before the host, so the
 * model outlives the list that uses it. Time moves only when a test advances it, which makes exact
 * limits such as 500 ms checkable.
 */
#include "ui/list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/ui/list_host.h"
#include "ui/easing.h"

namespace Velmar {
namespace {

using testui::FixedModel;
using testui::ListHost;

// A vertical list at (0, 0) of the given size showing the model.
uiList* AddList(ListHost& h, uiListModel* model, float width, float height) {
  // The list is laid out empty and gets its model afterwards; SetModel then measures and fills it
  // without another layout call. The root keeps the list, so callers do not delete it.
  auto* list = new uiList();
  h.Add(list, RectF{0, 0, width, height});
  list->SetModel(model);
  return list;
}

// Lets the running animation finish.
void Settle(ListHost& h, uiList* list) {
  // Bounded to 1000 ticks, 10 seconds of manual time, so an animation that never ends fails the
  // next check instead of hanging the run.
  for (int i = 0; i < 1000 && list->tween; ++i) h.Tick(10);
}

TEST(UiListTest, MeasuresItemOffsetsAndAlignsShortContentToTheEnd) {
  struct Case {
    bool alignEnd;
    std::vector<float> offsets;
    float content;
    float offset;
  };
  // The items add up to 60 pixels in a viewport of 100. Aligned to the end they all move down by
  // the missing 40, and the content then counts as 100 long, so there is nothing to scroll.
  for (const Case& c : {Case{false, {0, 10, 30}, 60, 0}, Case{true, {40, 50, 70}, 100, 0}}) {
    SCOPED_TRACE(c.alignEnd);
    FixedModel model({10, 20, 30});
    ListHost h;
    auto* list = new uiList();
    list->alignEnd = c.alignEnd;
    h.Add(list, RectF{0, 0, 200, 100});
    list->SetModel(&model);
    EXPECT_EQ(list->itemOffsets, c.offsets);
    EXPECT_FLOAT_EQ(list->contentLength, c.content);
    EXPECT_FLOAT_EQ(list->offset, c.offset);
    ASSERT_EQ(list->items.size(), 3u);
    EXPECT_FLOAT_EQ(list->items[0]->originY, c.offsets[0]);
  }
}

TEST(UiListTest, AlignEndStartsAtTheEndOfLongContent) {
  FixedModel model(std::vector<float>(10, 50));
  ListHost h;
  auto* list = new uiList();
  list->alignEnd = true;
  h.Add(list, RectF{0, 0, 200, 100});  // laid out before the model comes
  list->laidOut = false;
  list->SetModel(&model);
  // Ten items of 50 make 500 pixels, less the viewport of 100.
  EXPECT_FLOAT_EQ(list->offset, 400);
}

TEST(UiListTest, ScrollToClampsWithoutHeadOrTail) {
  FixedModel model(std::vector<float>(25, 40));  // 1000 pixels in a 400-pixel viewport
  ListHost h;
  uiList* list = AddList(h, &model, 200, 400);
  struct Case {
    float asked, raw;
  };
  // The largest offset is 1000 - 400 = 600. Without a head or tail even the raw offset stops there
  // and at 0.
  for (const Case& c : {Case{2000, 600}, Case{600, 600}, Case{-50, 0}, Case{250, 250}}) {
    list->ScrollTo(c.asked, false);
    EXPECT_FLOAT_EQ(list->rawOffset, c.raw) << c.asked;
    EXPECT_FLOAT_EQ(list->offset, c.raw) << c.asked;
  }
  EXPECT_EQ(list->firstIndex, 6u);  // 250 lies in item 6 (240..280)
  EXPECT_FLOAT_EQ(list->items[0]->originY, 240 - 250);
}

TEST(UiListTest, HeadHoldsThePullAtItsLimitAndShowsTheDampedDistance) {
  FixedModel model(std::vector<float>(20, 40));
  ListHost h;
  uiList* list = AddList(h, &model, 200, 300);
  list->head = std::make_shared<uiHeadTail>();  // limit 0: the 300-pixel viewport
  struct Case {
    float pull, raw;
  };
  // A pull of 500 is held at 300 and shows the full third, 100. A pull of 150 is half the limit: 1
  // - 0.5^3 = 0.875, so 87.5 pixels show.
  for (const Case& c : {Case{500, -300}, Case{150, -150}}) {
    list->ScrollTo(-c.pull, false);
    EXPECT_FLOAT_EQ(list->rawOffset, c.raw);
    // The shown distance is out-cubic over the limit, up to a third of it.
    EXPECT_FLOAT_EQ(list->offset, -EaseOutCubic(-c.raw, 0, 100, 300));
    EXPECT_EQ(list->extraPack, list->head.get());
    EXPECT_FLOAT_EQ(list->head->originY, -300 - list->offset);
  }
  // Pulled by a drag, released slowly: the head springs back.
  list->ScrollTo(0, false);
  // Fifty moves of 10 pixels ask for 500, again more than the limit, so the drag ends at the same
  // -300 and -100 as the first case.
  h.Drag(100, 100, 0, 10, 50);
  EXPECT_FLOAT_EQ(list->rawOffset, -300);
  EXPECT_FLOAT_EQ(list->offset, -100);
  Settle(h, list);
  EXPECT_FLOAT_EQ(list->rawOffset, 0);
}

TEST(UiListTest, WheelStepsATenthOfTheViewportThenCoasts) {
  FixedModel model(std::vector<float>(250, 40));  // 10 000 pixels
  ListHost h;
  uiList* list = AddList(h, &model, 200, 400);
  h.root.OnMouseWheel(100, 100, -120);
  EXPECT_FLOAT_EQ(list->rawOffset, 40);  // min(400 / 10, 30 units)
  ASSERT_TRUE(list->tween);
  // At 5 pixels a unit 0.6 units are 3 pixels, so the coast adds 4800 to the 40 already stepped.
  // The target of 4840 is well short of the end at 9600 and is not clamped.
  EXPECT_FLOAT_EQ(list->tween->to, 40 + 3 * 1600);  // 0.6 units per ms for 1.6 s
  EXPECT_FLOAT_EQ(list->tween->durationS, 1.6f);
  h.Wait(800);
  EXPECT_GT(list->rawOffset, 2000);
  Settle(h, list);
  EXPECT_FLOAT_EQ(list->rawOffset, 4840);
  // Backward near the start stops at 0 and coasts nowhere.
  list->ScrollTo(20, false);
  h.root.OnMouseWheel(100, 100, 120);
  EXPECT_FLOAT_EQ(list->rawOffset, 0);
}

TEST(UiListTest, DragReleaseCoastsOnlyAboveTheSpeedCapAndAtExactlyIt) {
  // Speeds above the cap are cut down to it, so both fast cases coast the same distance. Steps of
  // 50 px cover 300 px in the 50 ms from first to last move, 6 px/ms, and count as 3.
  struct Case {
    float stepPx;  // every 10 ms, upwards, six times
    bool coasts;
  };
  // The estimate spans the moves after the capture past 3 units (15 px):
  // 10 px steps give 1.5 px/ms, 20 px steps 2.4 px/ms, below the 3 px/ms cap.
  for (const Case& c : {Case{10, false}, Case{20, false}, Case{50, true}, Case{200, true}}) {
    SCOPED_TRACE(c.stepPx);
    FixedModel model(std::vector<float>(1000, 40));
    ListHost h;
    uiList* list = AddList(h, &model, 200, 400);
    // Far enough from both ends (40 000 pixels of content) that neither the drag nor the coast
    // gets clamped.
    list->ScrollTo(10000, false);
    h.Drag(100, 300, 0, -c.stepPx, 6);
    EXPECT_FLOAT_EQ(list->rawOffset, 10000 + 6 * c.stepPx);
    ASSERT_EQ(bool(list->tween), c.coasts);
    // A slow release leaves no tween, so there is nothing to look into below.
    if (!c.coasts) continue;
    // v = 0.6 units per ms = 3 px/ms for 800 ms, over (|v / vmax| 1.5 + 0.5) s.
    EXPECT_FLOAT_EQ(list->tween->to - list->tween->from, 2400);
    EXPECT_FLOAT_EQ(list->tween->durationS, 2.0f);
  }
}

TEST(UiListTest, ForwardFlingFromTheLastCircularPageLandsOnPageZero) {
  FixedModel model({0, 0, 0});
  ListHost h;
  auto* list = new uiList();
  list->paged = true;
  list->circular = true;
  h.Add(list, RectF{0, 0, 200, 400});
  list->SetModel(&model);
  // The model gives no extents at all; in paged mode each page is as long as the viewport.
  EXPECT_EQ(list->itemOffsets, (std::vector<float>{0, 400, 800}));
  list->ScrollTo(800, false);
  h.Drag(100, 300, 0, -40, 3);
  EXPECT_FLOAT_EQ(list->rawOffset, 920);
  ASSERT_TRUE(list->tween);
  h.Wait(200);
  // While the list runs past the last page, page 0 is shown a second time as the extra pack behind
  // it. On arrival the offset jumps from that copy at 1200 to the real page at 0, and the extra
  // pack is given up, leaving one live pack.
  EXPECT_NE(list->extraPack, nullptr);  // page 0 follows the last page
  EXPECT_TRUE(list->extraIsFirstPage);
  Settle(h, list);
  h.Wait(100);
  EXPECT_FLOAT_EQ(list->offset, 0);
  EXPECT_EQ(list->firstIndex, 0u);
  EXPECT_EQ(list->extraPack, nullptr);
  EXPECT_EQ(model.live, 1);
}

TEST(UiListTest, ANullPackEndsTheFilling) {
  FixedModel model(std::vector<float>(5, 40));
  model.nullAt = 2;
  ListHost h;
  uiList* list = AddList(h, &model, 200, 400);
  // All five items would fit into the viewport, so the null at index 2 is what stops the filling.
  // The items behind it are not tried, though the model has packs for them.
  EXPECT_EQ(list->items.size(), 2u);
  EXPECT_EQ(model.live, 2);
}

// Reads one pixel of the picture as RGBA.
Color PixelAt(Image& image, int x, int y) {
  ImageLock lock;
  EXPECT_TRUE(lock.Lock(&image));
  const uint8_t* p = lock.data + size_t(y) * lock.stride + size_t(x) * 4;
  return Color(p[2], p[1], p[0], p[3]);  // premultiplied BGRA, opaque here
}

// Draws the whole root into a fresh white image, so a white result means that nothing was painted
// at that point. The pixel is read after EndDraw, when the drawing is complete.
Color DrawAndRead(ListHost& h, int x, int y) {
  Image image;
  EXPECT_TRUE(image.Create(800, 600));
  Canvas canvas;
  EXPECT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  canvas.Clear(Color(255, 255, 255));
  h.root.Draw(&canvas);
  canvas.EndDraw();
  return PixelAt(image, x, y);
}

TEST(UiListTest, ScrollBarShowsWhileDraggedAndForHalfASecondAfter) {
  FixedModel model(std::vector<float>(100, 40));
  ListHost h;
  uiList* list = AddList(h, &model, 200, 400);
  // Bar: 1.5 units = 7.5 px wide, 7.5 px from the right edge; x 185..192.5.
  const int barX = 189;
  EXPECT_FALSE(list->IsScrollBarVisible());

  // The default colour has no alpha: whatever happens, nothing shows.
  h.root.OnMouseDown(100, 300);
  h.clock.AdvanceMs(10);
  // Moves 50 pixels, enough to make the press a drag. That is little of the 4000 pixels of
  // content, so the bar stays near the top, where y = 20 meets it.
  h.root.OnMouseMove(100, 250);
  EXPECT_EQ(DrawAndRead(h, barX, 20), Color(255, 255, 255));

  list->barColor = Color(100, 100, 100, 255);
  EXPECT_TRUE(list->IsScrollBarVisible());
  EXPECT_EQ(DrawAndRead(h, barX, 20), Color(100, 100, 100));
  h.Wait(2000);  // still dragging
  EXPECT_TRUE(list->IsScrollBarVisible());
  // The pointer has rested for two seconds, so the release has no speed and starts no coast. The
  // half second therefore counts from here.
  h.root.OnMouseUp(100, 250);
  ASSERT_FALSE(list->tween);
  h.Wait(500);
  // Runs the timer at exactly 500 ms, when the bar must still be there; one millisecond more hides
  // it.
  h.Tick(0);
  EXPECT_TRUE(list->barShown);
  h.Tick(1);
  EXPECT_FALSE(list->barShown);
  EXPECT_FALSE(list->IsScrollBarVisible());
  EXPECT_EQ(DrawAndRead(h, barX, 20), Color(255, 255, 255));
}

TEST(UiListTest, LongListKeepsLivePacksOnlyForVisibleItems) {
  FixedModel model(std::vector<float>(10000, 40));
  ListHost h;
  uiList* list = AddList(h, &model, 200, 400);
  const float end = list->contentLength - 400;
  size_t most = 0;
  // Steps of 37 do not divide the item height of 40, so the viewport's edge falls at many
  // different places within an item. The last step goes beyond the end and is clamped.
  for (float at = 0; at <= end + 37; at += 37) {
    list->ScrollTo(at, false);
    ASSERT_EQ(size_t(model.live), list->items.size());
    most = std::max(most, list->items.size());
  }
  EXPECT_FLOAT_EQ(list->rawOffset, end);
  EXPECT_EQ(list->firstIndex, 9990u);
  // A viewport of 400 shows ten whole items, or nine whole ones and two cut at the edges.
  EXPECT_LE(most, 11u);
  for (int i = 0; i < 3; ++i) h.root.OnMouseWheel(100, 100, -120);
  Settle(h, list);
  EXPECT_EQ(size_t(model.live), list->items.size());
}

TEST(UiListTest, DeferredReloadDeletesRetiredViewsAndCallsBackOnce) {
  FixedModel model(std::vector<float>(3, 40));
  ListHost h;
  uiList* list = AddList(h, &model, 200, 400);
  auto* retired = new uiView();
  // The token is shared and outlives the view, so it can tell of the deletion without touching the
  // deleted object.
  const std::shared_ptr<bool> alive = retired->aliveToken();
  int reloaded = 0;
  list->retiredViews.push_back(retired);
  list->OnReloaded = [&reloaded](uiView*) { ++reloaded; };
  // Only marks the reload; the next timer tick carries it out. The second tick shows that the
  // request and its callback are used up after one run.
  list->reloadPending = true;
  h.Tick(10);
  h.Tick(10);
  EXPECT_FALSE(*alive);
  EXPECT_EQ(reloaded, 1);
  EXPECT_FALSE(list->OnReloaded);
  EXPECT_EQ(list->items.size(), 3u);
}

}  // namespace
}  // namespace Velmar
