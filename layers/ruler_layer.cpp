/*
 * Measures a path of tapped points along rhumb lines and draws it with positions, leg lengths,
 * courses and the total. A tap is turned from screen to world to geographic coordinates and stored
 * as a RulerPoint, while the total and last leg are updated step by step. Adding, removing,
 * clearing and drawing all lock the ruler's own mutex, so the points and totals change together.
 * Drawing recomputes each leg from the stored positions and takes only the total from the running
 * sum.
 */
#include "layers/ruler_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/text_util.h"
#include "layers/layer_conventions.h"
#include "s52/canvas.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "view/chart.h"

namespace Velmar {

Ruler g_ruler;

namespace {

std::string Fixed(double value, int decimals, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s", decimals, value, unit);
  return text;
}

bool InView(const ChartViewParams& v, IntPoint p) {
  return p.x >= v.viewportX && p.x <= v.viewportX + v.viewportWidth && p.y >= v.viewportY &&
         p.y <= v.viewportY + v.viewportHeight;
}

// Draws a label on a filled box: left-aligned at the anchor, vertically
// centred, half a text height to the right and dy text heights down.
void BoxedLabel(Canvas& canvas, LabelPainter& labels, float x, float y, const std::string& text, int8_t dy) {
  const std::u16string wide = ToWide(text);
  // Measured with the same arguments as the text below, so the box fits it; the fill colour is
  // whatever the caller last set on the canvas.
  const RectF box = labels.MeasureText(x, y, wide, 0, 2, 1, dy);
  canvas.DrawRect(box, Canvas::kShapeFill);
  labels.DrawText(x, y, wide, 0, 2, 1, dy);
}

}  // namespace

// The unit is chosen before rounding, so 999.96 gives "1000.0m", while 1000 gives "0.54nm".
std::string RulerDistanceText(double metres) {
  return metres < 1000 ? Fixed(metres, 1, "m") : Fixed(metres / kMetresPerNm, 2, "nm");
}

// The metres only select the precision: a course of 45.26 reads "45.3°" on a 500 m leg and
// "45.26°" on a 2000 m leg.
std::string RulerCourseText(double courseDeg, double metres) { return Fixed(courseDeg, metres < 1000 ? 1 : 2, "°"); }

void Ruler::AddPoint(int32_t sx, int32_t sy) {
  ChartViewParams view;
  {
    // The view is copied under the chart lock, which is released before AddPointInView takes the
    // ruler's mutex, so the two locks never nest here.
    MutexLock lock(ChartLock());
    view = MainChart();
  }
  AddPointInView(view, sx, sy);
}

void Ruler::AddPointInView(const ChartViewParams& view, int32_t sx, int32_t sy) {
  MutexLock lock(mutex);
  if (points.size() >= kMaxPoints) return;
  const PointD w = view.ScreenToWorld(sx, sy);
  // Written as a negated "within limits" test so that NaN, which fails every comparison, is
  // rejected too.
  if (!(std::fabs(w.x) <= kMercatorMaxXM && std::fabs(w.y) <= kMercatorMaxXM)) return;
  const PointD geo = WorldToGeo(w);
  const RulerPoint p{w.x, w.y, geo.x, geo.y};
  // The leg runs from the current last point, so it must be computed before the new one is
  // appended. A first point adds no leg and leaves the totals as they are.
  if (!points.empty()) {
    double course = 0, distance = 0;
    LayerEllipsoid().RhumbInverse(points.back().latDeg, points.back().lonDeg, p.latDeg, p.lonDeg, course, distance);
    lastCourseDeg = course;
    lastLegM = distance;
    totalM += distance;
  }
  points.push_back(p);
}

void Ruler::Clear() {
  MutexLock lock(mutex);
  points.clear();
  totalM = 0;
  lastLegM = 0;
  lastCourseDeg = 0;
}

void Ruler::RemoveLast() {
  MutexLock lock(mutex);
  if (points.size() <= 1) {
    points.clear();
    totalM = lastLegM = lastCourseDeg = 0;
    return;
  }
  points.pop_back();
  // Rounding in the running sum could leave a tiny negative rest, which is held at zero. This must
  // happen while lastLegM still describes the removed leg.
  totalM = std::max(0.0, totalM - lastLegM);
  lastLegM = lastCourseDeg = 0;
  // Only one leg is stored, so the one before is recomputed from the last two points. With legs of
  // 100 m and 50 m, the total goes from 150 to 100 and the last leg becomes 100. A single
  // remaining point keeps the zeros set above.
  if (points.size() >= 2) {
    const RulerPoint& a = points[points.size() - 2];
    const RulerPoint& b = points.back();
    LayerEllipsoid().RhumbInverse(a.latDeg, a.lonDeg, b.latDeg, b.lonDeg, lastCourseDeg, lastLegM);
  }
}

void Ruler::Draw(Canvas* canvas, const ChartViewParams& view) {
  MutexLock lock(mutex);
  if (points.empty() || !canvas) return;
  S52Painter painter;
  if (!PrepareSymbolPainter(painter) || !painter.colorTable) return;
  const ColorTable* table = painter.colorTable;
  const LayerMetrics m = CurrentLayerMetrics();
  std::vector<IntPoint> screen;
  screen.reserve(points.size());
  // Every point is converted, in view or not, because the line and the leg midpoints need their
  // neighbours.
  for (const RulerPoint& p : points) screen.push_back(view.WorldToScreen(p.xM, p.yM));
  painter.Begin(canvas);
  // Keeps the stroke unit at one pixel or more on displays with coarse pixels.
  const float w = std::max(1.0f, float(m.Px(0.2)));
  if (screen.size() >= 2)
    painter.DrawPolyline(screen.data(), int32_t(screen.size()), 0, 2 * w, TokenColour(table, "CHBLK"));

  canvas->SetStrokeColor(TokenColour(table, "CHRED"));
  canvas->SetStrokeWidth(2 * w);
  LabelPainter labels;
  labels.halo = false;
  labels.textColor = TokenColour(table, "CHRED");
  labels.scale = m.pixelSizeMm;
  labels.fontFamily.clear();
  labels.fontSize = m.LabelPoints(10);
  labels.Bind(canvas);
  const float r = float(m.Px(0.6));
  Color white = TokenColour(table, "CHWHT");

  for (size_t i = 0; i < points.size(); ++i) {
    const IntPoint s = screen[i];
    // Skips the labels of the leg starting here as well, even when its middle would be in view.
    if (!InView(view, s)) continue;
    // The alpha is set again for each point because the previous turn left it at the value for the
    // label boxes, which are more opaque than the markers.
    white.a = 160;
    canvas->SetFillColor(white);
    canvas->DrawEllipse(RectF{s.x - r, s.y - r, s.x + r, s.y + r}, Canvas::kShapeFillStroke);
    white.a = 200;
    canvas->SetFillColor(white);
    BoxedLabel(*canvas, labels, float(s.x), s.y - r, FormatLatDM(points[i].latDeg), 0);
    BoxedLabel(*canvas, labels, float(s.x), float(s.y), FormatLonDM(points[i].lonDeg), 1);
    if (i + 1 < points.size()) {
      const IntPoint mid{(s.x + screen[i + 1].x) / 2, (s.y + screen[i + 1].y) / 2};
      double course = 0, distance = 0;
      LayerEllipsoid().RhumbInverse(points[i].latDeg, points[i].lonDeg, points[i + 1].latDeg, points[i + 1].lonDeg,
                                    course, distance);
      BoxedLabel(*canvas, labels, float(mid.x), mid.y - r, RulerDistanceText(distance), 0);
      BoxedLabel(*canvas, labels, float(mid.x), float(mid.y), RulerCourseText(course, distance), 1);
    }
  }
  // The loop may have skipped every point and never set the fill colour, so it is set again for
  // the total's box.
  white.a = 200;
  canvas->SetFillColor(white);
  // The total follows the last point without a view test; with a single point it reads "0.0m".
  const IntPoint last = screen.back();
  BoxedLabel(*canvas, labels, float(last.x), last.y - 2 * r, RulerDistanceText(totalM), -1);
  painter.End();
}

void RulerLayer::Draw(Canvas* canvas, Chart* chart, Chart* view) {
  if (view) g_ruler.Draw(canvas, *view);
}

}  // namespace Velmar
