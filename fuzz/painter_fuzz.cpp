// Reads a presentation library from the input and draws everything in it
// through the symbology painter onto a small canvas: point symbols at a few
// rotations, pattern fills, complex lines and dashed lines along a polyline
// taken from the input, and a light sector. Whatever the library holds, the
// painter must neither crash nor read past its data.
//
// Input: one byte n (points, at most 32), n points of two little-endian
// 16-bit coordinates, then the library file.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/reader.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Velmar;
  if (size < 1) return 0;
  const size_t n = data[0] % 33;
  if (size < 1 + 4 * n) return 0;
  std::vector<IntPoint> line;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = data + 1 + 4 * i;
    line.push_back(IntPoint{int16_t(p[0] | (p[1] << 8)), int16_t(p[2] | (p[3] << 8))});
  }
  const size_t offset = 1 + 4 * n;
  PresLib lib;
  MemReader reader(data + offset, static_cast<int32_t>(size - offset));
  if (!lib.Read(&reader, nullptr)) return 0;

  Image image;
  Canvas canvas;
  if (!image.Create(64, 64) || !canvas.BeginImage(image)) return 0;
  canvas.BeginDraw();
  S52Painter painter;
  painter.library = &lib;
  painter.SelectPalette(0);
  painter.Begin(&canvas);
  // Keeps the walks short whatever the coordinates.
  painter.clip = PainterClipRange{-256, -256, 256, 256};

  const int32_t limit = 48;
  for (int32_t i = 0; i < lib.symbols.size() && i < limit; ++i) {
    for (const int32_t rotation : {0, 90, 313}) painter.DrawSymbol(i, 32, 32, rotation);
  }
  for (int32_t i = 0; i < lib.linestyles.size() && i < limit; ++i) {
    painter.DrawComplexLine(line.data(), int32_t(line.size()), i);
  }
  for (int32_t i = 0; i < lib.patterns.size() && i < limit; ++i) {
    painter.PatternFillPolygon(line.data(), int32_t(line.size()), i);
  }
  painter.DrawPolyline(line.data(), int32_t(line.size()), 1, 1.5f, Color(0, 0, 0, 255));
  InstSEC sector;
  sector.sector1 = n > 0 ? float(line[0].x) : 10.0f;
  sector.sector2 = n > 0 ? float(line[0].y) : 200.0f;
  sector.arcRadius = 5;
  sector.colour = n > 1 ? int16_t(line[1].x) : 0;
  painter.DrawLightSector(32, 32, sector, n > 1 ? double(line[1].y) : 0.0);
  canvas.EndDraw();
  return 0;
}
