// The scrolling list under load: a 10 000-row text list filling a 1920 x 1080
// root, scrolled by wheel and by drag, each step one timer tick plus one
// frame drawn (reported as a share of a 16 ms frame), and the rebuild that
// measures and places 10 000 items.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/clock.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/root.h"
#include "ui/text_list.h"

namespace {

using namespace Velmar;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRows = 10000;
constexpr double kFrameMs = 16;

struct Rig {
  Rig() {
    root.rootGroup().frame = RectF{0, 0, kWidth, kHeight};
    list = new uiTextList();
    for (int i = 0; i < kRows; ++i) list->textModel()->rows.push_back("Row " + std::to_string(i) + " 航线");
    uiView::FillParent(list);
    root.AddView(list);
    root.Layout();
    image.Create(kWidth, kHeight);
    canvas.BeginImage(image);
  }

  // One 10 ms timer step and one frame.
  void TickAndDraw() {
    clock.AdvanceMs(10);
    root.OnTimer();
    canvas.BeginDraw();
    root.Draw(&canvas);
    canvas.EndDraw();
  }

  ScopedManualClock clock;
  uiRoot root;
  uiTextList* list = nullptr;
  Image image;
  Canvas canvas;
};

void ReportFrameShare(benchmark::State& state, double totalMs) {
  state.counters["share_of_16ms"] = totalMs / double(state.iterations()) / kFrameMs;
}

void BM_TextListWheelTickAndFrame(benchmark::State& state) {
  Rig rig;
  double totalMs = 0;
  int16_t delta = -120;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (rig.list->rawOffset >= rig.list->MaxOffset()) delta = 120;
    if (rig.list->rawOffset <= 0) delta = -120;
    rig.root.OnMouseWheel(500, 500, delta);
    rig.TickAndDraw();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  ReportFrameShare(state, totalMs);
}
BENCHMARK(BM_TextListWheelTickAndFrame)->Unit(benchmark::kMillisecond);

void BM_TextListDragTickAndFrame(benchmark::State& state) {
  Rig rig;
  double totalMs = 0;
  float y = 1000;
  rig.root.OnMouseDown(500, y);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    y -= 37;
    if (y < 50) {  // start a new drag near the bottom
      rig.root.OnMouseUp(500, y);
      y = 1000;
      rig.root.OnMouseDown(500, y);
    }
    rig.root.OnMouseMove(500, y);
    rig.TickAndDraw();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  rig.root.OnMouseUp(500, y);
  ReportFrameShare(state, totalMs);
}
BENCHMARK(BM_TextListDragTickAndFrame)->Unit(benchmark::kMillisecond);

void BM_TextListRebuild10000(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.list->Reload();
    benchmark::DoNotOptimize(rig.list->contentLength);
  }
}
BENCHMARK(BM_TextListRebuild10000)->Unit(benchmark::kMicrosecond);

}  // namespace
