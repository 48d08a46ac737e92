#pragma once

// The drawing set-up the list benchmarks share: a root of the picture's size
// on a manual clock, one 10 ms timer step plus one frame, and the wheel
// step that scrolls a list back and forth between its ends.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "core/clock.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/list.h"
#include "ui/root.h"

namespace Velmar::bench {

struct ListFrame {
  ScopedManualClock clock;
  uiRoot root;
  Image image;
  Canvas canvas;
  int width = 0, height = 0;

  // Sizes the root; the picture comes with Open once the views are in.
  ListFrame(int w, int h) : width(w), height(h) { root.rootGroup().frame = RectF{0, 0, float(w), float(h)}; }
  // Returns false when the picture cannot be had.
  bool Open() { return image.Create(width, height) && canvas.BeginImage(image); }

  // One 10 ms timer step and one frame.
  void TickAndDraw() {
    clock.AdvanceMs(10);
    root.OnTimer();
    canvas.BeginDraw();
    root.Draw(&canvas);
    canvas.EndDraw();
  }

  // Each iteration one wheel tick at (x, y), turning at either end of the
  // list, then a step and a frame; reports the mean as a share of 16 ms.
  void RunWheelSteps(benchmark::State& state, const uiList& list, int x, int y) {
    double totalMs = 0;
    int16_t delta = -120;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      if (list.rawOffset >= list.MaxOffset()) delta = 120;
      if (list.rawOffset <= 0) delta = -120;
      root.OnMouseWheel(x, y, delta);
      TickAndDraw();
      totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    ReportShare(state, totalMs);
  }

  // Reports the mean of the run's milliseconds as a share of a 16 ms frame.
  static void ReportShare(benchmark::State& state, double totalMs) {
    state.counters["share_of_16ms"] = totalMs / double(state.iterations()) / 16.0;
  }
};

}  // namespace Velmar::bench
