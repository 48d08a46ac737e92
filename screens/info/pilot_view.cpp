/*
 * Paints one pilotage plan as a small table of five text cells. Paint fills the row, draws the
 * grid and then writes each cell through CellText, taking the pilots, time and berths from the
 * static text methods, which depend only on the plan passed to them. The proportions follow the
 * row's frame, so the texts grow and shrink with the height the row is given.
 */
#include "screens/info/pilot_view.h"

#include "core/string_constants.h"
#include "core/text_util.h"
#include "core/time_util.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;

constexpr uint32_t kFillWord = 0xe83b494b;
constexpr float kGridWidthUnits = 0.2f;
// Share of the row's width taken by the left column.
constexpr float kLeftShare = 0.3f;

std::u16string Wide(const std::string& text) { return Velmar::ToWide(text); }

// Wrapped text centred in its cell.
void CellText(Canvas* canvas, const RectF& cell, float size, std::u16string_view text, bool ellipsis) {
  canvas->SetFont(Velmar::Str::kFontConsolas, size, false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
  canvas->SetTextAlign(1);
  canvas->SetTextVAlign(2);
  canvas->SetTextEllipsis(ellipsis);
  canvas->DrawTextInRect(cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top, text);
  // The canvas is shared with later drawing, so the ellipsis is switched off again instead of
  // leaking into the next text.
  canvas->SetTextEllipsis(false);
}

}  // namespace

PilotView::PilotView(const Velmar::ShipPlan& shipPlan) : plan(shipPlan) { OnDraw = &PilotView::Paint; }

PilotView::~PilotView() = default;

std::u16string PilotView::PilotsText(const Velmar::ShipPlan& plan) {
  std::string joined;
  // Each name is followed by a comma and the last comma is then dropped, so two pilots A and B
  // give "A,B". No pilots, or a single empty name, end as an empty string and show "---".
  for (const std::string& pilot : plan.pilots) joined += pilot + ",";
  if (!joined.empty()) joined.pop_back();
  return joined.empty() ? u"---" : Wide(joined);
}

std::u16string PilotView::TimeText(const Velmar::ShipPlan& plan) {
  return Velmar::ToWide(Velmar::FormatTime(plan.planTime, "%Y-%m-%d %H:%M", true), Velmar::kCodePageSystem);
}

std::u16string PilotView::BerthsText(const Velmar::ShipPlan& plan) {
  // Without an end position the start stands alone, with no dash. With both, A and B read "A-B".
  return plan.endPos.empty() ? Wide(plan.startPos) : Wide(plan.startPos + "-" + plan.endPos);
}

void PilotView::Paint(Velmar::uiView* view, Canvas* canvas) {
  auto* row = static_cast<PilotView*>(view);
  const RectF& f = row->frame;
  // Pixels per layout unit, used for the grid's line width and the half unit gaps at the line
  // ends.
  const float u = 1 / row->RootScale();
  const float w = f.right - f.left;
  const float h = f.bottom - f.top;
  canvas->SetFillColor(ColorFromWord(kFillWord));
  canvas->DrawRect(f, 0);

  const float split = f.left + kLeftShare * w;
  canvas->SetStrokeColor(SchemeColorOf(SchemeColor::kSecondaryText));
  canvas->SetStrokeWidth(kGridWidthUnits * u);
  canvas->DrawLine(split, f.top + 0.5f * u, split, f.bottom - 0.5f * u);
  // The lower rule crosses both columns, while the upper one starts at the split. That leaves the
  // left column with a cell two thirds high over one a third high, beside three equal cells on the
  // right.
  canvas->DrawLine(f.left + 0.5f * u, f.top + 2 * h / 3, f.right - 0.5f * u, f.top + 2 * h / 3);
  canvas->DrawLine(split + 0.5f * u, f.top + h / 3, f.right - 0.5f * u, f.top + h / 3);

  const float third = h / 3;
  const float small = 0.6f * third;
  // Both font formulas come to a fifth of the row's height. In a row 30 pixels high, a third is
  // 10, so 0.6 of it is 6, and 0.3 of the 20 pixel name cell is 6 as well.
  CellText(canvas, RectF{f.left, f.top, split, f.top + 2 * third}, 0.3f * (2 * third), Wide(row->plan.nameZH), false);
  CellText(canvas, RectF{f.left, f.top + 2 * third, split, f.bottom}, small, Wide(row->plan.dynamic), false);
  CellText(canvas, RectF{split, f.top, f.right, f.top + third}, small, PilotsText(row->plan), false);
  CellText(canvas, RectF{split, f.top + third, f.right, f.top + 2 * third}, small, TimeText(row->plan), false);
  // Only the berths cell asks for an ellipsis.
  CellText(canvas, RectF{split, f.top + 2 * third, f.right, f.bottom}, small, BerthsText(row->plan), true);
}

}  // namespace UI
