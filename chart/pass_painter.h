#pragma once

#include <cstdint>
#include <string_view>

#include "core/geo_types.h"
#include "s52/color.h"
#include "s52/symbol_lib.h"

namespace Velmar {

class GeometryI;
class InstAC;
class InstSEC;
class PresLib;
class S52Painter;

// What the chart draw passes ask of an S-52 painter: the library they name
// symbols in, the metrics of the lines, and the drawing operations. The
// program draws through S52PassPainter; tests record the calls.
class PassPainter {
 public:
  virtual ~PassPainter() = default;

  // The presentation library symbols, line styles and colours are named in;
  // null when none is loaded (the passes then draw nothing).
  virtual const PresLib* Library() const = 0;
  virtual float SymbolScale() const = 0;
  virtual float PixelSizeMm() const = 0;
  // The colour of a palette index; transparent outside the table.
  virtual Color PaletteColour(int32_t index) const = 0;
  // Pixel bounds of a symbol about its pivot at a rotation; false for an
  // unknown symbol.
  virtual bool SymbolBounds(int32_t index, int32_t rotationDeg, ShortRect& out) = 0;
  // How far a complex line style draws away from its line, pixels; 0 when
  // unknown.
  virtual int32_t LineStyleExtent(int32_t index) = 0;

  virtual void DrawSymbol(int32_t index, int32_t x, int32_t y, int32_t rotationDeg) = 0;
  virtual void DrawSymbolAtBearing(int32_t x, int32_t y, int32_t index, double bearingDeg) = 0;
  virtual void DrawPolyline(const IntPoint* points, int32_t count, uint8_t style, float width, const Color& colour) = 0;
  virtual void DrawPolylines(const IntPoint* points, const int32_t* sizes, int32_t parts, uint8_t style, float width,
                             const Color& colour) = 0;
  virtual void DrawPolylineCapJoin(float width, const IntPoint* points, int32_t count, const Color& colour, uint8_t cap,
                                   uint8_t join) = 0;
  virtual void DrawPolylinesCapJoin(const IntPoint* points, const int32_t* sizes, int32_t parts, float width,
                                    const Color& colour, uint8_t cap, uint8_t join) = 0;
  virtual void DrawComplexLine(const IntPoint* points, int32_t count, int32_t lineStyleIndex) = 0;
  virtual void DrawComplexLines(const IntPoint* points, const int32_t* sizes, int32_t parts,
                                int32_t lineStyleIndex) = 0;
  virtual void FillArea(const GeometryI& area, const InstAC& fill) = 0;
  virtual void PatternFillArea(const GeometryI& area, int32_t patternIndex) = 0;
  virtual void DrawLightSector(int32_t x, int32_t y, const InstSEC& sector, double rotationDeg) = 0;
};

// The pen width in pixels of a line of `width` library units (0.25 mm):
// never thinner than half a pixel.
float LineWidthPx(int32_t width, float symbolScale, float pixelSizeMm);

// A PassPainter over an S-52 painter the caller has begun on its canvas.
class S52PassPainter : public PassPainter {
 public:
  explicit S52PassPainter(S52Painter& painter) : painter_(painter) {}

  const PresLib* Library() const override;
  float SymbolScale() const override;
  float PixelSizeMm() const override;
  Color PaletteColour(int32_t index) const override;
  bool SymbolBounds(int32_t index, int32_t rotationDeg, ShortRect& out) override;
  int32_t LineStyleExtent(int32_t index) override;
  void DrawSymbol(int32_t index, int32_t x, int32_t y, int32_t rotationDeg) override;
  void DrawSymbolAtBearing(int32_t x, int32_t y, int32_t index, double bearingDeg) override;
  void DrawPolyline(const IntPoint* points, int32_t count, uint8_t style, float width, const Color& colour) override;
  void DrawPolylines(const IntPoint* points, const int32_t* sizes, int32_t parts, uint8_t style, float width,
                     const Color& colour) override;
  void DrawPolylineCapJoin(float width, const IntPoint* points, int32_t count, const Color& colour, uint8_t cap,
                           uint8_t join) override;
  void DrawPolylinesCapJoin(const IntPoint* points, const int32_t* sizes, int32_t parts, float width,
                            const Color& colour, uint8_t cap, uint8_t join) override;
  void DrawComplexLine(const IntPoint* points, int32_t count, int32_t lineStyleIndex) override;
  void DrawComplexLines(const IntPoint* points, const int32_t* sizes, int32_t parts, int32_t lineStyleIndex) override;
  void FillArea(const GeometryI& area, const InstAC& fill) override;
  void PatternFillArea(const GeometryI& area, int32_t patternIndex) override;
  void DrawLightSector(int32_t x, int32_t y, const InstSEC& sector, double rotationDeg) override;

 private:
  S52Painter& painter_;
};

}  // namespace Velmar
