#pragma once

// Chart passes that paint one opaque colour per tile (some tiles left blank)
// and a fixed mark in the view pass, so that the renderer's composition can be
// checked pixel by pixel without chart cells.

#include <atomic>
#include <cstdint>
#include <functional>

#include "s52/canvas.h"
#include "view/chart_passes.h"

namespace Velmar::testdata {

class FakeChartPasses : public ChartPasses {
 public:
  static constexpr Color kMarkColour{250, 0, 250, 255};
  static constexpr RectF kMark{10, 12, 31, 27};

  static bool IsBlank(int32_t column, int32_t row) { return ((column * 7 + row * 3) % 11 + 11) % 11 == 0; }
  static Color TileColour(int32_t column, int32_t row) {
    const uint32_t c = uint32_t(column) * 2654435761u ^ uint32_t(row) * 40503u;
    return Color(uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(64 | (c >> 24)), 255);
  }

  void DrawView(Chart&, const ChartViewParams&, Canvas& canvas) override {
    ++viewPasses;
    canvas.SetFillColor(kMarkColour);
    canvas.DrawRect(kMark, 0);
  }
  void DrawCoverageOutlines(Chart&, const ChartViewParams&, Canvas&) override { ++outlinePasses; }
  bool DrawTile(Chart&, const ChartViewParams&, Canvas& canvas, int32_t column, int32_t row, const Color& clear,
                int32_t) override {
    ++tilePasses;
    canvas.Clear(clear);
    if (duringTile) duringTile();
    if (IsBlank(column, row)) return false;
    canvas.Clear(TileColour(column, row));
    return true;
  }

  std::atomic<int> viewPasses{0};
  std::atomic<int> outlinePasses{0};
  std::atomic<int> tilePasses{0};
  std::function<void()> duringTile;  // runs inside every tile pass (set before rendering starts)
};

}  // namespace Velmar::testdata
