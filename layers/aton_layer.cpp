/*
 * Draws the registry's aids to navigation as symbols with optional names. AtoNLayer::Draw collects
 * the view, palette, scale and sink into a pass and brackets the work with the shared painter's
 * Begin and End. DrawAtoNs then copies one record at a time under the registry mutex and draws it
 * with the mutex free. Sizes and colours are worked out once per pass, since they depend only on
 * the pixel size and the palette.
 */
#include "layers/aton_layer.h"

#include <string>

#include "core/chart_view_params.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "layers/overlay_geometry.h"
#include "layers/overlay_sink.h"
#include "nav/target_registry.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "view/chart.h"
#include "view/render_thread.h"

namespace Velmar {

namespace {

constexpr Color kSymbolDay{30, 80, 160, 255}, kSymbolDusk{30, 180, 230, 255}, kSymbolNight{30, 120, 200, 255};
constexpr Color kTextDay{0, 0, 0, 255}, kTextDusk{150, 180, 150, 255}, kTextNight{138, 150, 138, 255};

// Holds what drawing needs of a record, so that nothing in the registry is touched once the mutex
// is released.
struct AtoNCopy {
  PointD worldM;
  std::string name;
};

// Copies record i under the registry mutex; false past the last record.
bool CopyAtoN(TargetRegistry& registry, size_t i, AtoNCopy& out) {
  MutexLock lock(registry.mutex);
  if (i >= registry.atons.size()) return false;
  const AtoNRecord& r = *registry.atons[i];
  out.worldM = PointD(r.x, r.y);
  out.name = r.name;
  return true;
}

// The diamond's fifth point repeats the first, which closes the outline. Its stroke is 2 v wide,
// twice that of the cross.
void DrawSymbol(OverlaySink& sink, IntPoint s, const AtoNSizes& z, const Color& colour) {
  const IntPoint diamond[5] = {
      {s.x, s.y - z.a}, {s.x - z.b, s.y}, {s.x, s.y + z.a}, {s.x + z.b, s.y}, {s.x, s.y - z.a}};
  sink.Polyline(diamond, 5, 0, 2 * z.v, colour);
  const IntPoint across[2] = {{s.x - z.c, s.y}, {s.x + z.c, s.y}};
  const IntPoint down[2] = {{s.x, s.y - z.c}, {s.x, s.y + z.c}};
  sink.Polyline(across, 2, 0, z.v, colour);
  sink.Polyline(down, 2, 0, z.v, colour);
}

// The name centred below the symbol, its box grown by 2 v.
void DrawName(OverlaySink& sink, IntPoint s, const AtoNSizes& z, const std::u16string& name, const Color& box) {
  const float x = float(s.x), y = float(s.y) + 12 * z.v;
  const RectF r = sink.MeasureText(x, y, name);
  const float half = (r.right - r.left) / 2;
  const float m = 2 * z.v;
  // The measured box is moved left by half its width to match text centred on x, and is filled
  // first so that the name lies on top. With v = 1, a measured box from 100 to 140 is filled from
  // 78 to 122.
  sink.FillRect(RectF{r.left - half - m, r.top - m, r.right - half + m, r.bottom + m}, box);
  sink.Text(x, y, name, 1, 3, 0, 0);
}

}  // namespace

AtoNSizes AtoNSymbolSizes(float pixelSizeMm) {
  AtoNSizes z;
  z.v = 0.2f / pixelSizeMm;
  // With pixels of 0.2 mm, v is 1 and the sizes become 9, 8 (from 7.5) and 4 (from 4.3), the same
  // as the struct's defaults.
  z.a = RoundHalfAwayI32(9 * double(z.v));
  z.b = RoundHalfAwayI32(7.5 * double(z.v));
  z.c = RoundHalfAwayI32(4.3 * double(z.v));
  return z;
}

AtoNColours AtoNPaletteColours(uint8_t palette) {
  AtoNColours c;
  c.symbol = PaletteColours{kSymbolDay, kSymbolDusk, kSymbolNight}.For(palette);
  c.text = PaletteColours{kTextDay, kTextDusk, kTextNight}.For(palette);
  // Inverting the text colour keeps the two apart: black day text gets a white box, and dusk text
  // of 150, 180, 150 gets 105, 75, 105.
  c.box = Color(uint8_t(255 - c.text.r), uint8_t(255 - c.text.g), uint8_t(255 - c.text.b), 100);
  return c;
}

void DrawAtoNs(TargetRegistry& registry, const AtoNPass& pass) {
  // The comparison is negated so that a scale that is not a number is refused too.
  if (pass.view == nullptr || pass.sink == nullptr || !(pass.scaleDenominator <= kAtoNScaleLimit)) return;
  const RectI viewport = ViewportRect(*pass.view);
  const AtoNColours colours = AtoNPaletteColours(pass.palette);
  const AtoNSizes z = AtoNSymbolSizes(pass.metrics.pixelSizeMm);
  // This limit is exclusive while the symbol limit is inclusive: at exactly 1:50 000 there are no
  // names, at exactly 1:1 000 000 there are still symbols.
  const bool labels = pass.scaleDenominator < kAtoNLabelScaleLimit;
  if (labels) {
    OverlayLabelStyle style;
    style.text = colours.text;
    style.points = pass.metrics.LabelPoints(10);
    pass.sink->SetLabelStyle(style);
  }
  AtoNCopy aid;
  // The loop has no fixed end, because the registry can change while the mutex is free between
  // aids; CopyAtoN checks the index against the current count each time.
  for (size_t i = 0;; ++i) {
    if (pass.aborted && pass.aborted()) return;
    if (!CopyAtoN(registry, i, aid)) return;
    const IntPoint s = pass.view->WorldToScreen(aid.worldM.x, aid.worldM.y);
    if (s.x < viewport.left || s.x > viewport.right || s.y < viewport.top || s.y > viewport.bottom) continue;
    DrawSymbol(*pass.sink, s, z, colours.symbol);
    if (labels && !aid.name.empty()) DrawName(*pass.sink, s, z, ToWide(aid.name), colours.box);
  }
}

void AtoNLayer::Draw(Canvas* canvas, Chart* chart, Chart* viewChart) {
  (void)chart;
  if (hidden.load() != 0 || viewChart == nullptr) return;
  S52Painter* painter = GlobalSymbolPainter();
  LabelPainter* label = DefaultLabelPainter();
  if (painter == nullptr || painter->colorTable == nullptr || label == nullptr) return;
  const ChartViewParams& view = *viewChart;
  AtoNPass pass;
  pass.view = &view;
  pass.metrics = CurrentLayerMetrics();
  pass.palette = painter->colorTable->paletteId;
  pass.scaleDenominator = view.ScaleDenominatorAt(0, 0, pass.metrics.pixelSizeMm, LayerMercator());
  pass.aborted = [] { return IsRenderAborted(); };
  // DrawAtoNs makes the same test, but leaving here spares the painter a Begin and End with
  // nothing between them.
  if (!(pass.scaleDenominator <= kAtoNScaleLimit)) return;
  const RectI viewport = ViewportRect(view);
  painter->Begin(canvas);
  painter->clip = PainterClipRange{viewport.left, viewport.top, viewport.right, viewport.bottom};
  const bool labels = pass.scaleDenominator < kAtoNLabelScaleLimit;
  if (labels && canvas != nullptr) label->Bind(canvas);
  if (labels) label->halo = false;
  // The sink gets no label painter when names are off. That works because DrawAtoNs applies the
  // same label limit to the same scale and then neither measures nor writes text.
  PainterOverlay sink(*painter, labels ? label : nullptr, canvas);
  pass.sink = &sink;
  DrawAtoNs(g_targetRegistry, pass);
  // The label painter is shared and outlives this call, so it must not stay bound to this canvas.
  if (labels) label->Bind(nullptr);
  painter->End();
}

}  // namespace Velmar
