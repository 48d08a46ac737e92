#include "view/cell_chart_passes.h"

#include <algorithm>
#include <vector>

#include "chart/cell_store.h"
#include "chart/chart_catalog.h"
#include "chart/coverage_mask.h"
#include "chart/cs_table.h"
#include "chart/draw_margin.h"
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
#include "core/engine_state.h"
#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "core/label_declutter.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "s52/canvas.h"
#include "s52/display_settings.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "view/chart.h"
#include "view/render_thread.h"

namespace Velmar {

namespace {

constexpr uint8_t kKindVec = 0;
constexpr uint8_t kKindVde = 1;
constexpr double kLabelledCellMm = 30;  // cells this large on screen get their name
constexpr float kCellNamePt = 8;

// Lines and area outlines drop points closer than half a millimetre.
int32_t DecimationPx() { return RoundHalfAwayI32(0.5 / DisplayScale()); }

void SetRenderContext(const ChartViewParams& view, const RectI& rect, int32_t widen) {
  g_drawTransform.Setup(view, DecimationPx());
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

bool Overlap(const RectD& a, const RectD& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The true scale at the centre of the cell's box, with its latitude factor.
void SetCellScale(const ChartViewParams& view, const CellEntry& cell) {
  double factor = 1;
  CellScaleDenominator =
      view.ScaleDenominatorAt((cell.boxM.left + cell.boxM.right) * 0.5, (cell.boxM.top + cell.boxM.bottom) * 0.5,
                              DisplayScale(), ChartCatalog::Instance().mercator(), &factor);
  CellScaleFactor = factor;
}

bool Cancelled() { return IsRenderAborted(); }

// Fills g_scratchGeometry (world units) into the mask as covered or as not
// covered; false on an abort.
bool FillScratch(CoverageMask& mask, bool clear) {
  if (TransformScratchPolygon()) mask.FillPolygon(g_scratchGeometry, clear);
  return !IsRenderAborted();
}

// Marks what a VEC cell covers: its box, less its areas without coverage.
// False on an abort.
bool MarkOutline(const CellOutline& outline, CoverageMask& mask) {
  const RectI box = ToWorldIntRect(outline.cellBoxM);
  GeometryI& g = g_scratchGeometry;
  g.Clear();
  const IntPoint corners[5] = {
      {box.left, box.top}, {box.left, box.bottom}, {box.right, box.bottom}, {box.right, box.top}, {box.left, box.top}};
  for (const IntPoint& p : corners) {
    if (!g.AddPoint(p.x, p.y)) return !IsRenderAborted();
  }
  if (!FillScratch(mask, false)) return false;
  for (const CellOutline::Polygon& area : outline.noCoverage) {
    if (!area.CopyToScratch()) break;
    if (!FillScratch(mask, true)) return false;
  }
  return !IsRenderAborted();
}

// Marks a feature store's coverage polygon; false on an abort.
bool MarkVdeCoverage(DataSource& source, CoverageMask& mask) {
  if (source.LoadCoverage() && g_scratchGeometry.pointCount > 0) return FillScratch(mask, false);
  return !IsRenderAborted();
}

// Marks the coverage of a cell that is not transparent. A VEC cell's comes
// from the catalogue, or is read once per cell file: marking never opens a
// VEC cell again. False on an abort.
bool MarkCellCoverage(const CellEntry& entry, CoverageMask& mask) {
  if (entry.transparent != 0) return !IsRenderAborted();
  ChartCatalog& catalog = ChartCatalog::Instance();
  if (entry.dataKind == kKindVec) {
    const std::shared_ptr<const CellOutline> outline = catalog.VecCellOutline(entry, Cancelled);
    return outline == nullptr ? !IsRenderAborted() : MarkOutline(*outline, mask);
  }
  if (entry.dataKind == kKindVde) {
    const std::shared_ptr<DataSource> source = catalog.OpenVdeCell(entry);
    return source == nullptr ? !IsRenderAborted() : MarkVdeCoverage(*source, mask);
  }
  return !IsRenderAborted();
}

AbortTest RenderAbort() {
  return [] { return IsRenderAborted(); };
}

Color TableColour(const S52Painter& painter, std::string_view token) {
  const Color* c = painter.colorTable != nullptr ? painter.colorTable->Find(token) : nullptr;
  return c != nullptr ? *c : Color(0, 0, 0, 0);
}

// Strokes g_scratchGeometry (pixels) as one polyline or one per part.
void StrokeScratch(S52Painter& painter, const Color& colour, float widthPx) {
  const GeometryI& g = g_scratchGeometry;
  if (g.pointCount < 2) return;
  if (g.partCount < 2) {
    painter.DrawPolyline(g.points, g.pointCount, 0, widthPx, colour);
  } else {
    painter.DrawPolylines(g.points, g.partSizes, g.partCount, 0, widthPx, colour);
  }
}

}  // namespace

CellChartPasses::CellChartPasses()
    : painter_(std::make_unique<S52Painter>()), labels_(std::make_unique<LabelPainter>()) {}
CellChartPasses::~CellChartPasses() = default;

void CellChartPasses::BeginPainter(Canvas& canvas, const RectI& clip) {
  painter_->clip = PainterClipRange{clip.left, clip.top, clip.right, clip.bottom};
  painter_->Begin(&canvas);
}

// The mapping of one tile of the view's grid: the grid is anchored at the
// world origin in the turned frame, rows growing upwards.
ChartViewParams CellChartPasses::TileView(const ChartViewParams& view, int32_t column, int32_t row,
                                          int32_t tileSizePx) {
  ChartViewParams tile = view;
  // The grid is turned about the world origin, whatever the view turns about.
  tile.centerXM = 0;
  tile.centerYM = 0;
  // Tile (column, row) spans px = column d .. (column + 1) d and
  // py = (row - 1) d .. row d of the grid frame (y up): its top-left corner
  // is the grid point (column d, row d).
  tile.offsetXPx = -double(column) * tileSizePx;
  tile.offsetYPx = double(row) * tileSizePx;
  return tile;
}

CellChartPasses::OpenedCell CellChartPasses::OpenCell(const CellEntry& entry) {
  OpenedCell opened;
  ChartCatalog& catalog = ChartCatalog::Instance();
  if (entry.dataKind == kKindVec) opened.vec = catalog.OpenVecCell(entry);
  if (entry.dataKind == kKindVde) opened.vde = catalog.OpenVdeCell(entry);
  return opened;
}

// Tile pass ------------------------------------------------------------------

CellChartPasses::CellCover CellChartPasses::CoverCell(const CellEntry& entry) {
  cellMask_.Reset(RenderRect);
  if (!MarkCellCoverage(entry, cellMask_)) return CellCover::kAborted;
  // A cell with nothing in the rectangle may still reach in (symbols near
  // the edge): only one whose coverage shows here can be wholly under.
  if (!cellMask_.IsEmpty() && g_coverageMask.Holds(cellMask_)) return CellCover::kUnder;
  return CellCover::kShows;
}

size_t CellChartPasses::FirstTileCell(const std::vector<const CellEntry*>& cells, const ChartViewParams& tile) {
  tileWalk_.assign(cells.size(), TileCell{});
  if (cells.size() < 2) return 0;
  g_coverageMask.Reset(RenderRect);
  const RectD wideM = WorldBoxOf(tile, RenderRectWide);
  size_t held = 0;
  for (size_t i = cells.size(); i-- > 0;) {
    const CellEntry& entry = *cells[i];
    if (IsCellHidden(&entry) || !Overlap(entry.boxM, wideM)) continue;
    if (entry.dataKind != kKindVec && entry.dataKind != kKindVde) continue;
    TileCell& walked = tileWalk_[i];
    const CellCover cover = CoverCell(entry);
    if (cover == CellCover::kAborted) return cells.size();
    if (cover == CellCover::kUnder) {
      walked.walked = Walked::kUnder;
      continue;
    }
    // What the catalogue says a cell covers counts only once the cell opens:
    // the cells under one that does not are drawn in its place. A cell that
    // shows is drawn, so it is opened here once for both; past the cells the
    // store keeps open, it is let go and opened again where it is drawn.
    walked.opened = OpenCell(entry);
    walked.walked = walked.opened ? Walked::kOpen : Walked::kClosed;
    if (!walked.opened) continue;
    if (++held > VecCellStore::kCapacity) walked.opened = OpenedCell{};
    g_coverageMask.Add(cellMask_);
    if (g_coverageMask.IsDone()) return i;
  }
  return 0;
}

bool CellChartPasses::DrawTile(Chart&, const ChartViewParams& view, Canvas& canvas, int32_t column, int32_t row,
                               const Color& clear, int32_t tileSizePx) {
  tileCells_.clear();
  canvas.Clear(clear);
  const int32_t d = tileSizePx;
  if (!PrepareSymbolPainter(*painter_)) return false;
  // Symbols of features just outside the tile still reach in.
  const int32_t m = RoundHalfAwayI32(painter_->symbolScale * 15 / DisplayScale());
  BeginPainter(canvas, RectI{-m - 2, -m - 2, d + 2 + m, d + 2 + m});
  const ChartViewParams tile = TileView(view, column, row, d);
  SetRenderContext(tile, RectI{0, 0, d, d}, 2);
  // Patterns keep one grid across the tiles.
  painter_->patternOriginX = -int64_t(column) * d;
  painter_->patternOriginY = int64_t(row) * d;
  S52PassPainter passPainter(*painter_);
  S57DrawT& pass = S57DrawT::Instance();
  pass.painter = &passPainter;
  pass.abortTest = RenderAbort();
  pass.soundingBounds = DrawMargin{};
  SoundingMargin(passPainter, pass.soundingBounds);

  DrawMargin reach;
  ProcedureMargin(passPainter, 1, CsCode::kLights, reach);
  const RectI queryCm = WidenedWorldBox(RenderRect, reach);
  // World centimetres to metres.
  const RectD queryM{queryCm.left / 100.0, queryCm.top / 100.0, queryCm.right / 100.0, queryCm.bottom / 100.0};
  ChartCatalog& catalog = ChartCatalog::Instance();
  std::vector<const CellEntry*> cells;
  catalog.SelectCells(DisplayScale(), view, queryM, cells);

  FeatureStoreDraw store;
  store.painter = &passPainter;
  store.settings = &GlobalDisplaySettings();
  store.abortTest = pass.abortTest;
  bool drew = false;
  for (size_t i = FirstTileCell(cells, tile); i < cells.size(); ++i) {
    if (IsRenderAborted()) break;
    const CellEntry& entry = *cells[i];
    TileCell& walked = tileWalk_[i];
    if (IsCellHidden(&entry) || walked.walked == Walked::kUnder || walked.walked == Walked::kClosed) continue;
    if (!walked.opened) walked.opened = OpenCell(entry);
    if (walked.opened.vec != nullptr) {
      SetCellScale(tile, entry);
      pass.CollectCell(*walked.opened.vec);
      if (!IsRenderAborted()) pass.DrawCollected();
      pass.Reset();
      drew = true;
    } else if (walked.opened.vde != nullptr) {
      SetCellScale(tile, entry);
      if (IsRenderAborted()) break;
      if (DrawDataSourceTile(*walked.opened.vde, store)) drew = true;
    } else {
      continue;
    }
    tileCells_.push_back(entry.name);
  }
  // The cells are the store's to close.
  tileWalk_.clear();
  pass.painter = nullptr;
  painter_->End();
  painter_->patternOriginX = 0;
  painter_->patternOriginY = 0;
  return drew;
}

// View pass ------------------------------------------------------------------

void CellChartPasses::DrawView(Chart&, const ChartViewParams& view, Canvas& canvas) {
  drawnCells_.clear();
  const RectI rect{view.viewportX, view.viewportY, view.viewportX + view.viewportWidth,
                   view.viewportY + view.viewportHeight};
  if (!PrepareSymbolPainter(*painter_)) return;
  BeginPainter(canvas, rect);
  labels_->scale = DisplayScale();
  labels_->Bind(&canvas);
  SetRenderContext(view, rect, 0);
  std::vector<const CellEntry*> cells;
  ChartCatalog::Instance().SelectCellsForView(DisplayScale(), view, cells);
  g_coverageMask.Reset(RenderRect);
  WalkViewCells(cells, view);
  labels_->Bind(nullptr);
  painter_->End();
}

// Draws the cells from the most detailed down, marking what each covers,
// until the view is covered or the render is aborted. A cell whose coverage
// in the view lies wholly under the cells drawn before it is neither opened
// nor drawn.
void CellChartPasses::WalkViewCells(const std::vector<const CellEntry*>& cells, const ChartViewParams& view) {
  LabelPainterTarget target(*labels_);
  LabelDeclutter declutter;
  declutter.Reset();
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
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    if (IsRenderAborted()) break;
    const CellEntry& entry = **it;
    if (IsCellHidden(&entry) || (entry.dataKind != kKindVec && entry.dataKind != kKindVde)) continue;
    const CellCover cover = CoverCell(entry);
    if (cover == CellCover::kAborted) break;
    if (cover == CellCover::kUnder) continue;
    // A cell that does not open covers nothing: the walk goes on to the
    // cells under it.
    const OpenedCell opened = OpenCell(entry);
    if (!opened) continue;
    SetCellScale(view, entry);
    if (opened.vec != nullptr) {
      pass.CollectCell(*opened.vec);
      if (IsRenderAborted()) {
        pass.Reset();
        break;
      }
      pass.DrawCollected(target, declutter, painter_->colorTable);
      pass.Reset();
    } else {
      if (IsRenderAborted()) break;
      DrawDataSourceView(*opened.vde, store);
    }
    if (IsRenderAborted()) break;
    drawnCells_.insert(entry.name);
    g_coverageMask.Add(cellMask_);
    if (g_coverageMask.IsDone()) break;
  }
  pass.painter = nullptr;
  pass.coverageMask = nullptr;
}

// Coverage outlines ----------------------------------------------------------

void CellChartPasses::DrawCoverageOutlines(Chart& chart, const ChartViewParams& view, Canvas& canvas) {
  if (!chart.showCoverage || !PrepareSymbolPainter(*painter_)) return;
  const float pixelSizeMm = DisplayScale();
  const int32_t m = RoundHalfAwayI32(painter_->symbolScale * 3 / pixelSizeMm);
  const RectI wide{view.viewportX - m, view.viewportY - m, view.viewportX + view.viewportWidth + m,
                   view.viewportY + view.viewportHeight + m};
  ChartCatalog& catalog = ChartCatalog::Instance();
  if (catalog.root() == nullptr) return;
  RectD boxM = WorldBoxOf(view, wide);
  const RectD& extent = catalog.root()->boxM;
  boxM = RectD{std::max(boxM.left, extent.left), std::max(boxM.top, extent.top), std::min(boxM.right, extent.right),
               std::min(boxM.bottom, extent.bottom)};
  std::vector<const CellEntry*> cells;
  catalog.CollectCells(nullptr, boxM, cells);
  if (cells.empty()) return;
  std::stable_sort(cells.begin(), cells.end(), CellEntryBefore);

  BeginPainter(canvas, wide);
  labels_->scale = pixelSizeMm;
  labels_->Bind(&canvas);
  g_drawTransform.Setup(view, DecimationPx());
  const Color drawn = TableColour(*painter_, "CHBRN");
  const Color notDrawn = TableColour(*painter_, "CHGRN");
  const double mmInMetres = 1.0 / pixelSizeMm / view.scalePxPerM;
  const float widthPx = std::max(0.5f, painter_->symbolScale * 0.25f / painter_->pixelSize);
  for (const CellEntry* cell : cells) {
    if (IsRenderAborted()) break;
    if (IsCellHidden(cell)) continue;
    OutlineCell(*cell, view, drawnCells_.count(cell->name) != 0 ? drawn : notDrawn, widthPx, mmInMetres,
                chart.labelCoverage);
  }
  labels_->Bind(nullptr);
  painter_->End();
}

void CellChartPasses::OutlineCell(const CellEntry& cell, const ChartViewParams& view, const Color& colour,
                                  float widthPx, double mmInMetres, bool labelCoverage) {
  const double w = cell.boxM.right - cell.boxM.left;
  const double h = cell.boxM.bottom - cell.boxM.top;
  bool labelled = false;
  bool outlined = false;
  IntPoint leftmost;
  bool first = true;
  if (w >= mmInMetres || h >= mmInMetres) {
    labelled = labelCoverage && (w >= kLabelledCellMm * mmInMetres || h >= kLabelledCellMm * mmInMetres);
    ChartCatalog& catalog = ChartCatalog::Instance();
    if (cell.dataKind == kKindVde) {
      const std::shared_ptr<DataSource> source = catalog.OpenVdeCell(cell);
      if (source != nullptr && source->LoadCoverage() && TransformScratchPolygon() &&
          g_scratchGeometry.pointCount >= 2) {
        StrokeScratch(*painter_, colour, widthPx);
        if (labelled) LeftmostPoint(leftmost, first);
        outlined = true;
      }
    } else if (cell.dataKind == kKindVec) {
      // Kept once per cell file: a frame never opens a cell to outline it.
      const std::shared_ptr<const CellOutline> outline = catalog.VecCellOutline(cell, Cancelled);
      const size_t count = outline ? outline->polygons.size() : 0;
      for (size_t i = 0; i < count; ++i) {
        if (IsRenderAborted() || !outline->polygons[i].CopyToScratch()) break;
        if (TransformScratchPolygon() && g_scratchGeometry.pointCount >= 2) {
          StrokeScratch(*painter_, colour, widthPx);
          if (labelled) LeftmostPoint(leftmost, first);
          outlined = true;
        }
      }
    }
  }
  if (!outlined) {
    const IntPoint corners[5] = {
        view.WorldToScreen(cell.boxM.left, cell.boxM.top), view.WorldToScreen(cell.boxM.left, cell.boxM.bottom),
        view.WorldToScreen(cell.boxM.right, cell.boxM.bottom), view.WorldToScreen(cell.boxM.right, cell.boxM.top),
        view.WorldToScreen(cell.boxM.left, cell.boxM.top)};
    painter_->DrawPolyline(corners, 5, 0, widthPx, colour);
  }
  if (labelled && !first) LabelCell(cell, leftmost);
}

// The cell's name at the leftmost point of its outline, upright on the screen.
void CellChartPasses::LabelCell(const CellEntry& cell, const IntPoint& at) {
  const float size = std::max(1.0f, GlobalDisplaySettings().fontScale * kCellNamePt);
  labels_->SetFont(u"", size, false, false);
  labels_->textColor = TableColour(*painter_, "SCLBR");
  labels_->halo = false;
  labels_->DrawText(float(at.x), float(at.y), ToWide(cell.name), 3, 3, 0, 0);
}

void InstallCellChartPasses() { SetChartPasses(std::make_shared<CellChartPasses>()); }

}  // namespace Velmar
