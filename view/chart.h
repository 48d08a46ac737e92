#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/chart_view_params.h"
#include "core/mutex.h"
#include "s52/color.h"
#include "view/layer_list.h"

namespace Velmar {

class Canvas;
class ChartRenderer;
class S52Painter;

// The chart lock: one mutex over every chart's view fields, flags and layer
// lists and over the renderers' published images. Readers elsewhere copy a
// ChartViewParams snapshot under it.
Mutex& ChartLock();

// One chart view: its view transform, its two layer lists, the switches of
// its own decorations and, while active, its renderer and its place in the
// chart registry. The main chart (MainChart) is the one the main window
// shows; other charts are local copies of a view (CopyView) taken for
// painting, cursor readouts or tile rendering.
//
// The view fields change on the UI thread only, under the chart lock, through
// the operations below (which also raise dirty and repaint and wake the
// render thread). Layer lists change only while the chart is inactive.
class Chart : public ChartViewParams {
 public:
  Chart();
  // A chart with the given viewport size (the main chart starts at 0 x 0).
  Chart(int32_t width, int32_t height);
  // Deactivates the chart and then empties both layer lists.
  // REQUIRES: no render thread runs.
  ~Chart();
  Chart(const Chart&) = delete;
  Chart& operator=(const Chart&) = delete;

  // Marks the chart for rendering again and wakes the render thread; with
  // resetImage the shown image is first cleared to the background colour.
  // Nothing while inactive.
  void Invalidate(bool resetImage);

  // Zooms about a point (screen pixels when `screen`, else world metres),
  // which keeps its position.
  void ZoomAt(double factor, double x, double y, bool screen);
  // Moves a point (screen pixels when `screen`, else world metres) to the
  // viewport centre.
  void CenterOn(double x, double y, bool screen);
  void CenterOnWorld(double xM, double yM) { CenterOn(xM, yM, false); }

  // Activates (creating the renderer and joining the chart registry) or
  // deactivates (leaving the registry and freeing the renderer), with the
  // render thread paused. Returns the previous state; asking for the current
  // state changes nothing.
  // REQUIRES: the UI thread.
  bool SetActive(bool on);

  // Returns a copy of the view fields taken under the chart lock.
  ChartViewParams Snapshot() const;

  // The view pass of the cell content for the view snapshot onto the canvas
  // (being drawn on), ending with the coverage outlines unless aborted.
  // Render thread; nothing while no passes are installed (SetChartPasses).
  void DrawCells(const ChartViewParams& view, Canvas& canvas);
  // The tile pass for tile (column, row) of size tileSizePx: clears the canvas
  // to `clear`, then draws the cells. True when anything was drawn.
  bool DrawCellsTile(const ChartViewParams& view, Canvas& canvas, int32_t column, int32_t row, const Color& clear,
                     int32_t tileSizePx);

  // Paints the chart into a window canvas that is being drawn on (the main
  // chart, UI thread): the published picture (shifted by a pan, or scaled and
  // turned while a zoom or turn is not yet rendered), the overlay layers, the
  // north arrow and the scale bar. Nothing without a canvas or while
  // inactive. Defined with the decorations in chart_paint.cpp.
  void Paint(Canvas* canvas);
  // Draws the scale bar for the view at scaleBarX/scaleBarY millimetres from
  // the bottom-left corner when showScaleBar is set and the painter has a
  // colour table: ten 0.1-mile segments below 1:80 000, else five 2-mile
  // segments, alternating colours, stopping at the top edge.
  void DrawScaleBar(const ChartViewParams& view, S52Painter& painter, Canvas& canvas) const;

  LayerList renderLayers{this};   // drawn into the chart image by the renderer
  LayerList overlayLayers{this};  // drawn over the image at paint time
  int32_t refreshIntervalMs = 0;  // > 0 with render layers: re-render at least this often
  bool showCoverage = true;
  bool labelCoverage = false;
  bool showNorthArrow = true;
  float northArrowX = 12;  // millimetres from the top-left corner
  float northArrowY = 9;
  bool showScaleBar = true;
  float scaleBarX = 3;  // millimetres
  float scaleBarY = 6;
  int32_t registryId = 0;  // 0 while not registered
  Chart* prev = nullptr;   // chart registry links
  Chart* next = nullptr;
  std::atomic<bool> active{false};
  std::unique_ptr<ChartRenderer> renderer;  // non-null exactly while active
  std::atomic<bool> dirty{true};            // must be rendered again
  std::atomic<bool> repaint{false};         // the image changed; the window repaints
  std::atomic<bool> showWebMaps{false};

  // Runs a view change under the chart lock, raises dirty and repaint and
  // wakes the render thread. The abort is raised before the lock goes, so a
  // render step that checks it under the lock never marks the chart clean
  // over a change.
  template <class F>
  void ChangeView(F change) {
    MutexLock lock(ChartLock());
    change(static_cast<ChartViewParams&>(*this));
    dirty.store(true);
    repaint.store(true);
    WakeRenderer();
  }

 private:
  static void WakeRenderer();
};

// The main chart: starts with a 0 x 0 viewport and the whole world as limits.
Chart& MainChart();

// Main-chart operations (UI thread; each under the chart lock, then wakes the
// render thread).
// Stores a new viewport size and marks the chart dirty; nothing when unchanged.
void SetMainChartSize(int32_t width, int32_t height);
void SetWorldLimits(const RectD& worldM);
void PanMainChart(double dxPx, double dyPx);
void ZoomMainChart(double factor);
// Turns the view about the world point under the viewport centre.
void RotateAboutViewCenter(int32_t centiDeg);
// Turns the view about the world point under a screen point.
void RotateMainChartAt(int32_t centiDeg, double sx, double sy);
// Zooms at the centre until the true scale at the centre is 1:n (n at least
// 100), within 1e-10, in at most 16 rounds.
void SetMainChartScale(double n);
void FitMainChartTo(const RectD& worldM, double factor);

// The zoom rounds of SetMainChartScale on any view, with the given pixel size
// and projection.
void ZoomToScaleDenominator(ChartViewParams& view, double n, float pixelSizeMm, const Mercator& proj);

}  // namespace Velmar
