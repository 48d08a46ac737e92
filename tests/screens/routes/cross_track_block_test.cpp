// The cross-track row drawn on its own in a column shelf: the side's arrow,
// the alarm colour in every scheme and the texts its views show.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/chart_screens.h"
#include "app/frame_screens.h"
#include "core/text_util.h"
#include "nav/nav_queries.h"
#include "panels/bk_route.h"
#include "panels/block_layout.h"
#include "screens/routes/cross_track_block.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/tool_bar.h"
#include "tests/panels/panel_fixture.h"

namespace Velmar::test {
namespace {

class CrossTrackBlockTest : public PanelTest {
 protected:
  // Counts the pixels in the value view's columns [from, to) (shares of its
  // width) that differ from the panel background by more than a trace.
  int Inked(Image& image, float from, float to) {
    const uiView* v = block_->pack.FindView(UI::CrossTrackBlock::kValueId);
    const RectF& f = v->frame;
    const float x0 = block_->pack.originX + f.left, y0 = block_->pack.originY + f.top;
    const float w = f.right - f.left;
    const Pixel bg = At(image, int(x0 + w / 2), int(y0 + 1));
    int n = 0;
    for (int y = int(y0) + 1; y < int(y0 + f.bottom - f.top) - 1; ++y) {
      for (int x = int(x0 + from * w); x < int(x0 + to * w); ++x) {
        const Pixel p = At(image, x, y);
        if (std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b) > 60) ++n;
      }
    }
    return n;
  }
  // Sums how much redder than green or blue the middle of the value view is.
  int64_t Redness(Image& image) {
    const RectF& f = block_->pack.FindView(UI::CrossTrackBlock::kValueId)->frame;
    const float x0 = block_->pack.originX + f.left, w = f.right - f.left;
    int64_t sum = 0;
    for (int y = int(block_->pack.originY + f.top); y < int(block_->pack.originY + f.bottom); ++y) {
      for (int x = int(x0 + 0.3f * w); x < int(x0 + 0.7f * w); ++x) {
        const Pixel p = At(image, x, y);
        sum += std::max(0, int(p.r) - std::max(int(p.g), int(p.b)));
      }
    }
    return sum;
  }
  UI::CrossTrackBlock* block_ = nullptr;
};

TEST_F(CrossTrackBlockTest, SideAlarmAndTexts) {
  struct Case {
    int8_t side;
    uint8_t alarm;
    int32_t scheme;
    bool leftArrow, rightArrow;
  };
  const Case cases[] = {{0, 0, 0, false, false}, {-1, 0, 0, true, false}, {1, 0, 0, false, true},
                        {1, 1, 0, false, true},  {-1, 1, 1, true, false}, {0, 1, 2, false, false}};
  block_ = Add(new UI::CrossTrackBlock());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.side) << " alarm " << int(c.alarm) << " scheme " << c.scheme);
    UI::SetColorScheme(c.scheme);
    block_->side = c.side;
    block_->alarm = c.alarm;
    block_->crossTrackText = "1";
    block_->label = u"方位";
    block_->bearingText = "123.4";
    Image image;
    Draw(image);
    // The left and right eighths carry only the arrows; a one-figure value
    // stays in the middle.
    EXPECT_EQ(Inked(image, 0, 0.12f) > 20, c.leftArrow);
    EXPECT_EQ(Inked(image, 0.88f, 1) > 20, c.rightArrow);
    EXPECT_GT(Inked(image, 0.4f, 0.6f), 20) << "the value";
    const int64_t red = Redness(image);
    block_->alarm = !c.alarm;
    Image other;
    Draw(other);
    const int64_t otherRed = Redness(other);
    // The alarm colour is the red of the scheme.
    if (c.alarm)
      EXPECT_GT(red, otherRed + 500);
    else
      EXPECT_GT(otherRed, red + 500);
    block_->alarm = c.alarm;
    Draw(image);
    ASSERT_EQ(block_->drawnTexts.size(), 1u);
    EXPECT_EQ(block_->drawnTexts[0].text, "1");
    EXPECT_EQ(static_cast<UI::TextView*>(block_->pack.FindView(UI::BkXTD::kLabelId))->text, u"方位");
    EXPECT_EQ(ToNarrow(static_cast<UI::TextView*>(block_->pack.FindView(UI::BkXTD::kBearingId))->text), "123.4");
  }
}

// In the route-monitoring block, as the program registers it: the value
// shows the deviation while there is a fix and nothing once it is lost.
TEST_F(CrossTrackBlockTest, RouteBlockDrawsNoValueWithoutAFix) {
  RouteMonitorValues values;
  values.nextWaypoint = 1;
  values.crossTrackM = 12.0;
  values.nextName = "Entrance";
  values.timeToEndS = 600;
  SetRouteMonitorSource([&values](bool, RouteMonitorValues& out) {
    out = values;
    return true;
  });
  UI::RegisterRouteScreens();
  auto* route = Add(new UI::BkRoute());
  UI::SetCrossTrackMaker(nullptr);
  TheFrameScreens() = FrameScreens{};
  TheChartScreens() = ChartScreens{};
  UI::PanelBlockMakers().clear();
  block_ = dynamic_cast<UI::CrossTrackBlock*>(route->crossTrack());
  ASSERT_NE(block_, nullptr) << "the registered maker makes the route screens' row";
  SetOwn(Own{});
  Image image;
  Draw(image);
  ASSERT_EQ(block_->drawnTexts.size(), 1u);
  EXPECT_EQ(block_->drawnTexts[0].text, "12");
  EXPECT_GT(Inked(image, 0.2f, 0.8f), 20);
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.time = 0;
  }
  Draw(image);
  EXPECT_EQ(block_->crossTrackText, "");
  EXPECT_EQ(Inked(image, 0, 1), 0) << "no value of the last fix";
  SetRouteMonitorSource(nullptr);
}

}  // namespace
}  // namespace Velmar::test
