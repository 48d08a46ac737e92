#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "panels/info_block.h"

namespace UI {

// The cross-track row of the route-monitoring block: the route block writes
// the fields before each paint; the row the route screens register draws the
// cross-track graphic, the label and the bearing. UI thread only.
class BkXTD : public InfoBlock {
 public:
  static constexpr uint32_t kLabelId = 11;
  static constexpr uint32_t kBearingId = 12;
  static constexpr float kHeightMm = 9;

  BkXTD();

  int32_t Key() const override { return -1; }
  float Height() const override { return MmToPx(kHeightMm); }

  std::u16string label;
  std::string crossTrackText;  // UTF-8
  int8_t side = 0;             // -1 left of the leg, 0 on it, 1 right
  uint8_t alarm = 0;
  std::string bearingText;  // UTF-8
};

using CrossTrackMaker = std::function<BkXTD*()>;
// Registers the maker; empty removes it.
void SetCrossTrackMaker(CrossTrackMaker maker);
// Returns a new cross-track block from the registered maker; null without
// one (the route block then has no cross-track row).
BkXTD* MakeCrossTrackBlock();

}  // namespace UI
