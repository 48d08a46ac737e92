#pragma once

#include <atomic>
#include <cstdint>

#include "core/chart_view_params.h"
#include "s52/canvas.h"
#include "s52/image.h"

namespace Velmar {

class Chart;

// An off-screen surface: an image and a canvas bound to it. Valid when both
// exist.
struct ImageCanvas {
  bool valid = false;
  Image image;
  Canvas canvas;

  // Keeps the surface when it is valid and already w x h; otherwise makes a
  // new w x h image and binds the canvas. Returns valid.
  bool Resize(int32_t w, int32_t h);
  // Drops the canvas objects and the image.
  void Release();
  // Clears the whole surface to one colour.
  void Fill(const Color& colour);
};

// The renderer of one active chart, created and destroyed by
// Chart::SetActive. It builds the chart picture in the back surface and
// publishes it by swapping front and back under the chart lock; `work` holds
// the top layer or the complete base picture. The render thread uses the
// surfaces; the UI thread reads the front only under the chart lock.
class ChartRenderer {
 public:
  explicit ChartRenderer(Chart* owner);
  ChartRenderer(const ChartRenderer&) = delete;
  ChartRenderer& operator=(const ChartRenderer&) = delete;

  // Clears baseComplete, clears a valid front to the display settings'
  // background colour and sets the chart's repaint flag.
  // REQUIRES: the chart lock held or the render thread paused.
  void Invalidate();

  // Releases the three surfaces.
  void ReleaseSurfaces();

  Chart* chart;            // the owner; not owned
  ChartViewParams view;    // the view of the last render step
  ImageCanvas surfaceA;
  ImageCanvas surfaceB;
  ImageCanvas work;
  ImageCanvas* front = &surfaceA;
  ImageCanvas* back = &surfaceB;
  std::atomic<bool> baseComplete{false};
  int64_t lastRenderTimeNs = 0;  // steady clock, last accepted render request
};

}  // namespace Velmar
