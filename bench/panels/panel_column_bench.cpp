// The information column at the right of a 1920 x 1080 window: its blocks
// (connection, sailing data, cursor and, as they exist, the others in the
// default order) painted with a fresh own-ship fix and satellites, also as a
// share of the 16 ms of a frame; and one paint of the cursor block, which
// places the cursor point and reads it back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/clock.h"
#include "core/engine_state.h"
#include "core/mercator.h"
#include "nav/nav_projection.h"
#include "nav/own_ship.h"
#include "panels/info_block_factory.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/trans_shelf.h"
#include "view/chart.h"

namespace {

using namespace Velmar;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr float kColumnWidth = 250;  // 50 mm at 0.2 mm a pixel
constexpr double kFrameMs = 16.0;

void SetOwnShip() {
  const int64_t now = GetClock().CalendarSeconds();
  g_ownShip.state = OwnShip::kFromGps;
  MutexLock lock(g_ownShip.mutex);
  g_ownShip.record.UpdatePositionNow(true, -76470000, 38975000, NavMercator());
  g_ownShip.record.sog = 3100;
  g_ownShip.record.cog = 4480;
  g_ownShip.record.heading = 4520;
  g_ownShip.record.rot = -120;
  g_ownShip.record.origin = 2 << 4;
  g_ownShip.satellitesInUse = 12;
  g_ownShip.satellitesTime = now;
}

// A root with the column at its right edge below a 40-pixel title row,
// holding the blocks of the types.
struct Column {
  explicit Column(std::initializer_list<int32_t> types) {
    const std::string home = (std::filesystem::temp_directory_path() / "pelorin-bench-panels").string();
    setenv("PELORIN_HOME", home.c_str(), 1);
    UI::SetColorScheme(0);
    SetOwnShip();
    double x = 0, y = 0;
    NavMercator().Forward(-76.47, 38.975, x, y);
    MainChart().ChangeView([x, y](ChartViewParams& v) {
      v.viewportWidth = kWidth;
      v.viewportHeight = kHeight;
      v.scalePxPerM = 0.1;
      v.offsetXPx = 800 - x * 0.1;
      v.offsetYPx = 500 + y * 0.1;
    });
    root.rootGroup().frame = RectF{0, 0, kWidth, kHeight};
    column = new UI::TransShelf();
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, kWidth - kColumnWidth});
    column->SetLeftAnchor(a);
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 40});
    column->SetTopAnchor(a);
    column->SetSize(kColumnWidth, kHeight - 140, 0);
    root.AddView(column);
    for (int32_t type : types) UI::AddInfoBlock(column, type);
    column->Reload();
    root.Layout();
    root.mouse.x = 900;
    root.mouse.y = 450;
    ready = picture.Create(kWidth, kHeight) && canvas.BeginImage(picture);
  }
  void Paint() {
    canvas.BeginDraw();
    root.Draw(&canvas);
    canvas.EndDraw();
  }

  uiRoot root;
  UI::TransShelf* column = nullptr;
  Image picture;
  Canvas canvas;
  bool ready = false;
};

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ColumnPaint(benchmark::State& state) {
  Column c{0, 1, 2, 3, 4, 7};
  if (!c.ready) {
    state.SkipWithError("no picture");
    return;
  }
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    c.Paint();
    totalMs += MsSince(start);
  }
  state.counters["frame_share"] = benchmark::Counter(totalMs / kFrameMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ColumnPaint)->Unit(benchmark::kMillisecond);

void BM_CursorBlockPaint(benchmark::State& state) {
  Column c{7};
  if (!c.ready) {
    state.SkipWithError("no picture");
    return;
  }
  for (auto _ : state) c.Paint();
}
BENCHMARK(BM_CursorBlockPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
