// The scrolling list under load: a 10 000-row text list filling a 1920 x 1080
// root, scrolled by wheel and by drag, each step one timer tick plus one
// frame drawn (reported as a share of a 16 ms frame), and the rebuild that
// measures and places 10 000 items.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/ui/list_frame.h"
#include "ui/text_list.h"

namespace {

using namespace Velmar;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRows = 10000;

struct Rig : bench::ListFrame {
  Rig() : ListFrame(kWidth, kHeight) {
    list = new uiTextList();
    for (int i = 0; i < kRows; ++i) list->textModel()->rows.push_back("Row " + std::to_string(i) + " 航线");
    uiView::FillParent(list);
    root.AddView(list);
    root.Layout();
    Open();
  }

  uiTextList* list = nullptr;
};

void BM_TextListWheelTickAndFrame(benchmark::State& state) {
  Rig rig;
  rig.RunWheelSteps(state, *rig.list, 500, 500);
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
  bench::ListFrame::ReportShare(state, totalMs);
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
