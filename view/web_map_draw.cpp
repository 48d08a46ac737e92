/*
 * Draws a tiled web map into a chart view: it picks a zoom level, finds the tiles that meet the
 * viewport, composes the stored ones into one off-screen picture and stretches that onto the
 * canvas. Tile corners are placed on an unrotated copy of the view, and the finished picture is
 * turned about a pivot as it is drawn. Missing, expired or damaged tiles are gathered on the way
 * for RequestTiles, which posts new downloads and cancels unwanted ones.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "chart/chart_catalog.h"
#include "core/engine_state.h"
#include "core/mercator.h"
#include "core/planar.h"
#include "core/rounding.h"
#include "core/time_util.h"
#include "net/task_manager.h"
#include "s52/canvas.h"
#include "view/chart.h"
#include "view/chart_registry.h"
#include "view/chart_renderer.h"
#include "view/render_thread.h"
#include "view/tile_cover.h"
#include "view/web_map.h"
#include "view/web_map_task.h"
#include "view/web_mercator.h"

namespace Velmar {
namespace {

// Column 0 starts at x = -kPyramidHalfM and row 0 at y = +kPyramidHalfM, so rows grow southwards
// while world y grows northwards.
constexpr double kPyramidHalfM = 20037508.342789;
// The most tiles one drawing composes; a larger grid (a low zoom forced on a
// huge view) draws nothing rather than an image that cannot be made.
constexpr uint64_t kMaxTiles = 4096;

double ClampWorld(double v) { return std::clamp(v, -kWorldHalfM, kWorldHalfM); }

struct TileRange {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The grid corners of a tile range on the unrotated screen, computed once per
// grid point.
class CornerGrid {
 public:
  // Three tiles in a row have four corners: x0 = 3 and x1 = 5 give 5 - 3 + 2 = 4 columns.
  CornerGrid(const TileRange& range) : range_(range), columns_(range.x1 - range.x0 + 2) {}

  // Must succeed before At is used; false means the render was aborted and the grid is incomplete.
  // At relies on this row-by-row order.
  bool Fill(uint8_t zoom, const ChartViewParams& unrotated, bool spherical, bool gcj) {
    const double step = 256.0 * PyramidPixelM(zoom);
    for (uint32_t r = range_.y0; r <= range_.y1 + 1; ++r) {
      for (uint32_t c = range_.x0; c <= range_.x1 + 1; ++c) {
        if (IsRenderAborted()) return false;
        PointD p(ClampWorld(c * step - kPyramidHalfM), ClampWorld(kPyramidHalfM - r * step));
        // The shift works on spherical coordinates, so it is undone before the point goes to the
        // ellipsoidal chart world; RangeOf takes the reverse steps in the opposite order.
        if (gcj) p = UndoGcj(p);
        if (!spherical) p = WebToChartMercator(p);
        const PointD s = unrotated.WorldToPixel(p);
        points_.push_back(IntPoint{RoundHalfAwayI32(s.x), RoundHalfAwayI32(s.y)});
      }
    }
    return true;
  }

  IntPoint At(uint32_t c, uint32_t r) const { return points_[size_t(r - range_.y0) * columns_ + (c - range_.x0)]; }

 private:
  // Approximate inverse in one step: the offset found at the shifted place is taken for the one at
  // the true place and subtracted. A longitude of 116.000 that WgsToGcj02 would move to 116.006
  // becomes 2 * 116.000 - 116.006 = 115.994.
  static PointD UndoGcj(PointD p) {
    const Mercator sphere = Mercator::Spherical();
    double lon = 0;
    double lat = 0;
    sphere.Inverse(p.x, p.y, lon, lat);
    double shiftedLat = 0;
    double shiftedLon = 0;
    WgsToGcj02(lat, lon, shiftedLat, shiftedLon);
    double x = 0;
    double y = 0;
    sphere.Forward(2 * lon - shiftedLon, 2 * lat - shiftedLat, x, y);
    return PointD(ClampWorld(x), ClampWorld(y));
  }

  TileRange range_;
  size_t columns_;
  std::vector<IntPoint> points_;
};

struct KeptTiles {
  std::vector<std::pair<uint32_t, uint32_t>> tiles;  // column, row
  uint32_t minC = UINT32_MAX, minR = UINT32_MAX, maxC = 0, maxR = 0;
};

// The world point under the centre of the visible part, on screen.
struct Pivot {
  PointD worldM;
  PointD screen;
};

Pivot PivotOf(const ChartViewParams& view) {
  const RectD vp{double(view.viewportX), double(view.viewportY), double(view.viewportX + view.viewportWidth),
                 double(view.viewportY + view.viewportHeight)};
  const RectD& lim = view.limitsOnScreen;
  PointD c(0, 0);
  if (vp.left < lim.right && lim.left < vp.right && vp.top < lim.bottom && lim.top < vp.bottom) {
    c = PointD((std::max(vp.left, lim.left) + std::min(vp.right, lim.right)) / 2,
               (std::max(vp.top, lim.top) + std::min(vp.bottom, lim.bottom)) / 2);
  }
  PointD w = view.ScreenToWorld(c.x, c.y);
  w = PointD(ClampWorld(w.x), ClampWorld(w.y));
  // The screen point is computed anew from the clamped world point; otherwise the two could name
  // different places and the picture would turn about the wrong one.
  return Pivot{w, view.WorldToPixel(w)};
}

uint32_t PixelIndex(double v, double m) {
  const double p = std::floor(v / m);
  return p <= 0 ? 0 : (p >= 4294967295.0 ? UINT32_MAX : uint32_t(p));
}

TileRange RangeOf(const ChartViewParams& view, uint8_t zoom, bool spherical, bool gcj) {
  const RectD screen{double(view.viewportX), double(view.viewportY), double(view.viewportX + view.viewportWidth),
                     double(view.viewportY + view.viewportHeight)};
  const RectD world = view.ScreenRectToWorld(screen, true);
  // World y grows northwards, so the rectangle's bottom holds the northern edge here.
  PointD nw(world.left, world.bottom);
  PointD se(world.right, world.top);
  if (!spherical) {
    nw = ChartToWebMercator(nw);
    se = ChartToWebMercator(se);
  }
  if (gcj) {
    nw = ShiftWebMercatorGcj(nw);
    se = ShiftWebMercatorGcj(se);
  }
  const double m = PyramidPixelM(zoom);
  const uint32_t last = uint32_t((uint64_t(1) << zoom) - 1);
  TileRange r;
  r.x0 = PixelIndex(ClampWorld(nw.x) + kPyramidHalfM, m) >> 8;
  r.y0 = PixelIndex(kPyramidHalfM - ClampWorld(nw.y), m) >> 8;
  // Shifting by 8 divides by the 256 pixels of a tile. A point on the world's far edge falls one
  // tile too far and is brought back: at zoom 3, pixel 2048 gives 2048 >> 8 = 8, while last is 7.
  r.x1 = std::min(PixelIndex(ClampWorld(se.x) + kPyramidHalfM, m) >> 8, last);
  r.y1 = std::min(PixelIndex(kPyramidHalfM - ClampWorld(se.y), m) >> 8, last);
  r.x0 = std::min(r.x0, last);
  r.y0 = std::min(r.y0, last);
  return r;
}

// The viewport's corners on the unrotated screen.
void TurnedViewport(const ChartViewParams& view, const ChartViewParams& unrotated, IntPoint quad[4]) {
  const double l = view.viewportX, t = view.viewportY;
  const double r = l + view.viewportWidth, b = t + view.viewportHeight;
  const PointD corners[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
  for (int i = 0; i < 4; ++i) {
    const PointD w = view.ScreenToWorld(corners[i].x, corners[i].y);
    const PointD s = unrotated.WorldToPixel(w);
    quad[i] = IntPoint{RoundHalfAwayI32(s.x), RoundHalfAwayI32(s.y)};
  }
}

// False both when the render is aborted and when no tile is kept; Draw stops either way. The
// unrotated test is strict: a tile whose br.x equals vl is left out.
bool KeepTiles(const ChartViewParams& view, const ChartViewParams& unrotated, bool rotated, const TileRange& range,
               const CornerGrid& grid, KeptTiles& kept) {
  IntPoint quad[4];
  if (rotated) TurnedViewport(view, unrotated, quad);
  const int32_t vl = view.viewportX, vt = view.viewportY;
  const int32_t vr = vl + view.viewportWidth, vb = vt + view.viewportHeight;
  for (uint32_t c = range.x0; c <= range.x1; ++c) {
    for (uint32_t r = range.y0; r <= range.y1; ++r) {
      if (IsRenderAborted()) return false;
      const IntPoint tl = grid.At(c, r);
      const IntPoint br = grid.At(c + 1, r + 1);
      const bool keep = rotated ? RectIntersectsQuad(RectI{tl.x, tl.y, br.x, br.y}, quad)
                                : tl.x < vr && br.x > vl && tl.y < vb && br.y > vt;
      if (!keep) continue;
      kept.tiles.emplace_back(c, r);
      kept.minC = std::min(kept.minC, c);
      kept.maxC = std::max(kept.maxC, c);
      kept.minR = std::min(kept.minR, r);
      kept.maxR = std::max(kept.maxR, r);
    }
  }
  return !kept.tiles.empty();
}

// This order carries over to fetchList and so to the posting of downloads. Distances are squared:
// from centre (5, 5), tile (7, 4) has 4 + 1 = 5 and precedes (5, 8) with 9. Ties go to the smaller
// column, then the greater row, so the order is repeatable.
void SortNearestFirst(const TileRange& range, KeptTiles& kept) {
  const uint32_t cc = (range.x0 + range.x1) / 2;
  const uint32_t cr = (range.y0 + range.y1) / 2;
  auto distance = [&](const std::pair<uint32_t, uint32_t>& t) {
    const uint32_t dc = t.first > cc ? t.first - cc : cc - t.first;
    const uint32_t dr = t.second > cr ? t.second - cr : cr - t.second;
    return uint32_t(dc * dc + dr * dr);
  };
  std::sort(kept.tiles.begin(), kept.tiles.end(), [&](const auto& a, const auto& b) {
    const uint32_t da = distance(a), db = distance(b);
    if (da != db) return da < db;
    if (a.first != b.first) return a.first < b.first;
    return a.second > b.second;
  });
}

std::function<uint8_t()>& EllipsoidKindSource() {
  static std::function<uint8_t()> source;
  return source;
}

}  // namespace

void SetChartEllipsoidKindSource(std::function<uint8_t()> source) { EllipsoidKindSource() = std::move(source); }

uint8_t ChartEllipsoidKind() {
  const auto& source = EllipsoidKindSource();
  return source ? source() : ChartCatalog::Instance().ellipsoidKind();
}

void WebMap::Draw(Canvas& canvas, Chart* chart, const ChartViewParams& view, bool fetch) {
  const bool rotated = view.rotationCentiDeg != 0;
  Pivot pivot{};
  ChartViewParams unrotated = view;
  if (rotated) {
    pivot = PivotOf(view);
    // The rotation is taken out about the same pivot that the canvas turns about below; with two
    // different points the picture would land beside the chart.
    unrotated.SetRotationCenter(pivot.worldM);
    unrotated.SetRotation(0);
  }
  const uint8_t zoom = PickWebMapZoom(ScaleKeyOf(view.scalePxPerM), def.minZoom, def.maxZoom, def.zoomRatio,
                                      def.minTileMm, DisplayScale());
  const bool spherical = ChartWorldIsSpherical(ChartEllipsoidKind());
  const TileRange range = RangeOf(view, zoom, spherical, def.gcjShift);
  if (range.x1 < range.x0 || range.y1 < range.y0) return;
  // Multiplied in 64 bits: at zoom 23 the whole world is 2^23 by 2^23 tiles. The check above keeps
  // the unsigned differences from wrapping.
  if (uint64_t(range.x1 - range.x0 + 1) * (range.y1 - range.y0 + 1) > kMaxTiles) return;
  CornerGrid grid(range);
  if (!grid.Fill(zoom, unrotated, spherical, def.gcjShift)) return;
  KeptTiles kept;
  if (!KeepTiles(view, unrotated, rotated, range, grid, kept)) return;
  SortNearestFirst(range, kept);

  const int32_t t = def.tiles512 ? 512 : 256;
  ImageCanvas composed;
  if (!composed.Resize(int32_t(kept.maxC - kept.minC + 1) * t, int32_t(kept.maxR - kept.minR + 1) * t)) return;
  composed.canvas.BeginDraw();
  composed.canvas.Clear(Color(0, 0, 0, 0));
  std::vector<TileKey> fetchList;
  const int64_t now = NowSeconds();
  for (const auto& [c, r] : kept.tiles) {
    if (IsRenderAborted()) break;
    const TileKey key{zoom, c, r};
    TileRecord record;
    if (!GetTile(key, record)) {
      if (fetch && TileAskable(key)) fetchList.push_back(key);
      continue;
    }
    // An expired tile is still drawn while its replacement is asked for. The flag keeps a tile
    // that is both expired and damaged from being listed twice.
    const bool listed = fetch && now > record.expires && TileAskable(key);
    if (listed) fetchList.push_back(key);
    // WebMapTask::StoreAnswer can store a blank tile without picture data, so this test must come
    // before the decoding, which would take such a record for damaged and remove it.
    if (def.blankEtags.count(record.etag) != 0) continue;
    Image picture;
    if (record.data.empty() || !picture.Decode(record.data.data(), record.data.size())) {
      // Not kept, and asked again (a fetched tile is a picture: this one
      // was damaged in the store).
      RemoveTile(key);
      if (fetch && !listed && TileAskable(key)) fetchList.push_back(key);
      continue;
    }
    composed.canvas.DrawImageAt(picture, float(int32_t(c - kept.minC) * t), float(int32_t(r - kept.minR) * t), 1);
  }
  composed.canvas.EndDraw();
  if (IsRenderAborted()) return;

  const IntPoint tl = grid.At(kept.minC, kept.minR);
  const IntPoint br = grid.At(kept.maxC + 1, kept.maxR + 1);
  if (rotated) {
    canvas.Save();
    canvas.Translate(float(pivot.screen.x), float(pivot.screen.y));
    canvas.Rotate(-float(view.rotationCentiDeg) / 100.0f);
    canvas.Translate(-float(pivot.screen.x), -float(pivot.screen.y));
  }
  canvas.DrawImage(composed.image, RectF{float(tl.x), float(tl.y), float(br.x), float(br.y)},
                   RectI{0, 0, composed.image.width, composed.image.height}, float(def.opacity) / 255.0f);
  if (rotated) canvas.Restore();
  if (fetch && !fetchList.empty()) RequestTiles(chart, fetchList);
}

void WebMap::RequestTiles(Chart* chart, const std::vector<TileKey>& fetchList) {
  // The map is alive for the call (the caller holds a reference); the tasks
  // get their own.
  std::shared_ptr<WebMap> self = weak_from_this().lock();
  MutexLock lock(mutex);
  for (auto it = watchers.begin(); it != watchers.end();) {
    Chart* c = it->first;
    // Registration is asked first, so that showWebMaps is not read through the pointer of a chart
    // that is no longer registered.
    const bool gone = c != chart && (!ChartIsRegistered(c) || !c->showWebMaps.load());
    it = gone ? watchers.erase(it) : std::next(it);
  }
  // Holds what this chart asked for last time. If it waited for A and B and now needs B and C, B
  // is already waited for and leaves the set, C is posted, and A is cancelled unless another chart
  // waits for it.
  std::set<TileKey> old;
  if (const auto mine = watchers.find(chart); mine != watchers.end()) old = mine->second;
  for (const TileKey& key : fetchList) {
    bool waiting = false;
    for (const auto& [c, keys] : watchers) waiting = waiting || keys.count(key) != 0;
    if (waiting) {
      old.erase(key);
    } else if (self) {
      TaskManager::Instance().Post(std::make_unique<WebMapTask>(self, key));
    }
  }
  for (const TileKey& key : old) {
    bool wanted = false;
    for (const auto& [c, keys] : watchers) wanted = wanted || (c != chart && keys.count(key) != 0);
    if (!wanted && self) {
      const WebMapTask probe(self, key);
      TaskManager::Instance().CancelTask(&probe);
    }
  }
  // Must follow both loops: written earlier, the new keys would count as waited for and none would
  // be posted.
  watchers[chart] = std::set<TileKey>(fetchList.begin(), fetchList.end());
}

}  // namespace Velmar
