#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/geo_types.h"
#include "layers/map_tip_cards.h"
#include "s52/color.h"
#include "view/tracking_layer.h"

namespace Velmar {
struct ChartViewParams;
class TargetRegistry;
}  // namespace Velmar

namespace PPU {

// Ties the chart window's map-tip cards to the chart: at every paint a leader
// line from each shown card to its ship or chart point, a blue cross on a
// chart point, and a dragged card kept inside the viewport. UI thread only;
// the target registry's mutex is held only while a position is copied.
class MapTipsLayer : public Velmar::TrackingLayer {
 public:
  static constexpr int32_t kTypeId = 20001;

  // Returns the palette number of the display's colour table (0 day, 1 dusk,
  // 2 night), or -1 when there is none.
  using PaletteSource = std::function<int32_t()>;

  // One leader line of the last paint, for reports and checks.
  struct Leader {
    int32_t card = 0;  // index in the container
    int32_t anchorIndex = 0;
    Velmar::PointD fromPx;
    Velmar::PointF anchorPx;
  };

  // Reads targets from the program's registry and the display's palette.
  MapTipsLayer();
  MapTipsLayer(Velmar::TargetRegistry& registry, PaletteSource palette);
  ~MapTipsLayer() override;

  void Draw(Velmar::Canvas* canvas, Velmar::Chart* chart, Velmar::Chart* view) override;
  int32_t TypeId() const override { return kTypeId; }

  // Returns the index 0 to 7 of the card anchor nearest to the ship point
  // (the lower index of equally near ones) and gives the point: corners and
  // edge middles from the bottom-left corner clockwise.
  static int32_t PickTipAnchor(int32_t shipX, int32_t shipY, const Velmar::RectF& frame, Velmar::PointF& anchor);
  // Marks the card placed by the layer and pins it back inside the view's
  // viewport where it sticks out, the card lying at `anchor` by its anchor
  // point `index`.
  static void PlaceTip(int32_t index, Velmar::MapTipCard& card, const Velmar::PointF& anchor,
                       const Velmar::ChartViewParams& view);

  // The chart window's card container; null until its first paint.
  Velmar::MapTipContainer* tips = nullptr;
  std::vector<Leader> lastPaint;

 private:
  // Gives the world point of the card's ship or chart point; false for a
  // ship that is unknown or has no valid position.
  bool CardPoint(const Velmar::MapTipFields& fields, Velmar::PointD& worldM);

  Velmar::TargetRegistry& registry_;
  PaletteSource palette_;
};

// The display's palette number through a prepared S-52 painter; -1 without
// a colour table.
int32_t DisplayPaletteNumber();

}  // namespace PPU
