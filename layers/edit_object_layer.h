#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/geo_types.h"
#include "layers/layer_conventions.h"
#include "view/tracking_layer.h"

namespace Velmar {
class ColorTable;
class OverlaySink;
class UserMarkStore;
struct ChartViewParams;
}  // namespace Velmar

namespace PPU {

class EditObject;

// One paint of the object being edited, with everything it reads.
struct EditPass {
  const Velmar::ChartViewParams* view = nullptr;  // the pass's view; not owned
  Velmar::LayerMetrics metrics;
  const Velmar::ColorTable* colours = nullptr;  // the palette's table; null: nothing is drawn
  Velmar::OverlaySink* sink = nullptr;
  Velmar::PointF pointer;      // last pointer position over the chart, window pixels
  EditObject* edit = nullptr;  // written back: a circle's cursor point
  int32_t dragIndex = -1;      // the grabbed vertex, -1 none
  bool eblSelected = false;
  Velmar::UserMarkStore* marks = nullptr;  // for a circle's radius; none: no circle aids
};

// What a paint of the edited object found, for checks and reports.
struct EditPaintResult {
  bool drawn = false;
  int32_t rubberIndex = -1;     // the work vertex that follows the pointer, -1 none
  std::u16string segmentLabel;  // "<course>°  <distance>", empty when none
  Velmar::PointF labelAt;       // the label's top-left
};

// The object being edited (the global edit state) over the chart, on the UI
// thread at every paint: its outline with a rubber band to the pointer,
// square handles on its vertices, a crosshair, the course and distance of
// the segment being placed, and for circles the centre, radius and circle.
// A layer of the painted list; type id 0.
class CObjLyr : public Velmar::TrackingLayer {
 public:
  void Draw(Velmar::Canvas* canvas, Velmar::Chart* chart, Velmar::Chart* view) override;

  // Draws one pass; REQUIRES: view, sink and edit are set.
  EditPaintResult DrawPass(const EditPass& pass);

  // Rebuilt at every paint: the edit vertices plus the rubber-band vertex,
  // in world metres and in screen pixels.
  std::vector<Velmar::PointD> worldPoints;
  std::vector<Velmar::IntPoint> screenPoints;

 private:
  void DrawCircleAids(const EditPass& pass, Velmar::PointD pointerM);
  int32_t BuildWorkList(const EditPass& pass, Velmar::PointD pointerM);
  void MakeSegmentLabel(const EditPass& pass, int32_t rubber, Velmar::PointD pointerM, EditPaintResult& out) const;
  void DrawOutline(const EditPass& pass) const;
  void DrawHandles(const EditPass& pass, int32_t rubber) const;
};

}  // namespace PPU
