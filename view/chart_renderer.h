#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "chart/outline_memo.h"
#include "core/chart_view_params.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/image_canvas.h"
#include "view/tile_cover.h"

namespace Velmar {

class Chart;
struct TileCacheEntry;

// The renderer of one active chart, created and destroyed by
// Chart::SetActive. It builds the chart picture in the back surface and
// publishes it by swapping front and back under the chart lock; `work` holds
// the top layer or the complete base picture. The render thread uses the
// surfaces; the UI thread reads the front only under the chart lock.
class ChartRenderer {
 public:
  explicit ChartRenderer(Chart* owner);
  ChartRenderer(const ChartRenderer&) = delete;
  ChartRenderer& operator=(const ChartRenderer&) = delete;

  // Clears baseComplete, clears a valid front to the display settings'
  // background colour and sets the chart's repaint flag.
  // REQUIRES: the chart lock held or the render thread paused.
  void Invalidate();

  // Releases the three surfaces.
  void ReleaseSurfaces();

  // True when the chart has a viewport and is dirty, or has render layers
  // whose refresh interval has passed since the last accepted request; then
  // the request time is taken. Render thread.
  bool NeedsRender();

  // One render step: fits the surfaces to the viewport, re-projects the shown
  // image when the view moved, then either redraws only the render layers
  // over the complete base picture or renders the whole picture tile by tile
  // through the rendered-tile cache, composing each tile onto the front at
  // once. The tile list, tile surface and cover are the render thread's and
  // are reused between steps. Returns true when the chart needs no further
  // step now, false when it must run again (aborted or still dirty).
  // REQUIRES: the render thread (or no thread runs); the chart lock not held.
  bool Render(std::vector<TilePosition>& missingTiles, ImageCanvas& tileSurface, TileCover& cover);

  // Moves the shown picture by the offset the view moved (no zoom or turn):
  // the part still in view stays, the rest shows the background. A move of a
  // whole image or more clears the front. REQUIRES: the chart lock held.
  void ShiftFront(const ChartViewParams& oldView, const ChartViewParams& newView);
  // Shows the old picture scaled and turned into the new view about the
  // centre of the visible part; a scale change beyond 16 times either way
  // clears the front. REQUIRES: the chart lock held.
  void ReprojectFront(const ChartViewParams& oldView, const ChartViewParams& newView);
  // Draws the front picture transformed from `view` to the chart's current
  // view onto a canvas that is being drawn on (paint while a zoom or turn is
  // under way). REQUIRES: the chart lock held.
  void DrawScaledPreview(Canvas& canvas);

  Chart* chart;          // the owner; not owned
  ChartViewParams view;  // the view of the last render step
  ImageCanvas surfaceA;
  ImageCanvas surfaceB;
  ImageCanvas work;
  ImageCanvas* front = &surfaceA;
  ImageCanvas* back = &surfaceB;
  std::atomic<bool> baseComplete{false};
  int64_t lastRenderTimeNs = 0;  // steady clock, last accepted render request

 private:
  bool FitSurfaces(const Color& background);
  void TakeView(const ChartViewParams& next);
  bool CoverCached(const TileCover& cover) const;
  bool ComposeFromCache(ImageCanvas& tileSurface, const TileCover& cover, const Color& background,
                        const ChartViewParams& next);
  void MarkClean();
  bool RefreshLayers();
  void DrawRenderLayers(Canvas& canvas, const ChartViewParams& shownView);
  bool RenderFull(std::vector<TilePosition>& missingTiles, ImageCanvas& tileSurface, const TileCover& cover,
                  const Color& background);
  bool ComposeCachedTiles(std::vector<TilePosition>& missingTiles, ImageCanvas& tileSurface, const TileCover& cover);
  void RenderMissingTiles(const std::vector<TilePosition>& missingTiles, ImageCanvas& tileSurface,
                          const TileCover& cover);
  void StoreTile(const TileCover& cover, TilePosition tile, ImageCanvas& tileSurface, bool drawn);
  void ComposeTile(const RectI& rect, ImageCanvas* tile);
  void RebuildBase(ImageCanvas& tileSurface, const TileCover& cover, const Color& background);

  // The area outlines the renders of this chart read, kept between renders.
  OutlineMemo outlines_;
  // The back holds only the ground colour while a full render composes
  // tiles (no web maps under the chart).
  bool plainGround_ = false;
  Color groundColour_;
  // The base is complete but `work` still holds the full render's top layer:
  // with nothing drawn over the chart the base is rebuilt only when a
  // layers-only refresh first needs it.
  bool basePending_ = false;
};

}  // namespace Velmar
