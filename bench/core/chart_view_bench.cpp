// World to screen and back per point through the chart view transform, beside
// the integer drawing transform of the same view; the ratio of the per-point
// times is what the view's own conversions cost over the drawing passes'.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/chart_view_params.h"
#include "core/draw_transform.h"

namespace {

// At 0.05 px per metre the 1920 x 1080 view covers 38 400 by 21 600 m. Rotation centre and view
// centre are the same point, so turning the view leaves that point where it is. The angle is in
// hundredths of a degree: the argument 4500 turns the view by 45 degrees.
Velmar::ChartViewParams BenchView(int32_t centiDeg) {
  Velmar::ChartViewParams v;
  v.viewportWidth = 1920;
  v.viewportHeight = 1080;
  v.scalePxPerM = 0.05;
  v.SetRotationCenter(Velmar::PointD(1.5e7, 3.3e6));
  v.SetRotation(centiDeg);
  v.CenterOnWorldPoint(1.5e7, 3.3e6);
  return v;
}

// The fixed seed gives every benchmark here the same 1024 points. They lie up to 20 000 m from the
// view centre on each axis, which is 1000 px at the bench scale, so some fall outside the view.
std::vector<Velmar::PointD> Points() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> dx(-2e4, 2e4);
  std::vector<Velmar::PointD> points(1024);
  for (Velmar::PointD& p : points) p = Velmar::PointD(1.5e7 + dx(rng), 3.3e6 + dx(rng));
  return points;
}

void BM_ViewWorldToScreen(benchmark::State& state) {
  const Velmar::ChartViewParams v = BenchView(int32_t(state.range(0)));
  const std::vector<Velmar::PointD> points = Points();
  for (auto _ : state) {
    for (const Velmar::PointD& p : points) benchmark::DoNotOptimize(v.WorldToScreen(p.x, p.y));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}
BENCHMARK(BM_ViewWorldToScreen)->Arg(0)->Arg(4500);

void BM_ViewScreenToWorld(benchmark::State& state) {
  const Velmar::ChartViewParams v = BenchView(int32_t(state.range(0)));
  std::vector<Velmar::PointD> screens;
  // Screen positions are worked out before timing starts, so the loop measures the way back alone.
  // They are whole pixels, as WorldToScreen returns an IntPoint.
  for (const Velmar::PointD& p : Points()) {
    const Velmar::IntPoint s = v.WorldToScreen(p.x, p.y);
    screens.emplace_back(s.x, s.y);
  }
  for (auto _ : state) {
    for (const Velmar::PointD& s : screens) benchmark::DoNotOptimize(v.ScreenToWorld(s.x, s.y));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(screens.size()));
}
BENCHMARK(BM_ViewScreenToWorld)->Arg(0)->Arg(4500);

void BM_DrawTransformApply(benchmark::State& state) {
  const Velmar::ChartViewParams v = BenchView(int32_t(state.range(0)));
  Velmar::DrawTransform t;
  t.Setup(v, 0);
  std::vector<Velmar::IntPoint> cm;
  // The integer transform takes centimetres. The largest x is about 15 020 000 m, or 1 502 000 000
  // cm, which still fits in int32_t.
  for (const Velmar::PointD& p : Points()) cm.push_back(Velmar::IntPoint{int32_t(p.x * 100), int32_t(p.y * 100)});
  for (auto _ : state) {
    for (const Velmar::IntPoint& p : cm) {
      int32_t px = 0, py = 0;
      t.Apply(p.x, p.y, px, py);
      benchmark::DoNotOptimize(px);
      benchmark::DoNotOptimize(py);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cm.size()));
}
BENCHMARK(BM_DrawTransformApply)->Arg(0)->Arg(4500);

}  // namespace
