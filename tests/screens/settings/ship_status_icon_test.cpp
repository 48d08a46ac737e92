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

namespace Velmar {
namespace {

using UI::ShipStatusIcon;

class ShipStatusIconTest : public test::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    ShipStatusIcon::SharedBlink() = ShipStatusIcon::Blink{GetClock().SteadyMs(), true};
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
  ShipStatusIcon::SharedBlink() = ShipStatusIcon::Blink{GetClock().SteadyMs(), true};
  Advance(1000);
  Paint();
  EXPECT_EQ(ShipStatusIcon::kBlinkOnIcon, first->shownIcon);
  Advance(1);
  Paint();
  EXPECT_EQ(ShipStatusIcon::kBlinkOffIcon, first->shownIcon);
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
