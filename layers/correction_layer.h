#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/geo_types.h"
#include "layers/style_painting.h"
#include "s52/color.h"
#include "view/tracking_layer.h"

namespace Velmar {

class CorrectionStore;
class SymbolTable;
struct ChartViewParams;

// One pass of the correction drawing.
struct CorrectionPass {
  const ChartViewParams* view = nullptr;  // not owned
  StylePaint paint;                       // painter values and the sink
  const SymbolTable* points = nullptr;    // the style tables; not owned
  const SymbolTable* lines = nullptr;
  const SymbolTable* areas = nullptr;
  double scaleDenominator = 0;    // of the view at the world origin
  float textScale = 1.0f;         // the display settings' text scale
  Color labelText{0, 0, 0, 0};    // "CHBLK"
  Color labelHalo{0, 0, 0, 0};    // "DEPMD"
  std::function<bool()> aborted;  // polled after each correction; empty: never
};

// Draws the store's corrections in order in their named styles, point
// corrections with their labels; a correction is left out while the scale
// denominator is more than one above its non-zero scale limit. Takes the
// store mutex for one correction at a time.
void DrawCorrections(CorrectionStore& store, const CorrectionPass& pass, std::vector<IntPoint>& scratch);

// The chart corrections of the process-wide store in the user-mark styles.
// Render thread, with the global painter and the default label style.
class CORLyr : public TrackingLayer {
 public:
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;

 private:
  std::vector<IntPoint> scratch_;
};

}  // namespace Velmar
