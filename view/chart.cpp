/*
 * Changes a chart's view, switches the chart on and off, and passes its cell drawing to the
 * installed passes. View edits run through ChangeView, which takes the chart lock, raises dirty
 * and repaint and wakes the render thread. SetActive swaps the renderer and the registry entry
 * while that thread is paused, and DrawCells and DrawCellsTile fetch the current passes anew on
 * each call.
 */
#include "view/chart.h"

#include <algorithm>

#include "chart/chart_catalog.h"
#include "core/engine_state.h"
#include "core/mercator.h"
#include "s52/canvas.h"
#include "view/chart_passes.h"
#include "view/chart_registry.h"
#include "view/chart_renderer.h"
#include "view/render_thread.h"

namespace Velmar {

Mutex& ChartLock() {
  static Mutex lock;
  return lock;
}

// The hand-shake, the registry and the lock are built before the first chart,
// so they outlive the main chart's static destruction, which uses them.
Chart::Chart() {
  RenderThread::Threaded();
  ChartRegistry::Instance();
  ChartLock();
}

Chart::~Chart() {
  SetActive(false);
  if (!active.load()) {
    renderLayers.Clear();
    overlayLayers.Clear();
  }
}

void Chart::WakeRenderer() { RenderThread::Wake(); }

void Chart::Invalidate(bool resetImage) {
  if (!active.load()) return;
  MutexLock lock(ChartLock());
  if (resetImage && renderer) renderer->Invalidate();
  repaint.store(true);
  dirty.store(true);
  WakeRenderer();
}

// The screen point is converted inside the change, so it is read against the view as it stands
// under the lock, before the zoom alters it.
void Chart::ZoomAt(double factor, double x, double y, bool screen) {
  ChangeView([&](ChartViewParams& v) {
    PointD w(x, y);
    if (screen) w = v.ScreenToWorld(x, y);
    v.ZoomAboutWorldPoint(factor, w.x, w.y);
  });
}

void Chart::CenterOn(double x, double y, bool screen) {
  ChangeView([&](ChartViewParams& v) {
    PointD w(x, y);
    if (screen) w = v.ScreenToWorld(x, y);
    v.CenterOnWorldPoint(w.x, w.y);
  });
}

bool Chart::SetActive(bool on) {
  const bool was = active.load();
  if (was == on) return was;
  if (on) {
    // Built before the pause, so the render thread stands still only for the swap.
    auto made = std::make_unique<ChartRenderer>(this);
    dirty.store(true);
    repaint.store(false);
    RenderThread::RunPaused([&] {
      {
        MutexLock lock(ChartLock());
        renderer = std::move(made);
      }
      ChartRegistry::Instance().Add(this);
      // Raised last, once the renderer and the registry entry are in place; deactivation lowers it
      // first for the same reason.
      active.store(true);
    });
    return was;
  }
  // Takes the renderer out of the chart, so that its surfaces are released and it is destroyed
  // after the pause and the lock have ended.
  std::unique_ptr<ChartRenderer> gone;
  RenderThread::RunPaused([&] {
    active.store(false);
    ChartRegistry::Instance().Remove(this);
    MutexLock lock(ChartLock());
    gone = std::move(renderer);
  });
  if (gone) gone->ReleaseSurfaces();
  return was;
}

ChartViewParams Chart::Snapshot() const {
  MutexLock lock(ChartLock());
  return static_cast<const ChartViewParams&>(*this);
}

void Chart::DrawCells(const ChartViewParams& view, Canvas& canvas) {
  // The local reference keeps the passes alive through the draw, even if others are installed
  // meanwhile.
  const std::shared_ptr<ChartPasses> passes = CurrentChartPasses();
  if (!passes) return;
  passes->DrawView(*this, view, canvas);
  if (!IsRenderAborted()) passes->DrawCoverageOutlines(*this, view, canvas);
}

bool Chart::DrawCellsTile(const ChartViewParams& view, Canvas& canvas, int32_t column, int32_t row, const Color& clear,
                          int32_t tileSizePx) {
  const std::shared_ptr<ChartPasses> passes = CurrentChartPasses();
  if (!passes) {
    // Cleared even with nothing to draw, so the tile does not keep the canvas's earlier pixels.
    canvas.Clear(clear);
    return false;
  }
  return passes->DrawTile(*this, view, canvas, column, row, clear, tileSizePx);
}

Chart::Chart(int32_t width, int32_t height) : Chart() {
  viewportWidth = width;
  viewportHeight = height;
}

Chart& MainChart() {
  static Chart chart(0, 0);
  return chart;
}

namespace {

// Runs a change of the main chart's view.
template <class F>
void ChangeMain(F change) {
  MainChart().ChangeView(change);
}

}  // namespace

void SetMainChartSize(int32_t width, int32_t height) {
  Chart& chart = MainChart();
  {
    // Released before ChangeView, which takes the same lock itself.
    MutexLock lock(ChartLock());
    if (chart.viewportWidth == width && chart.viewportHeight == height) return;
  }
  chart.ChangeView([&](ChartViewParams& v) {
    v.viewportWidth = width;
    v.viewportHeight = height;
    v.KeepLimitsInReach();
  });
}

void SetWorldLimits(const RectD& worldM) {
  ChangeMain([&](ChartViewParams& v) { v.SetWorldLimits(worldM); });
}

void PanMainChart(double dxPx, double dyPx) {
  ChangeMain([&](ChartViewParams& v) { v.Pan(dxPx, dyPx); });
}

void ZoomMainChart(double factor) {
  ChangeMain([&](ChartViewParams& v) { v.ZoomAtCenter(factor); });
}

void RotateAboutViewCenter(int32_t centiDeg) {
  ChangeMain([&](ChartViewParams& v) {
    const PointD c = v.ViewportCenter();
    const PointD w = v.ScreenToWorld(c.x, c.y);
    // A view centre beyond the edge of the world is clamped to it, so the turn is then about the
    // nearest world point instead of the viewport centre.
    v.SetRotationCenter(PointD(std::clamp(w.x, -kWorldHalfM, kWorldHalfM), std::clamp(w.y, -kWorldHalfM, kWorldHalfM)));
    v.SetRotation(centiDeg);
  });
}

void RotateMainChartAt(int32_t centiDeg, double sx, double sy) {
  ChangeMain([&](ChartViewParams& v) {
    v.SetRotationCenter(v.ScreenToWorld(sx, sy));
    v.SetRotation(centiDeg);
  });
}

void ZoomToScaleDenominator(ChartViewParams& view, double n, float pixelSizeMm, const Mercator& proj) {
  n = std::max(n, 100.0);
  for (int round = 0; round < 16; ++round) {
    // Current over wanted denominator is the zoom factor: at 1:50 000 with n = 25 000, r is 2 and
    // the view zooms in twofold. Each round measures again, and the cap of 16 ends the loop if the
    // ratio does not settle.
    const double r = view.ScaleDenominator(pixelSizeMm, proj) / n;
    if (r > 0.9999999999 && r < 1.0000000001) return;
    view.ZoomAtCenter(r);
  }
}

void SetMainChartScale(double n) {
  // Scale denominators follow the catalogue's projection record (WGS-84
  // until a catalogue selects the sphere).
  const Mercator proj = ChartCatalog::Instance().mercator();
  // Read, like the projection, before ChangeMain takes the chart lock, so neither lookup runs
  // under it.
  const float pixelSizeMm = DisplayScale();
  ChangeMain([&](ChartViewParams& v) { ZoomToScaleDenominator(v, n, pixelSizeMm, proj); });
}

void FitMainChartTo(const RectD& worldM, double factor) {
  ChangeMain([&](ChartViewParams& v) { v.FitRect(worldM, factor); });
}

}  // namespace Velmar
