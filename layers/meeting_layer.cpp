/*
 * Draws a snapshot of the encounter prediction and turns clicks on its labels into a highlighted
 * target. Draw fills a Pass with the scale, viewport and colours, then paints the trial text, the
 * range circle and the entries, while DrawLabel records each label's box under the mutex. HitTest
 * searches a copy of those boxes, centres the chart through CenterOnTarget and sets highlightMmsi,
 * which the next Draw reads to add the detail and the orange label. Clicks hit nothing until a
 * Draw has stored the chart.
 */
#include "layers/meeting_layer.h"

#include <array>
#include <climits>
#include <cmath>

#include "core/geometry_i.h"
#include "core/mercator.h"
#include "core/rect_list.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "layers/layer_conventions.h"
#include "nav/ship_symbol.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "view/chart.h"

namespace Velmar {
namespace {

// The colours that follow the palette.
struct MeetingColours {
  Color red, green, orange, white, black, grey, blue;
};

// The initialisers follow the field order of MeetingColours. Red, green, orange and white fade by
// alpha, 255, then 128 for palette 1 and 80 for palette 2; black instead turns into a grey-green
// in both, and grey and blue stay the same.
MeetingColours ColoursFor(uint8_t palette) {
  const uint8_t a = palette == 1 ? 128 : palette == 2 ? 80 : 255;
  const bool dim = palette == 1 || palette == 2;
  return MeetingColours{Color(255, 0, 0, a),
                        Color(0, 128, 0, a),
                        Color(255, 128, 0, a),
                        Color(255, 255, 255, a),
                        dim ? Color(85, 95, 85, 200) : Color(0, 0, 0, 255),
                        Color(128, 128, 128, 255),
                        Color(35, 111, 179, 255)};
}

const Color kTrialText(255, 0, 128, 255);
const Color kPlainBoxFill(128, 128, 128, 128);
const Color kDiscOutline(0, 0, 0, 255);
const Color kDangerDot(255, 0, 0, 200);
const Color kMeetingDot(0, 128, 0, 255);
const Color kPlainDot(128, 128, 128, 255);

RectI RoundRect(float left, float top, float right, float bottom) {
  return RectI{RoundHalfAwayI32(left), RoundHalfAwayI32(top), RoundHalfAwayI32(right), RoundHalfAwayI32(bottom)};
}

ShipMeeting::Snapshot DefaultSnapshot() { return ShipMeeting::TheEncounters().GetSnapshot(); }
bool DefaultTrial() { return ShipMeeting::TheEncounters().trialManoeuvre.load() != 0; }

}  // namespace

// State of one Draw. The occupied list belongs to the pass, so labels keep clear only of labels
// placed in the same pass.
struct MeetingLayer::Pass {
  Canvas& canvas;
  const Chart& view;
  double p = 0.2;  // millimetres per pixel
  RectI viewport;
  MeetingColours colours;
  RectList occupied;
  float outlineW = 1;

  Pass(Canvas& c, const Chart& v) : canvas(c), view(v) {}
  double Mm(double mm) const { return mm / p; }
  bool Inside(int32_t x, int32_t y) const {
    return viewport.left <= x && x <= viewport.right && viewport.top <= y && y <= viewport.bottom;
  }
};

MeetingLayer::MeetingLayer()
    : MeetingLayer(Inputs{[] { return false; }, DefaultSnapshot, DefaultTrial, nullptr, PrepareSymbolPainter},
                   g_targetRegistry) {}

MeetingLayer::MeetingLayer(Inputs inputs, TargetRegistry& registry)
    : inputs_(std::move(inputs)), registry_(registry), painter_(std::make_unique<S52Painter>()) {
  labelStyle_.fontSize = 12;
  labelStyle_.textColor = Color(0, 0, 0, 255);
  labelStyle_.scale = 0.2f;
}

MeetingLayer::~MeetingLayer() = default;

std::vector<LabelBox> MeetingLayer::LabelBoxes() const {
  MutexLock lock(mutex_);
  return labelBoxes_;
}

void MeetingLayer::Draw(Canvas* canvas, Chart* chart, Chart* view) {
  if (!inputs_.meetingOn || !inputs_.meetingOn()) return;
  if (!canvas || !view) return;
  // Only the first chart is kept, for CenterOnTarget. It is stored before the flag because HitTest
  // tests the flag before it goes on to the chart.
  if (!drawn_.load()) {
    chart_ = chart;
    drawn_.store(true);
  }
  if (!inputs_.preparePainter || !inputs_.preparePainter(*painter_) || !painter_->colorTable) return;
  Pass pass{*canvas, *view};
  pass.p = painter_->pixelSize > 0 ? painter_->pixelSize : 0.2;
  pass.viewport = RectI{view->viewportX, view->viewportY, view->viewportX + view->viewportWidth,
                        view->viewportY + view->viewportHeight};
  // From here to End there must be no early return, or the painter would stay begun.
  painter_->Begin(canvas);
  if (inputs_.trial && inputs_.trial()) {
    // The trial text stands whether or not there is a prediction to show.
    canvas->SetFont(u"", float(pass.Mm(8)), false, false);
    canvas->SetTextAlign(Canvas::kAlignCentre);
    canvas->SetTextVAlign(Canvas::kAlignMiddle);
    canvas->SetTextColor(kTrialText);
    canvas->DrawTextInRect(float(pass.viewport.left), 90, float(view->viewportWidth), float(pass.Mm(3)), u"TRIAL");
  }
  const ShipMeeting::Snapshot snap = inputs_.snapshot ? inputs_.snapshot() : ShipMeeting::Snapshot{};
  if (snap.valid) {
    pass.colours = ColoursFor(painter_->colorTable->paletteId);
    {
      // Released before the drawing starts, because DrawLabel takes this mutex for each box it
      // adds. An invalid snapshot skips the clearing, so the boxes of the last valid one stay
      // clickable.
      MutexLock lock(mutex_);
      labelBoxes_.clear();
    }
    DrawRange(pass, snap);
    pass.outlineW = float(std::max(1.0, pass.Mm(0.15)));
    DrawEntries(pass, snap);
  }
  painter_->End();
}

void MeetingLayer::DrawRange(Pass& pass, const ShipMeeting::Snapshot& snap) {
  if (!std::isfinite(snap.waypointX) || !std::isfinite(snap.waypointY) || std::fabs(snap.waypointX) > 1e300) return;
  const Mercator& proj = LayerMercator();
  double lonDeg = 0, latDeg = 0;
  proj.Inverse(snap.waypointX, snap.waypointY, lonDeg, latDeg);
  const double parallel = proj.ParallelRadius(latDeg);
  // The negated test also stops NaN; a zero radius, as at a pole, would become a divisor below.
  if (!(parallel > 0)) return;
  // Mercator stretches ground distance by the ratio of proj.a to the parallel's radius. Where that
  // radius is half of proj.a, 1000 m of range become 2000 projected metres, or 20 pixels at 0.01
  // pixel per metre.
  const double r = snap.rangeM * proj.a / parallel * pass.view.scalePxPerM;
  const IntPoint c = pass.view.WorldToScreen(snap.waypointX, snap.waypointY);
  pass.canvas.SetStrokeColor(pass.colours.red);
  pass.canvas.DrawEllipse(RectF{float(c.x - r), float(c.y - r), float(c.x + r), float(c.y + r)}, Canvas::kShapeStroke);
}

void MeetingLayer::DrawEntries(Pass& pass, const ShipMeeting::Snapshot& snap) {
  const uint32_t highlight = highlightMmsi.load();
  for (const ShipMeeting::ShipInfo& info : snap.ships) {
    if (!info.hasMeeting) {
      if (info.danger && info.waypointEvent != 0 && info.mmsi == highlight) DrawMeetingDetail(pass, info);
      continue;
    }
    if (info.mmsi == highlight) DrawMeetingDetail(pass, info);
    // These kinds can show the detail but get no symbol and no label box, so a click cannot reach
    // them.
    if (info.kind == 3 || info.kind == 4) continue;
    const PointD s = pass.view.WorldToPixel(PointD(info.meetX, info.meetY));
    if (!std::isfinite(s.x) || !std::isfinite(s.y)) continue;
    // The size tests come first because casting a double outside the int range is undefined.
    if (std::fabs(s.x) > INT_MAX || std::fabs(s.y) > INT_MAX || !pass.Inside(int32_t(s.x), int32_t(s.y))) continue;
    const float half = float(pass.Mm(3));
    const float left = float(s.x) - half, top = float(s.y) - half;
    const float right = float(s.x) + half, bottom = float(s.y) + half;
    DrawMeetingSymbol(pass, left, top, right, bottom, info.kind);
    pass.canvas.SetStrokeColor(info.danger ? pass.colours.red : pass.colours.green);
    pass.canvas.DrawEllipse(RectF{left, top, right, bottom}, Canvas::kShapeStroke);
    if (info.label.find("MMSI:") != std::string::npos && inputs_.startShipSearch) inputs_.startShipSearch(info.mmsi);
    DrawLabel(pass, info, s.x, s.y);
  }
}

void MeetingLayer::DrawLabel(Pass& pass, const ShipMeeting::ShipInfo& info, double sx, double sy) {
  labelStyle_.Bind(&pass.canvas);
  labelStyle_.textColor = pass.colours.white;
  labelStyle_.SetFont(u"", float(pass.Mm(2.5)), false, false);
  // The encounter label is UTF-8 from the prediction to here.
  const std::u16string text = ToWide(info.label);
  const RectF m = labelStyle_.MeasureText(float(sx + pass.Mm(3)), float(sy), text, 3, 2, 1, 0);
  const double margin = 1.5 * pass.outlineW;
  const double step = pass.Mm(1.5);
  RectF box;
  RectI placed;
  // Beside the symbol, then 1.5 mm lower, higher, 3 mm lower, ... until free.
  for (int32_t i = 0;; ++i) {
    // k runs 0, 1, -1, 2, -2 and so on; with a step of 7.5 pixels the tries lie 0, 7.5, -7.5, 15
    // and -15 pixels from the measured place. A free box is the only way out of the loop.
    const int32_t k = (i % 2 == 1) ? (i + 1) / 2 : -(i / 2);
    box = RectF{float(m.left - margin), float(m.top + k * step - margin), float(m.right + margin),
                float(m.bottom + k * step + margin)};
    placed = RoundRect(box.left, box.top, box.right, box.bottom);
    if (pass.occupied.IsFree(placed)) break;
  }
  pass.occupied.Add(placed);
  pass.canvas.SetFillColor(info.mmsi == highlightMmsi.load() ? pass.colours.orange : kPlainBoxFill);
  pass.canvas.SetStrokeColor(pass.colours.black);
  pass.canvas.SetStrokeWidth(pass.outlineW);
  pass.canvas.DrawRect(box, Canvas::kShapeFillStroke);
  labelStyle_.DrawText(box.left, (box.top + box.bottom) / 2, text, 3, 2, 0, 0);
  MutexLock lock(mutex_);
  // The anchor is the meeting point, so HitTest accepts a click on the symbol as well as in the
  // box.
  labelBoxes_.push_back(LabelBox{info.mmsi, float(sx), float(sy), box.left, box.top, box.right, box.bottom});
}

void MeetingLayer::DrawMeetingDetail(Pass& pass, const ShipMeeting::ShipInfo& info) {
  if (info.waypointEvent == 0) return;
  const IntPoint e = pass.view.WorldToScreen(info.eventX, info.eventY);
  const double disc = pass.Mm(3);
  pass.canvas.SetStrokeColor(kDiscOutline);
  pass.canvas.SetFillColor(pass.colours.grey);
  pass.canvas.DrawEllipse(RectF{float(e.x - disc), float(e.y - disc), float(e.x + disc), float(e.y + disc)},
                          Canvas::kShapeFillStroke);
  const bool ownFirst = info.waypointEvent == 1;
  // At 0.2 mm per pixel, event 1 puts the triangle 5 pixels below the event point and the dot 7
  // above, 7.5 being truncated; other events swap the sides. The offsets stay vertical on screen,
  // while the triangle's direction also takes the view's rotation.
  const int32_t triangleDy = int32_t(pass.Mm(1)) * (ownFirst ? 1 : -1);
  const int32_t dotDy = int32_t(pass.Mm(1.5)) * (ownFirst ? -1 : 1);
  const double direction = ownFirst ? 0 : 180;
  std::array<IntPoint, 4> tri;
  const RectI b = MakeTargetTriangle(ScreenAngleRad(direction, pass.view.rotationCentiDeg), 1.0, e.x, e.y + triangleDy,
                                     pass.p, tri);
  const RectI& v = pass.viewport;
  // Touching an edge counts as outside. The return drops the dot too, though the disc is already
  // drawn.
  if (b.left >= v.right || b.right <= v.left || b.top >= v.bottom || b.bottom <= v.top) return;
  if (b.left >= v.left && b.right <= v.right && b.top >= v.top && b.bottom <= v.bottom) {
    painter_->FillPolygon(tri.data(), 4, pass.colours.blue);
  } else {
    clipper_.SetClipRect(v.left, v.top, v.right, v.bottom);
    clipper_.output().Clear();
    clipper_.ClipRing(tri.data(), 4);
    const GeometryI& out = clipper_.output();
    if (out.partCount > 1) {
      painter_->FillPolygons(out.points, out.partSizes, out.partCount, pass.colours.blue);
    } else if (out.pointCount > 0) {
      painter_->FillPolygon(out.points, out.pointCount, pass.colours.blue);
    }
  }
  // Uses the unclipped points; the clipped ring would put a line along the viewport edge.
  painter_->DrawPolylineCapJoin(float(std::max(1.0, pass.Mm(0.2))), tri.data(), 4, pass.colours.blue, kPenCapRound,
                                kPenJoinRound);
  const double dot = pass.Mm(1.1);
  pass.canvas.SetFillColor(info.danger ? kDangerDot : info.hasMeeting ? kMeetingDot : kPlainDot);
  const float dy = float(e.y + dotDy);
  pass.canvas.DrawEllipse(RectF{float(e.x - dot), dy - float(dot), float(e.x + dot), dy + float(dot)},
                          Canvas::kShapeFill);
}

// The left arrow always points up; the right one points up for kind 1, down for kind 2 and has no
// head otherwise. Positions are cut to whole pixels: at 0.2 mm per pixel a circle from (85, 85) to
// (115, 115) gets its shafts at x 95 and 105, from y 89 to 111.
void MeetingLayer::DrawMeetingSymbol(Pass& pass, float left, float top, float right, float bottom, int32_t kind) {
  const double cx = (double(left) + right) / 2;
  const double d = pass.Mm(1), g = pass.Mm(0.8);
  const float leftX = float(int32_t(cx - d)), rightX = float(int32_t(cx + d));
  const float y0 = float(int32_t(top + g)), y1 = float(int32_t(bottom - g));
  const float arrowW = float(pass.Mm(0.2));
  pass.canvas.SetStrokeColor(pass.colours.black);
  pass.canvas.DrawLine(rightX, y0, rightX, y1);
  if (kind == 2) {
    DrawMeetingArrowhead(pass, rightX, y1, 180, arrowW);
  } else if (kind == 1) {
    DrawMeetingArrowhead(pass, rightX, y0, 0, arrowW);
  }
  pass.canvas.SetStrokeColor(pass.colours.black);
  pass.canvas.DrawLine(leftX, y0, leftX, y1);
  DrawMeetingArrowhead(pass, leftX, y0, 0, arrowW);
}

void MeetingLayer::DrawMeetingArrowhead(Pass& pass, float tipX, float tipY, double directionDeg, float widthPx) {
  const double f = pass.Mm(2);
  // Turns a direction, clockwise from up, into a mathematical angle; the minus before the sines
  // allows for screen y growing downward. The barbs lie 144 degrees off the direction: for
  // direction 0, a tip at (100, 50) and f of 10 they end at (94, 58) and (106, 58).
  const double theta = (90 - directionDeg) * kPi / 180;
  const double spread = 0.8 * kPi;
  const std::array<IntPoint, 3> pts = {IntPoint{RoundHalfAwayI32(tipX + f * std::cos(theta + spread)),
                                                RoundHalfAwayI32(tipY - f * std::sin(theta + spread))},
                                       IntPoint{RoundHalfAwayI32(tipX), RoundHalfAwayI32(tipY)},
                                       IntPoint{RoundHalfAwayI32(tipX + f * std::cos(theta - spread)),
                                                RoundHalfAwayI32(tipY - f * std::sin(theta - spread))}};
  pass.canvas.SetStrokeWidth(2 * widthPx);
  pass.canvas.SetStrokeColor(pass.colours.black);
  painter_->DrawSolidPolyline(pts.data(), 3);
}

bool MeetingLayer::HitTest(float x, float y) {
  // Cleared before any test, so a click that misses also removes the highlight.
  highlightMmsi.exchange(kNoHighlight);
  if (!drawn_.load()) return false;
  // Works on a copy, so the mutex is free while the chart is centred and the callback runs.
  const std::vector<LabelBox> boxes = LabelBoxes();
  const double reach = 3.0 / (painter_->pixelSize > 0 ? painter_->pixelSize : 0.2);
  for (const LabelBox& b : boxes) {
    const bool nearAnchor = std::hypot(double(x) - b.anchorX, double(y) - b.anchorY) < reach;
    const bool inBox = b.boxLeft <= x && x <= b.boxRight && b.boxTop <= y && y <= b.boxBottom;
    if (!nearAnchor && !inBox) continue;
    float px = 0, py = 0;
    CenterOnTarget(b.mmsi, px, py);
    if (onTargetClicked) onTargetClicked(b.mmsi, px, py);
    // Set last: onTargetClicked is called while the highlight is still the cleared one.
    highlightMmsi.exchange(b.mmsi);
    return true;
  }
  return false;
}

void MeetingLayer::CenterOnTarget(uint32_t mmsi, float& x, float& y) {
  double tx = 0, ty = 0;
  int32_t lat = 0, lon = 0;
  {
    MutexLock lock(registry_.mutex);
    const auto it = registry_.byMmsi.find(mmsi);
    if (it == registry_.byMmsi.end() || !it->second) return;
    tx = it->second->x;
    ty = it->second->y;
    lat = it->second->lat;
    lon = it->second->lon;
    // The pick stands even when the position then proves invalid and the chart is not moved.
    registry_.pickedMmsi = mmsi;
  }
  if (lat < -90000000 || lat > 90000000 || lon < -180000000 || lon > 180000000 || !chart_) return;
  // Centred before the conversion, so x and y receive the place after the move; the registry lock
  // is already released.
  chart_->CenterOnWorld(tx, ty);
  IntPoint s;
  {
    MutexLock lock(ChartLock());
    s = chart_->WorldToScreen(tx, ty);
  }
  x = float(s.x);
  y = float(s.y);
  chart_->Invalidate(false);
}

}  // namespace Velmar
