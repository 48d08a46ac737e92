// Paints of the meeting and tide layers on a 1920 x 1080 picture, each as a
// fraction of the 16 ms of a frame: 200 meetings at one place (every label
// searches past all the earlier ones for a free place) and 300 tide stations
// spread over the view with gauges and labels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "cloud/tide_set.h"
#include "layers/layer_conventions.h"
#include "layers/meeting_layer.h"
#include "layers/tide_layer.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "view/chart.h"

namespace {

using namespace Velmar;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr double kFrameMs = 16.0;

// A view 1 pixel per metre, world (x, y) at pixel (x, kHeight - y).
void SetView(Chart& view) {
  view.snapToWebMapZoom = false;
  view.viewportWidth = kWidth;
  view.viewportHeight = kHeight;
  view.scalePxPerM = 1;
  view.offsetXPx = 0;
  view.offsetYPx = kHeight;
}

// The mean wall time of a paint over the frame's 16 ms.
void ReportFrameShare(benchmark::State& state, double totalMs) {
  state.counters["frame_share"] = benchmark::Counter(totalMs / kFrameMs, benchmark::Counter::kAvgIterations);
}

// Paints once, returning the wall milliseconds.
template <class Layer>
double TimedPaint(Layer& layer, Canvas& canvas, Chart& view) {
  const auto start = std::chrono::steady_clock::now();
  canvas.BeginDraw();
  layer.Draw(&canvas, &view, &view);
  canvas.EndDraw();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_MeetingLayer200AtOnePlace(benchmark::State& state) {
  PresLib lib;
  lib.colors.SetNames({"NODTA"});
  lib.colors.AddTable(0, {Color(0, 0, 0, 255)});
  ShipMeeting::Snapshot snap;
  snap.valid = true;
  snap.waypointX = 900;
  snap.waypointY = 500;
  for (uint32_t i = 0; i < 200; ++i) {
    ShipMeeting::ShipInfo s;
    s.mmsi = 412000000 + i;
    s.label = "SHIP " + std::to_string(i) + " 1.2nm";
    s.hasMeeting = true;
    s.meetX = 900;
    s.meetY = 540;
    s.kind = 1 + int32_t(i % 2);
    s.danger = i % 3 == 0;
    snap.ships.push_back(s);
  }
  TargetRegistry registry;
  MeetingLayer layer(MeetingLayer::Inputs{[] { return true; }, [&] { return snap; }, [] { return false; }, nullptr,
                                          [&](S52Painter& p) {
                                            p.library = &lib;
                                            p.pixelSize = 0.2f;
                                            p.SelectPalette(0);
                                            return p.colorTable != nullptr;
                                          }},
                     registry);
  Chart view;
  SetView(view);
  Image image;
  image.Create(kWidth, kHeight);
  Canvas canvas;
  canvas.BeginImage(image);
  double totalMs = 0;
  for (auto _ : state) totalMs += TimedPaint(layer, canvas, view);
  ReportFrameShare(state, totalMs);
}
BENCHMARK(BM_MeetingLayer200AtOnePlace)->Unit(benchmark::kMillisecond);

void BM_TideLayer300Stations(benchmark::State& state) {
  constexpr int64_t kNow = 1'700'000'000;
  std::map<std::string, TideSet::Station> stations;
  for (int i = 0; i < 300; ++i) {
    auto tide = std::make_shared<Tide>();
    const PointD g = WorldToGeo(PointD(40 + (i % 20) * 92, 40 + (i / 20) * 66));
    tide->lat = int32_t(g.y * 1e6);
    tide->lon = int32_t(g.x * 1e6);
    tide->samples = {{kNow - 1800, float(i)}, {kNow + 1800, float(300 - i)}};
    TideSet::Station& s = stations["st" + std::to_string(1000 + i)];
    s.cur.tide = tide;
  }
  TideLayer layer([&] { return &stations; }, [] { return kNow; });
  layer.SetVisible(true);
  Chart view;
  SetView(view);
  Image image;
  image.Create(kWidth, kHeight);
  Canvas canvas;
  canvas.BeginImage(image);
  double totalMs = 0;
  for (auto _ : state) totalMs += TimedPaint(layer, canvas, view);
  ReportFrameShare(state, totalMs);
}
BENCHMARK(BM_TideLayer300Stations)->Unit(benchmark::kMillisecond);

}  // namespace
