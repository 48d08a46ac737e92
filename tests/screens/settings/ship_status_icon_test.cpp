// The position-source status row: the steady icon, the two blinking icons
// taking turns once per second however often rows are painted and in step
// across rows, the age of the fix, the opacity per colour scheme, and the
// row drawn in the three schemes against reference pictures.
#include "screens/settings/ship_status_icon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "tests/panels/panel_fixture.h"
#include "ui/paint_clock.h"

namespace Velmar {
namespace {

using UI::ShipStatusIcon;

class ShipStatusIconTest : public test::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    PaintClock::Reset();
    ShipStatusIcon::SharedBlink() = ShipStatusIcon::Blink{GetClock().SteadyMs(), true, 0};
  }
  ShipStatusIcon* Row(bool steady, const char* name = "串口设备") {
    auto* row = Add(new ShipStatusIcon());
    row->connected = steady;
    row->sourceText = name;
    return row;
  }
  static std::vector<std::string> Drawn(const ShipStatusIcon& row) {
    std::vector<std::string> out;
    for (const UI::PanelText& t : row.drawnTexts) out.push_back(t.text);
    return out;
  }
  void Paint() {
    Image image;
    Draw(image);
  }
  void Advance(int64_t ms) { clock_.AdvanceMs(ms); }
};

TEST_F(ShipStatusIconTest, SteadyShowsOneIconAndTheFixAge) {
  ShipStatusIcon* row = Row(true);
  for (int i = 0; i < 5; ++i) {
    Paint();
    EXPECT_EQ(ShipStatusIcon::kSteadyIcon, row->shownIcon);
    Advance(700);
  }
  // Without a fix there is no age to show, not the "0s" of a fix just taken.
  EXPECT_EQ((std::vector<std::string>{"串口设备", "---"}), Drawn(*row));
  struct Case {
    int64_t ageS;
    const char* shown;
  };
  for (const Case& c : {Case{75, "1min15s"}, Case{0, "0s"}, Case{-5, "0s"}}) {
    SetOwn(Own{.ageS = c.ageS});
    Paint();
    EXPECT_EQ((std::vector<std::string>{"串口设备", c.shown}), Drawn(*row)) << c.ageS;
  }
}

TEST_F(ShipStatusIconTest, UnsteadyRowsAlternateOncePerSecondInStep) {
  ShipStatusIcon* first = Row(false);
  ShipStatusIcon* second = Row(false, "WIFI");
  std::vector<uint32_t> shown;
  // Painted every 50 ms for 5.5 s: the icon changes only after more than
  // 1000 ms, and both rows always agree.
  for (int step = 0; step <= 110; ++step) {
    Paint();
    ASSERT_EQ(first->shownIcon, second->shownIcon) << step;
    if (shown.empty() || shown.back() != first->shownIcon) shown.push_back(first->shownIcon);
    Advance(50);
  }
  EXPECT_EQ((std::vector<uint32_t>{206, 170, 206, 170, 206, 170}), shown);
  // Exactly 1000 ms is not yet a change.
  ShipStatusIcon::SharedBlink() = ShipStatusIcon::Blink{GetClock().SteadyMs(), true, 0};
  Advance(1000);
  Paint();
  EXPECT_EQ(ShipStatusIcon::kBlinkOnIcon, first->shownIcon);
  Advance(1);
  Paint();
  EXPECT_EQ(ShipStatusIcon::kBlinkOffIcon, first->shownIcon);
}

// The blink in a window, on the paint clock. The main window redraws a
// little more than once a second and now and then for other reasons. A turn
// that just missed a redraw used to wait for the next one, 2 s, and one
// decided at the start of a frame slow to reach the screen could be seen
// less than a second after the one before. Frames here take up to 650 ms to
// show, far more than seen at a load of 24, so that any such shortening
// shows. Now every turn is seen more than a second after the one before, and
// on an idle machine within a timer step of that: the row asks for the frame
// it turns in.
TEST_F(ShipStatusIconTest, TurnsAreSeenOnceASecondHoweverLongFramesTakeToShow) {
  ShipStatusIcon* first = Row(false);
  ShipStatusIcon* second = Row(false, "WIFI");
  const int64_t kLatencyMs[] = {14, 650, 40, 420, 20, 300, 100, 15, 560, 30};
  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "loaded" : "idle");
    int64_t lastForced = GetClock().SteadyMs(), lastOther = lastForced;
    size_t frames = 0;
    std::vector<int64_t> turnsShown;
    uint32_t shown = 0;
    for (int tick = 0; tick < 6000; ++tick) {  // a minute of 10 ms timer steps
      const int64_t now = GetClock().SteadyMs();
      bool paint = PaintClock::FrameDue(now);
      if (now - lastForced > 1000) {
        lastForced = now;
        paint = true;
      }
      if (now - lastOther >= 480) {  // the chart's own repaints
        lastOther = now;
        paint = true;
      }
      if (paint) {
        PaintClock::BeginFrame();
        Paint();
        ASSERT_EQ(first->shownIcon, second->shownIcon);
        Advance(loaded ? kLatencyMs[frames++ % std::size(kLatencyMs)] : 0);
        PaintClock::EndFrame();
        if (shown != 0 && first->shownIcon != shown) turnsShown.push_back(PaintClock::LastShownMs());
        shown = first->shownIcon;
      }
      Advance(10);
    }
    ASSERT_GE(turnsShown.size(), 25u);
    for (size_t i = 1; i < turnsShown.size(); ++i) {
      const int64_t apart = turnsShown[i] - turnsShown[i - 1];
      EXPECT_GT(apart, 1000) << i;
      // The frame it turns in is due 1001 ms after the last turn was shown
      // and comes within a timer step. (Under load a frame begun just before
      // that, or the turning frame's own showing, may take longer.)
      if (!loaded) {
        EXPECT_LE(apart, 1001 + 10) << i;
      }
    }
  }
}

TEST_F(ShipStatusIconTest, OpacityFollowsTheSchemeAndPicturesHold) {
  const char* const names[] = {"day", "dusk", "night"};
  const float opacity[] = {1.0f, 0.5f, 0.3f};
  ShipStatusIcon* row = Row(true, "WIFI");
  Row(false);
  Row(false, "---");
  SetOwn(Own{.ageS = 3725});
  // The connection block's background, as the rows stand on it.
  root_.rootGroup().OnDraw = [](uiView* v, Canvas* c) {
    c->SetFillColor(UI::kBlockBackground);
    c->DrawRect(v->frame, 0);
  };
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(names[scheme]);
    UI::SetColorScheme(scheme);
    Image image;
    Draw(image);
    EXPECT_EQ(opacity[scheme], row->shownOpacity);
    testdata::ExpectMatchesReferenceIn(image, "tests/screens/settings/data",
                                       std::string("status_rows_") + names[scheme]);
  }
}

TEST_F(ShipStatusIconTest, AnEmptyRowDrawsNothing) {
  ShipStatusIcon row;
  row.pack.rootGroup().frame = RectF{0, 0, 0, 40};
  Image image;
  ASSERT_TRUE(image.Create(10, 10));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  row.Paint(&row.pack.rootGroup(), &canvas);
  canvas.EndDraw();
  EXPECT_EQ(0u, row.shownIcon);
}

}  // namespace
}  // namespace Velmar
