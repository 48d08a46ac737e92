#include "view/cell_chart_passes.h"

#include <algorithm>
#include <vector>

#include "chart/chart_catalog.h"
#include "chart/coverage_mask.h"
#include "chart/feature_store_draw.h"
#include "chart/label_target.h"
#include "chart/pass_painter.h"
#include "chart/render_context.h"
#include "chart/s57_draw_c.h"
#include "chart/s57_draw_t.h"
#include "chart/vec_file.h"
#include "core/chart_view_params.h"
#include "core/data_source.h"
#include "core/draw_transform.h"
#include "core/geometry_i.h"
#include "core/engine_state.h"
#include "core/label_declutter.h"
#include "s52/canvas.h"
#include "s52/display_settings.h"
#include "s52/label_painter.h"
#include "s52/s52_painter.h"
#include "view/render_thread.h"

namespace Velmar {

namespace {

constexpr uint8_t kKindVec = 0;
constexpr uint8_t kKindVde = 1;

void SetRenderContext(const ChartViewParams& view, const RectI& rect, int32_t widen) {
  g_drawTransform.Setup(view, 1);
  RenderRect = rect;
  RenderRectWide = RectI{rect.left - widen, rect.top - widen, rect.right + widen, rect.bottom + widen};
  RenderRotation = view.rotationCentiDeg;
  g_drawTransform.ScreenToWorldBox(rect, RenderWorldBox);
}

// The world box of a screen rectangle of the view.
RectD WorldBoxOf(const ChartViewParams& view, const RectI& rect) {
  return view.ScreenRectToWorld(RectD{double(rect.left), double(rect.top), double(rect.right), double(rect.bottom)},
                                false);
}

// The true scale at the point of the drawn box nearest the cell's centre.
void SetCellScale(const ChartViewParams& view, const RectD& boxM, const CellEntry& cell, float pixelSizeMm) {
  const ChartCatalog& catalog = ChartCatalog::Instance();
  double factor = 1;
  const double cx = std::clamp((cell.boxM.left + cell.boxM.right) * 0.5, boxM.left, std::max(boxM.left, boxM.right));
  const double cy = std::clamp((cell.boxM.top + cell.boxM.bottom) * 0.5, boxM.top, std::max(boxM.top, boxM.bottom));
  CellScaleDenominator = view.ScaleDenominatorAt(cx, cy, pixelSizeMm, catalog.mercator(), &factor);
  CellScaleFactor = factor;
}

// Marks the pixels a cell covers (its coverage areas of CATCOV 1), so the
// labels of less detailed cells drawn later stay off them.
void PaintCoverage(const VECFile& cell) {
  cell.ForEachCoverage(
      1,
      [](const GeometryI& polygon, uint8_t) {
        if (&polygon == &g_scratchGeometry && TransformScratchPolygon()) {
          g_coverageMask.FillPolygon(g_scratchGeometry, false);
        }
        return true;
      },
      [] { return IsRenderAborted(); });
}

AbortTest RenderAbort() {
  return [] { return IsRenderAborted(); };
}

}  // namespace

CellChartPasses::CellChartPasses() : painter_(std::make_unique<S52Painter>()), labels_(std::make_unique<LabelPainter>()) {}
CellChartPasses::~CellChartPasses() = default;

bool CellChartPasses::BeginPainter(Canvas& canvas, const RectI& rect) {
  if (!PrepareSymbolPainter(*painter_)) return false;
  painter_->Begin(&canvas);
  painter_->clip = PainterClipRange{rect.left, rect.top, rect.right, rect.bottom};
  return true;
}

// The mapping of one tile of the view's grid: the grid is anchored at the
// world origin in the turned frame, rows growing upwards.
ChartViewParams CellChartPasses::TileView(const ChartViewParams& view, int32_t column, int32_t row, int32_t tileSizePx) {
  ChartViewParams tile = view;
  // Tile (column, row) spans px = column d .. (column + 1) d and
  // py = (row - 1) d .. row d of the grid frame (y up): its top-left corner
  // is the grid point (column d, row d).
  tile.offsetXPx = -double(column) * tileSizePx;
  tile.offsetYPx = double(row) * tileSizePx;
  return tile;
}

bool CellChartPasses::DrawTile(Chart&, const ChartViewParams& view, Canvas& canvas, int32_t column, int32_t row,
                               const Color& clear, int32_t tileSizePx) {
  canvas.Clear(clear);
  const RectI rect{0, 0, tileSizePx, tileSizePx};
  if (!BeginPainter(canvas, rect)) return false;
  const ChartViewParams tile = TileView(view, column, row, tileSizePx);
  SetRenderContext(tile, rect, 2);
  const float pixelSizeMm = DisplayScale();
  ChartCatalog& catalog = ChartCatalog::Instance();
  std::vector<const CellEntry*> cells;
  const RectD boxM = WorldBoxOf(tile, rect);
  catalog.SelectCells(pixelSizeMm, view, boxM, cells);
  S52PassPainter passPainter(*painter_);
  S57DrawT& pass = S57DrawT::Instance();
  pass.painter = &passPainter;
  pass.abortTest = RenderAbort();
  SoundingMargin(passPainter, pass.soundingBounds);
  FeatureStoreDraw store;
  store.painter = &passPainter;
  store.settings = &GlobalDisplaySettings();
  store.abortTest = pass.abortTest;
  bool drew = false;
  for (const CellEntry* entry : cells) {
    if (IsRenderAborted()) break;
    SetCellScale(tile, boxM, *entry, pixelSizeMm);
    if (entry->dataKind == kKindVec) {
      const std::shared_ptr<VECFile> cell = catalog.OpenVecCell(*entry);
      if (cell == nullptr) continue;
      pass.CollectCell(*cell);
      pass.DrawCollected();
      pass.Reset();
      drew = true;
    } else if (entry->dataKind == kKindVde) {
      const std::shared_ptr<DataSource> source = catalog.OpenVdeCell(*entry);
      if (source != nullptr && DrawDataSourceTile(*source, store)) drew = true;
    }
  }
  pass.painter = nullptr;
  painter_->End();
  return drew;
}

void CellChartPasses::DrawView(Chart&, const ChartViewParams& view, Canvas& canvas) {
  const RectI rect = view.VisibleScreenRect();
  if (!BeginPainter(canvas, rect)) return;
  SetRenderContext(view, rect, 0);
  labels_->Bind(&canvas);
  LabelPainterTarget target(*labels_);
  LabelDeclutter declutter;
  declutter.Reset();
  g_coverageMask.Reset(rect);
  const float pixelSizeMm = DisplayScale();
  ChartCatalog& catalog = ChartCatalog::Instance();
  std::vector<const CellEntry*> cells;
  catalog.SelectCellsForView(pixelSizeMm, view, cells);
  const RectD boxM = WorldBoxOf(view, rect);
  S52PassPainter passPainter(*painter_);
  S57DrawC& pass = S57DrawC::Instance();
  pass.painter = &passPainter;
  pass.coverageMask = &g_coverageMask;
  pass.abortTest = RenderAbort();
  FeatureStoreDraw store;
  store.painter = &passPainter;
  store.settings = &GlobalDisplaySettings();
  store.abortTest = pass.abortTest;
  store.labels = &target;
  store.declutter = &declutter;
  store.colours = painter_->colorTable;
  store.coverageMask = &g_coverageMask;
  // Most detailed first, so their labels keep the space they take.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    if (IsRenderAborted()) break;
    SetCellScale(view, boxM, **it, pixelSizeMm);
    if ((*it)->dataKind == kKindVec) {
      const std::shared_ptr<VECFile> cell = catalog.OpenVecCell(**it);
      if (cell == nullptr) continue;
      pass.CollectCell(*cell);
      pass.DrawCollected(target, declutter, painter_->colorTable);
      pass.Reset();
      if ((*it)->transparent == 0) PaintCoverage(*cell);
    } else if ((*it)->dataKind == kKindVde) {
      if (const std::shared_ptr<DataSource> source = catalog.OpenVdeCell(**it)) DrawDataSourceView(*source, store);
    }
  }
  pass.painter = nullptr;
  pass.coverageMask = nullptr;
  labels_->Bind(nullptr);
  painter_->End();
}

void CellChartPasses::DrawCoverageOutlines(Chart&, const ChartViewParams&, Canvas&) {}

void InstallCellChartPasses() { SetChartPasses(std::make_shared<CellChartPasses>()); }

}  // namespace Velmar
