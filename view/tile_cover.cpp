#include "view/tile_cover.h"

#include <algorithm>
#include <cmath>

#include "core/geodesy.h"
#include "core/planar.h"
#include "core/rounding.h"

namespace Velmar {

namespace {

constexpr double kWorldWidthForKeyM = 40075016.6855784;
constexpr double kMinScaleKey = 16;
constexpr double kMaxScaleKey = 4007501668.0;

// The view transforms the cover needs. They follow the chart view's own
// definitions (world metres turned about the rotation centre, then scaled and
// offset; the tile grid turned about the world origin).

PointD ScreenToWorld(const ViewMapping& v, double sx, double sy) {
  const double xr = (sx - v.offsetXPx) / v.scalePxPerM;
  const double yr = (v.offsetYPx - sy) / v.scalePxPerM;
  if (v.rotationCentiDeg == 0) return PointD(xr, yr);
  const double dx = xr - v.centerXM;
  const double dy = yr - v.centerYM;
  return PointD(v.centerXM + v.rotationCos * dx + v.rotationSin * dy,
                v.centerYM - v.rotationSin * dx + v.rotationCos * dy);
}

IntPoint WorldToScreen(const ViewMapping& v, double x, double y) {
  const PointD p = v.WorldToPixel(PointD(x, y));
  return IntPoint{RoundHalfAwayI32(p.x), RoundHalfAwayI32(p.y)};
}

// Returns the screen box of the world square (of its turned outline when the
// view is rotated).
RectD WorldSquareOnScreen(const ViewMapping& v) {
  const double e = kMercatorMaxXM;
  const double xs[4] = {-e, e, e, -e};
  const double ys[4] = {e, e, -e, -e};
  RectD box(INFINITY, INFINITY, -INFINITY, -INFINITY);
  for (int i = 0; i < 4; ++i) {
    const PointD p = v.WorldToPixel(PointD(xs[i], ys[i]));
    box.left = std::min(box.left, p.x);
    box.right = std::max(box.right, p.x);
    box.top = std::min(box.top, p.y);
    box.bottom = std::max(box.bottom, p.y);
  }
  return box;
}

bool InsideWorld(PointD p) {
  return p.x >= -kMercatorMaxXM && p.x <= kMercatorMaxXM && p.y >= -kMercatorMaxXM && p.y <= kMercatorMaxXM;
}

int32_t ClampToI32(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

struct GridTile {
  int32_t column = 0;
  int32_t row = 0;
  int32_t dx = 0;  // pixel offset from the tile's top-left corner
  int32_t dy = 0;
};

// Returns the tile under a world point: the tile (column, row) spans
// px = column d .. (column + 1) d and py = (row - 1) d .. row d in the grid
// frame, and (dx, dy) is the point's offset from its top-left corner.
GridTile TileIndexOfPoint(const ViewMapping& v, PointD world, int32_t d) {
  double px = v.scalePxPerM * world.x;
  double py = v.scalePxPerM * world.y;
  if (v.rotationCentiDeg != 0) {
    px = v.scalePxPerM * (v.rotationCos * world.x - v.rotationSin * world.y);
    py = v.scalePxPerM * (v.rotationSin * world.x + v.rotationCos * world.y);
  }
  GridTile t;
  t.column = ClampToI32(std::floor(px / d));
  t.row = ClampToI32(std::ceil(py / d));
  t.dx = RoundHalfAwayI32(px - static_cast<double>(t.column) * d);
  if (t.dx >= d) {
    t.dx = 0;
    ++t.column;
  }
  t.dy = RoundHalfAwayI32(static_cast<double>(t.row) * d - py);
  if (t.dy >= d) {
    t.dy = 0;
    --t.row;
  }
  return t;
}

GridTile TileAtPixel(const ViewMapping& v, double sx, double sy, int32_t d) {
  return TileIndexOfPoint(v, ScreenToWorld(v, sx, sy), d);
}

// True when any corner of the screen rectangle lies outside the world.
bool AnyCornerOutsideWorld(const ViewMapping& v, const RectI& r) {
  const double xs[4] = {double(r.left), double(r.right), double(r.right), double(r.left)};
  const double ys[4] = {double(r.top), double(r.top), double(r.bottom), double(r.bottom)};
  for (int i = 0; i < 4; ++i) {
    if (!InsideWorld(ScreenToWorld(v, xs[i], ys[i]))) return true;
  }
  return false;
}

// True when a tile of a partial cover shows part of the world: a corner
// inside it, or else its rectangle touching the world square's outline.
bool TileShowsWorld(const ViewMapping& v, const RectI& tile, const IntPoint square[4]) {
  const double xs[4] = {double(tile.left), double(tile.right), double(tile.right), double(tile.left)};
  const double ys[4] = {double(tile.top), double(tile.top), double(tile.bottom), double(tile.bottom)};
  for (int i = 0; i < 4; ++i) {
    if (InsideWorld(ScreenToWorld(v, xs[i], ys[i]))) return true;
  }
  return RectIntersectsQuad(tile, square);
}

}  // namespace

uint32_t ScaleKeyOf(double scalePxPerM) {
  double key = std::floor(scalePxPerM * kWorldWidthForKeyM + 0.5);
  if (!(key >= kMinScaleKey)) key = kMinScaleKey;
  if (key > kMaxScaleKey) key = kMaxScaleKey;
  return static_cast<uint32_t>(key);
}

RectI TileCover::TileRectOnScreen(TilePosition tile) const {
  const int64_t left = (int64_t(tile.column) - centerColumn) * tileSizePx + originX;
  const int64_t top = int64_t(originY) - (int64_t(tile.row) - centerRow) * tileSizePx;
  return RectI{ClampToI32(double(left)), ClampToI32(double(top)), ClampToI32(double(left + tileSizePx)),
               ClampToI32(double(top + tileSizePx))};
}

uint32_t TileCover::Compute(const RectI& viewport, const ViewMapping& view, int32_t tileSize) {
  tiles.clear();
  partial = false;
  tileSizePx = tileSize;
  rotationCentiDeg = view.rotationCentiDeg;
  scaleKey = ScaleKeyOf(view.scalePxPerM);
  if (tileSize <= 0 || !(view.scalePxPerM > 0)) return scaleKey;

  // The part of the viewport that shows the world, on whole pixels.
  const RectD square = WorldSquareOnScreen(view);
  const double left = std::floor(std::max(square.left, double(viewport.left)));
  const double top = std::floor(std::max(square.top, double(viewport.top)));
  const double right = std::ceil(std::min(square.right, double(viewport.right)));
  const double bottom = std::ceil(std::min(square.bottom, double(viewport.bottom)));
  if (!(left < right) || !(top < bottom)) return scaleKey;
  const RectI clip{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};

  const GridTile first = TileAtPixel(view, clip.left, clip.top, tileSize);
  const GridTile last = TileAtPixel(view, clip.right, clip.bottom, tileSize);
  // An edge exactly on a tile border adds no tile.
  const int32_t lastColumn = last.dx == 0 ? last.column - 1 : last.column;
  const int32_t bottomRow = last.dy == 0 ? last.row + 1 : last.row;
  partial = view.rotationCentiDeg != 0 && AnyCornerOutsideWorld(view, clip);

  const int32_t cx = (clip.left + clip.right) / 2;
  const int32_t cy = (clip.top + clip.bottom) / 2;
  const GridTile center = TileAtPixel(view, cx, cy, tileSize);
  centerColumn = center.column;
  centerRow = center.row;
  originX = cx - center.dx;
  originY = cy - center.dy;

  CollectTiles(view, first.column, lastColumn, first.row, bottomRow);
  SortNearestFirst();
  return scaleKey;
}

void TileCover::CollectTiles(const ViewMapping& view, int32_t firstColumn, int32_t lastColumn, int32_t topRow,
                             int32_t bottomRow) {
  const double e = kMercatorMaxXM;
  const IntPoint square[4] = {WorldToScreen(view, -e, e), WorldToScreen(view, e, e), WorldToScreen(view, e, -e),
                              WorldToScreen(view, -e, -e)};
  for (int64_t c = firstColumn; c <= lastColumn; ++c) {
    for (int64_t r = topRow; r >= bottomRow; --r) {
      const TilePosition tile{int32_t(c), int32_t(r)};
      if (partial && !TileShowsWorld(view, TileRectOnScreen(tile), square)) continue;
      tiles.push_back(tile);
    }
  }
}

void TileCover::SortNearestFirst() {
  const int64_t cc = centerColumn;
  const int64_t cr = centerRow;
  std::sort(tiles.begin(), tiles.end(), [cc, cr](const TilePosition& a, const TilePosition& b) {
    const int64_t da = (a.column - cc) * (a.column - cc) + (a.row - cr) * (a.row - cr);
    const int64_t db = (b.column - cc) * (b.column - cc) + (b.row - cr) * (b.row - cr);
    if (da != db) return da < db;
    if (a.column != b.column) return a.column < b.column;
    return a.row > b.row;
  });
}

}  // namespace Velmar
