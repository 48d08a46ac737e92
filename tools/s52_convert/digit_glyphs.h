#pragma once

#include <string>

#include "tools/s52_convert/hpgl_translator.h"

namespace Velmar {

// A box in symbol units (hundredths of a millimetre) relative to a symbol's
// pivot, x right and y down.
struct DigitBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const DigitBox&, const DigitBox&) = default;
};

// Stroked digits for the safety-contour labels, which the source data lacks
// (its sounding digits are traced from the symbol sheet instead): 1.28 mm wide
// (0.48 mm for a one) and 2.24 mm high, drawn with a pen of one width unit.
class DigitGlyphs {
 public:
  // Symbol units of one pixel of the source's bitmap symbols (0.32 mm).
  static constexpr int kBitmapPixelUnits = 32;

  // Returns the stroke that draws digit (0..9) centred in box in the colour.
  static DrawingStroke Draw(int digit, const DigitBox& box, const std::string& colour);

  // Returns the box of a bitmap symbol of width × height pixels whose pivot
  // lies at (pivotX, pivotY) pixels from its top-left corner.
  static DigitBox BitmapBox(int width, int height, int pivotX, int pivotY);

  // Returns the box of family 0..6 of the safety-contour label digits
  // ("SAFCON<family><digit>"): 0 a lone digit centred on the pivot and 6 its
  // tenths; 2 the tens and 1 the units of a two-digit value, either side of
  // the pivot, and 5 their tenths; 3 and 4 one place further left and right.
  // Tenths sit lower, as in the soundings.
  static DigitBox ContourLabelBox(int family);
};

}  // namespace Velmar
