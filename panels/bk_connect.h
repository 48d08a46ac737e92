#pragma once

#include "panels/info_block.h"

namespace Velmar {
class Canvas;
class uiView;
}  // namespace Velmar

namespace UI {

class BKShipStatus;
class TextView;

// The connection block, first of the information column: where the position
// comes from (none, Wi-Fi, serial device or history playback) in its status
// row, and below it the fix accuracy and the satellites in use. Every value
// is read again at each paint; the block has no input. UI thread only.
class BkConnect : public InfoBlock {
 public:
  static constexpr uint32_t kStatusShelfId = 10;
  static constexpr uint32_t kAccLabelId = 11;
  static constexpr uint32_t kAccuracyId = 12;
  // The satellite picture, a PNG resource.
  static constexpr uint32_t kSatelliteImageId = 169;

  BkConnect();

  int32_t Key() const override { return kConnectPanel; }
  float Height() const override { return MmToPx(kConnectHeightMm); }

  // Paints view 12: the accuracy text, and the satellite icon with the count
  // at its right when satellites are in use. Nothing for an empty frame.
  void DrawAccuracy(Velmar::uiView* view, Velmar::Canvas* canvas);

  BKShipStatus* status() const { return status_; }

 private:
  void RefreshSource();

  BKShipStatus* status_ = nullptr;  // owned by the status shelf's model
};

}  // namespace UI
