#pragma once

#include "panels/info_block.h"

namespace Velmar {
class Canvas;
class uiView;
}  // namespace Velmar

namespace UI {

// The berthing-speed block: a hull outline, bow up, with the transverse
// speed at the bow, the speed along the hull and the transverse speed at the
// stern inside it, each in knots with an arrow for its direction. The speeds
// come from the own ship's motion filter at each paint. UI thread only.
class BkRunInfo : public InfoBlock {
 public:
  static constexpr uint32_t kTitleId = 11;
  static constexpr uint32_t kBowId = 12;
  static constexpr uint32_t kAlongId = 15;
  static constexpr uint32_t kSternId = 18;

  BkRunInfo();

  int32_t Key() const override { return kRunInfoPanel; }
  float Height() const override { return MmToPx(kRunInfoHeightMm); }

  // Creates the four views and installs their hooks; called once by the
  // constructor.
  void Build();
  // Paints the background and the hull outline; nothing for an empty frame.
  void DrawHull(Velmar::uiView* view, Velmar::Canvas* canvas);

 private:
  void AddSpeed(uint32_t id, uint32_t above, float gapMm, int which);
};

}  // namespace UI
