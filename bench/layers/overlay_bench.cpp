// The route and user-mark layers on a 1920 x 1080 picture with the program's
// presentation library and default mark styles: a 500-waypoint route with its
// labels, and 10 000 marks of every kind, each pass against the 16 ms of a
// frame (counter frame_share: the mean pass time over 16 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "core/planar.h"
#include "layers/layer_conventions.h"
#include "bench/layers/overlay_frame.h"
#include "layers/overlay_sink.h"
#include "layers/route_layer.h"
#include "layers/symbol_table.h"
#include "layers/user_mark_layer.h"
#include "nav/route.h"
#include "nav/user_mark.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"

namespace {

using namespace Velmar;

// Times the drawing of one route pass and one user-mark pass into an offscreen picture. Each
// benchmark loads the library before it opens the frame, since colours, symbols and line styles
// are looked up through the frame's painter, and it builds its data ahead of the timed loop. The
// loop then repeats one drawing call on unchanged data and sums its clock spans for
// ReportFrameShare. The passes hold plain pointers to the frame's view and sink and to the global
// style tables, so these have to stay alive until the loop ends.
constexpr int kWidth = 1920, kHeight = 1080;

// Another benchmark of the program may have loaded the library without the
// mark style tables; these need both.
bool LoadProgramLibrary() {
  if (!PresentationLibraryLoaded()) {
    // InitPresentationLibrary runs with g_programFolder pointing at the source tree's resources.
    // The old value goes back straight afterwards, whether or not the load worked, so that later
    // code sees the folder it had set.
    const std::string programFolder = g_programFolder;
    g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
    InitPresentationLibrary();
    g_programFolder = programFolder;
  }
  if (!PresentationLibraryLoaded()) return false;
  const bool tablesLoaded =
      !g_pointStyles.entries.empty() && !g_lineStyles.entries.empty() && !g_areaStyles.entries.empty();
  // The default tables are loaded when at least one of the three is empty. A result other than 3
  // makes the benchmark skip itself.
  return tablesLoaded || LoadDefaultSymbolTables() == 3;
}

ChartViewParams FrameView() {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = kWidth;
  v.viewportHeight = kHeight;
  // One pixel covers 2 m, so the picture spans 3840 m by 2160 m. Screen y runs down from
  // offsetYPx, which puts world y 0 on the bottom edge.
  v.scalePxPerM = 0.5;  // 1:10 000 at 0.2 mm a pixel: labels are drawn
  v.offsetXPx = 0;
  v.offsetYPx = kHeight;
  return v;
}

// One frame's drawing set-up on a picture.
struct Frame : bench::OverlayFrame {
  ChartViewParams view = FrameView();
};

void BM_RouteOf500WaypointsWithLabels(benchmark::State& state) {
  Frame f;
  if (!LoadProgramLibrary() || !f.Open()) {
    state.SkipWithError("no presentation library");
    return;
  }
  std::vector<RoutePoint> points(500);
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].x = 80.0 + 7.0 * static_cast<double>(i);
    // The waypoints climb in runs of 25 whose base alternates between 400 m and 700 m: point 24 is
    // at 880, point 25 at 700, point 49 at 1180 and point 50 back at 400. With x ending at 3573 m,
    // the whole route stays inside the picture.
    points[i].y = 400.0 + 300.0 * static_cast<double>((i / 25) % 2) + static_cast<double>(i % 25) * 20;
    points[i].legCourse = 12.34 * static_cast<double>(i % 29);
    points[i].legDistance = 215.5;
    points[i].tgname = "WP" + std::to_string(i);
  }
  std::vector<double> times(points.size());
  for (size_t i = 0; i < times.size(); ++i) times[i] = 60.0 * static_cast<double>(i);
  RoutePass pass;
  pass.view = &f.view;
  pass.sink = f.sink.get();
  pass.waypointSymbol = f.painter.library->symbols.Find("WAYPNT01");
  pass.nextSymbol = f.painter.library->symbols.Find("WAYPNT11");
  pass.lineStyle = f.painter.library->linestyles.Find("PLNRTE03");
  pass.scaleDenominator = 10000;
  pass.labelText = TokenColour(f.painter.colorTable, "CHRED");
  pass.labelHalo = TokenColour(f.painter.colorTable, "DEPMS");
  pass.nowSeconds = 1798759800;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DrawRoutePoints(points, 10, times, pass);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  bench::ReportFrameShare(state, seconds);
}
BENCHMARK(BM_RouteOf500WaypointsWithLabels)->Unit(benchmark::kMillisecond);

// The style tables must be filled before this runs, because each style is picked by a remainder of
// the table's size and an empty table would mean a division by zero.
std::vector<std::unique_ptr<UserMark>> TenThousandMarks() {
  std::vector<std::unique_ptr<UserMark>> marks;
  for (int i = 0; i < 10000; ++i) {
    auto m = std::make_unique<UserMark>();
    // The grid has 100 columns 19 pixels apart and 100 rows 10.5 pixels apart, so the last mark is
    // centred at pixel (1901, 1059.5), still on the picture.
    const double x = 20 + (i % 100) * 19.0, y = 20 + (i / 100) * 10.5;
    const auto cm = [](double px, double py) {
      // Turns a pixel into mark units, 200 to a pixel, which is centimetres at 2 m a pixel, and
      // flips y because world y grows upwards. Pixel (20, 20) becomes (4000, 212000).
      return IntPoint{static_cast<int32_t>(px * 200), static_cast<int32_t>((kHeight - py) * 200)};
    };
    m->kind = static_cast<uint8_t>(1 + i % 4);
    // Kinds 2 and 4 both take their style from the line table.
    const SymbolTable& table = m->kind == 1 ? g_pointStyles : m->kind == 3 ? g_areaStyles : g_lineStyles;
    m->name = table.entries[static_cast<size_t>(i) % table.entries.size()]->name;
    if (m->kind == 1 || m->kind == 4) {
      m->points = {cm(x, y)};
      // 800 units are 8 m, or 4 pixels in this view.
      m->radius = 800;
    } else {
      m->points = {cm(x - 6, y - 4), cm(x + 6, y - 4), cm(x + 6, y + 4), cm(x - 6, y + 3)};
    }
    // The bounds are derived from the points, so they have to be set after them.
    m->bounds = PointsBounds(m->points);
    marks.push_back(std::move(m));
  }
  return marks;
}

void BM_TenThousandMarks(benchmark::State& state) {
  Frame f;
  if (!LoadProgramLibrary() || !f.Open()) {
    state.SkipWithError("no presentation library");
    return;
  }
  const auto marks = TenThousandMarks();
  MarkPass pass;
  pass.view = &f.view;
  pass.paint = StylePaint{f.painter.colorTable, f.painter.symbolScale, CurrentLayerMetrics().pixelSizeMm, f.sink.get()};
  pass.points = &g_pointStyles;
  pass.lines = &g_lineStyles;
  pass.areas = &g_areaStyles;
  std::vector<IntPoint> scratch;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DrawUserMarks(marks, pass, scratch);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  bench::ReportFrameShare(state, seconds);
}
BENCHMARK(BM_TenThousandMarks)->Unit(benchmark::kMillisecond);

}  // namespace
