#pragma once

#include <cstdint>
#include <memory>

#include "core/geo_types.h"
#include "view/chart_passes.h"

namespace Velmar {

struct LabelPainter;
class S52Painter;

// The chart passes over real cells: the tile pass and the feature-store
// tile drawing for each tile, the chart-view pass and feature-store texts
// for the view, over the cells the catalogue selects, most detailed first
// for the view. Holds its own painters; render thread only.
class CellChartPasses : public ChartPasses {
 public:
  CellChartPasses();
  ~CellChartPasses() override;

  void DrawView(Chart& chart, const ChartViewParams& view, Canvas& canvas) override;
  void DrawCoverageOutlines(Chart& chart, const ChartViewParams& view, Canvas& canvas) override;
  bool DrawTile(Chart& chart, const ChartViewParams& view, Canvas& canvas, int32_t column, int32_t row,
                const Color& clear, int32_t tileSizePx) override;

  // Returns the view that draws tile (column, row) of the view's tile grid
  // (view/tile_cover.h) into a tile-sized picture at its top-left corner.
  static ChartViewParams TileView(const ChartViewParams& view, int32_t column, int32_t row, int32_t tileSizePx);

 private:
  bool BeginPainter(Canvas& canvas, const RectI& rect);

  std::unique_ptr<S52Painter> painter_;
  std::unique_ptr<LabelPainter> labels_;
};

// Installs CellChartPasses as the passes every chart renders with.
// REQUIRES: the render thread is paused or not running.
void InstallCellChartPasses();

}  // namespace Velmar
