#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "layers/layer_conventions.h"
#include "view/tracking_layer.h"

namespace Velmar {
class ColorTable;
class OverlaySink;
class UserMark;
struct ChartViewParams;
}  // namespace Velmar

namespace PPU {

class EditObject;

// The frame of the EBL being edited.
inline constexpr Velmar::Color kEblFrame{75, 73, 59, 232};
// The delete buttons' fill.
inline constexpr Velmar::Color kDeleteButtonFill{255, 0, 0, 128};
// The square round a snapped cursor point.
inline constexpr Velmar::Color kSnapSquare{0, 255, 255, 255};

// True when (x, y) lies in the rectangle, edges included; false for an
// all-zero rectangle (no button).
bool InDeleteButton(const Velmar::RectF& button, float x, float y);

// Draws a delete button beside the top-right corner of a frame: a square of
// 3 mm ending at the frame's right edge, half a millimetre above its top,
// filled translucent red with the toolkit's cross in it. Returns its
// rectangle.
Velmar::RectF DrawDeleteButton(Velmar::OverlaySink& sink, const Velmar::LayerMetrics& metrics,
                               const Velmar::RectF& frame);

// One pass of a selection layer, with everything it reads.
struct SelectPass {
  const Velmar::ChartViewParams* view = nullptr;
  Velmar::LayerMetrics metrics;
  const Velmar::ColorTable* colours = nullptr;  // the object frames need one
  Velmar::OverlaySink* sink = nullptr;
  // The edit state's values, copied at the start of the pass.
  bool editing = false;
  int32_t mode = 0;
  std::vector<Velmar::PointD> editPoints;  // the EBL frame reads the first two
  Velmar::PointD cursorM;
  bool eblSelected = false;
  bool cursorSnapped = false;
  // The plot list's selected mark ids; nothing while the panel publishes none.
  std::set<int32_t> selectedMarks;
  const std::vector<std::unique_ptr<Velmar::UserMark>>* marks = nullptr;
  std::function<bool()> aborted;  // polled after each mark; empty: never
};

// Copies what the selection layers read of the edit state; the fields the
// render thread may read are atomic or locked, the vertices only on the UI
// thread (withPoints).
void CopyEditState(const EditObject& edit, bool withPoints, SelectPass& pass);

// The frame round the EBL being edited and its delete button, whose
// rectangle it publishes for the chart window's tap test. A layer of the
// painted list (UI thread); type id 0.
class SelectEBLLyr : public Velmar::TrackingLayer {
 public:
  void Draw(Velmar::Canvas* canvas, Velmar::Chart* chart, Velmar::Chart* view) override;
  // Draws one pass and sets deleteButton.
  static void DrawPass(const SelectPass& pass);
  // True when the window point lies in the published button, edges
  // included; never while no button is shown.
  static bool HitsDeleteButton(float x, float y);

  // The delete button of the last paint (left, top, right, bottom, window
  // pixels); all zero while none is shown. UI thread.
  static inline Velmar::RectF deleteButton{};
};

// Frames round the user marks selected in the plot list while no edit is in
// progress. A layer of the rendered list (render thread); type id 0. Reads
// the mark store without its mutex (every change runs in the render pause)
// and the plot list's selection as a copy.
class SelectObjectLyr : public Velmar::TrackingLayer {
 public:
  void Draw(Velmar::Canvas* canvas, Velmar::Chart* chart, Velmar::Chart* view) override;
  // Draws one pass; returns how many frames it drew.
  static int32_t DrawPass(const SelectPass& pass);
};

// A cyan square round the cursor point while vertices are placed or dragged
// and the cursor is snapped to a ship. A layer of the rendered list (render
// thread); type id 0.
class SnapPointLyr : public Velmar::TrackingLayer {
 public:
  void Draw(Velmar::Canvas* canvas, Velmar::Chart* chart, Velmar::Chart* view) override;
  // Draws one pass; returns whether it drew the square.
  static bool DrawPass(const SelectPass& pass);
};

}  // namespace PPU
