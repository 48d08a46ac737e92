#pragma once

#include <cstdint>
#include <memory>

#include "s52/color.h"

namespace Velmar {

class Canvas;
class Chart;
struct ChartViewParams;

// The two cell walks the chart renderer runs, as an interface that the chart
// drawing subsystem fills at start-up: the view pass (the whole viewport,
// most detailed cell first, drawn over the tiles) and the tile pass (one
// square tile of the cell content, cached by the renderer), plus the cell
// coverage outlines that end a view pass. Every method runs on the render
// thread only and polls IsRenderAborted to stop early.
class ChartPasses {
 public:
  virtual ~ChartPasses() = default;

  // Draws the view pass of `chart` for the view snapshot onto the canvas,
  // which is being drawn on and holds the viewport's pixels.
  virtual void DrawView(Chart& chart, const ChartViewParams& view, Canvas& canvas) = 0;

  // Draws the cell coverage outlines of the cells in view, after a view pass
  // that was not aborted.
  virtual void DrawCoverageOutlines(Chart& chart, const ChartViewParams& view, Canvas& canvas) = 0;

  // Draws tile (column, row) of the view's tile grid of tileSizePx pixels onto
  // the canvas (tileSizePx square, being drawn on), which is first cleared to
  // `clear`. Returns true when anything was drawn.
  virtual bool DrawTile(Chart& chart, const ChartViewParams& view, Canvas& canvas, int32_t column, int32_t row,
                        const Color& clear, int32_t tileSizePx) = 0;
};

// Installs the passes every chart renders with; null draws no cell content
// (the tiles stay blank). REQUIRES: the render thread is paused or not
// running.
void SetChartPasses(std::shared_ptr<ChartPasses> passes);

// The installed passes (null when none). Render thread.
std::shared_ptr<ChartPasses> CurrentChartPasses();

}  // namespace Velmar
