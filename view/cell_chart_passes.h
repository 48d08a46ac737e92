#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chart/coverage_mask.h"
#include "core/geo_types.h"
#include "view/chart_passes.h"

namespace Velmar {

struct CellEntry;
struct LabelPainter;
class S52Painter;

// The chart passes over real cells: the tile pass and the feature-store
// tile drawing for each tile, least detailed cell first from the first cell
// not hidden under more detailed ones; the chart-view pass and feature-store
// texts for the view, most detailed cell first, stopping once the cells
// drawn cover the view; and the coverage outlines of the cells in view. In
// both passes a cell whose coverage there lies wholly under more detailed
// cells is neither opened nor drawn, and coverage is taken from the
// catalogue (or read once per cell file), never by opening the cell.
// Holds its own painters and the names of the cells the last view pass drew;
// render thread only.
class CellChartPasses : public ChartPasses {
 public:
  CellChartPasses();
  ~CellChartPasses() override;

  void DrawView(Chart& chart, const ChartViewParams& view, Canvas& canvas) override;
  // Outlines the coverage of every cell in view: in "CHBRN" the cells the
  // last view pass drew, in "CHGRN" the others; a cell under 1 mm on screen
  // by its box. With the chart's labelCoverage, cells at least 30 mm on
  // screen get their name at the leftmost point of their outline. Nothing
  // unless the chart's showCoverage is set.
  void DrawCoverageOutlines(Chart& chart, const ChartViewParams& view, Canvas& canvas) override;
  bool DrawTile(Chart& chart, const ChartViewParams& view, Canvas& canvas, int32_t column, int32_t row,
                const Color& clear, int32_t tileSizePx) override;

  // Returns the view that draws tile (column, row) of the view's tile grid
  // (view/tile_cover.h) into a tile-sized picture at its top-left corner.
  static ChartViewParams TileView(const ChartViewParams& view, int32_t column, int32_t row, int32_t tileSizePx);

  // The names of the cells the last view pass drew.
  const std::set<std::string>& drawnCells() const { return drawnCells_; }
  // The names of the cells the last tile pass drew, in drawing order.
  const std::vector<std::string>& tileCells() const { return tileCells_; }

 private:
  // Binds the prepared painter to the canvas with its clip rectangle.
  void BeginPainter(Canvas& canvas, const RectI& clip);
  enum class CellCover { kAborted, kUnder, kShows };
  // Marks the cell's coverage into cellMask_ (reset to the render
  // rectangle) and tells whether it lies wholly under what g_coverageMask
  // holds already.
  CellCover CoverCell(const CellEntry& entry);
  void WalkViewCells(const std::vector<const CellEntry*>& cells, const ChartViewParams& view);
  size_t FirstTileCell(const std::vector<const CellEntry*>& cells, const ChartViewParams& tile);
  void OutlineCell(const CellEntry& cell, const ChartViewParams& view, const Color& colour, float widthPx,
                   double mmInMetres, bool labelCoverage);
  void LabelCell(const CellEntry& cell, const IntPoint& at);

  std::unique_ptr<S52Painter> painter_;
  std::unique_ptr<LabelPainter> labels_;
  std::set<std::string> drawnCells_;
  std::vector<std::string> tileCells_;
  CoverageMask cellMask_;         // one cell's coverage, beside g_coverageMask
  std::vector<bool> underCells_;  // the last tile's cells wholly under others
};

// Installs CellChartPasses as the passes every chart renders with.
// REQUIRES: the render thread is paused or not running.
void InstallCellChartPasses();

}  // namespace Velmar
