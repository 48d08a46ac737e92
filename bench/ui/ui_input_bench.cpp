// Speed of the input path: 10 000 mouse moves while a drag is captured over
// a tree of 1 000 clickable views (each move hit-tests the whole tree for a
// move handler and calls the drag callback), reported per move; and one Step
// of 1 000 running tweens.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ui/root.h"
#include "ui/tween.h"

namespace {

using Velmar::uiAnchor;
using Velmar::uiEdgeRef;
using Velmar::uiLength;
using Velmar::uiView;

constexpr int kViews = 1000;
constexpr int kMoves = 10000;

uiView* Cell(int index) {
  auto* v = new uiView();
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(0u, 0), uiLength{0, float(index % 40) * 48});
  v->SetLeftAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(0u, 0), uiLength{0, float(index / 40) * 43});
  v->SetTopAnchor(a);
  v->SetSize(40, 40, 0);
  v->OnClick = [](uiView*, float, float) {};
  return v;
}

void BM_CapturedDragMoves(benchmark::State& state) {
  Velmar::uiRoot root;
  root.rootGroup().frame = Velmar::RectF{0, 0, 1920, 1080};
  auto* chart = new uiView();
  uiView::FillParent(chart);
  int64_t dragCalls = 0;
  chart->OnDrag = [&dragCalls](uiView*, unsigned, const Velmar::uiDragData&) { ++dragCalls; };
  root.AddView(chart);
  for (int i = 0; i < kViews; ++i) root.AddView(Cell(i));
  root.Layout();
  // Between the cells, so that the press lands on the chart.
  root.OnMouseDown(44, 41);
  root.OnMouseMove(144, 41);
  if (root.targetState != Velmar::uiRoot::kTargetDragging) state.SkipWithError("the drag was not captured");
  for (auto _ : state) {
    for (int i = 0; i < kMoves; ++i) root.OnMouseMove(44 + float(i % 400), 41 + float(i % 300));
  }
  benchmark::DoNotOptimize(dragCalls);
  state.counters["per_move"] =
      benchmark::Counter(kMoves, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CapturedDragMoves)->Unit(benchmark::kMillisecond);

void BM_Step1000Tweens(benchmark::State& state) {
  std::vector<std::shared_ptr<Velmar::uiTween>> tweens;
  float sink = 0;
  for (int i = 0; i < 1000; ++i) {
    auto t = std::make_shared<Velmar::uiTween>();
    t->repeatMode = 1;
    t->Start(0, float(i), 0.3f + float(i % 7) * 0.1f, Velmar::EaseOutCubic, [&sink](float v) { sink += v; });
    tweens.push_back(t);
  }
  for (auto _ : state) {
    for (auto& t : tweens) t->Step(0.01f);
  }
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_Step1000Tweens)->Unit(benchmark::kMicrosecond);

}  // namespace
