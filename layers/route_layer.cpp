/*
 * Draws the selected route of two route stores over the chart: waypoint symbols, labels and the
 * connecting line. RouteLayer::Draw visits the shared store, then the local one, and holds each
 * store's mutex while that route is drawn. DrawRoute prepares the painters and gathers settings
 * into a RoutePass, which DrawRoutePoints reads instead of global state. The pass must receive its
 * sink before DrawRoutePoints runs, since without one nothing is drawn. The text functions at the
 * top turn courses and times into the label strings.
 */
#include "layers/route_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "core/chart_view_params.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "core/thread_annotations.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_geometry.h"
#include "layers/overlay_sink.h"
#include "nav/history_hooks.h"
#include "nav/quantity_format.h"
#include "nav/route.h"
#include "nav/route_store.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "view/chart.h"
#include "view/render_thread.h"

namespace Velmar {

// Loaded once for each RoutePass, so a change during a drawing takes effect with the next pass.
std::atomic<bool> RouteEditorOpen{false};

namespace {

// Formats into a fixed buffer; snprintf cuts a very large value off at 63 characters instead of
// writing past the end. NaN and infinities come out as the library's words for them.
std::u16string FixedTwo(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return ToWide(buffer);
}

// The leg label box is light grey on every palette.
constexpr Color kLegLabelBox{225, 225, 225, 255};

// Whole seconds beyond which no calendar time is asked for (about 3 million
// years either way, well inside what localtime_r converts).
constexpr double kMaxTimeOffsetS = 1e14;

}  // namespace

// The whole-degree test works on rounded tenths, but the two-decimal text comes from the unrounded
// course. For example, 123.04 gives 1230 tenths and "123", 123.44 gives 1234 and "123.44", and
// 359.97 gives 3600 and "360", not "0".
std::u16string LegCourseText(double courseDeg) {
  // NaN and infinity have no integer value, so they must leave before the rounding.
  if (!std::isfinite(courseDeg)) return FixedTwo(courseDeg);
  const int64_t tenths = RoundHalfAwayI64(courseDeg * 10);
  if (tenths % 10 == 0) return ToWide(std::to_string(tenths / 10));
  return FixedTwo(courseDeg);
}

std::u16string ArrivalTimeText(int64_t nowSeconds, double waypointSeconds) {
  if (!std::isfinite(waypointSeconds)) return u"";
  const double whole = std::trunc(waypointSeconds);
  const double sum = static_cast<double>(nowSeconds) + whole;
  // Both limits are tested in floating point before the conversion below, so neither the cast nor
  // the integer addition can overflow. The offset is tested as well as the sum because a huge
  // offset could be cancelled by the clock value.
  if (std::fabs(whole) > kMaxTimeOffsetS || std::fabs(sum) > kMaxTimeOffsetS) return u"";
  const std::time_t t = static_cast<std::time_t>(nowSeconds + static_cast<int64_t>(whole));
  std::tm local{};
  // localtime_r fills the caller's own struct, so threads formatting times at once don't share a
  // result buffer.
  if (localtime_r(&t, &local) == nullptr) return u"";
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, "%m-%d %H:%M:%S", &local);
  return n == 0 ? u"" : ToWide(std::string(buffer, n));
}

// The index counts from zero and the label from one, so index 0 starts with "1#(". The line break
// before timeLine is added even when timeLine is empty, so such a label ends in "\r\n".
std::u16string WaypointLabelText(int32_t index, const RoutePoint& point, bool last, std::u16string_view timeLine) {
  std::u16string text = ToWide(std::to_string(index + 1)) + u"#(" + ToWide(point.tgname) + u")";
  if (!last) text += u"\r\n" + FixedTwo(point.legCourse) + u"°," + FormatDistance(point.legDistance);
  text += u"\r\n";
  text += timeLine;
  return text;
}

namespace {

// Points exactly on any of the four edges count as inside.
bool InViewport(const IntPoint& p, const RectI& box) {
  return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
}

// Half of the integer part of a sum of two screen values, the remainder
// dropped (sums beyond the 32-bit range are held at its ends).
int32_t HalfOfSum(double a, double b) {
  // The sum loses its fraction before it is halved, and the integer division drops the remainder
  // towards zero: 5 + 8.7 becomes 13, then 6, and -3 becomes -1.
  const double sum = std::clamp(std::trunc(a + b), -2147483647.0, 2147483647.0);
  // NaN passes through clamp because its comparisons are false, so it is caught here before the
  // cast, which has no defined result for it.
  return std::isnan(sum) ? 0 : static_cast<int32_t>(sum) / 2;
}

// The course and distance of leg i at its middle, on a light box.
void DrawLegLabel(const std::vector<RoutePoint>& points, size_t i, const IntPoint& s, const RoutePass& pass,
                  float offsetPx) {
  // The next waypoint is projected here because the caller fills its screen array in order and
  // hasn't reached that entry yet.
  const PointD next = pass.view->WorldToPixel(PointD(points[i + 1].x, points[i + 1].y));
  const float x = static_cast<float>(HalfOfSum(s.x, next.x)) + offsetPx;
  const float y = static_cast<float>(HalfOfSum(s.y, next.y));
  const std::u16string text = LegCourseText(points[i].legCourse) + u"°," + FormatDistance(points[i].legDistance);
  const RectF box = pass.sink->MeasureText(x, y, text);
  // The box goes down before the text so that the text stays on top. Its edges are shifted up from
  // the box measured at y: the top by 15 pixels, the bottom by 12, while the text itself is drawn
  // 5 higher.
  pass.sink->FillRect(RectF{box.left - 1, box.top - 15, box.right + 1, box.bottom - 12}, kLegLabelBox);
  pass.sink->Text(x, y - 5, text, 3, 2, 0, 0);
}

void DrawWaypointLabel(const std::vector<RoutePoint>& points, size_t i, const IntPoint& s,
                       const std::vector<double>& times, const RoutePass& pass, float offsetPx) {
  // A waypoint without a time (passed, or no monitoring) shows no arrival.
  const double seconds = i < times.size() ? times[i] : std::numeric_limits<double>::infinity();
  // An infinite time makes ArrivalTimeText return an empty string, which leaves the label's time
  // line blank.
  const std::u16string text = WaypointLabelText(static_cast<int32_t>(i), points[i], i + 1 == points.size(),
                                                ArrivalTimeText(pass.nowSeconds, seconds));
  pass.sink->Text(static_cast<float>(s.x) + offsetPx, static_cast<float>(s.y), text, 3, 2, 0, 0);
}

// Sets the style once for all labels of a pass. The size is 10 points times the text scale, held
// at 1 or more: a scale of 0.05 would give 0.5 and is raised to 1.
void SetRouteLabelStyle(const RoutePass& pass) {
  OverlayLabelStyle style;
  style.text = pass.labelText;
  style.halo = pass.labelHalo;
  style.haloOn = true;
  style.points = std::max(1.0f, 10.0f * pass.textScale);
  pass.sink->SetLabelStyle(style);
}

}  // namespace

void DrawRoutePoints(const std::vector<RoutePoint>& points, int32_t nextWaypoint,
                     const std::vector<double>& waypointTimes, const RoutePass& pass) {
  if (points.empty() || pass.view == nullptr || pass.sink == nullptr) return;
  const RectI viewport = ViewportRect(*pass.view);
  // The label offset is 3.6 mm on the display, about 18 pixels at 0.2 mm per pixel.
  const float offsetPx = static_cast<float>(3.6 / pass.pixelSizeMm);
  const bool labels = pass.scaleDenominator < kRouteLabelScaleLimit;
  if (labels) SetRouteLabelStyle(pass);
  std::vector<IntPoint> screen(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    // Returning here also skips the route line, whose later vertices haven't been computed yet.
    if (pass.aborted && pass.aborted()) return;
    const IntPoint s = pass.view->WorldToScreen(points[i].x, points[i].y);
    screen[i] = s;
    // The position is stored before this test, so waypoints outside the viewport still shape the
    // route line although they get no symbol or label.
    if (!InViewport(s, viewport)) continue;
    // A negative nextWaypoint selects no waypoint, so all of them get the ordinary symbol.
    const bool next = nextWaypoint >= 0 && static_cast<size_t>(nextWaypoint) == i;
    pass.sink->Symbol(next ? pass.nextSymbol : pass.waypointSymbol, s.x, s.y, 0);
    if (!labels) continue;
    // A leg is labelled from its starting waypoint, so the label appears only when that waypoint
    // is in the viewport. The last waypoint starts no leg, and the test keeps points[i + 1] in
    // range.
    if (pass.editorOpen && i + 1 < points.size()) DrawLegLabel(points, i, s, pass, offsetPx);
    DrawWaypointLabel(points, i, s, waypointTimes, pass, offsetPx);
  }
  // A line needs two vertices and a style that was found; -1 means the line is left out while
  // symbols and labels stay.
  if (points.size() > 1 && pass.lineStyle >= 0) {
    pass.sink->ComplexLine(screen.data(), static_cast<int32_t>(screen.size()), pass.lineStyle);
  }
}

RoutePass CurrentRoutePass(const ChartViewParams& view, const S52Painter& painter) {
  const LayerMetrics m = CurrentLayerMetrics();
  RoutePass pass;
  pass.view = &view;
  pass.pixelSizeMm = m.pixelSizeMm;
  pass.textScale = m.textScale;
  // Without a library the symbol and line style indexes keep their default of -1.
  if (const PresLib* lib = painter.library) {
    pass.waypointSymbol = lib->symbols.Find("WAYPNT01");
    pass.nextSymbol = lib->symbols.Find("WAYPNT11");
    pass.lineStyle = lib->linestyles.Find("PLNRTE03");
  }
  pass.scaleDenominator = view.ScaleDenominatorAt(0, 0, m.pixelSizeMm, LayerMercator());
  pass.labelText = TokenColour(painter.colorTable, "CHRED");
  pass.labelHalo = TokenColour(painter.colorTable, "DEPMS");
  pass.editorOpen = RouteEditorOpen.load();
  pass.nowSeconds = History::Now();
  pass.aborted = [] { return IsRenderAborted(); };
  return pass;
}

void DrawRoute(const Route& route, Canvas* canvas, const ChartViewParams& view, int32_t nextWaypoint,
               const std::vector<double>& waypointTimes) {
  if (route.points.empty()) return;
  S52Painter painter;
  LabelPainter* label = DefaultLabelPainter();
  // All checks that can fail come before Begin, so every Begin below is matched by the End at the
  // bottom.
  if (!PrepareSymbolPainter(painter) || label == nullptr || painter.colorTable == nullptr) return;
  const RectI viewport = ViewportRect(view);
  painter.clip = PainterClipRange{viewport.left, viewport.top, viewport.right, viewport.bottom};
  painter.Begin(canvas);
  RoutePass pass = CurrentRoutePass(view, painter);
  // Must be the same test as in DrawRoutePoints, which writes labels only under it; otherwise text
  // would go to a label painter that has no canvas.
  const bool labels = pass.scaleDenominator < kRouteLabelScaleLimit;
  if (labels) label->Bind(canvas);
  PainterOverlay sink(painter, label, canvas);
  pass.sink = &sink;
  DrawRoutePoints(route.points, nextWaypoint, waypointTimes, pass);
  // The label painter lives on after this call, so it must let go of the canvas. An aborted pass
  // returns normally from DrawRoutePoints and still reaches this line and End.
  if (labels) label->Bind(nullptr);
  painter.End();
}

namespace {

void DrawSelectedRoute(RouteStore& store, Canvas* canvas, const ChartViewParams& view) {
  // Held for the whole drawing because the route and the waypoint times are passed by reference,
  // not copied.
  MutexLock lock(store.mutex);
  if (store.selected != nullptr) {
    DrawRoute(*store.selected, canvas, view, store.monitoring.nextWaypoint, store.monitoring.waypointTimes);
  }
}

}  // namespace

void RouteLayer::Draw(Canvas* canvas, Chart* chart, Chart* view) {
  (void)chart;
  if (view == nullptr) return;
  // Each call releases its store's mutex before the next begins, so the two are never held
  // together here. The local route is painted second and lies on top where they cross.
  DrawSelectedRoute(SharedRouteStore(), canvas, *view);
  DrawSelectedRoute(LocalRouteStore(), canvas, *view);
}

}  // namespace Velmar
