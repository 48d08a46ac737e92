/*
 * Checks which anchor a map tip's leader starts from, how a dragged card is pulled back into the
 * viewport, and which cards a pass paints. FakeContainer owns the cards and FakeCard keeps its
 * frame in plain fields, so what the layer changes can be read back. A test adds cards and ships,
 * calls Paint, then looks at layer_.lastPaint, the card fields or pixels. Cards, flags and
 * registry carry over from one Paint to the next.
 */
#include "layers/map_tips_layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "layers/layer_conventions.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"
#include "view/chart.h"

namespace Velmar {
namespace {

using PPU::MapTipsLayer;

class FakeCard : public MapTipCard {
 public:
  MapTipFields& Fields() override { return fields; }
  // Moves both edges by the same amount, so the width is kept: 380..480 pinned to 300 becomes
  // 300..400. The log tells a pin from a frame that was already right.
  void PinLeft(float xPx) override {
    fields.frame.right += xPx - fields.frame.left;
    fields.frame.left = xPx;
    pinnedLeft.push_back(xPx);
  }
  void PinTop(float yPx) override {
    fields.frame.bottom += yPx - fields.frame.top;
    fields.frame.top = yPx;
    pinnedTop.push_back(yPx);
  }
  MapTipFields fields;
  std::vector<float> pinnedLeft, pinnedTop;
};

class FakeContainer : public MapTipContainer {
 public:
  bool HasHost() const override { return host; }
  int32_t CardCount() const override { return int32_t(cards.size()); }
  MapTipCard* Card(int32_t index) override {
    return index >= 0 && index < CardCount() ? cards[size_t(index)].get() : nullptr;
  }
  void Layout() override { ++layouts; }
  // The returned reference stays good while more cards are added, because the vector holds
  // pointers and the cards themselves do not move.
  FakeCard& Add(RectF frame, int32_t mmsi = MapTipFields::kPointCard, PointD pointM = {}) {
    cards.push_back(std::make_unique<FakeCard>());
    FakeCard& c = *cards.back();
    c.fields.shown = true;
    c.fields.frame = frame;
    c.fields.mmsi = mmsi;
    c.fields.pointM = pointM;
    return c;
  }
  bool host = true;
  int layouts = 0;
  std::vector<std::unique_ptr<FakeCard>> cards;
};

// Indices run clockwise from the bottom-left corner (0) over the left middle (1) to the bottom
// middle (7). From (50, 145), anchors 0 and 1 are both 50 across and 15 up or down, so 0 wins;
// (150, 130) is 30 from both 3 and 7, so 3 wins.
TEST(MapTipAnchorTest, NearestAnchorWithTheLowerIndexOnTies) {
  const RectF frame{100, 100, 200, 160};  // middles at x 150, y 130
  const struct {
    int32_t x, y, index;
    float ax, ay;
  } cases[] = {
      {50, 130, 1, 100, 130},  // level with the left edge's middle
      {50, 145, 0, 100, 160},  // as near the bottom-left corner as the left middle
      {150, 20, 3, 150, 100},  {260, 60, 4, 200, 100}, {250, 130, 5, 200, 130}, {260, 200, 6, 200, 160},
      {150, 300, 7, 150, 160}, {40, 40, 2, 100, 100},  {150, 130, 3, 150, 100},  // inside: the top and bottom middles
                                                                                 // tie
  };
  for (const auto& c : cases) {
    PointF anchor;
    EXPECT_EQ(MapTipsLayer::PickTipAnchor(c.x, c.y, frame, anchor), c.index) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(anchor.x, c.ax);
    EXPECT_FLOAT_EQ(anchor.y, c.ay);
  }
}

class MapTipsLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.snapToWebMapZoom = false;
    view_.viewportWidth = 400;
    view_.viewportHeight = 300;
    view_.scalePxPerM = 1;
    view_.offsetXPx = 0;
    view_.offsetYPx = 300;  // world (x, y) at pixel (x, 300 - y)
    ASSERT_TRUE(image_.Create(400, 300));
    ASSERT_TRUE(canvas_.BeginImage(image_));
    layer_.tips = &tips_;
  }
  // Card boxes are drawn before the layer runs. A pin made inside layer_.Draw moves the frame
  // after its box was drawn, so the box shows at the new place in the next Paint.
  void Paint() {
    canvas_.BeginDraw();
    canvas_.Clear(Color(255, 255, 255, 255));
    for (const auto& c : tips_.cards) {
      canvas_.SetFillColor(Color(250, 240, 200, 255));
      canvas_.SetStrokeColor(Color(90, 90, 90, 255));
      canvas_.SetStrokeWidth(1);
      if (c->fields.shown) canvas_.DrawRect(c->fields.frame, 2);
    }
    layer_.Draw(&canvas_, &view_, &view_);
    canvas_.EndDraw();
  }
  // A ship whose pixel is (x, y).
  void AddShip(uint32_t mmsi, double x, double y) {
    // World y runs up and pixel y down, hence 300 - y. Rounding to a millionth of a degree shifts
    // the ship by less than a tenth of a pixel.
    const PointD g = WorldToGeo(PointD(x, 300 - y));
    MutexLock lock(registry_.mutex);
    Target* t = registry_.GetOrCreate(mmsi);
    t->lat = int32_t(std::lround(g.y * 1e6));
    t->lon = int32_t(std::lround(g.x * 1e6));
  }

  TargetRegistry registry_;
  int32_t palette_ = 0;
  MapTipsLayer layer_{registry_, [this] { return palette_; }};
  FakeContainer tips_;
  Chart view_;
  Image image_;
  Canvas canvas_;
};

TEST_F(MapTipsLayerTest, PointCardGetsALeaderAndABlueCross) {
  // The point lies on pixel (100, 199)'s centre, so the 1-pixel cross covers whole pixels.
  tips_.Add({250, 40, 350, 100}, MapTipFields::kPointCard, PointD(100.5, 100.5));
  Paint();
  ASSERT_EQ(layer_.lastPaint.size(), 1u);
  EXPECT_EQ(layer_.lastPaint[0].anchorIndex, 0);
  const auto blue = [](Color c) { return c.b > 200 && c.r < 60 && c.g < 60; };
  // The leader runs up and to the right, towards the card, so pixels left of and below the point
  // can be blue through the cross alone.
  EXPECT_TRUE(blue(testdata::PixelAt(image_, 100 - 6, 199)));
  EXPECT_TRUE(blue(testdata::PixelAt(image_, 100, 199 + 6)));
  EXPECT_EQ(testdata::PixelAt(image_, 100 - 9, 199), Color(255, 255, 255, 255));
}

// The viewport is 400 wide and the card 100, so flush means left = 400 - 100 = 300. Top 130 and
// bottom 170 already lie within 0..300, so no vertical pin is expected.
TEST_F(MapTipsLayerTest, DraggedCardIsPinnedFlushInsideAndLaidOut) {
  AddShip(111, 300, 150);
  FakeCard& card = tips_.Add({380, 130, 480, 170}, 111);  // sticks out on the right
  card.fields.dragging = 1;
  Paint();
  ASSERT_EQ(card.pinnedLeft, std::vector<float>{300});
  EXPECT_TRUE(card.pinnedTop.empty());
  EXPECT_EQ(card.fields.placedByLayer, 1);
  EXPECT_EQ(tips_.layouts, 1);
  // Released, it stays where it was pinned.
  card.fields.dragging = 0;
  Paint();
  EXPECT_EQ(card.pinnedLeft.size(), 1u);
  EXPECT_FLOAT_EQ(card.fields.frame.left, 300);
}

// One pass uses up the flag, and the next paints both cards. The second card needs no ship, so an
// empty lastPaint shows that the first card's failed lookup stops the whole pass.
TEST_F(MapTipsLayerTest, JustShownCardOrUnknownShipEndsThePass) {
  AddShip(111, 50, 50);
  FakeCard& first = tips_.Add({100, 100, 180, 140}, 111);
  tips_.Add({200, 200, 280, 240}, MapTipFields::kPointCard, PointD(10, 10));
  first.fields.justShown = 1;
  Paint();
  ASSERT_EQ(layer_.lastPaint.size(), 1u);
  EXPECT_EQ(first.fields.justShown, 0);
  Paint();
  EXPECT_EQ(layer_.lastPaint.size(), 2u);

  first.fields.mmsi = 999;  // not in the registry
  Paint();
  EXPECT_TRUE(layer_.lastPaint.empty());
  AddShip(999, 0, 0);
  {
    MutexLock lock(registry_.mutex);
    registry_.Find(999)->lat = kUnknownMicroDeg;
  }
  Paint();
  EXPECT_TRUE(layer_.lastPaint.empty());
}

TEST_F(MapTipsLayerTest, NothingWithoutHostOrColourTable) {
  tips_.Add({100, 100, 180, 140}, MapTipFields::kPointCard, PointD(10, 10));
  tips_.host = false;
  Paint();
  EXPECT_TRUE(layer_.lastPaint.empty());
  // The host comes back first, so the empty result below can be due to the palette alone.
  tips_.host = true;
  palette_ = -1;
  Paint();
  EXPECT_TRUE(layer_.lastPaint.empty());
}

TEST_F(MapTipsLayerTest, PicturesByPalette) {
  AddShip(111, 60, 240);
  AddShip(222, 330, 260);
  tips_.Add({120, 60, 230, 120}, 111);
  tips_.Add({250, 140, 370, 200}, 222);
  tips_.Add({20, 20, 100, 60}, MapTipFields::kPointCard, PointD(200, 60));  // pixel (200, 240)
  for (int32_t palette : {0, 1, 2}) {
    palette_ = palette;
    Paint();
    testdata::ExpectMatchesReferenceIn(image_, "tests/layers/data", "map_tips_" + std::to_string(palette));
  }
}

}  // namespace
}  // namespace Velmar
