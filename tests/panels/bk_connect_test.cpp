// The connection block over the real own ship, settings record and history
// playback: its source text and connected flag, the accuracy text, the
// satellite count with its icon's opacity by scheme, and a collapsed
// accuracy view.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "nav/history_db.h"
#include "nav/history_files.h"
#include "panels/bk_connect.h"
#include "panels/bk_ship_status.h"
#include "tests/panels/panel_fixture.h"
#include "ui/form_title.h"

namespace Velmar::test {
namespace {

// Each test changes the shared settings, own ship or satellites, paints once, and then reads what
// the block left in its views and in drawnTexts.
class BkConnectTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    block_ = Add(new UI::BkConnect());
  }
  void Paint() {
    Image image;
    Draw(image);
  }
  UI::TextView* Accuracy() { return static_cast<UI::TextView*>(block_->pack.FindView(UI::BkConnect::kAccuracyId)); }
  // The accuracy view's centre row, window pixels.
  int AccuracyCentreY() {
    // The frame is relative to the block, so originY moves the middle of the view into window
    // pixels.
    const RectF f = Accuracy()->frame;
    return int(block_->pack.originY + (f.top + f.bottom) / 2);
  }
  UI::BkConnect* block_ = nullptr;
};

TEST_F(BkConnectTest, SourceByPositionDeviceAndPlayback) {
  struct Case {
    int32_t posDev;
    const char* text;
    bool connected;
  };
  // Position device 2 counts as connected with nothing attached, while 1 also needs a client.
  // Device 3 has no text of its own and falls to dashes.
  const Case cases[] = {{0, "无", false}, {1, "WIFI", false}, {2, "串口设备", true}, {3, "---", false}};
  AppSettings& settings = AppSettings::Instance();
  const std::string savedHost = settings.wifiHost;
  settings.wifiHost = "127.0.0.1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posDev);
    settings.posDev = c.posDev;
    Paint();
    EXPECT_EQ(block_->status()->sourceText, c.text);
    EXPECT_EQ(block_->status()->connected, c.connected) << "no Wi-Fi client is connected";
  }
  // A Wi-Fi source with nowhere to connect to is no source.
  settings.posDev = 1;
  // Each pair breaks one half of the address: an empty host with a good port, then a good host
  // with port 0. The port is put back every round, the host after the loop.
  for (const auto& [host, port] : {std::pair{"", 2000}, std::pair{"127.0.0.1", 0}}) {
    settings.wifiHost = host;
    const int32_t savedPort = std::exchange(settings.wifiPort, port);
    Paint();
    EXPECT_EQ(block_->status()->sourceText, "无") << host << ":" << port;
    settings.wifiPort = savedPort;
  }
  settings.wifiHost = savedHost;
  {
    // The inner scope closes the new day's database before Play is asked for the same day.
    HistoryDb day;
    ASSERT_TRUE(day.OpenDay(History::DayFilePath("20231114"), true));
  }
  History::EnterPlaybackMode();
  ASSERT_TRUE(History::Play("20231114", 0, 0));
  // Playback outranks the position device: all four values, each with its own text above, now give
  // the same one.
  for (int32_t posDev : {0, 1, 2, 3}) {
    AppSettings::Instance().posDev = posDev;
    Paint();
    EXPECT_EQ(block_->status()->sourceText, "历史回放") << posDev;
  }
  History::LeavePlaybackMode();
  Paint();
  // The loop left posDev at 3, so the dashes show that the device decides again.
  EXPECT_EQ(block_->status()->sourceText, "---");
}

TEST_F(BkConnectTest, AccuracyBySourceAndFlag) {
  struct Case {
    uint8_t source;
    uint8_t flag;
    const char16_t* text;
  };
  // Only source 1 gives a reading, where flag 0 means low and 1 means high. With sources 0 and 2 a
  // flag of 1 still gives dashes.
  const Case cases[] = {{0, 1, u"---"}, {2, 1, u"---"}, {2, 0, u"---"}, {1, 0, u"Low(>10m)"}, {1, 1, u"High(<10m)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.source) * 10 + c.flag);
    Own own;
    own.source = c.source;
    own.accuracy = c.flag;
    SetOwn(own);
    Paint();
    EXPECT_EQ(Accuracy()->text, c.text);
    const std::vector<std::string> texts = Texts(*block_);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "ACC:"), texts.end());
  }
}

TEST_F(BkConnectTest, SatelliteCountAndIconOnlyWhenInUse) {
  struct Case {
    uint8_t count;
    int64_t ageS;
    bool shown;
  };
  // The limit is inclusive: a count 10 s old is shown, one 11 s old is not. A count of 0 is hidden
  // even when fresh.
  for (const Case& c : {Case{12, 0, true}, Case{12, 10, true}, Case{12, 11, false}, Case{0, 0, false}}) {
    SCOPED_TRACE(int(c.count) * 100 + int(c.ageS));
    SetSatellites(c.count, Now() - c.ageS);
    Paint();
    EXPECT_EQ(Has(Texts(*block_), "12"), c.shown);
    // With a count of 0 the text "12" is missing anyway, so the empty drawnTexts is what proves
    // that no count was drawn.
    EXPECT_EQ(block_->drawnTexts.size(), c.shown ? 1u : 0u);
  }
}

TEST_F(BkConnectTest, IconFadesAtDuskAndNight) {
  SetSatellites(12, Now());
  // The icon lies left of the count ("12", some 25 pixels) and the 4 mm
  // gap: its brightest pixel by day, away from the count's text.
  const int y = AccuracyCentreY();
  int bestX = -1;
  int best = 0;
  int lift[3] = {};
  for (int scheme = 0; scheme < 3; ++scheme) {
    UI::SetColorScheme(scheme);
    Image image;
    Draw(image);
    // The column is picked by day only and reused, so all three schemes are compared at the same
    // pixel.
    if (scheme == 0) {
      for (int x = int(kWidth) - 72; x < int(kWidth) - 48; ++x) {
        if (At(image, x, y).r > best) {
          best = At(image, x, y).r;
          bestX = x;
        }
      }
      ASSERT_GT(bestX, 0);
    }
    // Taking off the background's share, its red scaled by its alpha, leaves a lift proportional
    // to the icon's opacity. The ratios below then read as opacities of 0.5 and 0.3.
    lift[scheme] = At(image, bestX, y).r - UI::kBlockBackground.r * UI::kBlockBackground.a / 255;
  }
  ASSERT_GT(lift[0], 100) << "the icon is drawn";
  EXPECT_NEAR(double(lift[1]) / lift[0], 0.5, 0.08);
  EXPECT_NEAR(double(lift[2]) / lift[0], 0.3, 0.08);
}

TEST_F(BkConnectTest, ACollapsedAccuracyViewPaintsNothing) {
  SetSatellites(12, Now());
  Own own;
  own.source = 1;
  SetOwn(own);
  UI::TextView* view = Accuracy();
  const RectF laidOut = view->frame;
  view->frame.bottom = view->frame.top;
  Image image;
  ASSERT_TRUE(image.Create(int32_t(kWidth), int32_t(kHeight)));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  // Calling the view's own OnDraw keeps the rest of the block out of the picture, so a painted
  // pixel could only come from this view.
  view->OnDraw(view, &canvas);
  canvas.EndDraw();
  EXPECT_TRUE(view->text.empty());
  EXPECT_TRUE(block_->drawnTexts.empty());
  for (int x = 0; x < int(kWidth); x += 3) ASSERT_EQ(At(image, x, int(laidOut.top) + 2).a, 0) << x;
}

TEST_F(BkConnectTest, TheStatusRowComesFromItsMakerOnly) {
  UI::SetShipStatusMaker([] {
    auto* made = new UI::BKShipStatus();
    made->sourceText = "made";
    return made;
  });
  // The caller owns what the maker returns, hence the unique_ptr.
  std::unique_ptr<UI::BKShipStatus> made(UI::MakeShipStatus());
  EXPECT_EQ(made->sourceText, "made");
  EXPECT_EQ(made->Key(), 0);
  EXPECT_FLOAT_EQ(made->Height(), 40);
  UI::SetShipStatusMaker(nullptr);
  EXPECT_EQ(UI::MakeShipStatus(), nullptr) << "no stand-in without a maker";
  // A block made without one has no status row and still paints.
  UI::BkConnect bare;
  EXPECT_EQ(bare.status(), nullptr);
  ComposeProgram();
}

}  // namespace
}  // namespace Velmar::test
