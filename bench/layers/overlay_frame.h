#pragma once

// The drawing set-up the overlay benchmarks share: a 1920 x 1080 picture with
// the symbol painter, the label painter and a painter sink over it, and the
// share of a 16 ms frame a paint took.

#include <benchmark/benchmark.h>

#include <memory>

#include "layers/layer_conventions.h"
#include "layers/overlay_sink.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/label_painter.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"

namespace Velmar::bench {

inline constexpr int kFrameWidth = 1920, kFrameHeight = 1080;

struct OverlayFrame {
  Image image;
  Canvas canvas;
  S52Painter painter;
  LabelPainter labels;
  std::unique_ptr<PainterOverlay> sink;

  // Returns false when the picture or the symbol painter cannot be had.
  // Without a halo the labels take the layers' pixel size.
  bool Open(bool halo = true) {
    if (!image.Create(kFrameWidth, kFrameHeight) || !canvas.BeginImage(image) || !PrepareSymbolPainter(painter)) {
      return false;
    }
    canvas.BeginDraw();
    painter.Begin(&canvas);
    if (!halo) {
      labels.halo = false;
      labels.scale = CurrentLayerMetrics().pixelSizeMm;
    }
    labels.Bind(&canvas);
    sink = std::make_unique<PainterOverlay>(painter, &labels, &canvas);
    return true;
  }
  ~OverlayFrame() {
    labels.Bind(nullptr);
    painter.End();
    canvas.EndDraw();
  }
};

// Reports the mean paint of the run as a share of a 16 ms frame.
inline void ReportFrameShare(benchmark::State& state, double seconds) {
  const double mean = seconds / static_cast<double>(state.iterations());
  state.counters["frame_share"] = mean / 0.016;
}

}  // namespace Velmar::bench
