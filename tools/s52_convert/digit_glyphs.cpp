#include "tools/s52_convert/digit_glyphs.h"

#include <array>
#include <vector>

namespace Velmar {

namespace {

// Glyphs on a grid 8 wide (3 for the one) and 14 high, y down; each is a few
// polylines.
constexpr int kGridUnits = 16;  // symbol units per grid step
constexpr int kGlyphHeight = 14;

struct GridPoint {
  int x;
  int y;
};
using Line = std::vector<GridPoint>;

struct Glyph {
  int width;
  std::vector<Line> lines;
};

const std::array<Glyph, 10>& Glyphs() {
  static const std::array<Glyph, 10> glyphs = {{
      {8, {{{2, 0}, {6, 0}, {8, 2}, {8, 12}, {6, 14}, {2, 14}, {0, 12}, {0, 2}, {2, 0}}}},
      {3, {{{0, 3}, {3, 0}, {3, 14}}}},
      {8, {{{0, 3}, {0, 2}, {2, 0}, {6, 0}, {8, 2}, {8, 5}, {0, 14}, {8, 14}}}},
      {8,
       {{{0, 2}, {2, 0}, {6, 0}, {8, 2}, {8, 5}, {6, 7}, {3, 7}},
        {{6, 7}, {8, 9}, {8, 12}, {6, 14}, {2, 14}, {0, 12}}}},
      {8, {{{6, 14}, {6, 0}, {0, 10}, {8, 10}}}},
      {8, {{{8, 0}, {0, 0}, {0, 6}, {6, 6}, {8, 8}, {8, 12}, {6, 14}, {2, 14}, {0, 12}}}},
      {8, {{{7, 1}, {6, 0}, {2, 0}, {0, 2}, {0, 12}, {2, 14}, {6, 14}, {8, 12}, {8, 8}, {6, 6}, {0, 6}}}},
      {8, {{{0, 0}, {8, 0}, {3, 14}}}},
      {8,
       {{{2, 7},
         {0, 5},
         {0, 2},
         {2, 0},
         {6, 0},
         {8, 2},
         {8, 5},
         {6, 7},
         {2, 7},
         {0, 9},
         {0, 12},
         {2, 14},
         {6, 14},
         {8, 12},
         {8, 9},
         {6, 7}}}},
      {8, {{{1, 13}, {2, 14}, {6, 14}, {8, 12}, {8, 2}, {6, 0}, {2, 0}, {0, 2}, {0, 6}, {2, 8}, {8, 8}}}},
  }};
  return glyphs;
}

// Bitmap pixels of the contour-label boxes: six wide, ten high.
constexpr int kLabelDigitWidthPx = 6;
constexpr int kLabelDigitHeightPx = 10;
constexpr int kTenthsDropPx = 4;

}  // namespace

DrawingStroke DigitGlyphs::Draw(int digit, const DigitBox& box, const std::string& colour) {
  const Glyph& glyph = Glyphs()[static_cast<size_t>(digit % 10)];
  const int x0 = (box.left + box.right) / 2 - glyph.width * kGridUnits / 2;
  const int y0 = (box.top + box.bottom) / 2 - kGlyphHeight * kGridUnits / 2;
  DrawingStroke s;
  s.pen = "255," + colour + ",1,0,0";
  for (const Line& line : glyph.lines) {
    if (!s.path.empty()) s.path += ';';
    for (size_t i = 0; i < line.size(); ++i) {
      s.path += i == 0 ? "M" : (i == 1 ? ";L" : ",");
      s.path += std::to_string(x0 + line[i].x * kGridUnits) + "," + std::to_string(y0 + line[i].y * kGridUnits);
    }
  }
  return s;
}

DigitBox DigitGlyphs::BitmapBox(int width, int height, int pivotX, int pivotY) {
  return DigitBox{-pivotX * kBitmapPixelUnits, -pivotY * kBitmapPixelUnits, (width - pivotX) * kBitmapPixelUnits,
                  (height - pivotY) * kBitmapPixelUnits};
}

DigitBox DigitGlyphs::ContourLabelBox(int family) {
  // Left edge in pixels and whether the digit is a lowered tenth.
  struct Place {
    int leftPx;
    bool tenths;
  };
  static constexpr Place kPlaces[7] = {
      {-3, false},   // 0: lone digit
      {0, false},    // 1: units of two digits
      {-6, false},   // 2: tens of two digits
      {-12, false},  // 3: one place further left
      {6, false},    // 4: one place further right
      {6, true},     // 5: tenths after two digits
      {3, true},     // 6: tenths after a lone digit
  };
  const Place& p = kPlaces[family < 0 || family > 6 ? 0 : family];
  const int topPx = -kLabelDigitHeightPx / 2 + (p.tenths ? kTenthsDropPx : 0);
  return DigitBox{p.leftPx * kBitmapPixelUnits, topPx * kBitmapPixelUnits,
                  (p.leftPx + kLabelDigitWidthPx) * kBitmapPixelUnits,
                  (topPx + kLabelDigitHeightPx) * kBitmapPixelUnits};
}

}  // namespace Velmar
