/*
 * Draws point series over labelled ticks, with an optional cursor and value box, and reacts to
 * hovering, clicking and dragging. Each paint first measures the tick labels and derives plotRect
 * from them; the mapping between data and pixels uses that rectangle, so the input handlers work
 * with the geometry of the last paint. They change only the cursor position or the hover state and
 * then set the root's redraw flag. CanMapX and CanMapY guard the divisions and must hold before a
 * value is mapped on their axis.
 */
#include "ui/line_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text_util.h"
#include "s52/canvas.h"
#include "ui/measure_canvas.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace Velmar {
namespace {

// Hover positions closer than this many pixels on both axes count as the same point.
constexpr float kSame = 1e-6f;

bool IsNoColor(const Color& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

bool Inside(const RectF& r, float x, float y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

struct Size2 {
  float w = 0, h = 0;
};

}  // namespace

// Label sizes of one paint, measured on the shared measuring canvas.
struct uiLineChart::Measured {
  // These run parallel to xTicks and yTicks, with a zero size for a tick that shows no label, so
  // one index serves both.
  std::vector<Size2> x, y;
  float tallestX = 0;  // Hx
  float widestY = 0;   // Wy
  bool xGrid = false, yGrid = false;
};

uiLineChart::uiLineChart() {
  OnDraw = &uiLineChart::Paint;
  OnMouseMove = [](uiView* v, float x, float y) { static_cast<uiLineChart*>(v)->Hover(x, y); };
  OnClick = [](uiView* v, float x, float y) { static_cast<uiLineChart*>(v)->PlaceCursor(x, y); };
  OnDrag = [](uiView* v, unsigned, const uiDragData& data) { static_cast<uiLineChart*>(v)->MoveCursor(data); };
}

// Unit 1 is divided by the root scale and any other is taken as pixels: 0.5 in unit 1 at a scale
// of 0.25 gives 2 px.
float uiLineChart::Px(int32_t unit, float value) const { return unit == 1 ? value / RootScale() : value; }

// ---- Mapping ----------------------------------------------------------------------

bool uiLineChart::CanMapX() const {
  // A negative span passes and mirrors the axis; a zero, infinite or NaN one fails. The plot's
  // width is tested too, since wide labels can use up the whole frame.
  const float span = dataBounds.xMax - dataBounds.xMin;
  return std::isfinite(span) && span != 0 && plotRect.right - plotRect.left > 0;
}

bool uiLineChart::CanMapY() const {
  const float span = dataBounds.yMax - dataBounds.yMin;
  return std::isfinite(span) && span != 0 && plotRect.bottom - plotRect.top > 0;
}

// Values outside the bounds are not clamped and land outside plotRect. With bounds 0 to 10 and a
// plot from 100 to 300, 2.5 maps to 150.
float uiLineChart::ScreenX(float x) const {
  return plotRect.left + (x - dataBounds.xMin) * (plotRect.right - plotRect.left) / (dataBounds.xMax - dataBounds.xMin);
}

// Measured upwards from the bottom edge, because pixel rows grow downwards while values grow
// upwards.
float uiLineChart::ScreenY(float y) const {
  return plotRect.bottom -
         (y - dataBounds.yMin) * (plotRect.bottom - plotRect.top) / (dataBounds.yMax - dataBounds.yMin);
}

// The inverse of ScreenX, used to turn a pointer position back into a cursor value.
float uiLineChart::DataX(float px) const {
  return dataBounds.xMin +
         (px - plotRect.left) * (dataBounds.xMax - dataBounds.xMin) / (plotRect.right - plotRect.left);
}

// Interpolates between the two neighbouring points and holds the end values outside them; the
// points are expected in ascending x. For (0, 10) and (4, 30), x = 1 gives 10 + 20 * 1 / 4 = 15.
// An empty series counts as 0.
float uiLineChart::ValueAt(const Series& s, float x) {
  const auto& p = s.points;
  if (p.empty()) return 0;
  if (x <= p.front().x) return p.front().y;
  if (x >= p.back().x) return p.back().y;
  // The two returns above leave x strictly between the ends, so hi is neither the first point nor
  // the end, and hi - 1 exists.
  const auto hi = std::find_if(p.begin(), p.end(), [x](const PointF& q) { return q.x >= x; });
  const PointF b = *hi, a = *(hi - 1);
  if (b.x == a.x) return b.y;
  return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

// ---- Styles -------------------------------------------------------------------------

bool uiLineChart::ApplyText(Canvas* canvas, const TextStyle& style) const {
  // A style without colour is switched off: the canvas stays untouched and false tells the caller
  // to skip the drawing.
  if (IsNoColor(style.color)) return false;
  canvas->SetFont(ToWide(style.fontFamily), Px(style.sizeUnit, style.size), style.italic, style.bold);
  canvas->SetTextColor(style.color);
  return true;
}

bool uiLineChart::ApplyLine(Canvas* canvas, const LineStyle& style) const {
  if (IsNoColor(style.color)) return false;
  canvas->SetStrokeColor(style.color);
  canvas->SetStrokeWidth(Px(style.widthUnit, style.width));
  return true;
}

// ---- Painting -----------------------------------------------------------------------

void uiLineChart::ComputePlotRect(Measured& m) {
  // Measuring happens on the shared canvas, so the painting canvas keeps its font.
  Canvas& measure = GetMeasureCanvas().canvas;
  auto measureAll = [&](const std::vector<Tick>& ticks, const TextStyle& style, std::vector<Size2>& out) {
    const bool shown = ApplyText(&measure, style);
    for (const Tick& t : ticks) {
      Size2 size;
      if (shown && !t.label.empty()) {
        const RectF r = measure.MeasureText(0, 0, ToWide(t.label));
        size = Size2{r.right - r.left, r.bottom - r.top};
      }
      // Pushed even for a tick without a label, or the sizes would no longer match the tick
      // indices.
      out.push_back(size);
    }
  };
  measureAll(xTicks, xLabelStyle, m.x);
  measureAll(yTicks, yLabelStyle, m.y);
  for (const Size2& s : m.x) m.tallestX = std::max(m.tallestX, s.h);
  for (const Size2& s : m.y) m.widestY = std::max(m.widestY, s.w);
  for (const Tick& t : xTicks) m.xGrid = m.xGrid || !IsNoColor(t.line.color);
  for (const Tick& t : yTicks) m.yGrid = m.yGrid || !IsNoColor(t.line.color);

  const float s = RootScale();
  const float tick = Px(tickLengthUnit, tickLength);
  plotRect = frame;
  // Labels are centred on their ticks, so half of the last one can stick out past the plot. The
  // last tick of each axis is taken as the one nearest that edge.
  if (!m.x.empty()) plotRect.right -= m.x.back().w / 2;
  if (!m.y.empty()) plotRect.top += m.y.back().h / 2;
  // The margin holds the widest label, a gap of 2 units and, with grid lines, the tick mark. At a
  // scale of 0.25, a label of 30 px and a tick of 4 px need 30 + 8 + 4 = 42 px; a first x label
  // 100 px wide raises that to 50, half its width.
  float left = m.widestY == 0 ? 0 : m.widestY + 2 / s + (m.yGrid ? tick : 0);
  if (!m.x.empty()) left = std::max(left, m.x.front().w / 2);
  float bottom = m.tallestX == 0 ? 0 : m.tallestX + 2 / s + (m.xGrid ? tick : 0);
  if (!m.y.empty()) bottom = std::max(bottom, m.y.front().h / 2);
  plotRect.left += left;
  plotRect.bottom -= bottom;
}

void uiLineChart::PaintYTicks(Canvas* canvas, const Measured& m) {
  if (!CanMapY()) return;
  const float s = RootScale();
  const float tick = Px(tickLengthUnit, tickLength);
  for (size_t i = 0; i < yTicks.size(); ++i) {
    const Tick& t = yTicks[i];
    const float y = ScreenY(t.value);
    if (ApplyLine(canvas, t.line)) canvas->DrawLine(plotRect.left, y, plotRect.right, y);
    // A tick without a visible label keeps its grid line but gets no tick mark.
    if (m.widestY <= 0 || t.label.empty() || m.y[i].w <= 0) continue;
    if (ApplyLine(canvas, tickStyle)) canvas->DrawLine(plotRect.left - tick, y, plotRect.left, y);
    if (!ApplyText(canvas, yLabelStyle)) continue;
    const float e = m.yGrid ? plotRect.left - tick : plotRect.left;
    const float w = m.y[i].w + 2 / s, h = m.y[i].h;
    // The box ends at e and is as wide as its own label plus 2 units. Centring the text in it
    // therefore lines the labels up on the right, 1 unit short of e, and the double height keeps
    // them centred on y.
    canvas->DrawTextInRect(e - w, y - h, w, 2 * h, ToWide(t.label));
  }
}

void uiLineChart::PaintXTicks(Canvas* canvas, const Measured& m) {
  if (!CanMapX()) return;
  const float s = RootScale();
  const float tick = Px(tickLengthUnit, tickLength);
  for (size_t i = 0; i < xTicks.size(); ++i) {
    const Tick& t = xTicks[i];
    const float x = ScreenX(t.value);
    if (ApplyLine(canvas, t.line)) canvas->DrawLine(x, plotRect.bottom, x, plotRect.top);
    if (m.tallestX <= 0 || t.label.empty() || m.x[i].w <= 0) continue;
    if (ApplyLine(canvas, tickStyle)) canvas->DrawLine(x, plotRect.bottom + tick, x, plotRect.bottom);
    if (!ApplyText(canvas, xLabelStyle)) continue;
    const float f = m.xGrid ? plotRect.bottom + tick : plotRect.bottom;
    // Twice the label's width, centred on x, keeps the text under its tick; the 2 extra units of
    // height leave 1 above it.
    canvas->DrawTextInRect(x - m.x[i].w, f, 2 * m.x[i].w, m.x[i].h + 2 / s, ToWide(t.label));
  }
}

void uiLineChart::PaintSeries(Canvas* canvas) {
  // The clip cuts lines that run to points outside the bounds, and Restore lifts it before the
  // cursor and the value box are drawn.
  canvas->Save();
  canvas->ClipRect(plotRect);
  for (const Series& sr : series) {
    // A line needs two points; a series with a single point can still show its marker below.
    if (sr.points.size() < 2 || !ApplyLine(canvas, sr.line)) continue;
    canvas->MoveTo(ScreenX(sr.points[0].x), ScreenY(sr.points[0].y));
    for (size_t i = 1; i < sr.points.size(); ++i) canvas->LineTo(ScreenX(sr.points[i].x), ScreenY(sr.points[i].y));
    canvas->DrawPath(Canvas::kShapeStroke);
  }
  // A second pass puts the markers of all series above all the lines. A marker whose centre lies
  // outside the plot is left out entirely.
  for (const Series& sr : series) {
    if (sr.markerRadius <= 0 || IsNoColor(sr.markerColor)) continue;
    const float r = Px(sr.markerRadiusUnit, sr.markerRadius);
    canvas->SetFillColor(sr.markerColor);
    for (const PointF& p : sr.points) {
      const float x = ScreenX(p.x), y = ScreenY(p.y);
      if (Inside(plotRect, x, y)) canvas->DrawEllipse(RectF{x - r, y - r, x + r, y + r}, Canvas::kShapeFill);
    }
  }
  canvas->Restore();
}

void uiLineChart::PaintValueBox(Canvas* canvas, float cursorPx) {
  const float s = RootScale();
  Canvas& measure = GetMeasureCanvas().canvas;
  ApplyText(&measure, valueTextStyle);
  std::vector<std::u16string> texts;
  std::vector<Size2> sizes;
  float widest = 0, heights = 0, sum = 0;
  for (const Series& sr : series) {
    // A series without points still gets a row, showing 0, which keeps texts and sizes in step
    // with the series index used below.
    const float v = ValueAt(sr, cursorX);
    sum += v;
    char buffer[64];
    // snprintf never writes past the buffer; a text longer than 63 characters is cut.
    std::snprintf(buffer, sizeof buffer, "%.*f", int(valueDecimals), double(v));
    texts.push_back(ToWide(buffer));
    const RectF r = measure.MeasureText(0, 0, texts.back());
    sizes.push_back(Size2{r.right - r.left, r.bottom - r.top});
    widest = std::max(widest, sizes.back().w);
    heights += sizes.back().h;
  }
  if (texts.empty()) return;
  // The mean row height also serves as the width of the dot column. Rows of 10 and 14 px with a
  // widest text of 40 px at a scale of 0.25 give mean 12, w = 40 + 12 + 8 = 60 and h = 24 + 8 =
  // 32.
  const float mean = heights / float(texts.size());
  const float w = widest + mean + 2 / s, h = heights + 2 / s;
  const float centreY = ScreenY(sum / float(texts.size()));
  const bool pastMiddle = cursorPx > (plotRect.left + plotRect.right) / 2;
  RectF box{pastMiddle ? cursorPx + 3 / s : cursorPx - 3 / s - w, centreY - h / 2, 0, 0};
  // Keeps the box inside the plot: with a plot from 100 to 300 and w = 60, a left edge of 270
  // becomes 240. The maximum is applied last, so a box too large for the plot starts at its left
  // or top edge and runs over the opposite one.
  box.left = std::max(plotRect.left, std::min(box.left, plotRect.right - w));
  box.top = std::max(plotRect.top, std::min(box.top, plotRect.bottom - h));
  box.right = box.left + w;
  box.bottom = box.top + h;
  canvas->SetFillColor(valueBoxColor);
  canvas->DrawRoundRect(box, 0.5f / s, 0.5f / s, Canvas::kShapeFill);
  float rowTop = box.top + 1 / s;
  for (size_t i = 0; i < texts.size(); ++i) {
    const float middle = rowTop + sizes[i].h / 2;
    // A series without a line colour gets no dot, but its text keeps the same indent.
    if (!IsNoColor(series[i].line.color)) {
      // The dot is half the mean row height across: with mean 12 it takes 6 px and leaves another
      // 6 before the text.
      const float r = mean / 4, cx = box.left + 1 / s + r;
      canvas->SetFillColor(series[i].line.color);
      canvas->DrawEllipse(RectF{cx - r, middle - r, cx + r, middle + r}, Canvas::kShapeFill);
    }
    ApplyText(canvas, valueTextStyle);
    const RectF m = canvas->MeasureText(0, 0, texts[i]);
    canvas->DrawText(box.left + 1 / s + mean - m.left, rowTop - m.top, texts[i]);
    rowTop += sizes[i].h;
  }
}

void uiLineChart::PaintCursor(Canvas* canvas) {
  const float x = ScreenX(cursorX);
  if (ApplyLine(canvas, cursorStyle)) canvas->DrawLine(x, plotRect.top, x, plotRect.bottom);
  // The colour is tested here because PaintValueBox ignores what ApplyText returns.
  if (showValues && !IsNoColor(valueTextStyle.color)) PaintValueBox(canvas, x);
}

void uiLineChart::Paint(uiView* view, Canvas* canvas) {
  auto* chart = static_cast<uiLineChart*>(view);
  DrawViewFrame(canvas, chart, chart->backgroundColor, Color(), 0);
  canvas->SetLineCap(Canvas::kCapRound);
  canvas->SetLineJoin(Canvas::kJoinRound);
  Measured m;
  // Comes before anything that maps a value, since it sets plotRect for this paint.
  chart->ComputePlotRect(m);
  // The tick labels rely on this centring, because their boxes are laid out around it.
  canvas->SetTextAlign(Canvas::kAlignCentre);
  canvas->SetTextVAlign(Canvas::kAlignMiddle);
  canvas->SetTextEllipsis(false);
  chart->PaintYTicks(canvas, m);
  chart->PaintXTicks(canvas, m);
  // A bound of no extent would turn every mapped point into a NaN.
  const bool mappable = chart->CanMapX() && chart->CanMapY();
  // Ticks need only their own axis, so one axis can still appear when the other has no extent;
  // series and cursor need both.
  if (mappable) {
    chart->PaintSeries(canvas);
    if (chart->interactive) chart->PaintCursor(canvas);
  }
  // The hover point is stored in pixels, so it needs no mapping and is drawn outside the check
  // above.
  if (chart->hovering && !IsNoColor(chart->hoverColor)) {
    const float r = chart->Px(chart->hoverRadiusUnit, chart->hoverRadius);
    canvas->SetFillColor(chart->hoverColor);
    const PointF p = chart->hoverPoint;
    canvas->DrawEllipse(RectF{p.x - r, p.y - r, p.x + r, p.y + r}, Canvas::kShapeFill);
  }
  if (chart->OnPostDraw) {
    // Copied so that the callback may replace OnPostDraw while it runs.
    auto callback = chart->OnPostDraw;
    callback(chart, canvas);
  }
}

// ---- Input --------------------------------------------------------------------------

bool uiLineChart::FindPoint(float x, float y, PointF& found) const {
  if (!CanMapX() || !CanMapY()) return false;
  const float r = Px(hoverRadiusUnit, hoverRadius);
  // The first point within the radius wins, not the nearest: where two overlap, the earlier series
  // and then the earlier point is chosen. On failure found is left as it was.
  for (const Series& sr : series) {
    for (const PointF& p : sr.points) {
      const float px = ScreenX(p.x), py = ScreenY(p.y);
      if (std::hypot(px - x, py - y) <= r) {
        found = PointF{px, py};
        return true;
      }
    }
  }
  return false;
}

void uiLineChart::Hover(float hostX, float hostY) {
  if (!interactive || !pack()) return;
  PointF p;
  uiRoot* r = root();
  // The pointer arrives in host-window pixels; subtracting the pack's origin gives the coordinates
  // plotRect is in.
  if (FindPoint(hostX - pack()->originX, hostY - pack()->originY, p)) {
    // Moving the pointer about within the same marker ends here and causes no redraw.
    if (hovering && std::fabs(p.x - hoverPoint.x) <= kSame && std::fabs(p.y - hoverPoint.y) <= kSame) return;
    hovering = true;
    hoverPoint = p;
    if (r) r->redraw = true;
  } else if (hovering) {
    hovering = false;
    if (r) r->redraw = true;
  }
}

void uiLineChart::PlaceCursor(float hostX, float hostY) {
  if (!interactive || !pack() || !CanMapX() || !CanMapY()) return;
  const float x = hostX - pack()->originX;
  PointF p;
  // A click within the hover radius of a point snaps the cursor to that point's x; elsewhere the
  // cursor goes where the click was.
  const float px = FindPoint(x, hostY - pack()->originY, p) ? p.x : x;
  // std::clamp requires its lower limit not to exceed the upper, so the bounds are put in order
  // first for a mirrored axis.
  cursorX =
      std::clamp(DataX(px), std::min(dataBounds.xMin, dataBounds.xMax), std::max(dataBounds.xMin, dataBounds.xMax));
  if (uiRoot* r = root()) r->redraw = true;
}

void uiLineChart::MoveCursor(const uiDragData& data) {
  if (!interactive || !CanMapX() || !CanMapY()) return;
  // Only the difference between two samples is used, so the pack's origin cancels out. On a plot
  // 200 px wide spanning 10, a move of 20 px shifts the cursor by 1. Each step starts from the
  // clamped cursor, so after it has hit an edge it moves back as soon as the pointer turns round.
  const float x = DataX(ScreenX(cursorX) + data.current.x - data.previous.x);
  cursorX = std::clamp(x, std::min(dataBounds.xMin, dataBounds.xMax), std::max(dataBounds.xMin, dataBounds.xMax));
  if (uiRoot* r = root()) r->redraw = true;
}

}  // namespace Velmar
