/*
 * Lets tests check drawing by comparing strings instead of pixels. Before drawing, a test sets the
 * public fields that answer the pass's questions about library, scale, bounds and extents. The
 * drawing overrides then format their arguments through Log, which appends to calls in the order
 * the pass makes them.
 */
#pragma once

// A pass painter that records every drawing call as a line of text, with
// symbol bounds and line-style extents the test chooses.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "chart/pass_painter.h"
#include "core/geometry_i.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"

namespace Velmar::testdata {

// Calls for a single line list its points, while those for several lines give only the number of
// parts. Cap and join are not recorded.
class RecordingPainter : public PassPainter {
 public:
  const PresLib* Library() const override { return library; }
  float SymbolScale() const override { return symbolScale; }
  float PixelSizeMm() const override { return pixelSize; }
  // Puts the index into the red channel, which the line calls print after "c", so index 3 shows up
  // as "c3". Indexes above 255 wrap.
  Color PaletteColour(int32_t index) const override { return Color(uint8_t(index), 0, 0); }
  // Succeeds for every index. At exactly 90 or 270 degrees the axes are swapped, so {-1, -5, 3, 7}
  // becomes {-5, -1, 7, 3}; other angles leave the box as it is.
  bool SymbolBounds(int32_t index, int32_t rotationDeg, ShortRect& out) override {
    const auto found = bounds.find(index);
    out = found != bounds.end() ? found->second : defaultBounds;
    if (rotationDeg == 90 || rotationDeg == 270) out = ShortRect{out.top, out.left, out.bottom, out.right};
    return true;
  }
  // A style the test has not listed has extent 0.
  int32_t LineStyleExtent(int32_t index) override {
    const auto found = extents.find(index);
    return found != extents.end() ? found->second : 0;
  }

  void DrawSymbol(int32_t index, int32_t x, int32_t y, int32_t rotationDeg) override {
    Log("SY %d @%d,%d r%d", index, x, y, rotationDeg);
  }
  void DrawSymbolAtBearing(int32_t x, int32_t y, int32_t index, double bearingDeg) override {
    Log("SYB %d @%d,%d b%g", index, x, y, bearingDeg);
  }
  void DrawPolyline(const IntPoint* p, int32_t count, uint8_t style, float width, const Color& c) override {
    Log("LS %d w%g c%d %s", style, width, c.r, Points(p, count).c_str());
  }
  void DrawPolylines(const IntPoint* p, const int32_t* sizes, int32_t parts, uint8_t style, float width,
                     const Color& c) override {
    Log("LSS %d w%g c%d parts%d", style, width, c.r, parts);
  }
  void DrawPolylineCapJoin(float width, const IntPoint* p, int32_t count, const Color& c, uint8_t cap,
                           uint8_t join) override {
    Log("SL w%g c%d %s", width, c.r, Points(p, count).c_str());
  }
  void DrawPolylinesCapJoin(const IntPoint* p, const int32_t* sizes, int32_t parts, float width, const Color& c,
                            uint8_t cap, uint8_t join) override {
    Log("SLS w%g c%d parts%d", width, c.r, parts);
  }
  void DrawComplexLine(const IntPoint* p, int32_t count, int32_t style) override {
    Log("LC %d %s", style, Points(p, count).c_str());
  }
  void DrawComplexLines(const IntPoint* p, const int32_t* sizes, int32_t parts, int32_t style) override {
    Log("LCS %d parts%d", style, parts);
  }
  void FillArea(const GeometryI& area, const InstAC& fill) override { Log("AC %d n%d", fill.colour, area.pointCount); }
  void PatternFillArea(const GeometryI& area, int32_t pattern) override { Log("AP %d n%d", pattern, area.pointCount); }
  void DrawLightSector(int32_t x, int32_t y, const InstSEC& sector, double rotationDeg) override {
    Log("SEC @%d,%d %g-%g", x, y, sector.sector1, sector.sector2);
  }

  // Not owned, and null until the test sets it.
  const PresLib* library = nullptr;
  float symbolScale = 1;
  float pixelSize = 0.2f;
  ShortRect defaultBounds{-2, -2, 2, 2};
  std::map<int32_t, ShortRect> bounds;
  std::map<int32_t, int32_t> extents;
  // Grows until the test clears it, so clear it between drawings that are checked separately.
  std::vector<std::string> calls;

 private:
  static std::string Points(const IntPoint* p, int32_t count) {
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
      out += (i ? " " : "") + std::to_string(p[i].x) + "," + std::to_string(p[i].y);
    }
    return out;
  }
  template <typename... A>
  void Log(const char* format, A... args) {
    char buffer[512];
    // Cuts a line at 511 characters, so a long point list loses its end. The arguments pass
    // through C varargs: their types must match the format, and strings need c_str().
    std::snprintf(buffer, sizeof buffer, format, args...);
    calls.emplace_back(buffer);
  }
};

}  // namespace Velmar::testdata
