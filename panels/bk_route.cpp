/*
 * Shows the progress along the monitored route in views whose hooks share one snapshot. The root
 * hook takes the fix state and the monitor's texts when it paints the background, and the views
 * painted after it work from that copy, so the distances, times and deviation of one paint belong
 * together. The route name, the bearing and the clock are read directly while drawing. The
 * cross-track row is a separate block in a nested shelf, whose paint hook is wrapped so that its
 * fields are filled first.
 */
#include "panels/bk_route.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "core/ellipsoid.h"
#include "core/mutex.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "nav/history_hooks.h"
#include "nav/nav_monitor.h"
#include "nav/nav_projection.h"
#include "nav/nav_queries.h"
#include "nav/quantity_format.h"
#include "nav/route_store.h"
#include "panels/block_layout.h"
#include "panels/bk_xtd.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/trans_shelf.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::uiView;

constexpr int64_t kDayS = 86400;
constexpr double kMaxCrossTrackM = 999;
constexpr size_t kLongValue = 5;  // longer value texts are drawn from the left
constexpr float kUnitGapMm = 0.5f, kUnitBandMm = 0.6f;
// Beyond some 292 billion years no calendar holds the time.
constexpr double kMaxCalendarS = 9.0e15;

double Read(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool FixValid() {
  // A valid fix needs the full list of eight values and a first value that is not negative.
  const std::vector<int32_t> status = Velmar::GetOwnShipStatus();
  return status.size() == 8 && status[0] >= 0;
}

std::string RouteNameText() {
  // A selection in the shared store wins; the local store is asked only when that one gives no
  // name.
  std::string name = Velmar::SharedRouteStore().GetSelectedName();
  if (name.empty()) name = Velmar::LocalRouteStore().GetSelectedName();
  return name.empty() ? "---" : name;
}

}  // namespace

// Gives 0 without the six texts; with them, i must be below 6, as it is not checked here.
double BkRoute::Snapshot::Number(size_t i) const { return six() ? Read(texts[i]) : 0; }

std::string TimeToGoText(bool fixValid, const std::vector<std::string>& texts) {
  if (!fixValid || texts.size() != 6) return "---";
  // For example, 3659 gives h = 1 and m = 0 and shows "1h", as seconds are dropped from one hour
  // on; 120 shows "2m"; 0.9 is cut to 0 and shows "0s".
  const double t = Read(texts[2]);
  // An unknown time ("-1") is no arrival.
  if (t < 0 || !(t < double(kDayS))) return "---";
  // The tests above leave 0 to just under 86400 and also turn NaN away, so the cast stays in
  // range.
  const int64_t s = int64_t(t);
  const int64_t h = s / 3600;
  if (h >= 1) {
    const int64_t m = (s - 3600 * h) / 60;
    return std::to_string(h) + "h" + (m > 0 ? " " + std::to_string(m) + "m" : "");
  }
  const int64_t m = s / 60;
  const int64_t rest = s - 60 * m;
  std::string text = m > 0 ? std::to_string(m) + "m" : "";
  if (rest > 0) text += " " + std::to_string(rest) + "s";
  return text.empty() ? "0s" : text;
}

std::string ArrivalText(bool fixValid, const std::vector<std::string>& texts, int64_t nowS) {
  if (!fixValid || texts.size() != 6) return "---";
  // Text 5 is the time to the route's end in seconds. The test below is written as !(r >= 0) so
  // that NaN fails it too.
  const double r = Read(texts[5]);
  // A stopped ship or one past the end has no time to the end ("-1"):
  // missing, not a failed conversion.
  if (!(r >= 0) || !std::isfinite(r)) return "---";
  // The limits are checked on doubles before any conversion, because casting a double beyond the
  // range of int64_t is undefined.
  const double whole = std::trunc(r);
  const double sum = double(nowS) + whole;
  if (std::fabs(whole) > kMaxCalendarS || std::fabs(sum) > kMaxCalendarS) return "";
  const std::time_t eta = std::time_t(nowS + int64_t(whole));
  // localtime_r fills this variable instead of the static buffer that localtime shares between its
  // callers.
  std::tm local{};
  if (localtime_r(&eta, &local) == nullptr) return "";
  char text[64];
  // strftime returns the length of the text, 11 for one like "05-07 14:30".
  const size_t n = std::strftime(text, sizeof text, "%m-%d %H:%M", &local);
  return std::string(text, n);
}

std::string NextWaypointBearingText() {
  double ownLon = 0, ownLat = 0;
  Velmar::GetOwnShipPosition(ownLon, ownLat);
  // Written as a negation so that a NaN coordinate also ends in "---".
  if (!(std::fabs(ownLat) <= 90 && std::fabs(ownLon) <= 180)) return "---";
  // The index of the next waypoint counts within the active route, so both must come from the
  // store that holds that route.
  Velmar::RouteStore& store =
      Velmar::ActiveRouteIsLocal.load() ? Velmar::LocalRouteStore() : Velmar::SharedRouteStore();
  double lat = 0, lon = 0;
  {
    // The index and its waypoint belong together.
    Velmar::MutexLock lock(store.mutex);
    const int32_t next = store.monitoring.nextWaypoint;
    if (!store.selected || next < 0 || size_t(next) >= store.selected->points.size()) return "---";
    lat = store.selected->points[size_t(next)].lat;
    lon = store.selected->points[size_t(next)].lon;
  }
  double course = 0, distance = 0;
  // Works on the copied coordinates after the lock is released, so the store is not held during
  // the calculation.
  if (!Velmar::NavEllipsoid().RhumbInverse(ownLat, ownLon, lat, lon, course, distance)) return "---";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", course);
  return std::string(text) + "°";
}

BkRoute::BkRoute() {
  pack.rootGroup().OnDraw = [this](uiView* self, Canvas* c) {
    // The order matters: the notes are cleared and the snapshot is taken here, before the views'
    // hooks read now_ and add notes of their own.
    ClearDrawn();
    now_.fixValid = FixValid();
    now_.texts = Velmar::GetRouteMonitorTexts();
    FillBlockBackground(*this, self, c, false);
  };
  Build();
}

void BkRoute::AddSeparator(uint32_t id, uint32_t below, float gapMm) {
  TextView* v = MakeTextView(id, 0.5f, false, kAlignCentre);
  PlaceView(v, EdgeOf(0, 0, 0, 1), EdgeOf(0, 1, 1, -1), EdgeOf(below, 1, 0, gapMm), FixedMm(1));
  HookPaint(v, [](uiView* self, Canvas* c) {
    static_cast<TextView*>(self)->textColor = SchemeColorOf(SchemeColor::kForeground);
    DrawSeparator(self, c);
  });
  pack.AddView(v);
}

// The value is centred with its unit after it; a long value starts at the
// view's left edge instead.
void BkRoute::AddValueWithUnit(uint32_t id, uint32_t labelId, size_t textIndex, bool foreground) {
  TextView* v = MakeTextView(id, 0.8f, true, kAlignCentre);
  PlaceView(v, EdgeOf(labelId, 0), EdgeOf(labelId, 1, 1), EdgeOf(labelId, 1), FixedMm(5));
  HookPaint(v, [this, textIndex, foreground](uiView* self, Canvas* c) {
    auto* view = static_cast<TextView*>(self);
    // Without a fix or the six texts the unit stays empty, and nothing is drawn after the "-.-".
    std::u16string value = u"-.-", unit;
    if (now_.fixValid && now_.six()) value = Velmar::FormatDistanceParts(now_.Number(textIndex), unit);
    if (foreground) view->textColor = SchemeColorOf(SchemeColor::kForeground);
    const Velmar::RectF f = view->frame;
    const float h = f.bottom - f.top;
    c->SetFont(u"Consolas", 0.8f * h, false, true);
    const Velmar::RectF m = MeasureAtOrigin(c, value);
    const float w = m.right - m.left;
    float x = 0;
    // Either way x becomes the value's right end. A value 40 px wide in a frame from 0 to 100 ends
    // at 70 when centred; one of more than five characters, such as "12.345", starts at 0 and ends
    // at 40.
    if (value.size() > kLongValue) {
      view->hAlign = kAlignLeft;
      x = f.left + w;
    } else {
      view->hAlign = kAlignCentre;
      x = (f.left + f.right) / 2 + w / 2;
    }
    c->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
    c->SetFont(u"Consolas", 0.6f * h, false, false);
    if (!unit.empty()) {
      // Both edges move by the same amount, which lowers the smaller unit against the value's
      // centre line.
      DrawTextLeft(c, unit, x + MmToPx(kUnitGapMm), f.top + MmToPx(kUnitBandMm), f.bottom + MmToPx(kUnitBandMm));
      NoteDrawn(view->id, Velmar::ToNarrow(unit));
    }
    view->text = value;
  });
  pack.AddView(v);
}

void BkRoute::Build() {
  AddBlockLabel(pack, 11, u"航线:", EdgeOf(0, 0, 0, 1.5f), EdgeOf(0, 0.27f, 1), EdgeOf(0, 0), FixedMm(8), 0.5f,
                kAlignLeft);
  routeName_ = MakeTextView(kRouteNameId, 0.6f, true, kAlignLeft);
  PlaceView(routeName_, EdgeOf(11, 1), EdgeOf(0, 1, 1), EdgeOf(0, 0), EdgeOf(11, 1, 1));
  HookPaint(routeName_, [](uiView* self, Canvas*) {
    auto* view = static_cast<TextView*>(self);
    view->textColor = SchemeColorOf(SchemeColor::kForeground);
    view->text = Velmar::ToWide(RouteNameText());
  });
  pack.AddView(routeName_);
  AddSeparator(21, kRouteNameId, 0);
  AddBlockLabel(pack, 23, u"转向点:", EdgeOf(0, 0, 0, 1.5f), EdgeOf(0, 0.3f, 1), EdgeOf(21, 1), FixedMm(8), 0.5f,
                kAlignLeft);
  TextView* waypoint = MakeTextView(kWaypointNameId, 0.6f, true, kAlignLeft);
  PlaceView(waypoint, EdgeOf(23, 1, 0, 1.5f), EdgeOf(0, 1, 1), EdgeOf(23, 0), EdgeOf(23, 1, 1));
  HookPaint(waypoint, [this](uiView* self, Canvas*) {
    auto* view = static_cast<TextView*>(self);
    view->textColor = SchemeColorOf(SchemeColor::kForeground);
    // Text 3 is the waypoint's name; six() is tested first, as an empty list has no index 3.
    const bool named = now_.six() && !now_.texts[3].empty();
    view->text = Velmar::ToWide(named ? now_.texts[3] : "---");
  });
  pack.AddView(waypoint);
  AddSeparator(24, 23, 0);

  auto* shelf = new TransShelf();
  shelf->id = kXtdShelfId;
  PlaceView(shelf, EdgeOf(0, 0), EdgeOf(0, 1, 1), EdgeOf(23, 1, 0, 2), FixedMm(9));
  pack.AddView(shelf);
  xtd_ = MakeCrossTrackBlock();
  // Without a block the shelf stays empty. The block's own paint hook is moved into the capture
  // before the new hook replaces it, so the original is kept and can be called from inside.
  if (xtd_) {
    // Without a fix or a monitored route the graphic is not drawn at all.
    xtd_->pack.rootGroup().OnDraw = [this, draw = std::move(xtd_->pack.rootGroup().OnDraw)](uiView* self, Canvas* c) {
      // Runs even when nothing is drawn afterwards, so that the texts of an earlier fix are
      // cleared.
      FillCrossTrack();
      if (now_.fixValid && now_.six() && draw) draw(self, c);
    };
    shelf->shelfModel()->Append(xtd_);
    shelf->Reload();
  }
  AddSeparator(22, kXtdShelfId, 0);

  AddBlockLabel(pack, 13, u"DTG", EdgeOf(0, 0, 0, 1), EdgeOf(0, 0.4f, 1), EdgeOf(22, 1, 0, 2), FixedMm(4), 0.7f,
                kAlignCentre);
  // Text 1 is the distance to the next waypoint; text 4, used further down, is the one to the
  // route's end.
  AddValueWithUnit(kDtgId, 13, 1, true);
  AddBlockLabel(pack, 15, u"TTG", EdgeOf(13, 1), EdgeOf(0, 1, 1, -1), EdgeOf(13, 0), EdgeOf(13, 1, 1), 0.7f,
                kAlignCentre);
  TextView* ttg = MakeTextView(kTtgId, 0.8f, true, kAlignCentre);
  PlaceView(ttg, EdgeOf(15, 0), EdgeOf(15, 1, 1), EdgeOf(15, 1), EdgeOf(kDtgId, 1, 1));
  HookPaint(ttg, [this](uiView* self, Canvas*) {
    auto* view = static_cast<TextView*>(self);
    view->textColor = SchemeColorOf(SchemeColor::kForeground);
    view->text = Velmar::ToWide(TimeToGoText(now_.fixValid, now_.texts));
  });
  pack.AddView(ttg);
  AddSeparator(30, kTtgId, 1);

  AddBlockLabel(pack, 17, u"距终点", EdgeOf(0, 0, 0, 1), EdgeOf(0, 0.4f, 1), EdgeOf(30, 1, 0, 2), FixedMm(4), 0.7f,
                kAlignCentre);
  AddValueWithUnit(kToEndId, 17, 4, false);
  AddBlockLabel(pack, 19, u"ETA", EdgeOf(17, 1), EdgeOf(0, 1, 1, -1), EdgeOf(17, 0), EdgeOf(17, 1, 1), 0.7f,
                kAlignCentre);
  TextView* eta = MakeTextView(kEtaId, 0.8f, true, kAlignCentre);
  PlaceView(eta, EdgeOf(19, 0), EdgeOf(19, 1, 1), EdgeOf(19, 1), EdgeOf(kToEndId, 1, 1));
  HookPaint(eta, [this](uiView* self, Canvas*) {
    auto* view = static_cast<TextView*>(self);
    view->textColor = SchemeColorOf(SchemeColor::kForeground);
    // The clock is read on each paint, so the arrival time moves on while the remaining time stays
    // the same.
    view->text = Velmar::ToWide(ArrivalText(now_.fixValid, now_.texts, Velmar::History::Now()));
  });
  pack.AddView(eta);
}

// Turns the snapshot into the fields of the cross-track block. It is called only from the hook
// that Build sets when the block exists, so xtd_ is not tested. The side is reset before the early
// return, which leaves no side over when the fix is lost.
void BkRoute::FillCrossTrack() {
  BkXTD& x = *xtd_;
  x.ClearDrawnTexts();
  x.side = 0;
  x.label = u"方位";
  if (!now_.fixValid || !now_.six()) {
    x.bearingText = "---";
    // A block that draws the value in a view of its own would otherwise
    // keep showing the deviation of the last fix.
    x.crossTrackText.clear();
    return;
  }
  // Text 0 is the deviation in metres with its sign. The sign goes to side and the size to the
  // text: -12.5 gives side -1 and "13", while 0 leaves side at 0.
  double xtd = now_.Number(0);
  int8_t side = 0;
  if (xtd < 0) {
    side = -1;
    xtd = -xtd;
  } else if (xtd > 0) {
    side = 1;
  }
  x.alarm = Velmar::TheNavMonitor().deviationAlarm.load();
  // The limit is tested before rounding: 999 shows "999", but 999.2 already shows ">999".
  x.crossTrackText = xtd > kMaxCrossTrackM ? ">999" : std::to_string(int64_t(Velmar::RoundHalfAway(xtd)));
  x.bearingText = NextWaypointBearingText();
  x.side = side;
}

}  // namespace UI
