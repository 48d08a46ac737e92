#pragma once

#include <string_view>

#include "s52/color.h"

namespace Velmar {
class Canvas;
struct LabelTriple;
}  // namespace Velmar

namespace UI {

// The cell painters of a ship card and the font sizes that one paint shares
// among its cells: the first cell works the sizes out from its band and the
// later cells reuse them. Lengths in pixels; unitPx is the pixels of one
// layout unit at the card's scale. Not a view. UI thread only.
class InfoGroup {
 public:
  virtual ~InfoGroup() = default;

  // A label over a value (and an optional unit right of it) in cell `index`
  // of a band split into cells of cellWidth; stores labelSize and valueSize.
  void PaintCell(Velmar::Canvas* canvas, int index, const Velmar::RectF& band, float cellWidth,
                 const Velmar::LabelTriple& cell);
  // A label in the top quarter of the rectangle over a value scaled by factor
  // and its unit below the value's middle.
  void PaintStackedCell(Velmar::Canvas* canvas, const Velmar::RectF& rect, const Velmar::LabelTriple& cell,
                        float factor);
  // One text centred in the rectangle at factor x valueSize, or at 3 units
  // when factor is 0.
  void PaintText(Velmar::Canvas* canvas, const Velmar::RectF& rect, std::u16string_view text, float factor);

  bool hidden = false;  // the painters draw nothing
  float labelSize = 0;  // pixels
  float valueSize = 0;  // pixels
  float unitPx = 5;     // pixels per layout unit
};

}  // namespace UI
