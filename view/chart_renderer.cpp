#include "view/chart_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "chart/outline_memo.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "s52/display_settings.h"
#include "view/chart.h"
#include "view/render_thread.h"
#include "view/tile_cache.h"
#include "view/tracking_layer.h"
#include "view/web_map.h"

namespace Velmar {

namespace {

constexpr Color kTransparent{0, 0, 0, 0};
constexpr double kMinReprojectRatio = 0.0625;
constexpr double kMaxReprojectRatio = 16;

bool Aborted() { return IsRenderAborted(); }

bool IsEmpty(const RectI& r) { return r.right <= r.left || r.bottom <= r.top; }

RectF ToRectF(const RectI& r) { return RectF{float(r.left), float(r.top), float(r.right), float(r.bottom)}; }

// Where the picture of the old view must move so that the world point under
// the centre of the new view's visible part lands on its new pixel: the
// centre C (integer halves) and the new pixel P of the world point old had
// under C.
struct Anchor {
  IntPoint c;
  IntPoint p;
};

Anchor AnchorOf(const ChartViewParams& oldView, const ChartViewParams& newView, const RectI& visible) {
  Anchor a;
  a.c.x = int32_t((int64_t(visible.left) + visible.right) / 2);
  a.c.y = int32_t((int64_t(visible.top) + visible.bottom) / 2);
  const PointD world = oldView.ScreenToWorld(a.c.x, a.c.y);
  a.p = newView.WorldToScreen(world.x, world.y);
  return a;
}

double ScaleRatio(const ChartViewParams& oldView, const ChartViewParams& newView) {
  if (newView.scalePxPerM == oldView.scalePxPerM) return 1;
  return newView.scalePxPerM / oldView.scalePxPerM;
}

// Draws `image` (shown in oldView) as it would appear in newView, clipped to
// the visible part. False when the new view shows nothing or the scale
// changed too much for a useful preview.
bool DrawReprojected(Canvas& canvas, Image& image, const ChartViewParams& oldView, const ChartViewParams& newView) {
  const RectI visible = newView.VisibleScreenRect();
  const double ratio = ScaleRatio(oldView, newView);
  if (IsEmpty(visible) || !(ratio >= kMinReprojectRatio && ratio <= kMaxReprojectRatio)) return false;
  const Anchor a = AnchorOf(oldView, newView, visible);
  canvas.Save();
  canvas.ClipRect(ToRectF(visible));
  canvas.Translate(float(a.p.x), float(a.p.y));
  if (oldView.rotationCentiDeg != newView.rotationCentiDeg) {
    canvas.Rotate(float(oldView.rotationCentiDeg - newView.rotationCentiDeg) / 100.0f);
  }
  if (ratio != 1) canvas.Scale(float(ratio), float(ratio));
  canvas.Translate(float(-a.c.x), float(-a.c.y));
  canvas.DrawImageAt(image, 0, 0, 1);
  canvas.Restore();
  return true;
}

// Looks a tile up in the cache into the tile surface's pixels.
int32_t FindTile(TileCacheEntry* entry, TilePosition tile, ImageCanvas& surface) {
  if (g_tileCache == nullptr || entry == nullptr) return TileCache::kNotCached;
  ImageLock pixels;
  if (!pixels.Lock(&surface.image) || pixels.stride != uint32_t(surface.image.width) * 4) {
    return TileCache::kNotCached;
  }
  return g_tileCache->Find(entry, tile.column, tile.row, pixels.data);
}

// Copies an opaque picture over another of its size, pixel for pixel what
// drawing it over would leave; false (nothing done) when the sizes differ or
// either cannot be had.
bool CopyOpaquePicture(Image& from, Image& to) {
  if (from.width != to.width || from.height != to.height || from.width <= 0 || from.height <= 0) return false;
  ImageLock source, target;
  if (!source.Lock(&from) || !target.Lock(&to)) return false;
  const size_t rowBytes = size_t(from.width) * 4;
  if (source.stride < rowBytes || target.stride < rowBytes) return false;
  for (int32_t y = 0; y < from.height; ++y) {
    std::memcpy(target.data + size_t(y) * target.stride, source.data + size_t(y) * source.stride, rowBytes);
  }
  return true;
}

// True when every pixel of the tile is opaque: drawn over anything, it
// leaves nothing of what was under it.
bool Opaque(ImageCanvas& tile) {
  ImageLock pixels;
  if (!pixels.Lock(&tile.image) || pixels.data == nullptr) return false;
  const int32_t w = tile.image.width, h = tile.image.height;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = pixels.data + size_t(y) * pixels.stride;
    uint8_t alpha = 0xFF;  // each pixel's word keeps its alpha in the top byte
    for (int32_t x = 0; x < w; ++x) alpha &= row[size_t(x) * 4 + 3];
    if (alpha != 0xFF) return false;
  }
  return true;
}

// Copies the tile's pixels into its rectangle of the picture, as far as the
// picture reaches: for an opaque tile, what drawing it over anything gives.
// False, nothing copied, when a surface cannot be locked or the tile is not
// the rectangle's size.
bool CopyTile(ImageCanvas& tile, const RectI& rect, ImageCanvas& picture) {
  if (tile.image.width != rect.right - rect.left || tile.image.height != rect.bottom - rect.top) return false;
  ImageLock from, to;
  if (!from.Lock(&tile.image) || !to.Lock(&picture.image) || from.data == nullptr || to.data == nullptr) return false;
  const int32_t left = std::max(rect.left, 0), right = std::min(rect.right, picture.image.width);
  const int32_t top = std::max(rect.top, 0), bottom = std::min(rect.bottom, picture.image.height);
  for (int32_t y = top; y < bottom && left < right; ++y) {
    std::memcpy(to.data + size_t(y) * to.stride + size_t(left) * 4,
                from.data + size_t(y - rect.top) * from.stride + size_t(left - rect.left) * 4,
                size_t(right - left) * 4);
  }
  return true;
}

bool ShowsOverlayMaps(const Chart* chart) {
  return chart->showWebMaps.load() && !WebMapManager::Instance().overlayMaps.empty();
}

void DrawWebMaps(Chart* chart, const ChartViewParams& view, Canvas& canvas, bool fetch, bool base) {
  if (chart->showWebMaps.load()) WebMapManager::Instance().Draw(canvas, chart, view, fetch, base);
}

}  // namespace

ChartRenderer::ChartRenderer(Chart* owner) : chart(owner) {}

void ChartRenderer::Invalidate() {
  baseComplete.store(false);
  if (front->valid) front->Fill(GlobalDisplaySettings().backgroundColor.Get());
  if (chart) chart->repaint.store(true);
}

void ChartRenderer::ReleaseSurfaces() {
  surfaceA.Release();
  surfaceB.Release();
  work.Release();
}

bool ChartRenderer::NeedsRender() {
  bool hasViewport = false;
  {
    // Also lets a view change in progress complete first.
    MutexLock lock(ChartLock());
    hasViewport = chart->viewportWidth >= 1 && chart->viewportHeight >= 1;
  }
  if (!hasViewport) return false;
  const int64_t nowNs = GetClock().SteadyNs();
  if (!chart->dirty.load()) {
    if (chart->refreshIntervalMs < 1 || chart->renderLayers.Empty()) return false;
    if ((nowNs - lastRenderTimeNs) / 1000000 < chart->refreshIntervalMs) return false;
  }
  lastRenderTimeNs = nowNs;
  return true;
}

// Brings the three surfaces to the viewport size; a grown window keeps the
// old picture at the top-left corner. False when a surface cannot be made.
bool ChartRenderer::FitSurfaces(const Color& background) {
  const int32_t w = chart->viewportWidth;
  const int32_t h = chart->viewportHeight;
  if (front->valid && front->image.width == w && front->image.height == h) return true;
  chart->dirty.store(true);
  baseComplete.store(false);
  if (front->valid) {
    const int32_t oldW = front->image.width;
    const int32_t oldH = front->image.height;
    if (back->valid) {
      back->canvas.BeginDraw();
      back->canvas.Clear(background);
      back->canvas.DrawImageAt(front->image, 0, 0, 1);
      back->canvas.EndDraw();
    }
    if (!front->Resize(w, h)) return false;
    front->canvas.BeginDraw();
    if (w > oldW || h > oldH) front->canvas.Clear(background);
    if (back->valid) front->canvas.DrawImageAt(back->image, 0, 0, 1);
    front->canvas.EndDraw();
  } else {
    if (!front->Resize(w, h)) return false;
    front->Fill(background);
  }
  if (!back->Resize(w, h) || !work.Resize(w, h)) return false;
  chart->repaint.store(true);
  return true;
}

// Takes the next view; when it moved, shows the old picture shifted or
// re-projected at once.
void ChartRenderer::TakeView(const ChartViewParams& next) {
  const ChartViewParams oldView = view;
  view.CopyView(next);
  if (ChartViewParams::SameView(oldView, view)) return;
  chart->dirty.store(true);
  baseComplete.store(false);
  if (oldView.rotationCentiDeg == view.rotationCentiDeg && oldView.scalePxPerM == view.scalePxPerM) {
    ShiftFront(oldView, view);
  } else {
    ReprojectFront(oldView, view);
  }
  chart->repaint.store(true);
}

// True when the cache holds every tile of the cover.
bool ChartRenderer::CoverCached(const TileCover& cover) const {
  const TileCacheEntry* entry = g_tileCache ? g_tileCache->GetEntry(cover.ViewKey(), false) : nullptr;
  if (entry == nullptr) return false;
  for (const TilePosition& tile : cover.tiles) {
    if (!g_tileCache->Contains(entry, tile.column, tile.row)) return false;
  }
  return true;
}

// Composes the picture of the next view, whose tiles the cache holds, each
// pixel passed over once per layer: the base (ground, tiles, view pass) into
// `work`, then the front from it with the render layers on top, as a
// layers-only refresh makes it; the next view becomes the shown one with the
// picture. The old picture need not be moved first. False, with the front
// and view untouched, when a tile cannot be had or the step was aborted.
bool ChartRenderer::ComposeFromCache(ImageCanvas& tileSurface, const TileCover& cover, const Color& background,
                                     const ChartViewParams& next) {
  TileCacheEntry* entry = g_tileCache ? g_tileCache->GetEntry(cover.ViewKey(), false) : nullptr;
  if (entry == nullptr) return false;
  baseComplete.store(false);
  basePending_ = false;
  OutlineSharingScope sharedOutlines(outlines_);
  Canvas& canvas = work.canvas;
  canvas.BeginDraw();
  canvas.Clear(background);
  bool complete = true;
  for (const TilePosition& tile : cover.tiles) {
    const int32_t found = Aborted() ? TileCache::kNotCached : FindTile(entry, tile, tileSurface);
    if (found == TileCache::kNotCached) {
      complete = false;
      break;
    }
    if (found == TileCache::kBlank) continue;
    const RectI rect = cover.TileRectOnScreen(tile);
    canvas.DrawImageAt(tileSurface.image, float(rect.left), float(rect.top), 1);
  }
  if (complete) {
    chart->DrawCells(next, canvas);
    complete = !Aborted();
  }
  canvas.EndDraw();
  if (!complete) return false;
  Canvas& shown = back->canvas;
  // Over an opaque ground the base is opaque throughout: drawing it over the
  // front is a copy.
  const bool copied = background.a == 255 && CopyOpaquePicture(work.image, back->image);
  shown.BeginDraw();
  if (!copied) {
    if (background.a != 255) shown.Clear(kTransparent);
    shown.DrawImageAt(work.image, 0, 0, 1);
  }
  DrawRenderLayers(shown, next);
  shown.EndDraw();
  if (Aborted()) return false;
  MutexLock lock(ChartLock());
  std::swap(front, back);
  view.CopyView(next);
  chart->repaint.store(true);
  MarkClean();
  baseComplete.store(true);
  return true;
}

void ChartRenderer::ShiftFront(const ChartViewParams& oldView, const ChartViewParams& newView) {
  if (!front->valid || !back->valid) return;
  const Color background = GlobalDisplaySettings().backgroundColor.Get();
  const RectI visible = newView.VisibleScreenRect();
  if (IsEmpty(visible)) {
    front->Fill(background);
    return;
  }
  const Anchor a = AnchorOf(oldView, newView, visible);
  const int64_t dx = int64_t(a.p.x) - a.c.x;
  const int64_t dy = int64_t(a.p.y) - a.c.y;
  if (std::llabs(dx) >= front->image.width || std::llabs(dy) >= front->image.height) {
    front->Fill(background);
    return;
  }
  if (dx == 0 && dy == 0) return;
  Canvas& canvas = back->canvas;
  canvas.BeginDraw();
  canvas.Clear(background);
  canvas.Save();
  canvas.ClipRect(ToRectF(visible));
  canvas.DrawImageAt(front->image, float(dx), float(dy), 1);
  canvas.Restore();
  canvas.EndDraw();
  std::swap(front, back);
}

void ChartRenderer::ReprojectFront(const ChartViewParams& oldView, const ChartViewParams& newView) {
  if (!front->valid || !back->valid) return;
  const Color background = GlobalDisplaySettings().backgroundColor.Get();
  Canvas& canvas = back->canvas;
  canvas.BeginDraw();
  canvas.Clear(background);
  const bool drawn = DrawReprojected(canvas, front->image, oldView, newView);
  canvas.EndDraw();
  if (!drawn) {
    front->Fill(background);
    return;
  }
  std::swap(front, back);
}

void ChartRenderer::DrawScaledPreview(Canvas& canvas) {
  if (!front->valid || chart == nullptr) return;
  DrawReprojected(canvas, front->image, view, *chart);
}

void ChartRenderer::DrawRenderLayers(Canvas& canvas, const ChartViewParams& shownView) {
  if (chart->renderLayers.Empty()) return;
  Chart shown(shownView.viewportWidth, shownView.viewportHeight);
  shown.CopyView(shownView);
  for (const std::shared_ptr<TrackingLayer>& layer : chart->renderLayers.layers) {
    if (Aborted()) return;
    const std::shared_ptr<TrackingLayer> held = layer;
    if (held) held->Draw(&canvas, chart, &shown);
  }
}

// Clears dirty unless a change came in since the step began: every change
// raises the abort flag under the chart lock, which the caller holds.
void ChartRenderer::MarkClean() {
  if (!Aborted()) chart->dirty.store(false);
}

// The layers-only refresh over the complete base picture in `work`.
bool ChartRenderer::RefreshLayers() {
  if (chart->renderLayers.Empty() && !ShowsOverlayMaps(chart)) {
    chart->dirty.store(false);
    return true;
  }
  if (Aborted()) return false;
  Canvas& canvas = back->canvas;
  canvas.BeginDraw();
  canvas.DrawImageAt(work.image, 0, 0, 1);
  DrawRenderLayers(canvas, view);
  if (!Aborted()) DrawWebMaps(chart, view, canvas, true, false);
  canvas.EndDraw();
  if (!Aborted()) {
    MutexLock lock(ChartLock());
    std::swap(front, back);
    chart->repaint.store(true);
    MarkClean();
  }
  return !chart->dirty.load();
}

// Composes one tile rectangle of the front: ground, tile (none for a blank),
// top layer. The rectangle is emptied first so that a ground with see-through
// pixels never lets the old picture show; a ground of the background colour
// alone is that colour's fill. An opaque tile hides any ground, which is then
// not drawn.
void ChartRenderer::ComposeTile(const RectI& rect, ImageCanvas* tile) {
  const bool hidesGround = tile != nullptr && Opaque(*tile);
  MutexLock lock(ChartLock());
  // An opaque tile over anything is the tile: its pixels are copied.
  const bool copied = hidesGround && CopyTile(*tile, rect, *front);
  Canvas& canvas = front->canvas;
  canvas.BeginDraw();
  canvas.Save();
  canvas.ClipRect(ToRectF(rect));
  if (!hidesGround && plainGround_) {
    canvas.Clear(groundColour_);
  } else if (!hidesGround) {
    canvas.Clear(kTransparent);
    canvas.DrawImageAt(back->image, 0, 0, 1);
  }
  if (tile != nullptr && !copied) canvas.DrawImageAt(tile->image, float(rect.left), float(rect.top), 1);
  canvas.DrawImageAt(work.image, 0, 0, 1);
  canvas.Restore();
  canvas.EndDraw();
}

// Shows every tile the cache holds; the rest go to the missing list. True
// when a cache entry for the view exists.
bool ChartRenderer::ComposeCachedTiles(std::vector<TilePosition>& missingTiles, ImageCanvas& tileSurface,
                                       const TileCover& cover) {
  TileCacheEntry* entry = g_tileCache ? g_tileCache->GetEntry(cover.ViewKey(), false) : nullptr;
  if (entry == nullptr) {
    missingTiles = cover.tiles;
    return false;
  }
  bool drew = false;
  for (const TilePosition& tile : cover.tiles) {
    if (Aborted()) break;
    const int32_t found = FindTile(entry, tile, tileSurface);
    if (found == TileCache::kNotCached) {
      missingTiles.push_back(tile);
      continue;
    }
    ComposeTile(cover.TileRectOnScreen(tile), found == TileCache::kBlank ? nullptr : &tileSurface);
    drew = true;
  }
  if (drew) chart->repaint.store(true);
  return true;
}

void ChartRenderer::StoreTile(const TileCover& cover, TilePosition tile, ImageCanvas& tileSurface, bool drawn) {
  if (g_tileCache == nullptr) return;
  TileCacheEntry* entry = g_tileCache->GetEntry(cover.ViewKey(), true);
  if (entry != nullptr) {
    if (!drawn) {
      g_tileCache->StoreBlank(entry, tile.column, tile.row);
    } else {
      ImageLock pixels;
      if (pixels.Lock(&tileSurface.image) && pixels.stride == uint32_t(tileSurface.image.width) * 4) {
        g_tileCache->Store(entry, tile.column, tile.row, pixels.data);
      }
    }
  }
  g_tileCache->CountRenderedTile();
}

void ChartRenderer::RenderMissingTiles(const std::vector<TilePosition>& missingTiles, ImageCanvas& tileSurface,
                                       const TileCover& cover) {
  const int32_t d = cover.tileSizePx;
  for (const TilePosition& tile : missingTiles) {
    if (Aborted()) return;
    tileSurface.canvas.BeginDraw();
    const bool drawn = chart->DrawCellsTile(view, tileSurface.canvas, tile.column, tile.row, kTransparent, d);
    tileSurface.canvas.EndDraw();
    if (Aborted()) return;
    ComposeTile(cover.TileRectOnScreen(tile), drawn ? &tileSurface : nullptr);
    chart->repaint.store(true);
    StoreTile(cover, tile, tileSurface, drawn);
    RenderThread::CountRenderedTile();
  }
}

// Rebuilds `work` as the complete base picture from the cached tiles and the
// view pass, so that a later refresh only redraws the layers. Any tile the
// cache no longer holds, or an abort, leaves the base incomplete.
void ChartRenderer::RebuildBase(ImageCanvas& tileSurface, const TileCover& cover, const Color& background) {
  TileCacheEntry* entry = g_tileCache ? g_tileCache->GetEntry(cover.ViewKey(), false) : nullptr;
  if (entry == nullptr && !cover.tiles.empty()) baseComplete.store(false);
  Canvas& canvas = work.canvas;
  canvas.BeginDraw();
  canvas.Clear(background);
  if (baseComplete.load()) DrawWebMaps(chart, view, canvas, false, true);
  for (const TilePosition& tile : cover.tiles) {
    if (!baseComplete.load()) break;
    if (Aborted()) {
      baseComplete.store(false);
      break;
    }
    const int32_t found = FindTile(entry, tile, tileSurface);
    if (found == TileCache::kNotCached) {
      baseComplete.store(false);
      break;
    }
    if (found == TileCache::kBlank) continue;
    const RectI rect = cover.TileRectOnScreen(tile);
    canvas.DrawImageAt(tileSurface.image, float(rect.left), float(rect.top), 1);
  }
  if (baseComplete.load()) {
    chart->DrawCells(view, canvas);
    if (Aborted()) baseComplete.store(false);
  }
  canvas.EndDraw();
}

bool ChartRenderer::RenderFull(std::vector<TilePosition>& missingTiles, ImageCanvas& tileSurface,
                               const TileCover& cover, const Color& background) {
  // The tiles and the view pass read the same area outlines over and over,
  // render after render.
  OutlineSharingScope sharedOutlines(outlines_);
  // The ground: the background colour, with the base web maps under the
  // chart (they may ask for tiles) drawn on it in the back.
  plainGround_ = !chart->showWebMaps.load();
  groundColour_ = background;
  if (!plainGround_) {
    back->Fill(background);
    if (Aborted()) return false;
    back->canvas.BeginDraw();
    DrawWebMaps(chart, view, back->canvas, true, true);
    back->canvas.EndDraw();
  }
  if (Aborted()) return false;
  work.canvas.BeginDraw();
  work.canvas.Clear(kTransparent);
  chart->DrawCells(view, work.canvas);
  if (!Aborted()) DrawRenderLayers(work.canvas, view);
  if (!Aborted() && ShowsOverlayMaps(chart)) DrawWebMaps(chart, view, work.canvas, true, false);
  work.canvas.EndDraw();
  if (Aborted()) return false;
  if (!cover.tiles.empty()) ComposeCachedTiles(missingTiles, tileSurface, cover);
  RenderMissingTiles(missingTiles, tileSurface, cover);
  if (Aborted()) return false;
  {
    MutexLock lock(ChartLock());
    MarkClean();
  }
  baseComplete.store(true);
  // Nothing over the chart: the front is the finished picture, and the base
  // waits until layers come to be drawn over it.
  basePending_ = chart->renderLayers.Empty() && !chart->showWebMaps.load();
  if (basePending_) return true;
  // With every base tile in hand, the front is recomposed from the rebuilt
  // base and the top layer kept in the back.
  const bool recompose = chart->showWebMaps.load() && !WebMapManager::Instance().BaseDownloadsRunning();
  if (recompose) {
    back->canvas.BeginDraw();
    back->canvas.Clear(kTransparent);
    back->canvas.DrawImageAt(work.image, 0, 0, 1);
    back->canvas.EndDraw();
  }
  RebuildBase(tileSurface, cover, background);
  if (recompose && baseComplete.load()) {
    MutexLock lock(ChartLock());
    front->canvas.BeginDraw();
    front->canvas.DrawImageAt(work.image, 0, 0, 1);
    front->canvas.DrawImageAt(back->image, 0, 0, 1);
    front->canvas.EndDraw();
    chart->repaint.store(true);
  }
  return true;
}

bool ChartRenderer::Render(std::vector<TilePosition>& missingTiles, ImageCanvas& tileSurface, TileCover& cover) {
  missingTiles.clear();
  Color background;
  {
    // The colour resolves into a cache the UI thread also fills.
    MutexLock lock(ChartLock());
    background = GlobalDisplaySettings().backgroundColor.Get();
  }
  const int32_t d = TileSize();
  if (d < 1 || int64_t(d) * d > TileCache::kMaxTilePixels) return false;
  if (!tileSurface.valid || tileSurface.image.width != d) {
    if (!tileSurface.Resize(d, d)) return false;
  }
  if (g_tileCache != nullptr && !g_tileCache->Prepare(d, background)) return false;
  ChartViewParams next;
  {
    MutexLock lock(ChartLock());
    if (chart->viewportWidth < 1 || chart->viewportHeight < 1) return true;
    if (!FitSurfaces(background)) return true;
    if (Aborted()) return !chart->dirty.load();
    next.CopyView(*chart);
  }
  cover.Compute(
      RectI{next.viewportX, next.viewportY, next.viewportX + next.viewportWidth, next.viewportY + next.viewportHeight},
      next, d);
  // A view whose tiles are all cached is composed at once, so the old
  // picture need not be moved first.
  const bool moved = !ChartViewParams::SameView(view, next);
  if ((moved || !baseComplete.load()) && !chart->showWebMaps.load() && CoverCached(cover)) {
    chart->dirty.store(true);
    if (ComposeFromCache(tileSurface, cover, background, next)) return !chart->dirty.load();
  }
  {
    MutexLock lock(ChartLock());
    TakeView(next);
  }
  if (Aborted()) return false;
  chart->dirty.store(true);
  if (baseComplete.load() && basePending_ && (!chart->renderLayers.Empty() || ShowsOverlayMaps(chart))) {
    basePending_ = false;
    OutlineSharingScope sharedOutlines(outlines_);
    RebuildBase(tileSurface, cover, background);
  }
  if (baseComplete.load()) return RefreshLayers();
  basePending_ = false;
  RenderFull(missingTiles, tileSurface, cover, background);
  if (g_tileCache != nullptr) g_tileCache->TrimIfDue(cover);
  return !chart->dirty.load();
}

}  // namespace Velmar
