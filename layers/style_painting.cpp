/*
 * Turns style instructions into drawing calls on an overlay sink, in list order. The line and area
 * painters share a helper that draws LS, LC and SL and reports whether it did, so the area painter
 * adds just AC and AP. Both resolve colours and widths through StylePaint, while the point painter
 * needs only the sink. Null entries and instruction types a painter does not handle are skipped.
 */
#include "layers/style_painting.h"

#include <algorithm>

#include "layers/overlay_sink.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"

namespace Velmar {

Color StylePaint::ColourAt(int32_t index) const {
  const Color* c = colours != nullptr ? colours->At(index) : nullptr;
  return c != nullptr ? *c : Color(0, 0, 0, 0);
}

float StylePaint::WidthPx(uint8_t width) const {
  // Quarter millimetres are scaled and then divided by the pixel size, which must be above zero.
  // At scale 1 and 0.2 mm pixels, width 4 gives about 5 px; width 0 is raised to 0.5.
  const double px = static_cast<double>(width) * symbolScale * 0.25 / pixelSizeMm;
  return static_cast<float>(std::max(0.5, px));
}

namespace {

// Draws one line instruction; false when it is not one.
bool PaintLineInstruction(const StylePaint& paint, const IntPoint* points, int32_t count, const InstBS& inst) {
  switch (inst.type) {
    case InstBS::kLS: {
      const auto& ls = static_cast<const InstLS&>(inst);
      paint.sink->Polyline(points, count, ls.pstyle, paint.WidthPx(ls.width), paint.ColourAt(ls.colour));
      return true;
    }
    case InstBS::kLC: paint.sink->ComplexLine(points, count, static_cast<const InstLC&>(inst).lineStyle); return true;
    case InstBS::kSL: {
      const auto& sl = static_cast<const InstSL&>(inst);
      paint.sink->PolylineCapJoin(points, count, paint.WidthPx(sl.width), paint.ColourAt(sl.colour), sl.cap, sl.join);
      return true;
    }
    default: return false;
  }
}

// AC takes the entry's red, green and blue with its own alpha.
Color AreaColour(const StylePaint& paint, const InstAC& ac) {
  Color c = paint.ColourAt(ac.colour);
  // The alpha from the table is overwritten, so an index outside the table gives black at the
  // instruction's alpha, not a transparent colour.
  c.a = ac.alpha;
  return c;
}

}  // namespace

void PaintLineInstructions(const StylePaint& paint, const IntPoint* points, int32_t count, const InstList& style) {
  if (paint.colours == nullptr || paint.sink == nullptr) return;
  for (size_t i = 0; i < style.size(); ++i) {
    if (style[i] != nullptr) PaintLineInstruction(paint, points, count, *style[i]);
  }
}

void PaintAreaInstructions(const StylePaint& paint, const IntPoint* ring, int32_t count, const InstList& style) {
  if (paint.colours == nullptr || paint.sink == nullptr) return;
  for (size_t i = 0; i < style.size(); ++i) {
    const InstBS* inst = style[i];
    // The call draws as well as tests: true means the instruction is already painted, so only
    // other types go on to the AC and AP branches.
    if (inst == nullptr || PaintLineInstruction(paint, ring, count, *inst)) continue;
    if (inst->type == InstBS::kAC) {
      paint.sink->FillPolygon(ring, count, AreaColour(paint, static_cast<const InstAC&>(*inst)));
    } else if (inst->type == InstBS::kAP) {
      paint.sink->PatternFill(ring, count, static_cast<const InstAP&>(*inst).pattern);
    }
  }
}

void PaintPointSymbols(OverlaySink& sink, int32_t x, int32_t y, const InstList& style) {
  for (size_t i = 0; i < style.size(); ++i) {
    const InstBS* inst = style[i];
    if (inst == nullptr) continue;
    if (inst->type == InstBS::kSY) {
      sink.Symbol(static_cast<const InstSY&>(*inst).symbol, x, y, 0);
    } else if (inst->type == InstBS::kSYD) {
      const auto& syd = static_cast<const InstSYD&>(*inst);
      sink.Symbol(syd.symbol, x, y, BearingToSymbolRotation(syd.rotation));
    }
  }
}

}  // namespace Velmar
