/*
 * Paints two columns of label and value straight onto the canvas from the block's public fields,
 * without child views. Each paint lays out the frame below the top gap, draws background, divider
 * and labels, and then draws each value with its unit after it. Signed fields can also get an
 * arrow, and one zero tolerance decides both the shown text and whether the arrow appears.
 */
#include "panels/bk_parallel.h"

#include <cmath>
#include <cstdlib>

#include "app/coordinate_text.h"
#include "core/text_util.h"
#include "panels/block_glyphs.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/view.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;

constexpr float kDividerInsetMm = 1;
constexpr float kUnitGapMm = 1;
constexpr float kArrowMm = 8;
constexpr float kArrowInsetMm = 1.5f;
constexpr float kValueBandStart = 0.2f;
constexpr float kUnitSize = 0.3f;
constexpr double kZero = 0.000001;

// Reads the leading number of the text and gives 0 where there is none, so a signed "--.--" shows
// as "0.0" and gets no arrow.
double ReadNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

std::string SignedValueText(const std::string& value) {
  const double v = ReadNumber(value);
  // Values near zero bypass the formatter, so that -0.0000001 shows without a sign.
  return std::fabs(v) <= kZero ? "0.0" : Velmar::FormatNumber(v, false);
}

BkParallel::BkParallel(int32_t) {
  pack.rootGroup().OnDraw = [this](Velmar::uiView* self, Canvas* c) { Paint(self, c); };
}

void BkParallel::Paint(Velmar::uiView* view, Canvas* canvas) {
  ClearDrawn();
  const RectF f = view->frame;
  if (f.right - f.left <= 0 || f.bottom - f.top <= 0) return;
  const float top = f.top + BlockTopGapPx(*this);
  if (background) {
    canvas->SetFillColor(kBlockBackground);
    canvas->DrawRect(RectF{f.left, top, f.right, f.bottom}, 0);
  }
  const float centre = (f.left + f.right) / 2;
  if (divider) {
    canvas->SetStrokeWidth(1);
    canvas->SetStrokeColor(SchemeColorOf(SchemeColor::kSecondaryText));
    canvas->DrawLine(centre, top + MmToPx(kDividerInsetMm), centre, f.bottom - MmToPx(kDividerInsetMm));
  }
  const float h = f.bottom - top;
  const float labelBottom = top + 0.38f * h;
  canvas->SetFont(u"Consolas", 0.38f * h * labelSize, false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
  DrawTextCentred(canvas, label1, f.left, centre, top, labelBottom);
  DrawTextCentred(canvas, label2, centre, f.right, top, labelBottom);
  NoteDrawn(0, Velmar::ToNarrow(label1));
  NoteDrawn(0, Velmar::ToNarrow(label2));
  DrawValue(canvas, value1, signed1, unit1, unit1Placement, f.left, centre, top, h);
  DrawValue(canvas, value2, signed2, unit2, unit2Placement, centre, f.right, top, h);
  if (signed1) DrawArrow(canvas, value1, centre, f.right, f.top, h);
  if (signed2) DrawArrow(canvas, value2, centre, f.right, f.top, h);
}

void BkParallel::DrawValue(Canvas* canvas, const std::string& value, bool isSigned, const std::string& unit,
                           int32_t placement, float left, float right, float top, float h) {
  // The value band covers 0.2 to 1 of the height and overlaps the label band, which ends at 0.38.
  // The value is centred in its band: for h = 100 and the default valueSize it is centred 60 below
  // top with a font size of 32.
  const float valueTop = top + kValueBandStart * h;
  const float v = 0.8f * h;
  const std::string shown = isSigned ? SignedValueText(value) : value;
  canvas->SetFont(u"Consolas", v * valueSize, false, true);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
  const RectF drawn = DrawTextCentred(canvas, Velmar::ToWide(shown), left, right, valueTop, valueTop + v);
  NoteDrawn(0, shown);
  if (unit.empty() || placement < 0 || placement > 2) return;
  const std::u16string unitText = Velmar::ToWide(unit);
  canvas->SetFont(u"Consolas", kUnitSize * v, false, true);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
  const RectF m = MeasureAtOrigin(canvas, unitText);
  // Half the drawn width past the column's centre is the value's right end.
  const float x = (left + right) / 2 + (drawn.right - drawn.left) / 2 + MmToPx(kUnitGapMm);
  const float y1 = top + 0.38f * h;
  const float y2 = valueTop + v / 2 + (drawn.bottom - drawn.top) / 2;
  const float unitH = m.bottom - m.top;
  // With top = 0, h = 100, a value drawn 30 high and a unit 20 high, y1 is 38 and y2 is 75: the
  // unit's top is at 38, 46.5 or 55 for placement 0, 1 or 2.
  const float unitTop = placement == 0 ? y1 : placement == 1 ? (y1 + y2 - unitH) / 2 : y2 - unitH;
  // The box was measured with the text at the origin; taking off its left and top puts its corner
  // at x and unitTop.
  canvas->DrawText(x - m.left, unitTop - m.top, unitText);
  NoteDrawn(0, unit);
}

void BkParallel::DrawArrow(Canvas* canvas, const std::string& value, float centre, float right, float frameTop,
                           float h) {
  const double v = ReadNumber(value);
  if (std::fabs(v) <= kZero) return;
  const float a = MmToPx(kArrowMm);
  const float y = frameTop + 0.38f * h;
  // The sign picks both the arrow and its place: 0.4 * 8 + 1.5 = 4.7 mm in from the right end for
  // a positive value, 4.7 mm right of the centre for a negative one.
  if (v > 0) {
    DrawDirectionArrow(canvas, 2, right - 0.4f * a - MmToPx(kArrowInsetMm), y, a);
  } else {
    DrawDirectionArrow(canvas, 3, centre + 0.4f * a + MmToPx(kArrowInsetMm), y, a);
  }
}

}  // namespace UI
