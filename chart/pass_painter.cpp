/*
 * Forwards the draw passes' calls to an S52Painter held by reference, which must outlive the
 * adapter. Metrics, library and colour table are read from the painter on each call, so nothing is
 * cached here. Queries turn a missing table, colour or line style into a neutral value, and the
 * drawing calls pass their arguments straight on.
 */
#include "chart/pass_painter.h"

#include <algorithm>

#include "s52/pres_lib.h"
#include "s52/s52_painter.h"

namespace Velmar {

float LineWidthPx(int32_t width, float symbolScale, float pixelSizeMm) {
  // The guard avoids dividing by a zero or negative pixel size and falls back to the minimum
  // width.
  if (pixelSizeMm <= 0) return 0.5f;
  // Units become millimetres, then pixels: width 4 at scale 1 on 0.25 mm pixels gives 4 px, while
  // width 1 on 1 mm pixels gives 0.25 and is raised to 0.5.
  return std::max(0.5f, float(width) * symbolScale * 0.25f / pixelSizeMm);
}

const PresLib* S52PassPainter::Library() const { return painter_.library; }
float S52PassPainter::SymbolScale() const { return painter_.symbolScale; }
float S52PassPainter::PixelSizeMm() const { return painter_.pixelSize; }

// A missing colour table and an index for which At gives null both yield a default Color, so
// callers need no check of their own.
Color S52PassPainter::PaletteColour(int32_t index) const {
  if (painter_.colorTable == nullptr) return Color();
  const Color* c = painter_.colorTable->At(index);
  return c ? *c : Color();
}

bool S52PassPainter::SymbolBounds(int32_t index, int32_t rotationDeg, ShortRect& out) {
  return painter_.GetSymbolBounds(index, rotationDeg, out, false);
}

int32_t S52PassPainter::LineStyleExtent(int32_t index) {
  const CompiledLineStyle* style = painter_.GetLineStyle(index);
  // An unknown style reaches 0 pixels, adding no margin around the line.
  return style ? style->reach : 0;
}

void S52PassPainter::DrawSymbol(int32_t index, int32_t x, int32_t y, int32_t rotationDeg) {
  painter_.DrawSymbol(index, x, y, rotationDeg);
}
// The position comes before the index here, the reverse of DrawSymbol; all three are int32_t, so
// the compiler will not catch a swap.
void S52PassPainter::DrawSymbolAtBearing(int32_t x, int32_t y, int32_t index, double bearingDeg) {
  painter_.DrawSymbolAtBearing(x, y, index, bearingDeg);
}
void S52PassPainter::DrawPolyline(const IntPoint* points, int32_t count, uint8_t style, float width,
                                  const Color& colour) {
  painter_.DrawPolyline(points, count, style, width, colour);
}
void S52PassPainter::DrawPolylines(const IntPoint* points, const int32_t* sizes, int32_t parts, uint8_t style,
                                   float width, const Color& colour) {
  painter_.DrawPolylines(points, sizes, parts, style, width, colour);
}
void S52PassPainter::DrawPolylineCapJoin(float width, const IntPoint* points, int32_t count, const Color& colour,
                                         uint8_t cap, uint8_t join) {
  painter_.DrawPolylineCapJoin(width, points, count, colour, cap, join);
}
// Width follows the part count here but comes first in DrawPolylineCapJoin.
void S52PassPainter::DrawPolylinesCapJoin(const IntPoint* points, const int32_t* sizes, int32_t parts, float width,
                                          const Color& colour, uint8_t cap, uint8_t join) {
  painter_.DrawPolylinesCapJoin(points, sizes, parts, width, colour, cap, join);
}
void S52PassPainter::DrawComplexLine(const IntPoint* points, int32_t count, int32_t lineStyleIndex) {
  painter_.DrawComplexLine(points, count, lineStyleIndex);
}
void S52PassPainter::DrawComplexLines(const IntPoint* points, const int32_t* sizes, int32_t parts,
                                      int32_t lineStyleIndex) {
  painter_.DrawComplexLines(points, sizes, parts, lineStyleIndex);
}
void S52PassPainter::FillArea(const GeometryI& area, const InstAC& fill) { painter_.FillArea(area, fill); }
void S52PassPainter::PatternFillArea(const GeometryI& area, int32_t patternIndex) {
  painter_.PatternFillArea(area, patternIndex);
}
void S52PassPainter::DrawLightSector(int32_t x, int32_t y, const InstSEC& sector, double rotationDeg) {
  painter_.DrawLightSector(x, y, sector, rotationDeg);
}

}  // namespace Velmar
