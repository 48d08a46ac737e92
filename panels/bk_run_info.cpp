/*
 * Paints three speeds inside a ship outline. The constructor gives the root group the outline
 * painter, then Build stacks a title and three speed rows, each anchored to the one above. No
 * speed is stored: each row's hook asks for the current speeds when it is painted, converts its
 * own to knots and writes the text into the view, whose own painting then draws it. The hook
 * itself draws the arrow and the smaller unit.
 */
#include "panels/bk_run_info.h"

#include <cmath>
#include <vector>

#include "app/coordinate_text.h"
#include "core/geodesy.h"
#include "core/text_util.h"
#include "nav/nav_queries.h"
#include "panels/block_glyphs.h"
#include "panels/block_layout.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

// Metres per second to metres per hour to nautical miles per hour: 1 m/s is about 1.944 kn.
constexpr double kKnotsPerMps = 3600.0 / Velmar::kMetresPerNm;
// In knots; a speed no larger than this either way gets no arrow, since its sign means nothing.
constexpr double kZero = 0.000001;
constexpr float kHullInsetMm = 9.5f;
constexpr float kUnitGapMm = 0.5f, kUnitBandMm = 1.2f;
// Which speed of the motion filter each view shows.
constexpr int kBowSpeed = 0, kSternSpeed = 1, kAlongSpeed = 2;

}  // namespace

BkRunInfo::BkRunInfo() {
  // Assigned outright rather than through HookPaint, so DrawHull replaces any painting the root
  // group had.
  pack.rootGroup().OnDraw = [this](uiView* self, Canvas* c) { DrawHull(self, c); };
  Build();
}

void BkRunInfo::DrawHull(uiView* view, Canvas* canvas) {
  ClearDrawn();
  RectF r;
  if (!FillBlockBackground(*this, view, canvas, false, &r)) return;
  const float u = MmToPx(1);
  const float t = r.top, b = r.bottom;
  const float l = r.left + kHullInsetMm * u, rr = r.right - kHullInsetMm * u;
  canvas->SetStrokeWidth(0.5f);
  canvas->SetStrokeColor(Velmar::Color(255, 255, 255, 255));
  // The bow corners are cut 8 mm across and 7 mm down, the stern corners 2 mm each way; top and
  // bottom edges stay 1 mm inside the frame.
  const float lines[8][4] = {
      {l, t + 8 * u, l + 8 * u, t + u},      {l + 8 * u, t + u, rr - 8 * u, t + u}, {rr - 8 * u, t + u, rr, t + 8 * u},
      {l, t + 8 * u, l, b - 3 * u},          {rr, t + 8 * u, rr, b - 3 * u},        {l, b - 3 * u, l + 2 * u, b - u},
      {l + 2 * u, b - u, rr - 2 * u, b - u}, {rr - 2 * u, b - u, rr, b - 3 * u},
  };
  for (const auto& line : lines) canvas->DrawLine(line[0], line[1], line[2], line[3]);
}

void BkRunInfo::AddSpeed(uint32_t id, uint32_t above, float gapMm, int which) {
  TextView* v = MakeTextView(id, 0.8f, false, kAlignCentre);
  // With the gaps Build passes, the 8 mm rows start at 8, 20 and 32 mm below the block's top,
  // under the 8 mm title.
  PlaceView(v, EdgeOf(0, 0, 0, 1.5f), EdgeOf(kTitleId, 1, 1), EdgeOf(above, 1, 0, gapMm), FixedMm(8));
  HookPaint(v, [this, which](uiView* self, Canvas* c) {
    auto* view = static_cast<TextView*>(self);
    // Without a current estimate the filter knows no speed: dashes, not a
    // 0 that reads as lying still.
    const std::vector<double> speeds = Velmar::GetBerthingSpeeds();
    // The size check also keeps the index below within the vector.
    const bool known = speeds.size() == 3;
    const double k = known ? speeds[size_t(which)] * kKnotsPerMps : 0;
    const std::string value = known ? Velmar::FormatNumber(k, true) : "---";
    view->textColor = SchemeColorOf(SchemeColor::kForeground);
    view->text = Velmar::ToWide(value);
    const RectF f = view->frame;
    const float h = f.bottom - f.top;
    const bool moving = known && std::fabs(k) > kZero;
    auto arrow = [&] {
      if (!moving) return;
      if (which == kAlongSpeed) {
        DrawDirectionArrow(c, k < 0 ? 4 : 1, f.left + 0.2f * h, (f.top + f.bottom) / 2 - 0.2f * h, h);
      } else if (k < 0) {
        DrawDirectionArrow(c, 3, f.left + 0.4f * h, f.top, h);
      } else {
        DrawDirectionArrow(c, 2, f.right - 0.4f * h, f.top, h);
      }
      NoteDrawn(view->id, k < 0 ? "-" : "+");
    };
    if (which != kSternSpeed) arrow();
    // The 0.8 must match the size factor given to MakeTextView above, or the unit will not sit
    // beside the number.
    c->SetFont(u"Consolas", 0.8f * h, false, true);
    const RectF mv = MeasureAtOrigin(c, view->text);
    const float w = mv.right - mv.left;
    c->SetFont(u"Consolas", 0.4f * h, false, false);
    const RectF mu = MeasureAtOrigin(c, u"kn");
    const float n = mu.right - mu.left;
    // Number and unit are centred as a pair. With the centre at 100, w = 40 and n = 10, the number
    // spans 75 to 115 and the unit starts at 115 plus the gap.
    view->textOffsetX = -n / 2;
    c->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
    DrawTextLeft(c, u"kn", (f.left + f.right) / 2 + w / 2 + MmToPx(kUnitGapMm) - n / 2, f.top + MmToPx(kUnitBandMm),
                 f.bottom + MmToPx(kUnitBandMm));
    if (which == kSternSpeed) arrow();
  });
  pack.AddView(v);
}

void BkRunInfo::Build() {
  TextView* title = MakeTextView(kTitleId, 0.35f, false, kAlignCentre);
  PlaceView(title, EdgeOf(0, 0, 0, 1.5f), EdgeOf(0, 1, 1, -1.5f), EdgeOf(0, 0), FixedMm(8));
  HookPaint(title, [](uiView* self, Canvas*) {
    static_cast<TextView*>(self)->textColor = SchemeColorOf(SchemeColor::kSecondaryText);
  });
  pack.AddView(title);
  AddSpeed(kBowId, kTitleId, 0, kBowSpeed);
  AddSpeed(kAlongId, kBowId, 4, kAlongSpeed);
  AddSpeed(kSternId, kAlongId, 4, kSternSpeed);
}

}  // namespace UI
