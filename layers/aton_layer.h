#pragma once

#include <cstdint>
#include <functional>

#include "layers/layer_conventions.h"
#include "s52/color.h"
#include "view/tracking_layer.h"

namespace Velmar {

class OverlaySink;
class TargetRegistry;
struct ChartViewParams;

inline constexpr int32_t kAtoNLayerTypeId = 100008;
// Nothing is drawn at scale denominators above this; names only below the
// label limit.
inline constexpr double kAtoNScaleLimit = 1000000;
inline constexpr double kAtoNLabelScaleLimit = 50000;

// The symbol's sizes in pixels: v = 0.2 mm, the diamond's half height a =
// round(9 v) and half width b = round(7.5 v), the cross arm c = round(4.3 v)
// (half away from zero).
struct AtoNSizes {
  float v = 1;
  int32_t a = 9, b = 8, c = 4;
};
AtoNSizes AtoNSymbolSizes(float pixelSizeMm);

// The symbol, name and name-box colours of a palette (any number but 0 and 1
// counts as night); the box is the text colour's inverse at alpha 100.
struct AtoNColours {
  Color symbol, text, box;
};
AtoNColours AtoNPaletteColours(uint8_t palette);

// One drawing of the aids, with everything it reads made explicit.
struct AtoNPass {
  const ChartViewParams* view = nullptr;  // not owned
  LayerMetrics metrics;
  OverlaySink* sink = nullptr;  // not owned
  uint8_t palette = 0;
  double scaleDenominator = 0;    // of the view at the world origin
  std::function<bool()> aborted;  // polled before each aid; empty: never
};

// Draws every aid of the registry inside the viewport (edges included): a
// diamond with a cross and, below 1:50 000, its name centred 2.4 mm below it
// on a translucent box. Nothing above 1:1 000 000. Takes the registry mutex
// only while one record is copied.
void DrawAtoNs(TargetRegistry& registry, const AtoNPass& pass);

// The aids to navigation of the registry, drawn by the render thread with the
// global painter and the default label style.
class AtoNLayer : public HidableLayer {
 public:
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;
  int32_t TypeId() const override { return kAtoNLayerTypeId; }
};

}  // namespace Velmar
