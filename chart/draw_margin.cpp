/*
 * Works out how far, in pixels, drawing can reach beyond a feature's own position, and widens a
 * screen rectangle by that reach so that features just outside it are still found. Each
 * instruction adds its reach to a DrawMargin that only grows: symbols by their bounds, lines by
 * pen or style, and procedures by the symbols and pens listed for them here. ListMargin gathers a
 * whole list, and WidenedWorldBox then turns the result into a world box for the current draw
 * transform.
 */
#include "chart/draw_margin.h"

#include <algorithm>
#include <string_view>

#include "chart/cs_table.h"
#include "chart/pass_painter.h"
#include "core/draw_transform.h"
#include "core/rounding.h"
#include "s52/inst.h"

namespace Velmar {

namespace {

// The round((w + 1) / 2) reach of a pen of width w pixels.
int32_t PenReach(float widthPx) { return RoundHalfAwayI32((double(widthPx) + 1) * 0.5); }

// The bounds are extended to include the anchor at 0, so a symbol spanning 5..12 counts as 0..12.
// Left and top thus stay at or below zero, right and bottom at or above. A symbol without bounds
// adds nothing.
void AddSymbolBounds(PassPainter& painter, int32_t index, int32_t rotationDeg, DrawMargin& margin) {
  ShortRect b;
  if (!painter.SymbolBounds(index, rotationDeg, b)) return;
  margin.Unite(DrawMargin{std::min<int32_t>(0, b.left), std::min<int32_t>(0, b.top), std::max<int32_t>(0, b.right),
                          std::max<int32_t>(0, b.bottom)});
}

void AddNamedSymbol(PassPainter& painter, std::string_view name, DrawMargin& margin) {
  const PresLib* lib = painter.Library();
  if (lib == nullptr) return;
  const int32_t index = LookupSymbolIndex(lib, name);
  // 0xFFFF is the index for a name that was not found; such a symbol adds no margin.
  if (index == 0xFFFF) return;
  AddSymbolBounds(painter, index, 0, margin);
}

int32_t NamedLineStyleExtent(PassPainter& painter, std::string_view name) {
  const PresLib* lib = painter.Library();
  if (lib == nullptr) return 0;
  const int32_t index = LookupLineStyleIndex(lib, name);
  if (index == 0xFFFF) return 0;
  return painter.LineStyleExtent(index);
}

// max(extent of the style, reach of a pen `factor` units wide), square.
void StyleOrPen(PassPainter& painter, std::string_view style, int32_t factor, DrawMargin& margin) {
  const int32_t pen = PenReach(LineWidthPx(factor, painter.SymbolScale(), painter.PixelSizeMm()));
  margin.UniteSquare(std::max(NamedLineStyleExtent(painter, style), pen));
}

void PointProcedureMargin(PassPainter& painter, uint8_t procedure, DrawMargin& margin) {
  switch (procedure) {
    case CsCode::kLights: {
      const float scale = painter.SymbolScale();
      // The pixel size divides below, so a size that is not positive is replaced by 0.2.
      const float px = painter.PixelSizeMm() > 0 ? painter.PixelSizeMm() : 0.2f;
      const int32_t pen = PenReach(std::max(LineWidthPx(4, scale, px), 4.0f));
      // The 25 matches the larger arc radius that SectorRadius in cs_lights.cpp can choose, so the
      // two must change together. At scale 1 and a pixel size of 0.2 it is 125 pixels, plus a
      // reach of at least 3 for the pen of 4 or more pixels.
      margin.UniteSquare(pen + RoundHalfAwayI32(double(scale) * 25 / px));
      break;
    }
    case CsCode::kObstrn:
    case CsCode::kWrecks:
      AddNamedSymbol(painter, "LOWACC01", margin);
      AddNamedSymbol(painter, "SOUNDGC2", margin);
      break;
    case CsCode::kQuapos:
    case CsCode::kSlcons: AddNamedSymbol(painter, "LOWACC01", margin); break;
    case CsCode::kSndfrm:
    case CsCode::kSoundg: SoundingMargin(painter, margin); break;
    case CsCode::kTopmar:
      for (const char* name : {"TOPMAR18", "TOPMAR32", "TOPMAR86", "QUESMRK1"}) AddNamedSymbol(painter, name, margin);
      break;
    default: break;
  }
}

}  // namespace

void DrawMargin::Unite(const DrawMargin& o) {
  left = std::min(left, o.left);
  top = std::min(top, o.top);
  right = std::max(right, o.right);
  bottom = std::max(bottom, o.bottom);
}

void ProcedureMargin(PassPainter& painter, uint8_t geometryType, uint8_t procedure, DrawMargin& margin) {
  // SYMINS takes the reach of a light whatever the geometry, which is why it is handled before the
  // geometry is examined.
  if (procedure == CsCode::kSymins) {
    PointProcedureMargin(painter, CsCode::kLights, margin);
    return;
  }
  const float scale = painter.SymbolScale();
  const float px = painter.PixelSizeMm();
  if (geometryType == 1) {
    PointProcedureMargin(painter, procedure, margin);
  } else if (geometryType == 2) {
    if (procedure == CsCode::kDepcnt) margin.UniteSquare(PenReach(LineWidthPx(1, scale, px)));
    if (procedure == CsCode::kObstrn) StyleOrPen(painter, "LOWACC41", 2, margin);
    if (procedure == CsCode::kQuapos) StyleOrPen(painter, "LOWACC21", 3, margin);
    if (procedure == CsCode::kSlcons) StyleOrPen(painter, "LOWACC21", 4, margin);
  } else if (geometryType == 3) {
    if (procedure == CsCode::kSlcons) StyleOrPen(painter, "LOWACC21", 4, margin);
    if (procedure == CsCode::kDepare || procedure == CsCode::kObstrn) {
      margin.UniteSquare(PenReach(LineWidthPx(2, scale, px)));
    }
    if (procedure == CsCode::kResare) StyleOrPen(painter, "FSHRES51", 2, margin);
    if (procedure == CsCode::kWrecks) StyleOrPen(painter, "LOWACC41", 2, margin);
  }
}

void SoundingMargin(PassPainter& painter, DrawMargin& margin) {
  AddNamedSymbol(painter, "SOUNDG30", margin);
  AddNamedSymbol(painter, "SOUNDGC2", margin);
}

void InstructionMargin(PassPainter& painter, uint8_t geometryType, const InstBS& inst, DrawMargin& margin) {
  const bool point = geometryType == 1;
  const bool lineOrArea = geometryType == 2 || geometryType == 3;
  switch (inst.type) {
    case InstBS::kSY:
      if (point) AddSymbolBounds(painter, static_cast<const InstSY&>(inst).symbol, 0, margin);
      break;
    case InstBS::kSYA:
    case InstBS::kSYD:
      if (point) {
        // Rotated symbols are measured at the four quarter turns and united instead of at their
        // actual angle, which for SYA depends on an attribute of each feature. The cast relies on
        // both types deriving from InstSY.
        for (int32_t r : {0, 90, 180, 270})
          AddSymbolBounds(painter, static_cast<const InstSY&>(inst).symbol, r, margin);
      }
      break;
    case InstBS::kSYS:
      if (point) {
        for (uint16_t s : static_cast<const InstSYS&>(inst).symbols) AddSymbolBounds(painter, s, 0, margin);
      }
      break;
    case InstBS::kLS:
      if (lineOrArea) {
        const auto& ls = static_cast<const InstLS&>(inst);
        margin.UniteSquare(PenReach(LineWidthPx(ls.width, painter.SymbolScale(), painter.PixelSizeMm())));
      }
      break;
    case InstBS::kLC:
      if (lineOrArea) margin.UniteSquare(painter.LineStyleExtent(static_cast<const InstLC&>(inst).lineStyle));
      break;
    case InstBS::kCS: ProcedureMargin(painter, geometryType, static_cast<const InstCS&>(inst).procedure, margin); break;
    case InstBS::kDP:
      if (point) SoundingMargin(painter, margin);
      break;
    case InstBS::kSL:
      if (lineOrArea) {
        const auto& sl = static_cast<const InstSL&>(inst);
        const float w = LineWidthPx(sl.width, painter.SymbolScale(), painter.PixelSizeMm());
        // A join of 1 counts ten pen widths instead of half of one: for a pen of 2 pixels the
        // reach is 20 rather than 2.
        margin.UniteSquare(sl.join == 1 ? RoundHalfAwayI32(10.0 * w) : PenReach(w));
      }
      break;
    default: break;
  }
}

// Adds to the margin passed in, so several lists can share one. Every entry is dereferenced and
// must not be null.
void ListMargin(PassPainter& painter, uint8_t geometryType, const InstList& list, DrawMargin& margin) {
  for (size_t i = 0; i < list.size(); ++i) InstructionMargin(painter, geometryType, *list[i], margin);
}

// The sides swap because the question is where an anchor may lie and still draw into the
// rectangle. A symbol reaching 12 to the right touches it from 12 pixels left of its edge. With
// left -5 and right 12, the span 0..100 becomes -12..105.
RectI WidenedRect(const RectI& rect, const DrawMargin& m) {
  return RectI{rect.left - m.right, rect.top - m.bottom, rect.right - m.left, rect.bottom - m.top};
}

RectI WidenedWorldBox(const RectI& rect, const DrawMargin& margin) {
  RectI box;
  // The margin is in pixels, so the widening comes before the conversion. The box holds only for
  // the transform set at this moment.
  g_drawTransform.ScreenToWorldBox(WidenedRect(rect, margin), box);
  return box;
}

}  // namespace Velmar
