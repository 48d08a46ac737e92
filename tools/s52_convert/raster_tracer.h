#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/s52_convert/hpgl_translator.h"

namespace Velmar {

// A decoded symbol sheet: rows of width * 4 bytes, red, green, blue, alpha,
// not premultiplied.
struct RasterSheet {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  // Decodes a PNG picture into the sheet; false with a message (and the sheet
  // emptied) when the bytes are not a picture the platform decoder reads.
  bool Decode(std::string_view pngBytes, std::string& error);
  // Returns the four bytes of pixel (x, y). REQUIRES: the pixel is inside.
  const uint8_t* At(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};

// One colour a traced pixel may take: its S-52 token and its value in the day
// table.
struct TraceColour {
  std::string name;
  int r = 0;
  int g = 0;
  int b = 0;
};

// Where a bitmap symbol lies in the sheet, in sheet pixels: its cell and its
// pivot, counted from the cell's top-left corner.
struct BitmapCell {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int pivotX = 0;
  int pivotY = 0;
};

// What one cell turned into.
struct TraceResult {
  std::vector<DrawingStroke> strokes;  // the cell's box, then one filled path per colour
  std::vector<std::string> colours;    // colour names used, in drawing order
  int pixels = 0;                      // pixels drawn
  int outlines = 0;                    // closed outlines over all colours
  // The box of the drawn pixels in symbol units from the pivot (the cell's
  // box is at least as large).
  int drawnLeft = 0;
  int drawnTop = 0;
  int drawnRight = 0;
  int drawnBottom = 0;
};

// Traces the bitmap symbols of the S-52 sheet into filled paths of the symbol
// library, so that they draw at any scale and follow the palettes:
//  - a pixel with alpha below 128 stays empty; any other takes the nearest of
//    the symbol's own colours (distance in RGB), unless some other colour of
//    the day table is nearer by more than kOwnColourMarginRgb (the sheet
//    paints a few symbols in colours their declaration lacks);
//  - the pixels of one colour become one path of closed outlines around them
//    (holes included), filled opaque, with corners only where the outline
//    turns;
//  - one sheet pixel is kPixelUnits symbol units, and coordinates are counted
//    from the pivot, so the symbol's pivot is (0, 0);
//  - the first stroke is an invisible box of the whole cell, so that the
//    symbol's bounds are those of its bitmap.
class RasterTracer {
 public:
  static constexpr int kPixelUnits = 32;  // symbol units of one sheet pixel (0.32 mm)
  static constexpr int kMinAlpha = 128;
  static constexpr int kOwnColourMarginRgb = 48;

  // Traces one cell. own may be empty (then the whole table is used). False
  // with a message when the cell does not lie within the sheet, is larger
  // than the library's coordinates carry, holds no visible pixel, or the
  // table is empty.
  static bool Trace(const RasterSheet& sheet, const BitmapCell& cell, const std::vector<TraceColour>& own,
                    const std::vector<TraceColour>& table, TraceResult& result, std::string& error);

  // Returns the colour a pixel of value (r, g, b) takes under the rule above
  // (an element of own or of table); null when both are empty.
  static const TraceColour* ChooseColour(int r, int g, int b, const std::vector<TraceColour>& own,
                                         const std::vector<TraceColour>& table);
};

}  // namespace Velmar
