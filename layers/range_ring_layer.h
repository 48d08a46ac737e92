#pragma once

#include <memory>
#include <vector>

#include "layers/follow_source.h"
#include "layers/layer_conventions.h"
#include "view/tracking_layer.h"

namespace PPU {
class EditObject;
}

namespace Velmar {

class FRM;
class OverlaySink;
struct ChartViewParams;

// The centre dot of a range-ring set.
inline constexpr Color kRingCentreDot{0, 0, 255, 255};

// Returns the screen radius (pixels) of a ring of ground radius groundM
// (rhumb-line metres on the catalogue's ellipsoid) about the screen point
// centrePx: the pixel distance to the point that far due south.
double RingRadiusPx(const ChartViewParams& view, PointD centrePx, double groundM);

// The chart window's state the range-ring layers read.
struct RingFlags {
  bool ringsSelected = false;  // PPU::RangeRingsSelected
  bool pointerOverRing = false;
  bool pointerDown = false;
  bool ringGrabbed = false;
  bool coordinatePanelClosed = true;
};

// One paint of the range rings, with everything it reads and writes.
struct RingPass {
  const ChartViewParams* view = nullptr;
  LayerMetrics metrics;
  OverlaySink* sink = nullptr;
  std::vector<std::unique_ptr<FRM>>* sets = nullptr;  // followed centres are written back
  FollowSource follow;
  PPU::EditObject* edit = nullptr;  // the selected set's followed centre is written back
  RingFlags flags;
  PointF pointer;      // last pointer position over the chart, window pixels
  int32_t scheme = 0;  // UI colour scheme: the ring colour
};

// The range-ring sets of the process-wide store over the chart: a blue dot
// at each centre and the rings sized on the ground; a centre that follows
// the own ship or a target is moved to it at every paint (in memory only);
// while the pointer hovers over a ring of a selected set, the grab line, a
// crosshair and a label with the ring radius and the bearing to the pointer.
// A layer of the painted list (UI thread); type id 0.
class FRMLyer : public TrackingLayer {
 public:
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;

  // Draws one pass; REQUIRES: view, sink and sets are set.
  static void DrawPass(const RingPass& pass);
};

}  // namespace Velmar

namespace PPU {

// The frame round the range-ring set being edited and its delete button,
// whose rectangle it publishes for the chart window's tap test. A layer of
// the painted list (UI thread); type id 0.
class SelectFRMLyr : public Velmar::TrackingLayer {
 public:
  void Draw(Velmar::Canvas* canvas, Velmar::Chart* chart, Velmar::Chart* view) override;

  // Draws one pass and sets deleteButton. REQUIRES: view, sink and sets.
  static void DrawPass(const Velmar::RingPass& pass);

  // True when the window point lies in the published button, edges
  // included; never while no button is shown.
  static bool HitsDeleteButton(float x, float y);

  // The delete button of the last paint (left, top, right, bottom, window
  // pixels); all zero while none is shown. UI thread.
  static inline Velmar::RectF deleteButton{};
};

}  // namespace PPU
