#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/geo_types.h"
#include "s52/color.h"
#include "view/tracking_layer.h"

namespace Velmar {

class NoticeStore;
class OverlaySink;
struct ChartViewParams;

// One pass of the notice drawing, with everything it reads made explicit.
struct NoticePass {
  const ChartViewParams* view = nullptr;  // not owned
  float pixelSizeMm = 0.2f;
  Color colour{0, 0, 0, 0};       // "NINFO" of the palette
  OverlaySink* sink = nullptr;    // not owned
  std::function<bool()> aborted;  // polled after each notice; empty: never
};

// Draws the store's notices in order: the information symbol at each point of
// a point notice inside the view, the outline (never a fill) of line and area
// notices that overlap it. Nothing while the store's hidden flag is set. Takes
// the store mutex for one notice at a time.
void DrawNotices(NoticeStore& store, const NoticePass& pass, std::vector<IntPoint>& scratch);

// The navigational notices of the process-wide store in "NINFO". Render
// thread, with the global painter.
class NoticeLayer : public TrackingLayer {
 public:
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;

 private:
  std::vector<IntPoint> scratch_;
};

}  // namespace Velmar
