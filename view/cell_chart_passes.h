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
class DataSource;
struct LabelPainter;
class S52Painter;
class VECFile;

// The chart passes over real cells: the tile pass and the feature-store
// tile drawing for each tile, least detailed cell first from the first cell
// not hidden under more detailed ones; the chart-view pass and feature-store
// texts for the view, most detailed cell first, stopping once the cells
// drawn cover the view; and the coverage outlines of the cells in view. In
// both passes a cell whose coverage there lies wholly under more detailed
// cells is neither opened nor drawn, and coverage is taken from the
// catalogue (or read once per cell file), never by opening the cell. A cell
// covers only once it opens: one that does not (cut short, deleted while
// listed, unreadable) covers nothing, and the cells under it are drawn in
// its place.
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
  // A cell opened to be drawn: a ".vec" cell or a feature store; neither
  // when it does not open.
  struct OpenedCell {
    std::shared_ptr<VECFile> vec;
    std::shared_ptr<DataSource> vde;
    explicit operator bool() const { return vec != nullptr || vde != nullptr; }
  };
  // What the walk of a tile found of one of its cells.
  enum class Walked : uint8_t {
    kNot,     // not walked: opened where it is drawn
    kUnder,   // wholly under more detailed cells
    kClosed,  // does not open: covers nothing, not drawn
    kOpen,    // opened: in `opened`, or let go to be opened again
  };
  struct TileCell {
    Walked walked = Walked::kNot;
    OpenedCell opened;
  };

  // Binds the prepared painter to the canvas with its clip rectangle.
  void BeginPainter(Canvas& canvas, const RectI& clip);
  // Opens the cell through the catalogue's stores.
  static OpenedCell OpenCell(const CellEntry& entry);
  enum class CellCover { kAborted, kUnder, kShows };
  // Marks the cell's coverage into cellMask_ (reset to the render
  // rectangle) and tells whether it lies wholly under what g_coverageMask
  // holds already.
  CellCover CoverCell(const CellEntry& entry);
  void WalkViewCells(const std::vector<const CellEntry*>& cells, const ChartViewParams& view);
  // The first cell the tile needs: walking down from the most detailed cell,
  // the cell at which the cells above it that open cover the tile; on the
  // way, what each cell walked is (under more detailed ones, not opening, or
  // opened) goes to tileWalk_. An abort gives the list's size (nothing to
  // draw).
  size_t FirstTileCell(const std::vector<const CellEntry*>& cells, const ChartViewParams& tile);
  void OutlineCell(const CellEntry& cell, const ChartViewParams& view, const Color& colour, float widthPx,
                   double mmInMetres, bool labelCoverage);
  void LabelCell(const CellEntry& cell, const IntPoint& at);

  std::unique_ptr<S52Painter> painter_;
  std::unique_ptr<LabelPainter> labels_;
  std::set<std::string> drawnCells_;
  std::vector<std::string> tileCells_;
  CoverageMask cellMask_;           // one cell's coverage, beside g_coverageMask
  std::vector<TileCell> tileWalk_;  // the tile's cells as its walk found them
};

// Installs CellChartPasses as the passes every chart renders with.
// REQUIRES: the render thread is paused or not running.
void InstallCellChartPasses();

}  // namespace Velmar
