#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// One stroke of a symbol drawing in the terms of the symbol library's JSON
// form: a path with a pen text ("alpha,colour,width,cap,join") and/or a brush
// text ("alpha,colour") and its path-language text, or a call of a point symbol
// placed at (callX, callY).
struct DrawingStroke {
  bool isCall = false;
  std::string pen;
  std::string brush;
  std::string path;
  int callX = 0;
  int callY = 0;
  std::string symbolName;

  friend bool operator==(const DrawingStroke&, const DrawingStroke&) = default;
};

// The pen letters of one drawing and the colour token each selects, read from
// its colour reference text ("ACHMGDBCHBLK": letter, then five-letter token).
using ColourRefs = std::map<char, std::string>;

// Reads a colour reference text; false with a message when its length is not a
// multiple of six or a letter repeats.
bool ParseColourRefs(std::string_view text, ColourRefs& refs, std::string& error);

// Turns the vector drawing instructions of the S-52 presentation library
// (coordinates in hundredths of a millimetre) into the strokes of the symbol
// library, drawing the same:
//  - SP selects the pen colour through the colour references, SW the pen width
//    (units kept as they are), ST the transparency of area fills (0, 25, 50,
//    75 or 100 %); pens are opaque and draw with round caps and joins like a
//    plotter pen;
//  - PU moves, PD draws lines through its points (consecutive lines of one pen
//    become one path), PD without points puts a dot of the pen's width;
//  - CI draws a circle round the current point, AA an arc round a centre
//    through a sweep in degrees (positive counter-clockwise as seen);
//  - PM0 starts a polygon at the current point, PM1 closes one of its
//    outlines, PM2 ends it; FP fills and EP outlines the polygon last ended;
//  - SC calls a point symbol at the current point.
// Unknown instructions, bad operands, pen letters without a colour reference
// and coordinates beyond the signed 16-bit range fail with a message naming the
// instruction.
class HpglTranslator {
 public:
  // Alpha of area fills for transparency levels 0 to 4.
  static constexpr int kFillAlpha[5] = {255, 191, 128, 64, 0};

  static bool Translate(std::string_view hpgl, const ColourRefs& refs, std::vector<DrawingStroke>& out,
                        std::string& error);
};

}  // namespace Velmar
