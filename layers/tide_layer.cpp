/*
 * Paints tide stations and remembers where they landed on screen. A call to Draw empties the
 * results of the previous paint, then takes the stations in map order through position lookup,
 * range check, projection and viewport test; one that passes gets its symbol, and the gauge and
 * label follow only when a finite height exists for the present time. Pass carries the canvas, the
 * scale, the time and the label boxes already taken from helper to helper, so earlier stations
 * have first claim on label space. StationAt later answers from the list Draw left behind.
 */
#include "layers/tide_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/rect_list.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "core/time_util.h"
#include "layers/layer_conventions.h"
#include "s52/canvas.h"
#include "view/chart.h"

namespace Velmar {
namespace {

const Color kSymbolFill(80, 160, 80, 100);
const Color kSymbolLine(255, 255, 0, 200);
const Color kGaugeFill(0, 0, 255, 160);
const Color kMarkerFill(255, 0, 0, 160);
const Color kLabelFill(60, 60, 100, 200);
const Color kLabelText(255, 255, 255, 255);

// The first month table of the station that carries a position.
const Tide* PositionedTide(const TideSet::Station& station) {
  // The current month is asked first, then the previous, then the next. The pointer returned
  // belongs to the station entry. If that table then fails ValidPosition, Draw skips the station
  // without trying the other months.
  for (const TideSet::MonthEntry* e : {&station.cur, &station.prev, &station.next}) {
    if (e->tide && e->tide->lat != Tide::kNoPosition && e->tide->lon != Tide::kNoPosition) return e->tide.get();
  }
  return nullptr;
}

bool ValidPosition(const Tide& t) {
  return t.lat >= -Tide::kMaxLatMicroDeg && t.lat <= Tide::kMaxLatMicroDeg && t.lon >= -Tide::kMaxLonMicroDeg &&
         t.lon <= Tide::kMaxLonMicroDeg;
}

// Each edge is rounded on its own, so 2.5 becomes 3 and -2.5 becomes -3.
RectI RoundRect(const RectF& r) {
  return RectI{RoundHalfAwayI32(r.left), RoundHalfAwayI32(r.top), RoundHalfAwayI32(r.right),
               RoundHalfAwayI32(r.bottom)};
}

// State of one Draw call. It holds references to the canvas and view, so it must not outlive that
// call; Draw replaces the default scale values before any helper runs.
struct Pass {
  Canvas& canvas;
  const Chart& view;
  double mm = 5;  // one millimetre in pixels
  double radius = 12.5;
  int64_t now = 0;
  RectList labels;
};

void DrawSymbol(Pass& p, int32_t cx, int32_t cy) {
  const RectF box{float(cx - p.radius), float(cy - p.radius), float(cx + p.radius), float(cy + p.radius)};
  p.canvas.SetFillColor(kSymbolFill);
  p.canvas.SetStrokeColor(kSymbolLine);
  p.canvas.SetStrokeWidth(float(0.3 * p.mm));
  p.canvas.DrawEllipse(box, Canvas::kShapeFillStroke);
}

// The gauge needs exactly two enclosing samples, in order, all finite.
void DrawGauge(Pass& p, int32_t cx, int32_t cy, const TideSet::Samples& samples, TideLayer::StationPaint& out) {
  // Without two samples there is no slope to show; the station keeps its symbol and can still get
  // a label.
  if (samples.size() != 2) return;
  const auto [t1, h1] = *samples.begin();
  const auto [t2, h2] = *samples.rbegin();
  // Requiring t1 < t2 keeps spanS above zero for the two divisions below.
  if (t1 >= t2 || !std::isfinite(h1) || !std::isfinite(h2)) return;
  const double spanS = double(t2) - double(t1);  // in doubles: the times may lie anywhere
  // Heights are in hundredths, so this is five times the change per hour in whole units, limited
  // to 5 either way. A rise of 20 in 3600 s gives 20 / 3600 * 18000 / 100 = 1.
  const double rate = std::clamp((double(h2) - h1) / spanS * 5 * 3600 / 100, -5.0, 5.0);
  const double s = rate * 0.5;
  // s and c are millimetres on a circle of radius 2.5, hence 6.25 - s * s. A rate of 1 gives s =
  // 0.5 and c = 2.45; at the limit of 5, s is 2.5 and c is 0, so the chord stands upright. The max
  // guards the root against a tiny negative from rounding.
  const double c = std::sqrt(std::max(0.0, 6.25 - s * s));
  // The ends mirror each other through the centre, so the chord is a diameter. A rising tide
  // lowers the left end and lifts the right one, because screen y grows downwards.
  const PointD left(cx - c * p.mm, cy + s * p.mm);
  const PointD right(cx + c * p.mm, cy - s * p.mm);
  // Screen y grows downwards, so the arc through the circle's lower half
  // runs anticlockwise on screen from the left end to the right end.
  p.canvas.MoveTo(float(cx), float(cy));
  p.canvas.LineTo(float(left.x), float(left.y));
  p.canvas.ArcTo(PointF{float(right.x), float(right.y)}, float(p.radius), float(p.radius), false, true, 0);
  p.canvas.CloseFigure();
  p.canvas.SetFillColor(kGaugeFill);
  p.canvas.DrawPath(Canvas::kShapeFill);

  // f runs from 0 at t1 to 1 at t2 and carries the marker from the left end to the right: a
  // quarter of the way through the span it sits midway between the left end and the centre. It is
  // not clamped, so the marker stays on the chord only while now lies between the samples.
  const double f = (double(p.now) - double(t1)) / spanS;
  const PointD marker(left.x + 2 * f * c * p.mm, left.y - 2 * f * s * p.mm);
  const double half = 0.3 * p.mm;
  p.canvas.SetFillColor(kMarkerFill);
  p.canvas.DrawRect(
      RectF{float(marker.x - half), float(marker.y - half), float(marker.x + half), float(marker.y + half)},
      Canvas::kShapeFill);
  out.gauge = true;
  out.chordLeftPx = left;
  out.chordRightPx = right;
  out.markerPx = marker;
}

// Beside the symbol, else one box height higher, else lower; false when all
// three places are taken.
bool PlaceLabel(Pass& p, RectF& box, RectI& placed) {
  const RectI first = RoundRect(box);
  // The step is the box height plus half a millimetre of gap: a box 40 px high at 5 px per
  // millimetre moves by 40 + 3 = 43 px.
  const int32_t step = (first.bottom - first.top) + RoundHalfAwayI32(0.5 * p.mm);
  for (int32_t shift : {0, -step, step}) {
    const RectI r{first.left, first.top + shift, first.right, first.bottom + shift};
    // Only labels placed earlier in this pass block a place; symbols and gauges are not in the
    // list.
    if (!p.labels.IsFree(r)) continue;
    p.labels.Add(r);
    placed = r;
    // The drawn box moves by the same whole-pixel shift as the reserved one, so the two stay
    // together.
    box.top = float(box.top + shift);
    box.bottom = float(box.bottom + shift);
    return true;
  }
  return false;
}

void DrawLabel(Pass& p, int32_t cx, int32_t cy, double height, TideLayer::StationPaint& out) {
  const std::string text = TideHeightText(height);
  const std::u16string wide = ToWide(text);
  // The font is set before measuring, since the box is sized from the result and the text is drawn
  // in that font.
  p.canvas.SetFont(u"", float(p.radius), false, false);
  const RectF size = p.canvas.MeasureText(0, 0, wide);
  const double tw = size.right - size.left;
  const double th = size.bottom - size.top;
  const double left = cx + p.radius + p.mm;
  // The box starts one millimetre right of the circle and leaves one millimetre around the text.
  // With cx = 100, 5 px per millimetre and text 30 px wide it spans 117.5 to 157.5.
  RectF box{float(left), float(cy - th / 2 - p.mm), float(left + tw + 2 * p.mm), float(cy + th / 2 + p.mm)};
  RectI placed;
  // With no free place, out.label stays empty and the symbol stands without a label.
  if (!PlaceLabel(p, box, placed)) return;
  p.canvas.SetFillColor(kLabelFill);
  p.canvas.DrawRect(box, Canvas::kShapeFill);
  p.canvas.SetTextColor(kLabelText);
  p.canvas.SetTextAlign(Canvas::kAlignCentre);
  p.canvas.SetTextVAlign(Canvas::kAlignMiddle);
  p.canvas.DrawTextInRect(box.left, box.top, box.right - box.left, box.bottom - box.top, wide);
  out.label = text;
  out.labelBox = placed;
}

}  // namespace

std::string TideHeightText(double height) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", height / 100);
  std::string text = buffer;
  TrimTrailingZeros(text);
  // A small negative height such as -0.4 prints as "-0.00" and is trimmed to "-0"; the sign is
  // dropped here.
  if (text == "-0") text = "0";
  return text;
}

// Both lambdas run at paint time, so constructing the layer reads neither the data set nor the
// clock.
TideLayer::TideLayer() : TideLayer([] { return &TideSet::Instance().stations; }, [] { return NowSeconds(); }) {}

TideLayer::TideLayer(StationSource stations, Clock now) : stations_(std::move(stations)), now_(std::move(now)) {
  hidden.store(1);
}

void TideLayer::Draw(Canvas* canvas, Chart* chart, Chart* view) {
  (void)chart;
  // Cleared before the early returns, so a hidden layer leaves nothing for StationAt to find.
  drawnStations.clear();
  lastPaint.clear();
  if (hidden.load() != 0 || !canvas || !view) return;
  const std::map<std::string, TideSet::Station>* stations = stations_ ? stations_() : nullptr;
  if (!stations) return;
  const LayerMetrics metrics = CurrentLayerMetrics();
  Pass p{*canvas, *view, 0, 0, 0, RectList{}};
  p.mm = metrics.Px(1);
  p.radius = 2.5 * p.mm;
  // Read once, so every station in a paint is shown for the same moment.
  p.now = now_ ? now_() : NowSeconds();
  const int32_t x0 = view->viewportX, y0 = view->viewportY;
  const int32_t x1 = x0 + view->viewportWidth, y1 = y0 + view->viewportHeight;
  for (const auto& [name, station] : *stations) {
    const Tide* at = PositionedTide(station);
    if (!at || !ValidPosition(*at)) continue;
    const PointD world = GeoToWorld(at->lon / 1e6, at->lat / 1e6);
    const IntPoint c = view->WorldToScreen(world.x, world.y);
    // The test is on the centre, edges included: a station just outside is left out even if its
    // circle would reach into the viewport.
    if (c.x < x0 || c.x > x1 || c.y < y0 || c.y > y1) continue;
    drawnStations.push_back(DrawnStation{name, c.x, c.y});
    // Both lists grow together, so an index from StationAt fits lastPaint too. The reference holds
    // only until the next emplace_back, which comes in the next round.
    StationPaint& out = lastPaint.emplace_back();
    out.name = name;
    DrawSymbol(p, c.x, c.y);
    float value = 0;
    TideSet::Samples samples;
    // A level that is not a number is no level: no gauge, no label.
    if (!TideSet::ValueAt(station, p.now, value, samples) || !std::isfinite(value)) continue;
    DrawGauge(p, c.x, c.y, samples, out);
    DrawLabel(p, c.x, c.y, value, out);
  }
}

int32_t TideLayer::StationAt(double xPx, double yPx, float pixelSizeMm) const {
  // Millimetres over millimetres per pixel: 2.5 / 0.2 gives 12.5 px, the symbol's own radius.
  // pixelSizeMm must be above zero. Where symbols overlap, the one drawn first wins, not the
  // nearest.
  const double reach = 2.5 / pixelSizeMm;
  for (size_t i = 0; i < drawnStations.size(); ++i) {
    if (std::hypot(drawnStations[i].x - xPx, drawnStations[i].y - yPx) <= reach) return int32_t(i);
  }
  return -1;
}

}  // namespace Velmar
