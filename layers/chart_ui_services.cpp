/*
 * Keeps the UI state that layers read in atomics, so it can be set and read on different threads
 * without a lock, along with one replaceable function that draws the cross glyph.
 */
#include "layers/chart_ui_services.h"

#include <atomic>

#include "s52/canvas.h"

namespace Velmar {
namespace {

std::atomic<float> g_pointerX{0};
std::atomic<float> g_pointerY{0};
std::atomic<int32_t> g_scheme{0};

// Built on the first call, so it is ready whatever order the program's statics start in. It is not
// atomic, unlike the values above.
CrossGlyph& InstalledGlyph() {
  static CrossGlyph glyph;
  return glyph;
}

void DefaultCross(Canvas* canvas, float x, float y) {
  constexpr float kHalfPx = 5;
  canvas->SetStrokeColor(Color(0, 0, 0, 255));
  canvas->SetStrokeWidth(1);
  // Around (20, 30) the strokes run from (15, 25) to (25, 35) and from (15, 35) to (25, 25).
  canvas->DrawLine(x - kHalfPx, y - kHalfPx, x + kHalfPx, y + kHalfPx);
  canvas->DrawLine(x - kHalfPx, y + kHalfPx, x + kHalfPx, y - kHalfPx);
}

}  // namespace

void SetChartPointer(PointF pointerPx) {
  g_pointerX = pointerPx.x;
  g_pointerY = pointerPx.y;
}

PointF ChartPointer() { return PointF{g_pointerX.load(), g_pointerY.load()}; }

void SetLayerColourScheme(int32_t scheme) { g_scheme = scheme; }

int32_t LayerColourScheme() { return g_scheme.load(); }

Color RangeRingColour(int32_t scheme) {
  const uint8_t alpha = scheme == 0 ? 255 : scheme == 1 ? 128 : 80;
  return Color(0, 128, 0, alpha);
}

void SetCrossGlyph(CrossGlyph glyph) { InstalledGlyph() = std::move(glyph); }

void DrawCrossGlyph(Canvas* canvas, float x, float y) {
  if (canvas == nullptr) return;
  // Calling an empty std::function throws, so it is tested first.
  if (InstalledGlyph()) {
    InstalledGlyph()(canvas, x, y);
  } else {
    DefaultCross(canvas, x, y);
  }
}

}  // namespace Velmar
