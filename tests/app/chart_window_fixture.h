#pragma once

// The main chart window through its event pump on SDL's dummy video driver,
// assembled by the program's composition, with the engine and the user's
// stores in a temporary folder (the first start's questions answered there)
// and the program clock replaced, the paint clock (and with it the
// connection icon's blink) starting afresh. The chart window's own tests put doubles
// that record each call as a line of text in place of the screens the chart
// opens (InstallScreens).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/chart_gestures.h"
#include "app/chart_object_editing.h"
#include "app/chart_screens.h"
#include "app/chart_ui_state.h"
#include "app/frame_screens.h"
#include "app/layer_factory.h"
#include "app/main_chart_window.h"
#include "app/render_driver.h"
#include "app/shell_operations.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/home.h"
#include "core/kv_table.h"
#include "core/mercator.h"
#include "layers/chart_window_flags.h"
#include "layers/edit_object.h"
#include "layers/ruler_layer.h"
#include "nav/ebl_store.h"
#include "nav/own_ship.h"
#include "nav/range_ring_store.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "nav/user_mark.h"
#include "platform/host_window.h"
#include "platform/synthetic_input.h"
#include "program/program_composition.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/temp_folder.h"
#include "ui/paint_clock.h"
#include "ui/root_window.h"
#include "view/chart.h"
#include "view/engine.h"
#include "view/layer_visibility.h"
#include "view/render_thread.h"

namespace Velmar::test {

using Lines = std::vector<std::string>;

inline std::string Format(const char* format, double a, double b) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// A map tip that records what it is asked to show.
class StubTip : public MapTipForm {
 public:
  explicit StubTip(Lines& log) : log_(log) {}
  uint32_t ShownMmsi() const override { return mmsi; }
  bool Pinned() const override { return pinned; }
  void ShowShip(float x, float y, uint32_t m) override { Note("ship", x, y, m); }
  void ShowPoint(float x, float y) override { Note("point", x, y, kNoMmsi); }
  void UpdateShipTip(float x, float y, uint32_t m) override { Note("updateShip", x, y, m); }
  void UpdatePointTip(float x, float y) override { Note("updatePoint", x, y, kNoMmsi); }

  uint32_t mmsi = kNoMmsi;
  bool pinned = false;

 private:
  void Note(const char* what, float x, float y, uint32_t m) {
    mmsi = m;
    log_.push_back(std::string("tip ") + what + Format(" %.0f %.0f", x, y) +
                   (m == kNoMmsi ? "" : " " + std::to_string(m)));
  }
  Lines& log_;
};

// A panel of the editing shelf with a fixed key and height.
template <class Base>
class StubPanel : public Base {
 public:
  float Width() const override { return this->shelf ? this->shelf->frame.right - this->shelf->frame.left : 0; }
  float Height() const override { return 100; }
};

class StubEditor : public StubPanel<CoordinateEditorPanel> {
 public:
  StubEditor(int32_t key, Lines& log) : key_(key), log_(log) {}
  int32_t Key() const override { return key_; }
  void ResetSelection() override { log_.push_back("editor " + std::to_string(key_) + " reset"); }
  void SelectPoint(int32_t index) override {
    log_.push_back("editor " + std::to_string(key_) + " select " + std::to_string(index));
  }

 private:
  int32_t key_;
  Lines& log_;
};

class StubMarkList : public StubPanel<MarkListPanel> {
 public:
  std::set<int32_t>& SelectedMarkIds() override { return ids; }
  std::set<int32_t> ids{99};
};

class StubQueryPanel : public StubPanel<ObjectQueryPanel> {
 public:
  explicit StubQueryPanel(Lines& log) : log_(log) {
    auto* list = new uiView();
    list->id = kObjectQueryListId;
    pack.AddView(list);
  }
  void ResetListSelection() override { log_.push_back("query reset"); }

 private:
  Lines& log_;
};

class ChartWindowTest : public ::testing::Test {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;
  // The free part of the chart lies between the editing shelf and the
  // information column: x 350 .. 1030 at 0.2 mm a pixel.
  static constexpr float kCx = 640;
  static constexpr float kCy = 400;
  // 1:20 000 at 0.2 mm a pixel: 4 m a pixel, 20 m a unit.
  static constexpr double kPxPerM = 0.25;

  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    env = new testdata::ScopedEnv("PELORIN_HOME", Home().path());
    SetCloudConfigServer("127.0.0.1", 9);
    ASSERT_TRUE(EngineStartup("Velmar.Pilot", "", u"", {}));
    ASSERT_TRUE(EnsureDirectory(InAppFolder("userdb"), false));
    ASSERT_TRUE(BearingLines().Open(true));
    ASSERT_TRUE(RangeRings().Open());
    ASSERT_TRUE(UserMarks().Open(true));
    UserMarks().Load();
  }
  static void TearDownTestSuite() {
    EngineShutdown();
    delete env;
  }
  // One home for every suite of the process: the process-wide user stores
  // keep the folder they first saw.
  static testdata::TempFolder& Home() {
    static testdata::TempFolder home("pelorin-chart-window");
    return home;
  }

  void SetUp() override {
    // The connection icon's blink goes by this test's clock alone.
    PaintClock::Reset();
    TheChartUiState() = ChartUiState{};
    TheChartEditTarget() = ChartEditTarget{};
    PPU::g_editObject.Clear();
    PPU::ResetChartWindowFlags();
    // Each test starts with the layers as the factory creates them.
    SettingsStore().Remove(kLayersConfigKey);
    // The first start's user agreement is answered, as a returning user's.
    SettingsStore().SetBool("Agreement", true);
    ComposeProgram();
    InstallScreens();
    OpenWindow();
    log.clear();
  }
  void TearDown() override {
    // Layer visibility is process-wide and saved: back to the start's.
    SetTideLayerVisible(false);
    SettingsStore().Remove(kLayersConfigKey);
    ShownLayerIds().clear();
    CloseWindow();
    RemoveUserObjects();
    TheChartScreens() = ChartScreens{};
    TheFrameScreens() = FrameScreens{};
    ClearRuler();
    g_targetRegistry.Clear();
    // No own ship for the next test: a fix, a heading source or a talker
    // left here would show in its column.
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.Reset();
  }

  // Opens the window, paints it once (which makes the layers) and sets the
  // test's view.
  void OpenWindow() {
    window = MainChartWindow::Open(kWidth, kHeight, &SettingsStore());
    ASSERT_TRUE(window);
    Pump();  // the first paint
    StopRenderThread();
    MainChart().ChangeView([](ChartViewParams& v) {
      v.scalePxPerM = kPxPerM;
      v.offsetXPx = kCx;
      v.offsetYPx = kCy;
      v.SetRotation(0);
    });
    Run(1000);
  }
  // Closes the window and drops the layers, as at the end of the program.
  void CloseWindow() {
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

  // Each test starts without EBLs, range rings or marks.
  static void RemoveUserObjects() {
    std::vector<int32_t> lines, sets;
    std::set<int32_t> marks;
    {
      MutexLock lock(BearingLines().mutex);
      for (const auto& l : BearingLines().lines) lines.push_back(l->id);
    }
    {
      MutexLock lock(RangeRings().mutex);
      for (const auto& s : RangeRings().sets) sets.push_back(s->id);
    }
    {
      MutexLock lock(UserMarks().mutex);
      for (const auto& m : UserMarks().marks) marks.insert(m->id);
    }
    for (int32_t id : lines) BearingLines().Remove(id);
    for (int32_t id : sets) RangeRings().Remove(id);
    if (!marks.empty()) UserMarks().Delete(marks);
  }

  // Recording doubles in place of the screens the chart window opens.
  virtual void InstallScreens() {
    ChartScreens& s = TheChartScreens();
    s.makeMapTip = [this](float, float) { return new StubTip(log); };
    s.showTidePanel = [this](uiRoot&, const std::string& station, float x, float y) {
      log.push_back("tide " + station + Format(" %.0f %.0f", x, y));
    };
    s.removePanelBlock = [this](uiShelf&, int32_t type) { log.push_back("remove " + std::to_string(type)); };
    s.makeMarkEditor = [this] { return new StubEditor(kMarkEditorPanel, log); };
    s.makeRouteEditor = [this] { return new StubEditor(kRouteEditorPanel, log); };
    s.startPendingMark = [this] { log.push_back("pending mark"); };
    s.showNoticeBox = [this](const std::string& text) { log.push_back("notice " + text); };
  }
  void Pump() {
    for (int i = 0; i < 3; ++i) window->window().PumpOnce(0);
  }
  void Run(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 10) {
      clock.AdvanceMs(10);
      window->window().PumpOnce(0);
    }
  }
  HostWindow& host() { return window->window().window(); }
  uiRoot& root() { return window->root(); }
  ChartUiState& state() { return TheChartUiState(); }
  ChartGestures& gestures() { return window->gestures(); }
  ChartObjectEditing& editing() { return window->editing(); }
  PPU::EditObject& edit() { return PPU::g_editObject; }

  // A left click through the pump, then time past the double-click window.
  void Click(float x, float y) {
    SyntheticInput::MouseButton(host(), 1, true, x, y);
    SyntheticInput::MouseButton(host(), 1, false, x, y);
    Pump();
    Run(600);
  }
  void Move(float x, float y) {
    SyntheticInput::MouseMove(host(), x, y);
    Pump();
  }

  // Draws the window's frame headless into picture, kWidth by kHeight; the
  // test fails when it cannot.
  void DrawWindow(Image& picture) {
    ASSERT_TRUE(picture.Create(kWidth, kHeight));
    Canvas canvas;
    ASSERT_TRUE(canvas.BeginImage(picture));
    canvas.BeginDraw();
    window->window().DrawFrame(canvas, kWidth, kHeight);
    canvas.EndDraw();
    canvas.ReleaseResources();
  }

  // World metres of a window point and back, under the current view.
  static PointD World(double x, double y) { return MainChart().Snapshot().ScreenToWorld(x, y); }
  static IntPoint WorldCm(double x, double y) {
    const PointD w = World(x, y);
    return IntPoint{int32_t(std::lround(w.x * 100)), int32_t(std::lround(w.y * 100))};
  }
  static PointD Screen(const PointD& w) { return ProjectToScreen(MainChart().Snapshot(), w.x, w.y); }

  // A target whose symbol covers the window point.
  static void AddTarget(uint32_t mmsi, float x, float y) NO_THREAD_SAFETY_ANALYSIS {
    double lon = 0, lat = 0;
    const PointD w = World(x, y);
    Mercator::Wgs84().Inverse(w.x, w.y, lon, lat);
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(mmsi);
    t->UpdatePosition(false, GetClock().CalendarSeconds(), int32_t(std::lround(lon * 1e6)),
                      int32_t(std::lround(lat * 1e6)), Mercator::Wgs84());
  }
  // The own ship at a window point, with a fresh fix.
  static void PlaceOwnShip(float x, float y) {
    const PointD w = World(x, y);
    double lon = 0, lat = 0;
    Mercator::Wgs84().Inverse(w.x, w.y, lon, lat);
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.x = w.x;
    g_ownShip.record.y = w.y;
    g_ownShip.record.lat = int32_t(std::lround(lat * 1e6));
    g_ownShip.record.lon = int32_t(std::lround(lon * 1e6));
    g_ownShip.record.time = GetClock().CalendarSeconds();
  }

  uiShelf& EditShelf() { return *dynamic_cast<uiShelf*>(root().FindView(kEditShelfId)); }
  std::vector<int32_t> EditShelfKeys() {
    std::vector<int32_t> keys;
    for (uiBlock* b : EditShelf().shelfModel()->blocks) keys.push_back(b->Key());
    return keys;
  }

  static inline testdata::ScopedEnv* env = nullptr;
  ScopedManualClock clock;
  Lines log;
  std::unique_ptr<MainChartWindow> window;
};

}  // namespace Velmar::test
