/*
 * Turns the mouse position into a title and five text rows inside the block's frame. The root
 * group's paint handler runs Draw, which clears the drawn notes, fills the background and asks
 * CursorRowTexts for the values. That function first hands the pointer to the navigation state and
 * then reads the cursor values back, so painting also changes state shared with the rest of the
 * program.
 */
#include "panels/bk_cursor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "app/coordinate_text.h"
#include "core/chart_view_params.h"
#include "core/mercator.h"
#include "core/text_util.h"
#include "nav/history_hooks.h"
#include "nav/nav_projection.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/quantity_format.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "view/chart.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;

// Equals INT32_MAX, so it passes the clamp in FillFromCursor unchanged; a real time to go must
// stay below it.
constexpr int32_t kNoTimeToGo = 2147483647;
// One title row plus one row for each entry of kLabels; the three have to change together.
constexpr int kRows = 6;
constexpr float kLabelLeftMm = 2, kLabelRightMm = 12, kValueLeftMm = 14;
constexpr const char16_t* kLabels[] = {u"方位", u"距离", u"时间", u"纬度", u"经度"};

std::u16string BearingText(double bearingDeg) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bearingDeg);
  return Velmar::ToWide(text) + u"°";
}

// Millionths of a degree of a position known to lie within the world.
int32_t MicroDeg(double deg) { return int32_t(deg * 1000000); }

// The time to go was computed at the fix, so the seconds since then are taken off: 600 s at a fix
// 30 s old shows 570 s. The no-time marker is not aged.
void FillFromCursor(const Velmar::CursorValues& c, CursorTexts& t) {
  int64_t timeS = kNoTimeToGo;
  if (c.timeToGoS != kNoTimeToGo) timeS = c.timeToGoS - (Velmar::History::Now() - c.fixTime);
  t.bearing = BearingText(c.bearingDeg);
  std::u16string unit;
  const std::u16string number = Velmar::FormatDistanceParts(c.distanceM, unit);
  t.distance = number + u" " + unit;
  // The subtraction is done in 64 bits and may leave the 32-bit range, so it is clamped before the
  // cast.
  t.time = Velmar::FormatDuration(int32_t(std::clamp<int64_t>(timeS, INT32_MIN, INT32_MAX)));
  t.latitude = Velmar::ToWide(Velmar::FormatLatitude(MicroDeg(c.latDeg)));
  t.longitude = Velmar::ToWide(Velmar::FormatLongitude(MicroDeg(c.lonDeg)));
}

// The pointer's own position. A pointer beyond the world's longitudes (a
// far zoomed-out chart, or the sample before any mouse event) shows "-.-"
// rather than a number that no 32-bit value holds.
void FillFromPointer(float x, float y, CursorTexts& t) {
  const Velmar::ChartViewParams view = Velmar::MainChart().Snapshot();
  const Velmar::PointD world = view.ScreenToWorld(x, y);
  double lon = 0, lat = 0;
  Velmar::NavMercator().Inverse(world.x, world.y, lon, lat);
  // NaN compares false with 180, hence the separate finite checks. Returning here leaves the
  // default texts in place.
  if (!std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lon) > 180) return;
  t.latitude = Velmar::ToWide(Velmar::FormatLatitude(MicroDeg(lat)));
  t.longitude = Velmar::ToWide(Velmar::FormatLongitude(MicroDeg(lon)));
}

}  // namespace

// The point is set in whole pixels, cut towards zero (10.7 becomes 10), while the fallback uses
// the unrounded position.
CursorTexts CursorRowTexts(float x, float y) {
  Velmar::SetCursorPoint(double(int32_t(x)), double(int32_t(y)));
  const Velmar::CursorValues c = Velmar::g_ownShip.cursor.Get();
  CursorTexts t;
  if (c.valid) {
    FillFromCursor(c, t);
  } else {
    FillFromPointer(x, y, t);
  }
  return t;
}

BkCursor::BkCursor() {
  pack.rootGroup().OnDraw = [this](Velmar::uiView* self, Canvas* c) { Draw(self, c); };
}

void BkCursor::Draw(Velmar::uiView* view, Canvas* canvas) {
  ClearDrawn();
  RectF band;
  if (!FillBlockBackground(*this, view, canvas, true, &band)) return;
  const Velmar::uiRoot* root = pack.root();
  if (!root) return;
  const float rowH = (band.bottom - band.top) / kRows;
  const RectF& f = view->frame;
  canvas->SetFont(u"Consolas", rowH * 0.8f, false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
  DrawTextCentred(canvas, u"光标", f.left, f.right, band.top, band.top + rowH);
  NoteDrawn(0, "光标");
  const CursorTexts t = CursorRowTexts(root->mouse.x, root->mouse.y);
  // Same order as kLabels; row i takes entry i - 1 of both, because row 0 is the title.
  const std::u16string* values[] = {&t.bearing, &t.distance, &t.time, &t.latitude, &t.longitude};
  for (int i = 1; i < kRows; ++i) {
    DrawRow(RectF{f.left, band.top, f.right, band.bottom}, i, canvas, kLabels[i - 1], *values[i - 1], rowH);
  }
}

// With rect.top 100 and rowH 20, index 3 is painted from 140 + 20 = 160 to 180.
void BkCursor::DrawRow(const RectF& rect, int index, Canvas* canvas, std::u16string_view label,
                       std::u16string_view value, float rowH) {
  const float top = rect.top + float(index) * rowH;
  canvas->SetFont(u"Consolas", rowH * 0.7f, false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
  DrawTextCentred(canvas, label, rect.left + MmToPx(kLabelLeftMm), rect.left + MmToPx(kLabelRightMm), top, top + rowH);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
  DrawTextLeft(canvas, value, rect.left + MmToPx(kValueLeftMm), top, top + rowH);
  NoteDrawn(0, Velmar::ToNarrow(label) + " " + Velmar::ToNarrow(value));
}

}  // namespace UI
