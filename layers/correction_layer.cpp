/*
 * Draws the stored corrections in store order, using style tables for points, lines and areas.
 * CORLyr::Draw sets up the shared painter and label painter and fills a pass with tables, colours
 * and scale. DrawCorrections walks the store under its mutex, and each correction goes by its kind
 * to the point routine or the one for lines and areas, which looks up the style by name. The
 * caller's scratch buffer takes the transformed points and is reused from one correction to the
 * next.
 */
#include "layers/correction_layer.h"

#include <algorithm>

#include "core/text_util.h"
#include "core/thread_annotations.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_geometry.h"
#include "layers/overlay_sink.h"
#include "layers/symbol_table.h"
#include "nav/correction_store.h"
#include "s52/label_painter.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "view/chart.h"
#include "view/render_thread.h"

namespace Velmar {

namespace {

const SymbolStyle* StyleOf(const SymbolTable* table, const Correction& c) {
  return table != nullptr ? table->Find(c.name) : nullptr;
}

void DrawCorrectionLabel(const CorrectionLabel& label, const CorrectionPass& pass, const IntPoint& at) {
  OverlayLabelStyle style;
  style.text = pass.labelText;
  style.halo = pass.labelHalo;
  style.haloOn = true;
  // The size does not fall below one point: size 10 at text scale 1.5 gives 15, while size 2 at
  // 0.25 would give 0.5 and becomes 1.
  style.points = std::max(1.0f, label.size * pass.textScale);
  style.bold = label.bold;
  style.italic = label.italic;
  pass.paint.sink->SetLabelStyle(style);
  pass.paint.sink->Text(static_cast<float>(at.x), static_cast<float>(at.y), ToWide(label.text), label.horizontal,
                        label.vertical, label.dx, label.dy);
}

void DrawPointCorrection(const Correction& c, const CorrectionPass& pass, const ItemGeometry& g) {
  const SymbolStyle* style = StyleOf(pass.points, c);
  // A name without a style draws nothing, not even its label. A style without instructions still
  // lets the label through.
  if (style == nullptr || (style->instructions.empty() && c.label == nullptr)) return;
  for (const IntPoint& p : c.points) {
    // One correction can hold several points, and its bounds may overlap the view when some of
    // them do not, so each is tested and labelled separately.
    if (!g.Contains(p)) continue;
    const IntPoint s = g.Apply(p);
    PaintPointSymbols(*pass.paint.sink, s.x, s.y, style->instructions);
    if (c.label != nullptr) DrawCorrectionLabel(*c.label, pass, s);
  }
}

void DrawLineOrAreaCorrection(const Correction& c, const CorrectionPass& pass, const ItemGeometry& g,
                              std::vector<IntPoint>& scratch) {
  const bool area = c.kind == 3;
  const SymbolStyle* style = StyleOf(area ? pass.areas : pass.lines, c);
  if (style == nullptr || style->instructions.empty()) return;
  // The result replaces what scratch held for the previous correction; only its first n points
  // belong to this one.
  const int32_t n = g.Transform(c.points, scratch, area);
  // Fewer than two points make no segment to paint.
  if (n < 2) return;
  if (area) {
    PaintAreaInstructions(pass.paint, scratch.data(), n, style->instructions);
  } else {
    PaintLineInstructions(pass.paint, scratch.data(), n, style->instructions);
  }
}

// A correction is drawn while the scale denominator is at most one above its
// limit; a limit of 0 draws it at every scale.
bool HiddenAtScale(const Correction& c, double scaleDenominator) {
  // A limit of 50000 still draws at 50001 and hides above that. The cast comes before the
  // addition, so the largest limit cannot overflow.
  return c.scaleLimit != 0 && scaleDenominator > static_cast<double>(c.scaleLimit) + 1;
}

void DrawCorrection(const Correction& c, const CorrectionPass& pass, const ItemGeometry& g,
                    std::vector<IntPoint>& scratch) {
  // These tests need no style lookup, so a correction out of view or out of scale costs little.
  // Kinds other than 1, 2 and 3 fall through both lines below and draw nothing.
  if (c.points.empty() || !g.Overlaps(c.bounds) || HiddenAtScale(c, pass.scaleDenominator)) return;
  if (c.kind == 1) DrawPointCorrection(c, pass, g);
  if (c.kind == 2 || c.kind == 3) DrawLineOrAreaCorrection(c, pass, g, scratch);
}

}  // namespace

void DrawCorrections(CorrectionStore& store, const CorrectionPass& pass, std::vector<IntPoint>& scratch) {
  if (pass.view == nullptr || pass.paint.sink == nullptr) return;
  const ItemGeometry g(*pass.view, pass.paint.pixelSizeMm);
  for (size_t i = 0;; ++i) {
    {
      // The correction is drawn in place, not copied, so the mutex must be held until its drawing
      // is done. It is released between corrections to let other threads at the store, which is
      // why the index is checked against the size on each round.
      MutexLock lock(store.mutex);
      if (i >= store.corrections.size()) return;
      DrawCorrection(*store.corrections[i], pass, g, scratch);
    }
    // Polled after the mutex is released, so a stop takes effect between corrections, and the
    // first one is drawn even if the render was already aborted.
    if (pass.aborted && pass.aborted()) return;
  }
}

void CORLyr::Draw(Canvas* canvas, Chart* chart, Chart* view) {
  (void)chart;
  S52Painter* painter = GlobalSymbolPainter();
  LabelPainter* label = DefaultLabelPainter();
  if (view == nullptr || painter == nullptr || label == nullptr) return;
  const RectI viewport = ViewportRect(*view);
  painter->clip = PainterClipRange{viewport.left, viewport.top, viewport.right, viewport.bottom};
  painter->Begin(canvas);
  label->Bind(canvas);
  const LayerMetrics m = CurrentLayerMetrics();
  // The sink lives on the stack and the pass only points to it, so the pass must not be kept after
  // this call.
  PainterOverlay sink(*painter, label, canvas);
  CorrectionPass pass;
  pass.view = view;
  pass.paint = StylePaint{painter->colorTable, painter->symbolScale, m.pixelSizeMm, &sink};
  pass.points = &g_pointStyles;
  pass.lines = &g_lineStyles;
  pass.areas = &g_areaStyles;
  pass.scaleDenominator = view->ScaleDenominatorAt(0, 0, m.pixelSizeMm, LayerMercator());
  pass.textScale = m.textScale;
  pass.labelText = TokenColour(painter->colorTable, "CHBLK");
  pass.labelHalo = TokenColour(painter->colorTable, "DEPMD");
  pass.aborted = [] { return IsRenderAborted(); };
  DrawCorrections(Corrections(), pass, scratch_);
  // Undoes the binding above, so that the shared label painter does not hold on to the canvas
  // after this drawing.
  label->Bind(nullptr);
  painter->End();
}

}  // namespace Velmar
