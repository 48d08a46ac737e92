#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cloud/tide_set.h"
#include "core/geo_types.h"
#include "view/tracking_layer.h"

namespace Velmar {

// The tide stations of the tide data set on the chart: a round symbol per
// station, a gauge inside it showing how fast the tide rises or falls and
// where now lies between the two samples around it, and a boxed label with
// the present height. Hidden until the user shows it. It keeps the screen
// places of the stations of the last paint so a tap can find its station.
// UI thread only; the tide data set is refreshed on the same thread.
class TideLayer : public HidableLayer {
 public:
  static constexpr int32_t kTypeId = 2020001;

  struct DrawnStation {
    std::string name;  // the station's key in the tide data set (UTF-8)
    int32_t x = 0;     // screen pixels
    int32_t y = 0;
  };

  // What the last paint drew for one station, for reports and checks.
  struct StationPaint {
    std::string name;
    bool gauge = false;
    PointD chordLeftPx;   // P: the chord's left end
    PointD chordRightPx;  // Q: the chord's right end
    PointD markerPx;      // the time marker's centre
    std::string label;    // empty: no label
    RectI labelBox;       // the placed box in whole pixels, when labelled
  };

  // Where the stations and the time come from; the defaults read the
  // program's tide data set and the wall clock.
  using StationSource = std::function<const std::map<std::string, TideSet::Station>*()>;
  using Clock = std::function<int64_t()>;

  // Created hidden.
  TideLayer();
  TideLayer(StationSource stations, Clock now);

  // Empties drawnStations, then draws the stations inside the view's
  // viewport unless hidden or without a canvas.
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;
  int32_t TypeId() const override { return kTypeId; }

  // Returns the index in drawnStations of the first station within 2.5 mm
  // (inclusive) of the screen point, or -1.
  int32_t StationAt(double xPx, double yPx, float pixelSizeMm) const;

  std::vector<DrawnStation> drawnStations;
  std::vector<StationPaint> lastPaint;

 private:
  StationSource stations_;
  Clock now_;
};

// The label of a tide height in data-set units: height / 100 with at most
// two decimals and no trailing zeros ("1.23", "1.5", "2", "0").
std::string TideHeightText(double height);

}  // namespace Velmar
