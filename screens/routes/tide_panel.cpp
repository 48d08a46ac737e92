/*
 * Shows tide levels in floating panels, at most one per station name, each with seven day pages
 * starting today. ShowTidePanel builds a pager of charts; MakeTideChart turns the station's month
 * tables into points with TideDayPoints and fits the level axis with TideLevelAxis. On paint, the
 * chart's post-draw hook calls PaintTideOverlay, which asks TideMarks for the high waters, low
 * waters and the level now, and labels them. OpenTidePanels is the shared register: ShowTidePanel
 * adds the form once it is in the root, and the close button takes it out again. Sizes are in
 * millimetres and are divided by the root's scale to get pixels.
 */
#include "screens/routes/tide_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "app/chart_settings.h"
#include "cloud/tide_set.h"
#include "core/clock.h"
#include "core/geo_types.h"
#include "core/rect_list.h"
#include "core/text_util.h"
#include "core/time_util.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/form.h"
#include "ui/glyphs.h"
#include "ui/line_chart.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/text_view.h"
#include "ui/view_list.h"
#include "ui/view_paint.h"
#include "view/chart.h"
#include "view/layer_visibility.h"
#include "view/tracking_layer.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::PointF;
using Velmar::RectF;
using Velmar::uiEdgeRef;
using Velmar::uiLength;
using Velmar::uiLineChart;
using Velmar::uiView;

constexpr int64_t kDayS = 86400;
constexpr int64_t kHalfDayS = 43200;
constexpr int kDays = 7;
constexpr float kPanelWidthMm = 60;
constexpr float kPanelHeightMm = 40;
constexpr float kTitleMm = 6;
constexpr float kDateMm = 5;
constexpr float kLabelTextMm = 2.15f;
constexpr float kLabelMarginMm = 0.5f;
constexpr float kNowRadiusMm = 0.5f;
// An extreme within this many seconds of now can give way to the level-now mark; see TideMarks.
constexpr int64_t kNearNowS = 1800;
constexpr uint32_t kPagerId = 1;
constexpr uint32_t kTitleId = 2;
constexpr uint32_t kCloseId = 3;
constexpr uint32_t kLocateId = 4;
// These repeat the values of the pager and title ids: chart and date sit in each page's own form,
// the others in the panel's form. Edge references between views use these ids, so they must stay
// distinct within one form.
constexpr uint32_t kChartId = 1;
constexpr uint32_t kDateId = 2;
const Color kWhite(255, 255, 255, 255);
const Color kGrid(200, 200, 200, 255);
const Color kSeries(255, 200, 60, 255);
const Color kExtremeBox(80, 160, 80, 160);
const Color kNowDot(255, 0, 0, 160);
const Color kNowBox(46, 150, 247, 160);
const Color kPanelFill(60, 60, 60, 200);
const Color kTitleFill(48, 32, 56, 208);
const Color kCloseFill(255, 0, 0, 128);
const Color kLocate(239, 255, 144, 255);

// Fraction 0 is the parent's left or top edge, 1 its right or bottom edge.
uiEdgeRef Parent(float f) { return uiEdgeRef::Of(Velmar::kUiRootGroupId, f); }

// Anchors 0 to 3 are left, right, top and bottom. Callers replace the top anchor afterwards to
// leave room for a title or date, so Fill has to run first.
void Fill(uiView* v) {
  v->SetAnchor(0, MmAt(0, Parent(0)));
  v->SetAnchor(1, MmAt(1, Parent(1)));
  v->SetAnchor(2, MmAt(0, Parent(0)));
  v->SetAnchor(3, MmAt(1, Parent(1)));
}

// "%.Nf" without trailing zeros and a trailing point.
std::string Trimmed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // Zeros may go only behind a point; without this test "10" printed with no decimals would shrink
  // to "1".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative value such as -0.001 with two decimals prints as "-0.00", is cut to "-0" and
  // shown as "0".
  return s == "-0" ? "0" : s;
}

// The first tick's line is white and marks the axis itself; the later ones are grey grid lines.
uiLineChart::Tick Tick(std::string label, float value, bool first) {
  uiLineChart::Tick t;
  t.label = std::move(label);
  t.value = value;
  t.line = uiLineChart::LineStyle{first ? kWhite : kGrid, 1, 0.2f};
  return t;
}

// Returns a pointer into the shared data set, or null for an unknown name. Callers here use it at
// once and do not keep it.
const Velmar::TideSet::Station* FindStation(const std::string& name) {
  const auto& stations = Velmar::TideSet::Instance().stations;
  const auto it = stations.find(name);
  return it == stations.end() ? nullptr : &it->second;
}

// Empty or absent months are dropped, so neighbours in the result need not be neighbouring months:
// without the current table, previous and next stand side by side. The half-day limits in
// TideDayPoints keep such a gap from being bridged.
std::vector<const std::map<int64_t, float>*> MonthTables(const Velmar::TideSet::Station& station) {
  std::vector<const std::map<int64_t, float>*> months;
  for (const auto* entry : {&station.prev, &station.cur, &station.next}) {
    if (entry->tide && !entry->tide->samples.empty()) months.push_back(&entry->tide->samples);
  }
  return months;
}

// Millimetres per pixel: dividing millimetres by it gives pixels, multiplying pixels by it gives
// millimetres. A view without a root, or a root without a positive scale, gets the default, so the
// divisions keep a usable divisor.
float RootScale(const uiView* v) {
  const Velmar::uiRoot* root = v->root();
  return root && root->scale > 0 ? root->scale : Velmar::kUiDefaultScale;
}

// One label box of a level and a time near its anchor, placed where it
// overlaps no box placed before on this chart.
void DrawLabelBox(Canvas* canvas, const uiLineChart& chart, Velmar::RectList& taken, PointF anchor, double levelM,
                  int64_t timeS, const Color& fill, float scale) {
  const std::u16string line1 = TideLevelText(levelM);
  const std::u16string line2 = TideTimeText(timeS);
  // The font must be set before measuring, since the box size comes from the measured text.
  canvas->SetFont(u"", kLabelTextMm / scale, false, false);
  const RectF m1 = canvas->MeasureText(0, 0, line1);
  const RectF m2 = canvas->MeasureText(0, 0, line2);
  const float p = kLabelMarginMm / scale;
  const float w = std::max(m1.right - m1.left, m2.right - m2.left) + 4 * p;
  // The four margins are one above the first line, two between the lines and one below the second,
  // matching the offsets used for drawing below.
  const float h = (m1.bottom - m1.top) + (m2.bottom - m2.top) + 4 * p;
  const RectF& area = chart.plotRect;
  RectF box;
  // Twelve tries: attempt % 4 picks the side (right below, right above, left above, left below)
  // and attempt / 4 the distance of 0, 1 or 2 mm. Attempt 6, for example, is left above at 1 mm.
  // If every try is taken, the last position is drawn all the same and is not added to the taken
  // boxes.
  for (int attempt = 0; attempt < 12; ++attempt) {
    const float r = float(attempt / 4) / scale;
    const bool right = attempt % 4 == 0 || attempt % 4 == 1;
    const bool below = attempt % 4 == 0 || attempt % 4 == 3;
    float left = right ? anchor.x + r : anchor.x - r - w;
    float top = below ? anchor.y + r : anchor.y - r - h;
    // The box is pushed back into the plot area. The outer max decides last, so a box larger than
    // the area keeps to its left and top edges.
    left = std::max(area.left, std::min(left, area.right - w));
    top = std::max(area.top, std::min(top, area.bottom - h));
    // Rounding to whole pixels makes the drawn box the same rectangle as the integer cell tested
    // and stored.
    box = RectF{std::round(left), std::round(top), std::round(left + w), std::round(top + h)};
    const Velmar::RectI cell{int32_t(box.left), int32_t(box.top), int32_t(box.right), int32_t(box.bottom)};
    if (taken.IsFree(cell)) {
      taken.Add(cell);
      break;
    }
  }
  canvas->SetFillColor(fill);
  canvas->DrawRoundRect(box, p, p, 0);
  canvas->SetTextColor(kWhite);
  const float h1 = m1.bottom - m1.top;
  Velmar::DrawAlignedText(canvas, line1, RectF{box.left, box.top + p, box.right, box.top + p + h1}, 1, 2, false);
  Velmar::DrawAlignedText(canvas, line2,
                          RectF{box.left, box.top + 3 * p + h1, box.right, box.top + 3 * p + h1 + (m2.bottom - m2.top)},
                          1, 2, false);
}

void Dot(Canvas* canvas, PointF c, float radius, const Color& color) {
  canvas->SetFillColor(color);
  canvas->DrawEllipse(RectF{c.x - radius, c.y - radius, c.x + radius, c.y + radius}, 0);
}

// Centres the main chart on the station, using the position in the current month's table. Without
// that table or a position nothing happens; with the tide layer hidden a toast says so and the
// chart stays where it is.
void Locate(const std::string& name, Velmar::uiRoot* root) {
  const Velmar::TideSet::Station* station = FindStation(name);
  if (!station || !station->cur.tide) return;
  const Velmar::Tide& tide = *station->cur.tide;
  if (tide.lat == Velmar::Tide::kNoPosition || tide.lon == Velmar::Tide::kNoPosition) return;
  if (!Velmar::IsTideLayerVisible()) {
    if (root) root->ShowToast("潮汐已隐藏");
    return;
  }
  double xM = 0, yM = 0;
  // Positions are stored in millionths of a degree; the projection takes longitude first, then
  // latitude.
  Velmar::CatalogueProjection().Forward(tide.lon / 1e6, tide.lat / 1e6, xM, yM);
  Velmar::MainChart().CenterOnWorld(xM, yM);
}

void Close(const std::string& name, Velmar::uiRoot* root) {
  auto& open = OpenTidePanels();
  const auto it = open.find(name);
  if (it == open.end()) return;
  Velmar::uiForm* form = it->second;
  // The entry goes before the form, so the register does not point at a removed panel. The name is
  // a reference to the string held by the close button's handler inside that form, and nothing
  // reads it after RemoveView.
  open.erase(it);
  if (form && root) {
    root->RemoveView(form->id, true);
    root->Layout();
    root->redraw = true;
  }
}

uiView* Title(const std::string& name) {
  auto* title = new uiView();
  title->id = kTitleId;
  title->SetAnchor(0, MmAt(0, Parent(0)));
  title->SetAnchor(1, MmAt(1, Parent(1)));
  title->SetAnchor(2, MmAt(0, Parent(0)));
  title->SetAnchor(3, MmSize(kTitleMm));
  title->OnDraw = [text = Velmar::ToWide(name)](uiView* v, Canvas* c) {
    Velmar::DrawViewFrame(c, v, kTitleFill, Color(), 0);
    const RectF& f = v->frame;
    // The font follows the title's height: 43 % of 6 mm is about 2.6 mm.
    c->SetFont(u"Consolas", 0.43f * (f.bottom - f.top), false, false);
    c->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
    Velmar::DrawAlignedText(c, text, RectF{f.left + 1 / RootScale(v), f.top, f.right, f.bottom}, 0, 2, false);
  };
  return title;
}

}  // namespace

// The pointers do not own the forms; the root holds them.
std::map<std::string, Velmar::uiForm*>& OpenTidePanels() {
  static std::map<std::string, Velmar::uiForm*> panels;
  return panels;
}

// Without levels the defaults stand: 0 to 5 m in five steps. Otherwise the bottom is the whole
// metre at or below the lowest level, but at most 0, so the zero line is part of the axis.
TideAxis TideLevelAxis(bool any, double minLevelM, double maxLevelM) {
  TideAxis axis;
  if (any) {
    axis.bottom = std::min(std::floor(minLevelM), 0.0);
    // Below 5 m the top is fixed at 5. Above, a quarter of the height over the bottom is added:
    // levels 0.5 to 9 give 9 + 2.25, rounded up to 12.
    axis.top = maxLevelM < 5 ? 5 : std::ceil(maxLevelM + (maxLevelM - axis.bottom) * 0.25);
  }
  double n = std::round(axis.top - axis.bottom);  // halves away from zero
  double step = 1;
  bool halved = false;
  // Halves the step count until at most 8 remain, raising odd results to even, and doubles the
  // step each time. With bottom 0 and top 14, n goes 14, 7, 8 with step 2, and the top becomes 16.
  while (n > 8) {
    n = std::floor(n / 2);
    if (std::fmod(n, 2) == 1) n += 1;
    step *= 2;
    halved = true;
  }
  if (halved) axis.top = axis.bottom + n * step;
  // The axis always reaches the highest level.
  while (any && axis.bottom + n * step < maxLevelM) {
    // Halving rounds down and can cut off the top. Levels -3.5 to 4.6 give -4 to 5, so 9 steps
    // become 4 steps of 2 m ending at 4; two more steps bring the top to 8.
    n += 2;
    axis.top = axis.bottom + n * step;
  }
  axis.step = step;
  axis.n = int64_t(n);
  return axis;
}

// Uses the first table with a sample at or after the day start. Besides the day's own samples it
// takes neighbours up to half a day outside, so the line runs on to the plot's edges; x can
// therefore be negative or above 86400. Hourly samples in mid-month, for instance, give x from
// -3600 to 86400, 26 points.
std::vector<PointF> TideDayPoints(const std::vector<const std::map<int64_t, float>*>& months, int64_t dayStartS) {
  std::vector<PointF> points;
  const int64_t dayEndS = dayStartS + kDayS;
  // The subtraction is done in 64-bit integers first, because a float cannot hold present-day
  // epoch seconds exactly. Levels turn from centimetres into metres.
  const auto add = [&points, dayStartS](int64_t t, float levelCm) {
    if (std::isfinite(levelCm)) points.push_back(PointF{float(t - dayStartS), levelCm / 100.0f});
  };
  for (size_t m = 0; m < months.size(); ++m) {
    const std::map<int64_t, float>& samples = *months[m];
    const auto first = samples.lower_bound(dayStartS);
    if (first == samples.end()) continue;
    // The earlier table was passed over for having no sample from the day start on, so its last
    // sample lies before the day and the points stay in time order.
    if (m > 0 && !months[m - 1]->empty()) {
      const auto& last = *months[m - 1]->rbegin();
      if (dayStartS - last.first <= kHalfDayS) add(last.first, last.second);
    }
    if (first != samples.begin()) {
      const auto before = std::prev(first);
      if (dayStartS - before->first <= kHalfDayS) add(before->first, before->second);
    }
    for (auto it = first; it != samples.end(); ++it) {
      if (it->first > dayEndS + kHalfDayS) break;
      add(it->first, it->second);
      // The first sample at or after the day end closes the line; later ones are not needed.
      if (it->first >= dayEndS) break;
    }
    // Near the end of a month the day's closing sample may stand in the next table.
    if (m + 1 < months.size() && !months[m + 1]->empty()) {
      const auto& next = *months[m + 1]->begin();
      if (next.first - dayEndS <= kHalfDayS) add(next.first, next.second);
    }
    break;
  }
  return points;
}

std::u16string TideLevelText(double levelM) { return Velmar::ToWide(Trimmed(levelM, 2)); }

std::u16string TideTimeText(int64_t timeS) {
  std::string text = Velmar::FormatTime(timeS, "%H:%M", true);
  // Only one character goes, so "07:30" becomes "7:30" and "00:15" becomes "0:15".
  if (text.size() > 1 && text[0] == '0') text.erase(0, 1);
  return Velmar::ToWide(text);
}

// The caller owns the returned chart until it hands it to a form.
uiLineChart* MakeTideChart(const std::string& station, int64_t timeS) {
  auto* chart = new uiLineChart();
  chart->id = kChartId;
  Fill(chart);
  chart->interactive = false;
  chart->backgroundColor = Color();
  chart->xLabelStyle = uiLineChart::TextStyle{"", 1, 2, false, false, kWhite};
  chart->yLabelStyle = chart->xLabelStyle;
  chart->tickStyle = uiLineChart::LineStyle{kGrid, 1, 0.2f};
  chart->tickLength = 1.6f;
  uiLineChart::Series series;
  series.line = uiLineChart::LineStyle{kSeries, 1, 0.3f};
  series.markerRadius = 0.5f;
  series.markerColor = kSeries;
  // A time of zero or less means no day: the start is -1, the chart stays empty, and TideMarks
  // sets no level-now mark.
  const int64_t dayStartS = timeS > 0 ? Velmar::LocalMidnight(timeS) : -1;
  const bool day = dayStartS >= 0;
  if (day) {
    if (const Velmar::TideSet::Station* found = FindStation(station)) {
      series.points = TideDayPoints(MonthTables(*found), dayStartS);
    }
  }
  double minLevel = 0, maxLevel = 0;
  for (size_t i = 0; i < series.points.size(); ++i) {
    const double y = series.points[i].y;
    minLevel = i == 0 ? y : std::min(minLevel, y);
    maxLevel = i == 0 ? y : std::max(maxLevel, y);
  }
  // Has to come before the points are moved into the chart, since it asks whether there are any.
  const TideAxis axis = TideLevelAxis(!series.points.empty(), minLevel, maxLevel);
  chart->dataBounds = uiLineChart::Bounds{0, float(axis.bottom), float(kDayS), float(axis.top)};
  chart->series.push_back(std::move(series));
  for (int h = 0; h <= 24; h += 3) chart->xTicks.push_back(Tick(std::to_string(h), float(3600 * h), h == 0));
  for (int64_t k = 0; k <= axis.n; ++k) {
    const double value = axis.bottom + double(k) * axis.step;
    chart->yTicks.push_back(Tick(Trimmed(value, 6), float(value), k == 0));
  }
  const int64_t dayEndS = day ? dayStartS + kDayS : -1;
  // The overlay is worked out at each paint, after the chart is drawn, so the marks follow the
  // current layout and the level now moves with the clock.
  chart->OnPostDraw = [dayStartS, dayEndS](uiView* v, Canvas* c) { PaintTideOverlay(v, c, dayStartS, dayEndS); };
  return chart;
}

// Needs a chart that can map both axes, otherwise the result is empty. An extreme is a sample not
// lower, or not higher, than both neighbours; the first and last points serve only as neighbours.
std::vector<TideMark> TideMarks(const uiLineChart& chart, int64_t dayStartS, int64_t dayEndS, int64_t nowS) {
  std::vector<TideMark> marks;
  if (chart.series.empty() || chart.series[0].points.empty() || !chart.CanMapX() || !chart.CanMapY()) return marks;
  const uiLineChart::Series& s = chart.series[0];
  const std::vector<PointF>& pts = s.points;
  // Both ends count, so at exactly midnight the ending day still shows the level now.
  const bool today = dayStartS >= 0 && dayStartS <= nowS && nowS <= dayEndS;
  const float g = today ? uiLineChart::ValueAt(s, float(nowS - dayStartS)) : 0;
  if (pts.size() >= 3) {
    int lastKind = 0;
    float lastLevel = 0;
    const RectF& area = chart.plotRect;
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
      const float y = pts[i].y, a = pts[i - 1].y, b = pts[i + 1].y;
      // The inside of a flat stretch is neither high nor low water.
      if (y == a && y == b) continue;
      const PointF at{chart.ScreenX(pts[i].x), chart.ScreenY(y)};
      if (at.x < area.left || at.x > area.right || at.y < area.top || at.y > area.bottom) continue;
      const int kind = y >= a && y >= b ? 1 : (y <= a && y <= b ? -1 : 0);
      if (kind == 0) continue;
      // In levels 1, 2, 2, 1 both middle samples pass as high water; the second has the same kind
      // and level within 1 mm, so it is dropped.
      if (kind == lastKind && std::abs(y - lastLevel) <= 0.001f) continue;
      // Remembered before the test against the level now, so when that test hides an extreme, its
      // equal neighbour is dropped as well.
      lastKind = kind;
      lastLevel = y;
      const int64_t t = dayStartS + int64_t(pts[i].x);
      // The level-now mark stands for an extreme right beside it.
      if (today && std::llabs(t - nowS) <= kNearNowS && std::abs(y - g) <= 0.005f) continue;
      marks.push_back(TideMark{kind, at, y, t});
    }
  }
  if (today) {
    marks.push_back(TideMark{0, PointF{chart.ScreenX(float(nowS - dayStartS)), chart.ScreenY(g)}, g, nowS});
  }
  return marks;
}

void PaintTideOverlay(uiView* view, Canvas* canvas, int64_t dayStartS, int64_t dayEndS) {
  auto* chart = dynamic_cast<uiLineChart*>(view);
  if (!chart || !canvas) return;
  const float scale = RootScale(chart);
  // Lives for one paint, so label placement starts afresh each time. Marks come in drawing order,
  // and earlier labels get first choice of space.
  Velmar::RectList taken;
  for (const TideMark& m : TideMarks(*chart, dayStartS, dayEndS, Velmar::GetClock().CalendarSeconds())) {
    if (m.kind != 0) {
      Dot(canvas, m.at, chart->series[0].markerRadius / scale, kSeries);
      DrawLabelBox(canvas, *chart, taken, m.at, m.levelM, m.timeS, kExtremeBox, scale);
    } else {
      Dot(canvas, m.at, kNowRadiusMm / scale, kNowDot);
      DrawLabelBox(canvas, *chart, taken, m.at, m.levelM, m.timeS, kNowBox, scale);
    }
  }
}

Velmar::uiForm* ShowTidePanel(Velmar::uiRoot& root, const std::string& station, float x, float y) {
  if (OpenTidePanels().count(station) != 0) return nullptr;
  auto* pager = new Velmar::uiViewList();
  pager->id = kPagerId;
  pager->orientation = 1;
  pager->paged = true;
  pager->barColor = Color(160, 160, 160, 160);
  // Each page is built from the same time of day, 86400 seconds further on; MakeTideChart reduces
  // it to the local midnight.
  int64_t t = Velmar::GetClock().CalendarSeconds();
  for (int day = 0; day < kDays; ++day, t += kDayS) {
    auto* date = new Velmar::uiTextView();
    date->id = kDateId;
    date->text = Velmar::FormatTime(t, "%m-%d", true);
    date->textColor = kWhite;
    date->SetAnchor(0, MmAt(0, Parent(0)));
    date->SetAnchor(1, MmAt(1, Parent(1)));
    date->SetAnchor(2, MmAt(0, Parent(0)));
    date->SetAnchor(3, MmSize(kDateMm));
    uiLineChart* chart = MakeTideChart(station, t);
    if (!chart) {
      delete date;
      break;
    }
    // Replaces the top set by Fill, so the chart starts under the date line.
    chart->SetAnchor(2, MmAt(0, uiEdgeRef::Of(kDateId, 1)));
    // A page is as wide as the panel, so one day fills the view.
    pager->AddItem(Velmar::uiForm::FromViews({date, chart}), uiLength{1, kPanelWidthMm});
  }
  auto* form = new Velmar::uiForm();
  form->beforePaint = [](uiView* v, Canvas* c) { Velmar::DrawViewFrame(c, v, kPanelFill, Color(), 0); };
  form->OnMouseDown = Velmar::NoOperation<float, float>;
  form->OnMouseUp = Velmar::NoOperation<float, float>;
  form->OnMouseMove = Velmar::NoOperation<float, float>;
  Velmar::uiPack& inner = form->innerPack();
  Fill(pager);
  pager->SetAnchor(2, MmAt(0, Parent(0), kTitleMm));
  auto* close = new uiView();
  close->id = kCloseId;
  // The first argument of MmAt is the view's own edge: here the button's right edge sits on the
  // title's right edge, and its width of 6 mm makes it square with the title's height.
  close->SetAnchor(0, MmAt(1, uiEdgeRef::Of(kTitleId, 1)));
  close->SetAnchor(1, MmSize(kTitleMm));
  close->SetAnchor(2, MmAt(0, uiEdgeRef::Of(kTitleId, 0)));
  close->SetAnchor(3, MmAt(1, uiEdgeRef::Of(kTitleId, 1)));
  close->OnDraw = [](uiView* v, Canvas* c) {
    const Velmar::uiRoot* r = v->root();
    // The red fill shows only while this button is the root's target in state 1 or 2; the cross is
    // drawn regardless.
    if (r && r->target == v && (r->targetState == 1 || r->targetState == 2)) {
      Velmar::DrawViewFrame(c, v, kCloseFill, Color(), 0);
    }
    Velmar::DrawCrossInRect(c, v->frame.left, v->frame.top, v->frame.right, v->frame.bottom);
  };
  // The station name is captured by value, because the handler runs long after this call's
  // reference argument is gone.
  close->OnClick = [station](uiView* v, float, float) { Close(station, v->root()); };
  close->OnDoubleClick = Velmar::NoOperation<float, float>;
  auto* locate = new Velmar::uiTextView();
  locate->id = kLocateId;
  locate->text = std::string("定位");
  locate->textColor = kLocate;
  locate->borderColor = kLocate;
  locate->borderWidth = 0.1f;
  locate->shape = 1;
  locate->textSize = 0.38f;
  locate->SetAnchor(0, MmAt(1, uiEdgeRef::Of(kCloseId, 0), -1));
  locate->SetAnchor(1, MmSize(6.8f));
  locate->SetAnchor(2, MmAt(0.5f, uiEdgeRef::Of(kTitleId, 0.5f)));
  locate->SetAnchor(3, MmSize(5));
  locate->OnClick = [station](uiView* v, float, float) { Locate(station, v->root()); };
  for (uiView* v : std::initializer_list<uiView*>{pager, Title(station), close, locate}) {
    if (!inner.AddView(v)) delete v;
  }
  pager->Reload();
  // Turns root pixels into millimetres: at 0.25 mm per pixel, x = 200 places the panel 50 mm from
  // the left.
  form->SetAnchor(0, MmAt(0, Parent(0), x * root.scale));
  form->SetAnchor(1, MmSize(kPanelWidthMm));
  form->SetAnchor(2, MmAt(0, Parent(0), y * root.scale));
  form->SetAnchor(3, MmSize(kPanelHeightMm));
  if (!root.AddView(form)) {
    delete form;
    return nullptr;
  }
  // The layout must run before MakeDraggable, which is given the form's computed frame as its
  // position.
  root.Layout();
  uiView::MakeDraggable(form, kPanelWidthMm, kPanelHeightMm, PointF{form->frame.left, form->frame.top}, 1);
  form->clampMode = 2;
  // Entered last, so a form the root refused leaves no entry and the station can be opened again.
  OpenTidePanels()[station] = form;
  root.redraw = true;
  return form;
}

}  // namespace UI
