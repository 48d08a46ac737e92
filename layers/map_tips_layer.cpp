/*
 * Walks the card container at each paint and draws a leader line from a card's ship or chart point
 * to the nearest of eight anchors on its frame. CardPoint resolves the world point, the view
 * projects it, PickTipAnchor chooses the anchor, and PlaceTip then pins a dragged card back into
 * the viewport. An unknown ship or a card that just opened ends the walk early, so the order of
 * the cards decides what one paint shows. Nothing is drawn until tips has been set.
 */
#include "layers/map_tips_layer.h"

#include <cmath>

#include "core/chart_view_params.h"
#include "layers/layer_conventions.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "view/chart.h"

namespace PPU {

using namespace Velmar;

namespace {

const Color kDayLine(0, 0, 0, 255);
const Color kDimLine(128, 128, 128, 255);
const Color kCross(0, 0, 255, 255);

void DrawCross(Canvas& canvas, PointD at, double halfPx) {
  canvas.SetStrokeColor(kCross);
  canvas.DrawLine(float(at.x - halfPx), float(at.y), float(at.x + halfPx), float(at.y));
  canvas.DrawLine(float(at.x), float(at.y - halfPx), float(at.x), float(at.y + halfPx));
}

// The card's top-left corner when its anchor point `index` lies at anchor.
PointD CardOrigin(int32_t index, const PointF& anchor, double w, double h) {
  // Fractions of the width and height from the left and top edges.
  static constexpr double kFx[8] = {0, 0, 0, 0.5, 1, 1, 1, 0.5};
  // Both tables follow the order of the candidates in PickTipAnchor and must change with it. Index
  // 4 is the top-right corner: with w 200, h 100 and the anchor at (500, 300) the origin is (300,
  // 300).
  static constexpr double kFy[8] = {1, 0.5, 0, 0, 0, 0.5, 1, 1};
  const int32_t i = index >= 0 && index < 8 ? index : 0;
  return PointD(anchor.x - kFx[i] * w, anchor.y - kFy[i] * h);
}

}  // namespace

int32_t DisplayPaletteNumber() {
  S52Painter painter;
  if (!PrepareSymbolPainter(painter) || !painter.colorTable) return -1;
  return painter.colorTable->paletteId;
}

MapTipsLayer::MapTipsLayer() : MapTipsLayer(g_targetRegistry, DisplayPaletteNumber) {}

MapTipsLayer::MapTipsLayer(TargetRegistry& registry, PaletteSource palette)
    : registry_(registry), palette_(std::move(palette)) {}

MapTipsLayer::~MapTipsLayer() { tips = nullptr; }

int32_t MapTipsLayer::PickTipAnchor(int32_t shipX, int32_t shipY, const RectF& frame, PointF& anchor) {
  const float midX = (frame.left + frame.right) / 2;
  const float midY = (frame.top + frame.bottom) / 2;
  const PointF candidates[8] = {{frame.left, frame.bottom},  {frame.left, midY},       {frame.left, frame.top},
                                {midX, frame.top},           {frame.right, frame.top}, {frame.right, midY},
                                {frame.right, frame.bottom}, {midX, frame.bottom}};
  // The strict comparison below keeps the lower index on a tie. If no distance compares less, as
  // with NaN frame edges, candidate 0 stands.
  double best = 2147483647.0;
  int32_t bestIndex = 0;
  anchor = candidates[0];
  for (int32_t i = 0; i < 8; ++i) {
    const double d = std::hypot(double(candidates[i].x) - shipX, double(candidates[i].y) - shipY);
    if (d < best) {
      best = d;
      bestIndex = i;
      anchor = candidates[i];
    }
  }
  return bestIndex;
}

void MapTipsLayer::PlaceTip(int32_t index, MapTipCard& card, const PointF& anchor, const ChartViewParams& view) {
  MapTipFields& f = card.Fields();
  // Set even when the card already fits and neither pin is called.
  f.placedByLayer = 1;
  const double w = double(f.frame.right) - f.frame.left;
  const double h = double(f.frame.bottom) - f.frame.top;
  const double x0 = view.viewportX, x1 = x0 + view.viewportWidth;
  const double y0 = view.viewportY, y1 = y0 + view.viewportHeight;
  const PointD origin = CardOrigin(index, anchor, w, h);
  // A card larger than the viewport keeps its left (top) edge in view.
  if (origin.x < x0 || w > x1 - x0) {
    card.PinLeft(float(x0));
  } else if (origin.x + w > x1) {
    // A card 200 wide whose origin is at x 950 in a viewport from 0 to 1000 is pinned at 800.
    card.PinLeft(float(x1 - w));
  }
  if (origin.y < y0 || h > y1 - y0) {
    card.PinTop(float(y0));
  } else if (origin.y + h > y1) {
    card.PinTop(float(y1 - h));
  }
}

bool MapTipsLayer::CardPoint(const MapTipFields& fields, PointD& worldM) {
  if (fields.mmsi == MapTipFields::kPointCard) {
    worldM = fields.pointM;
    return true;
  }
  int32_t lat = 0, lon = 0;
  {
    // The target pointer is used only under the lock; the projection works on the copies.
    MutexLock lock(registry_.mutex);
    const Target* t = registry_.Find(uint32_t(fields.mmsi));
    if (!t) return false;
    lat = t->lat;
    lon = t->lon;
  }
  // Positions are in millionths of a degree, so these are the limits of 90 and 180 degrees; the
  // limits themselves pass.
  if (lat < -90000000 || lat > 90000000 || lon < -180000000 || lon > 180000000) return false;
  worldM = GeoToWorld(lon / 1e6, lat / 1e6);
  return true;
}

void MapTipsLayer::Draw(Canvas* canvas, Chart* chart, Chart* view) {
  (void)chart;
  // Cleared ahead of the early returns, so a paint that draws nothing leaves no old leaders.
  lastPaint.clear();
  if (!canvas || !view || !tips || !tips->HasHost()) return;
  const int32_t palette = palette_ ? palette_() : -1;
  if (palette < 0) return;
  const Color line = palette == 1 || palette == 2 ? kDimLine : kDayLine;
  const double px = CurrentLayerMetrics().Px(1);
  for (int32_t i = 0; i < tips->CardCount(); ++i) {
    MapTipCard* card = tips->Card(i);
    if (!card || !card->Fields().shown) continue;
    MapTipFields& f = card->Fields();
    PointD world;
    // An unknown ship ends the pass: the cards after it wait for the next paint.
    if (!CardPoint(f, world)) return;
    const PointD s = view->WorldToPixel(world);
    canvas->SetStrokeWidth(float(0.2 * px));
    PointF anchor;
    const int32_t index = PickTipAnchor(int32_t(s.x), int32_t(s.y), f.frame, anchor);
    // Set again for each card, because DrawCross leaves the stroke colour blue.
    canvas->SetStrokeColor(line);
    canvas->DrawLine(float(s.x), float(s.y), anchor.x, anchor.y);
    lastPaint.push_back(Leader{i, index, s, anchor});
    if (f.justShown) {
      // A card that just opened gets its line alone in this paint.
      f.justShown = 0;
      return;
    }
    if (f.dragging) {
      // The line above was drawn to the frame as it stood before this pinning.
      PlaceTip(index, *card, anchor, *view);
      tips->Layout();
    }
    if (f.mmsi == MapTipFields::kPointCard) DrawCross(*canvas, s, 1.5 * px);
  }
}

}  // namespace PPU
