// The main chart window through its event pump on SDL's dummy video driver,
// as the program's composition assembles it, with the engine in a temporary
// folder (the user agreement answered there) and the program clock replaced.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/chart_ui_state.h"
#include "app/layer_factory.h"
#include "app/main_chart_window.h"
#include "app/render_driver.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "layers/map_tips_layer.h"
#include "nav/notice_store.h"
#include "nav/own_ship.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "platform/host_window.h"
#include "platform/pixel_bitmap.h"
#include "platform/synthetic_input.h"
#include "program/program_composition.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/fail_switch_vfs.h"
#include "tests/support/temp_folder.h"
#include "ui/paint_clock.h"
#include "ui/root_window.h"
#include "view/chart.h"
#include "view/engine.h"
#include "view/render_thread.h"

namespace Velmar {
namespace {

namespace In = SyntheticInput;

class MainChartWindowTest : public ::testing::Test {
 protected:
  // One engine for the whole suite, as the program has one.
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    home = new testdata::TempFolder("pelorin-main-window");
    env = new testdata::ScopedEnv("PELORIN_HOME", home->path());
    SetCloudConfigServer("127.0.0.1", 9);
    ASSERT_TRUE(EngineStartup("Velmar.Pilot", "", u"", {}));
    SettingsStore().SetBool("Agreement", true);
    ComposeProgram();
  }
  static void TearDownTestSuite() {
    EngineShutdown();
    delete env;
    delete home;
  }

  void SetUp() override {
    TheChartUiState() = ChartUiState{};
    SettingsStore().Remove("ChartCenterX");
    SettingsStore().Remove("ChartCenterY");
    SettingsStore().Remove("ChartScale");
    Open();
  }
  void TearDown() override {
    Close();
    SetKeyStateForTesting(nullptr);
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.pickedMmsi = kNoMmsi;
  }

  void Open() {
    window = MainChartWindow::Open(800, 600, &SettingsStore());
    ASSERT_TRUE(window);
    Pump();  // the first paint
  }
  // Ends the session as the program does: the window goes (storing the
  // view), the renderer stops, the main chart starts over.
  void Close() {
    window.reset();
    StopRenderThread();
    Chart& chart = MainChart();
    chart.SetActive(false);
    chart.renderLayers.Clear();
    chart.overlayLayers.Clear();
    chart.ChangeView([](ChartViewParams& v) { v = ChartViewParams(); });
    SetMainChartSize(0, 0);
    ResetFirstPaint();
    PendingView() = PendingChartView{};
  }
  void Pump() {
    for (int i = 0; i < 3; ++i) window->window().PumpOnce(0);
  }
  void Tick(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 10) {
      clock.AdvanceMs(10);
      window->window().PumpOnce(0);
    }
  }
  uint64_t Paints() { return window->window().paintCount(); }
  HostWindow& host() { return window->window().window(); }

  static inline testdata::TempFolder* home = nullptr;
  static inline testdata::ScopedEnv* env = nullptr;
  ScopedManualClock clock;
  std::unique_ptr<MainChartWindow> window;
};

TEST_F(MainChartWindowTest, BuildsTheTreeAndTheColumnFromTheSetting) {
  uiRoot& root = window->root();
  for (uint32_t id : {kAppTitleId, kToolBarId, kOtherToolsId, kChartToolsId, kInfoShelfId, kEditShelfId}) {
    EXPECT_NE(root.FindView(id), nullptr) << id;
  }
  EXPECT_EQ(window->panelColumn().BlockTypes(), (std::vector<int32_t>{0, 1, 2, 3, 4, 7}));
  EXPECT_EQ(SettingsStore().Get(kPanelSettingKey), DefaultPanelSetting());
  EXPECT_FALSE(FirstPaintPending());
  EXPECT_EQ(MainChart().overlayLayers.layers.size(), 11u);
  // The map-tip layer reaches the cards of this window's root.
  auto* tips = dynamic_cast<PPU::MapTipsLayer*>(MainChart().overlayLayers.Find(PPU::MapTipsLayer::kTypeId).get());
  ASSERT_TRUE(tips && tips->tips);
  EXPECT_TRUE(tips->tips->HasHost());
}

// The panel form rebuilds the column while it is shown: the blocks leave
// the shelf before they go.
TEST_F(MainChartWindowTest, TheShownColumnRebuiltInAnotherOrder) {
  PanelColumn* column = PanelColumnOf(&window->root());
  ASSERT_EQ(column, &window->panelColumn());
  for (int round = 0; round < 2; ++round) {
    column->RemoveAllBlocks();
    for (int32_t type : {4, 0, 7}) column->AppendBlock(type);
    Pump();
    EXPECT_EQ(column->BlockTypes(), (std::vector<int32_t>{4, 0, 7}));
  }
}

// While the About box is open only the box's own changes repaint: neither a
// new chart image, nor the once-a-second redraw, nor a frame a drawing asked
// for. (The column goes, so that no connection icon blinks.)
TEST_F(MainChartWindowTest, RedrawsOnTheFlagOrOnceASecondButOnlyForTheAboutBoxWhileItIsOpen) {
  StopRenderThread();  // new images only when the test says so
  PanelColumnOf(&window->root())->RemoveAllBlocks();
  Tick(20);
  PaintClock::Reset();
  MainChart().repaint.store(false);
  const uint64_t start = Paints();
  Tick(500);
  EXPECT_EQ(Paints(), start);
  window->root().redraw = true;
  Tick(10);
  EXPECT_EQ(Paints(), start + 1);
  Tick(600);  // more than 1000 ms since the last forced redraw
  EXPECT_EQ(Paints(), start + 2);
  MainChart().repaint.store(true);
  Tick(10);
  EXPECT_EQ(Paints(), start + 3);
  PaintClock::WantFrameAt(GetClock().SteadyMs() + 300);
  Tick(290);
  EXPECT_EQ(Paints(), start + 3);
  Tick(10);
  EXPECT_EQ(Paints(), start + 4) << "the frame a drawing asked for";
  TheChartUiState().aboutOpen = true;
  MainChart().repaint.store(true);
  PaintClock::WantFrameAt(GetClock().SteadyMs() + 300);
  Tick(2000);
  EXPECT_EQ(Paints(), start + 4);
  window->root().redraw = true;
  Tick(10);
  EXPECT_EQ(Paints(), start + 5);
  TheChartUiState().aboutOpen = false;
}

TEST_F(MainChartWindowTest, FollowingEndsOnlyWhenAPanPushesTheShipOut) {
  const ChartViewParams view = MainChart().Snapshot();
  const PointD centre = view.ScreenToWorld(400, 300);
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.lat = 31000000;
    g_ownShip.record.lon = 122000000;
    g_ownShip.record.x = centre.x + 2000 / view.scalePxPerM;  // far right of the view
    g_ownShip.record.y = centre.y;
  }
  ChartUiState& state = TheChartUiState();
  state.followOwnShip = true;
  Tick(20);
  EXPECT_TRUE(state.followOwnShip);
  state.panning = true;
  Tick(20);
  EXPECT_FALSE(state.followOwnShip);
  MutexLock lock(g_ownShip.mutex);
  g_ownShip.record.lat = kUnknownMicroDeg;
}

TEST_F(MainChartWindowTest, FollowingEndsWhenArrowsPanTheShipOut) {
  const ChartViewParams view = MainChart().Snapshot();
  const PointD ship = view.ScreenToWorld(400, 250);
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.lat = 31000000;
    g_ownShip.record.lon = 122000000;
    g_ownShip.record.x = ship.x;
    g_ownShip.record.y = ship.y;
  }
  ChartUiState& state = TheChartUiState();
  state.followOwnShip = true;
  state.ownShipScreenX = 400;
  state.ownShipScreenY = 250;
  // Each press moves the ship and the point where following keeps it 100
  // pixels down; the fourth takes it below the window's 600.
  for (int press = 1; press <= 4; ++press) {
    In::Key(host(), VirtualKey::kUp);
    Pump();
    EXPECT_EQ(state.followOwnShip, press < 4) << press;
    if (press < 4) {
      EXPECT_NEAR(state.ownShipScreenY, 250 + 100 * press, 1e-6) << press;
    }
  }
  MutexLock lock(g_ownShip.mutex);
  g_ownShip.record.lat = kUnknownMicroDeg;
}

TEST_F(MainChartWindowTest, ArrowsPanAndZAndXZoom) {
  const ChartViewParams before = MainChart().Snapshot();
  const PointD centre = before.ScreenToWorld(400, 300);
  In::Key(host(), VirtualKey::kLeft);
  Pump();
  EXPECT_NEAR(ProjectToScreen(MainChart().Snapshot(), centre.x, centre.y).x, 500, 1e-6);
  In::Key(host(), VirtualKey::kUp);
  Pump();
  EXPECT_NEAR(ProjectToScreen(MainChart().Snapshot(), centre.x, centre.y).y, 400, 1e-6);
  const double scale = MainChart().Snapshot().scalePxPerM;
  In::Key(host(), 'Z');
  Pump();
  EXPECT_NEAR(MainChart().Snapshot().scalePxPerM / scale, 2, 1e-6);
  In::Key(host(), VirtualKey::kSubtract);
  Pump();
  EXPECT_NEAR(MainChart().Snapshot().scalePxPerM / scale, 1, 1e-6);
}

TEST_F(MainChartWindowTest, CtrlCCopiesThePickedMmsi) {
  SetKeyStateForTesting([](uint32_t key) { return key == VirtualKey::kControl; });
  HostWindow::SetClipboardText("untouched");
  In::Key(host(), 'C');
  Pump();
  EXPECT_EQ(HostWindow::ClipboardText(), "untouched");
  {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.pickedMmsi = 413000001;
  }
  In::Key(host(), 'C');
  Pump();
  EXPECT_EQ(HostWindow::ClipboardText(), "413000001");
}

// Red, green and blue of the frame's pixel a little above the view's centre,
// where a pin standing on the centre has its body.
std::array<int, 3> AboveTheCentre(MainChartWindow& window) {
  Image image;
  Canvas canvas;
  if (!image.Create(800, 600) || !canvas.BeginImage(image)) return {};
  canvas.BeginDraw();
  window.DrawBelowTree(canvas, 800, 600);
  canvas.EndDraw();
  canvas.ReleaseResources();
  image.bitmap->BeginAccess();
  const uint8_t* p = image.bitmap->Data() + 292 * image.bitmap->Stride() + 400 * 4;  // BGRA
  const std::array<int, 3> rgb{p[2], p[1], p[0]};
  image.bitmap->EndAccess();
  return rgb;
}

TEST_F(MainChartWindowTest, NoticePinsStandOnTheirPointsUnlessHidden) {
  const PointD centre = MainChart().Snapshot().ScreenToWorld(400, 300);
  {
    MutexLock lock(Notices().mutex);
    auto notice = std::make_unique<Notice>();
    notice->kind = 1;
    notice->anchorX = centre.x;
    notice->anchorY = centre.y;
    Notices().notices.push_back(std::move(notice));
  }
  const std::array<int, 3> pin = AboveTheCentre(*window);
  EXPECT_GT(pin[0], 180);
  EXPECT_LT(pin[1], 110);
  EXPECT_LT(pin[2], 110);
  TheChartUiState().noticesHidden = true;
  EXPECT_NE(AboveTheCentre(*window), pin);
  Notices().Clear();
}

// The view is stored as the window goes: when the settings store cannot
// take it (a full disk), the log says which values were not stored and why,
// and the store keeps the view stored before.
TEST_F(MainChartWindowTest, AViewThatCannotBeStoredAtTheEndIsSaid) {
  Close();  // the first session settles the stored view
  const std::string path = SettingsStore().Database().path();
  const std::string x = SettingsStore().Get("ChartCenterX");
  std::string log;
  {
    testdata::FailSwitchVfs vfs;
    ASSERT_TRUE(OpenSettingsStoreAt(path).opened);  // through the failing file system
    Open();
    In::Key(host(), VirtualKey::kLeft);
    Pump();
    vfs.FailDatabaseWrites(SQLITE_FULL);
    testing::internal::CaptureStderr();
    Close();
    log = testing::internal::GetCapturedStderr();
    vfs.FailDatabaseWrites(SQLITE_OK);
    CloseSettingsStore();
  }
  ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
  EXPECT_EQ(SettingsStore().Get("ChartCenterX"), x);
  EXPECT_NE(log.find("the chart view (ChartCenterX) could not be stored in " + path +
                     " (database or disk is full): the next start opens the view stored before"),
            std::string::npos)
      << log;
  Open();
}

// Another tool replaced the store by a rename while the window ran: the
// view cannot go into the file this program holds, and the line says that
// the next start opens the store that stands at the path now.
TEST_F(MainChartWindowTest, AViewOverAStoreReplacedByRenameSaysWhatTheNextStartOpens) {
  const std::string path = SettingsStore().Database().path();
  In::Key(host(), VirtualKey::kLeft);
  Pump();
  {
    KvTable tool;
    ASSERT_TRUE(tool.Open(path + ".tool", "config"));
    ASSERT_TRUE(tool.Set("ChartCenterX", "7.5"));
  }
  ASSERT_EQ(std::rename((path + ".tool").c_str(), path.c_str()), 0);
  testing::internal::CaptureStderr();
  Close();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" could not be stored in " + path +
                     " (the file was moved or deleted): the next start opens the view of the store that stands at "
                     "that place now, if any"),
            std::string::npos)
      << log;
  CloseSettingsStore();
  ASSERT_TRUE(OpenSettingsStoreAt(path).opened);
  EXPECT_EQ(SettingsStore().Get("ChartCenterX"), "7.5");
  SettingsStore().SetBool("Agreement", true);
  Open();
}

TEST_F(MainChartWindowTest, ClosingWritesOnlyTheKeysThatChanged) {
  Close();  // the first session settles the stored view
  Open();
  const std::string x = SettingsStore().Get("ChartCenterX");
  const std::string y = SettingsStore().Get("ChartCenterY");
  const std::string scale = SettingsStore().Get("ChartScale");
  Close();  // a session without a move writes nothing
  EXPECT_EQ(SettingsStore().Get("ChartCenterX"), x);
  EXPECT_EQ(SettingsStore().Get("ChartCenterY"), y);
  EXPECT_EQ(SettingsStore().Get("ChartScale"), scale);
  Open();
  In::Key(host(), VirtualKey::kLeft);
  Pump();
  Close();
  EXPECT_NE(SettingsStore().Get("ChartCenterX"), x);
  EXPECT_EQ(SettingsStore().Get("ChartCenterY"), y);
  EXPECT_EQ(SettingsStore().Get("ChartScale"), scale);
  Open();
}

}  // namespace
}  // namespace Velmar
