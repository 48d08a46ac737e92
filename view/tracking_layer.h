#pragma once

#include <atomic>
#include <cstdint>

namespace Velmar {

class Canvas;
class Chart;

// An overlay layer of a chart: drawn once per pass, either into the chart
// image by the render thread (the chart's renderLayers) or over it at paint
// time on the UI thread (overlayLayers). Layers are shared objects created by
// the shell's layer factory. The base draws nothing and has type id 0.
class TrackingLayer {
 public:
  virtual ~TrackingLayer() = default;

  // Draws the layer. `chart` owns the list; `view` is the view snapshot of
  // this pass, which every position-to-pixel conversion must use.
  virtual void Draw(Canvas* canvas, Chart* chart, Chart* view) {}

  // Returns the layer's type id, by which lists find it (0: not looked up).
  virtual int32_t TypeId() const { return 0; }
};

// A layer the user can hide. `hidden` is a byte read by the render thread
// while drawing and written on the UI thread: 0 drawn, anything else hidden.
// Created visible. A derived Draw returns at once while the layer is hidden.
class HidableLayer : public TrackingLayer {
 public:
  std::atomic<uint8_t> hidden{0};

  bool IsVisible() const { return hidden.load() == 0; }
  // Returns whether the layer was visible before.
  bool SetVisible(bool on) { return hidden.exchange(on ? 0 : 1) == 0; }
};

}  // namespace Velmar
