// A map tip in the real main window: a target replayed from a loopback log
// through the Wi-Fi client, a click on it through the window's event pump,
// and the tip the window opens, held against the same tip drawn headless.
// With PELORIN_TIP_WINDOW_X11 set (the CTest entry under xvfb-run sets it)
// the window is a real X window; otherwise SDL's dummy driver stands in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/shell_settings_targets.h"
#include "nav/wifi_client.h"
#include "nav/ship_db_sync.h"
#include "net/net_manager.h"
#include "net/task_manager.h"
#include "platform/pixel_bitmap.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/info_screens.h"
#include "screens/info/item_view.h"
#include "screens/info/map_tips.h"
#include "tests/app/chart_window_fixture.h"
#include "tests/support/fake_ships_server.h"
#include "tests/support/image_compare.h"
#include "tests/support/image_crop.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/net_thread_support.h"

namespace Velmar {
namespace {

constexpr uint32_t kShip = 413770001;

class MapTipWindowTest : public test::ChartWindowTest {
 public:
  static void SetUpTestSuite() {
    ChartWindowTest::SetUpTestSuite();
    if (std::getenv("PELORIN_TIP_WINDOW_X11")) setenv("SDL_VIDEODRIVER", "x11", 1);
  }

 protected:
  void SetUp() override {
    ChartWindowTest::SetUp();
    ComposeProgram();  // the real map tips in place of the recording doubles
    UI::ItemView::lastHover = 0;
    NetManager::Instance().Start();
    // The tip's online search of the unnamed target goes to a fake server.
    SetShipsServer({"127.0.0.1", ships_.port()});
  }
  void TearDown() override {
    TaskManager::Instance().Shutdown();
    SetShipsServer({});
    NetManager::Instance().Remove(&g_wifiClient);
    test::WaitFor([] { return !NetManager::Instance().InUse(&g_wifiClient); });
    NetManager::Instance().Stop();
    ChartWindowTest::TearDown();
  }

  test::FakeShipsServer ships_;
};

TEST_F(MapTipWindowTest, AClickOnAReplayedTargetOpensItsTip) {
  // The log: the target's position report where the window shows (640, 400).
  const PointD w = World(640, 400);
  double lon = 0, lat = 0;
  Mercator::Wgs84().Inverse(w.x, w.y, lon, lat);
  const std::string report = test::AisSentence(test::PositionPayload(kShip, 0, 0, int32_t(std::lround(lon * 600000)),
                                                                     int32_t(std::lround(lat * 600000)), 900, 90)) +
                             "\r\n";
  test::LoopbackListener source;
  ASSERT_TRUE(source.ok());
  ShellSettingsTargets().AddClient(SettingsClient::kWifiNmea, "127.0.0.1", source.port());
  int fd = -1;
  for (int i = 0; i < 100 && fd < 0; ++i) {
    fd = source.Accept(50);
    if (fd < 0) Run(500);
  }
  ASSERT_GE(fd, 0) << "the Wi-Fi client connects";
  ASSERT_TRUE(test::WriteAll(fd, report));
  ASSERT_TRUE(test::WaitFor([] {
    MutexLock lock(g_targetRegistry.mutex);
    return g_targetRegistry.Find(kShip) != nullptr;
  }));
  Run(100);

  Click(640, 400);
  UI::MapTips* tip = nullptr;
  for (uiView* child : root().rootGroup().children()) {
    if (auto* t = dynamic_cast<UI::MapTips*>(child)) tip = t;
  }
  ASSERT_NE(tip, nullptr) << "the click opened a tip";
  EXPECT_EQ(tip->ShownMmsi(), kShip);
  EXPECT_EQ(tip->title, u"MMSI：413770001");
  ::close(fd);

  // Park the pointer away from the tip and let the window draw it.
  Move(5, 795);
  root().redraw = true;
  Run(1100);
  const RectF f = tip->frame;
  std::shared_ptr<PixelBitmap> shot = host().CapturePresented();
  ASSERT_NE(shot, nullptr);
  Image windowTip;
  ASSERT_NO_FATAL_FAILURE(testdata::CropInto(shot->Data(), shot->Stride(), f, windowTip));
  testdata::ExpectMatchesReferenceIn(windowTip, "tests/screens/info/data", "window_tip");

  // The same tip drawn headless over the same ground.
  Image all;
  ASSERT_TRUE(all.Create(kWidth, kHeight));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(all));
  canvas.BeginDraw();
  canvas.Clear(Color(0, 0, 0, 0));
  canvas.DrawImage(windowTip, RectF{f.left, f.top, f.right, f.bottom}, RectI{0, 0, windowTip.width, windowTip.height},
                   1);
  tip->OnDraw(tip, &canvas);
  canvas.EndDraw();
  Image headless;
  ImageLock from;
  ASSERT_TRUE(from.Lock(&all));
  ASSERT_NO_FATAL_FAILURE(testdata::CropInto(from.data, from.stride, f, headless));
  testdata::ExpectMatchesReferenceIn(headless, "tests/screens/info/data", "window_tip");
}

}  // namespace
}  // namespace Velmar
