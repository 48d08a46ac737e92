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

class ColorTable;
class EBL;
class OverlaySink;
struct ChartViewParams;

// The literal colours of the EBL layer, the same in every palette.
inline constexpr Color kEblOriginDot{0, 0, 255, 255};
inline constexpr Color kEblEndDot{0, 122, 0, 255};

// One paint of the EBLs, with everything it reads and writes.
struct EblPass {
  const ChartViewParams* view = nullptr;
  LayerMetrics metrics;
  const ColorTable* colours = nullptr;  // null: nothing is drawn
  OverlaySink* sink = nullptr;
  std::vector<std::unique_ptr<EBL>>* lines = nullptr;  // followed ends are written back
  FollowSource follow;
  PPU::EditObject* edit = nullptr;  // a followed end of the selected EBL is written back
  bool eblSelected = false;
};

// The electronic bearing lines of the process-wide store over the chart:
// for each a magenta segment from its origin to its end, a blue dot at the
// origin, a green one at the end and an orange label with its length and
// bearing. An end that follows the own ship or a target is moved to the
// ship's position at every paint (in memory; the file keeps the stored end).
// A layer of the painted list (UI thread); type id 0.
class EBLLyer : public TrackingLayer {
 public:
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;

  // Draws one pass; REQUIRES: view, sink and lines are set.
  static void DrawPass(const EblPass& pass);
};

}  // namespace Velmar
