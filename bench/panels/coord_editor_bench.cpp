// The coordinate list with 10 000 points: a reload and one scroll frame
// (a move and the paint of the list), each also as a share of the 16 ms of
// a frame; and Modify on a 1 000-waypoint local route, its file included.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/chart_object_editing.h"
#include "core/engine_state.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "layers/edit_object.h"
#include "nav/nav_projection.h"
#include "nav/route_store.h"
#include "panels/bk_route_coor.h"
#include "panels/coord_list.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/temp_folder.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/root.h"

namespace {

using namespace Velmar;

constexpr double kFrameMs = 16.0;

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void FillPoints(size_t n) {
  PPU::EditObject& edit = PPU::g_editObject;
  // The edit object is global, so points left by an earlier scene must go before new ones are
  // added.
  edit.Clear();
  edit.enabled = true;
  edit.kind = PPU::kEditKindLine;
  for (size_t i = 0; i < n; ++i) {
    PointD p;
    // Points step 0.0001 degrees in both directions; 10,000 of them run from 76.5 W to about 75.5
    // W. They are stored in projected coordinates, not degrees.
    NavMercator().Forward(-76.5 + 0.0001 * double(i), 38.9 + 0.0001 * double(i), p.x, p.y);
    edit.points.push_back(p);
  }
}

// A root of 250 x 600 pixels holding only the list.
struct ListScene {
  ListScene() {
    SetDisplayScale(0.2f);
    UI::SetColorScheme(0);
    FillPoints(10000);
    root.rootGroup().frame = RectF{0, 0, 250, 600};
    list = new UI::CCoordList();
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 0});
    list->SetLeftAnchor(a);
    list->SetTopAnchor(a);
    list->SetSize(250, 600, 0);
    root.AddView(list);
    root.Layout();
    // Selects indices 0, 3, 6 up to 9999, which is 3334 points, so a painted stretch of the list
    // mixes selected and plain rows.
    for (int i = 0; i < 10000; i += 3) PPU::g_editObject.selectedIndices.insert(i);
    // Stays false if the picture or the canvas fails. The scroll benchmark checks it before
    // painting; the reload benchmark paints nothing and does not need it.
    ready = picture.Create(250, 600) && canvas.BeginImage(picture);
  }
  ~ListScene() { PPU::g_editObject.Clear(); }
  void Paint() {
    canvas.BeginDraw();
    root.Draw(&canvas);
    canvas.EndDraw();
  }

  uiRoot root;
  UI::CCoordList* list = nullptr;  // owned by the root
  Image picture;
  Canvas canvas;
  bool ready = false;
};

void BM_CoordListReload(benchmark::State& state) {
  ListScene s;
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.list->Reload();
    totalMs += MsSince(start);
  }
  // kAvgIterations divides by the iteration count, giving the mean share of a frame. For example,
  // 800 ms over 100 iterations is 50 frames' worth, so 0.5.
  state.counters["frame_share"] = benchmark::Counter(totalMs / kFrameMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CoordListReload)->Unit(benchmark::kMicrosecond);

void BM_CoordListScrollFrame(benchmark::State& state) {
  ListScene s;
  if (!s.ready) {
    state.SkipWithError("no picture");
    return;
  }
  float offset = 0;
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Moves 17 on each frame and starts again at 0 rather than pass the end. With a maximum of
    // 100, an offset of 85 would become 102 and so goes back to 0.
    offset = offset + 17 > s.list->MaxOffset() ? 0 : offset + 17;
    s.list->ScrollTo(offset, true);
    s.Paint();
    totalMs += MsSince(start);
  }
  state.counters["frame_share"] = benchmark::Counter(totalMs / kFrameMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CoordListScrollFrame)->Unit(benchmark::kMicrosecond);

// A local route of 1 000 waypoints in a temporary folder, edited.
struct RouteScene {
  RouteScene() {
    std::string pattern = testdata::TemporaryBase() + "/pelorin-bench-route-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs the string's own writable buffer.
    // On failure folder stays empty, and the destructor then removes nothing.
    if (!mkdtemp(pattern.data())) return;
    folder = pattern;
    RouteStore& store = LocalRouteStore();
    store.Clear();
    if (!store.OpenFile(folder + "/localRoute.lst") || store.CreateRoute("长航线") < 0) return;
    FillPoints(1000);
    nlohmann::json attributes = nlohmann::json::array();
    // One attribute object per waypoint, in the same order as the 1000 points.
    for (int i = 0; i < 1000; ++i) attributes.push_back({{"maxv", 10}, {"xte", 50}, {"tgname", "WP"}});
    std::vector<IntPoint> cm;
    // SaveRoute is given integer world coordinates, so each projected point is converted first.
    for (const PointD& p : PPU::g_editObject.points) {
      IntPoint q;
      ToWorldInt(p.x, p.y, q.x, q.y);
      cm.push_back(q);
    }
    if (!store.SaveRoute("长航线", cm, attributes)) return;
    PPU::g_editObject.pointAttributes() = attributes;
    TheChartEditTarget() = ChartEditTarget{1, "长航线"};
    editor = std::make_unique<UI::BkRouteCoor>();
    PPU::g_editObject.selectedIndices = {500};
    editor->SelectPoint(500);
    ready = true;
  }
  ~RouteScene() {
    // The editor goes before the store is cleared and the folder deleted. The error_code form of
    // remove_all reports a failed removal without throwing out of the destructor.
    editor.reset();
    LocalRouteStore().Clear();
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }

  std::string folder;
  std::unique_ptr<UI::BkRouteCoor> editor;
  bool ready = false;
};

void BM_RouteModify1000(benchmark::State& state) {
  RouteScene s;
  if (!s.ready) {
    state.SkipWithError("no route file");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    // The text runs from "40" to "49" and round again, so each Modify carries a value other than
    // the one before it.
    s.editor->field(UI::BkRouteCoor::kXtdId)->SetText(std::u16string(u"4") + char16_t(u'0' + (i++ % 10)));
    s.editor->OnModify();
  }
}
BENCHMARK(BM_RouteModify1000)->Unit(benchmark::kMillisecond);

}  // namespace
