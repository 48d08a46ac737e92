/*
 * Paints labels, values and units into the cells of a ship card. PaintCell derives the font sizes
 * from its band and stores them; PaintStackedCell and PaintText scale their text from those stored
 * sizes, so a paint must run PaintCell first.
 */
#include "screens/info/info_group.h"

#include "core/string_constants.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/option_list.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;

constexpr int32_t kCentre = 1;
constexpr int32_t kMiddle = 2;

void Text(Canvas* canvas, std::u16string_view text, const RectF& box, float size, SchemeColor colour) {
  canvas->SetFont(Velmar::Str::kFontArialNarrow, size, false, false);
  canvas->SetTextColor(SchemeColorOf(colour));
  Velmar::DrawAlignedText(canvas, text, box, kCentre, kMiddle, false);
}

// Measuring changes the canvas font, which is why Text sets its font again on each call.
float TextWidth(Canvas* canvas, std::u16string_view text, float size) {
  canvas->SetFont(Velmar::Str::kFontArialNarrow, size, false, false);
  const RectF m = canvas->MeasureText(0, 0, text);
  return m.right - m.left;
}

}  // namespace

void InfoGroup::PaintCell(Canvas* canvas, int index, const RectF& band, float cellWidth,
                          const Velmar::LabelTriple& cell) {
  // Returning here leaves the stored sizes as the last drawn cell set them.
  if (hidden || !canvas) return;
  const float left = band.left + float(index) * cellWidth;
  const float right = left + cellWidth;
  const float m = band.top + 0.5f * unitPx;
  // The label gets a third of the band height and the value the rest, less half a unit at top and
  // bottom. For a band from 0 to 60 with unitPx 5, the label spans 2.5 to 22.5 at size 18 and the
  // value 22.5 to 57.5 at size 31.5.
  const float t = m + (band.bottom - band.top) / 3;
  const float valueBottom = band.bottom - 0.5f * unitPx;
  labelSize = 0.9f * (t - m);
  valueSize = 0.9f * (valueBottom - t);
  Text(canvas, cell.label, RectF{left, m, right, t}, labelSize, SchemeColor::kSecondaryText);
  Text(canvas, cell.value, RectF{left, t, right, valueBottom}, valueSize, SchemeColor::kForeground);
  if (cell.unit.empty()) return;
  const float unitSize = 0.5f * valueSize;
  // The value is centred, so half its width past the cell's middle is its right end; the unit
  // starts 1.5 units further on. In a cell from 0 to 100 with a value 40 wide and unitPx 5, that
  // is 50 + 20 + 7.5 = 77.5.
  const float unitLeft = (left + right) / 2 + TextWidth(canvas, cell.value, valueSize) / 2 + 1.5f * unitPx;
  const float unitWidth = TextWidth(canvas, cell.unit, unitSize);
  Text(canvas, cell.unit, RectF{unitLeft, t, unitLeft + unitWidth, valueBottom}, unitSize, SchemeColor::kSecondaryText);
}

void InfoGroup::PaintStackedCell(Canvas* canvas, const RectF& rect, const Velmar::LabelTriple& cell, float factor) {
  if (hidden || !canvas) return;
  const float labelTop = rect.top + 0.5f * unitPx;
  const float labelBottom = labelTop + (rect.bottom - labelTop) / 4;
  const float valueBottom = rect.bottom - unitPx;
  Text(canvas, cell.label, RectF{rect.left, labelTop, rect.right, labelBottom}, labelSize, SchemeColor::kSecondaryText);
  const float size = factor * valueSize;
  Text(canvas, cell.value, RectF{rect.left, labelBottom, rect.right, valueBottom}, size, SchemeColor::kForeground);
  if (cell.unit.empty()) return;
  // The unit hangs below the value's middle, clear of the value itself.
  const float middle = (labelBottom + valueBottom) / 2;
  // Half the font size below the middle is the value's lower edge: a middle of 50 and a size of 20
  // put the unit between 60 and 70.
  const float unitTop = middle + size / 2;
  Text(canvas, cell.unit, RectF{rect.left, unitTop, rect.right, unitTop + size / 2}, size / 2,
       SchemeColor::kSecondaryText);
}

void InfoGroup::PaintText(Canvas* canvas, const RectF& rect, std::u16string_view text, float factor) {
  if (hidden || !canvas) return;
  // A factor of exactly 0 selects a fixed size, 15 pixels at the default unitPx, and so does not
  // depend on an earlier PaintCell.
  const float size = factor == 0 ? 3 * unitPx : factor * valueSize;
  Text(canvas, text, rect, size, SchemeColor::kForeground);
}

}  // namespace UI
