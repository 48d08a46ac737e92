/*
 * Draws the stored notices over the chart: information symbols for kind 1, outlines for kinds 2
 * and 3. NoticeLayer::Draw gathers the view, pixel size, colour, sink and abort test into a
 * NoticePass, and DrawNotices walks the store with it, holding the store's mutex for one notice at
 * a time. The scratch vector is handed along to take the transformed points of the paths.
 */
#include "layers/notice_layer.h"

#include "core/thread_annotations.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_geometry.h"
#include "layers/overlay_sink.h"
#include "nav/notice_store.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "view/chart.h"
#include "view/render_thread.h"

namespace Velmar {

namespace {

// The information symbol at a screen point: a circle 1.8 mm in radius, the
// dot and the stem of a letter i.
void DrawInformationSymbol(const NoticePass& pass, const IntPoint& at, float strokePx) {
  // At 0.2 mm per pixel t is 9, the dot reaches from 6.75 to 3.15 pixels above the point, and the
  // stem runs from 1.8 above to 6.75 below.
  const float t = static_cast<float>(1.8 / pass.pixelSizeMm);
  const float x = static_cast<float>(at.x), y = static_cast<float>(at.y);
  pass.sink->StrokeEllipse(RectF{x - t, y - t, x + t, y + t}, strokePx, pass.colour);
  pass.sink->FillEllipse(RectF{x - t / 5, y - 3 * t / 4, x + t / 5, y - 7 * t / 20}, pass.colour);
  pass.sink->Line(x, y - t / 5, x, y + 3 * t / 4, strokePx, pass.colour);
}

void DrawNotice(const Notice& notice, const NoticePass& pass, const ItemGeometry& g, std::vector<IntPoint>& scratch) {
  const float strokePx = static_cast<float>(0.43 / pass.pixelSizeMm);
  if (notice.kind == 1) {
    for (const IntPoint& p : notice.points) {
      // Each point is tested by itself; the notice's bounds matter only for the paths.
      if (g.Contains(p)) DrawInformationSymbol(pass, g.Apply(p), strokePx);
    }
    return;
  }
  if ((notice.kind != 2 && notice.kind != 3) || !g.Overlaps(notice.bounds)) return;
  const bool area = notice.kind == 3;
  const int32_t n = g.Transform(notice.points, scratch, area);
  if (n >= 2) pass.sink->StrokePath(scratch.data(), n, area, strokePx, pass.colour);
}

}  // namespace

void DrawNotices(NoticeStore& store, const NoticePass& pass, std::vector<IntPoint>& scratch) {
  if (pass.view == nullptr || pass.sink == nullptr || store.hidden.load()) return;
  const ItemGeometry g(*pass.view, pass.pixelSizeMm);
  for (size_t i = 0;; ++i) {
    {
      MutexLock lock(store.mutex);
      // Checked anew under the lock at each turn, because the list may change while it is released
      // between notices.
      if (i >= store.notices.size()) return;
      DrawNotice(*store.notices[i], pass, g, scratch);
    }
    // Tested with the mutex released; with an empty function the pass runs to the end.
    if (pass.aborted && pass.aborted()) return;
  }
}

void NoticeLayer::Draw(Canvas* canvas, Chart* chart, Chart* view) {
  (void)chart;
  S52Painter* painter = GlobalSymbolPainter();
  if (view == nullptr || painter == nullptr || painter->colorTable == nullptr) return;
  PainterOverlay sink(*painter, nullptr, canvas);
  NoticePass pass;
  pass.view = view;
  pass.pixelSizeMm = CurrentLayerMetrics().pixelSizeMm;
  pass.colour = TokenColour(painter->colorTable, "NINFO");
  pass.sink = &sink;
  pass.aborted = [] { return IsRenderAborted(); };
  DrawNotices(Notices(), pass, scratch_);
}

}  // namespace Velmar
