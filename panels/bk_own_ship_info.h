#pragma once

#include <string>

#include "panels/info_block.h"

namespace UI {

// The own-ship information block: the own ship's name, its length, breadth
// and draught, where its position antenna stands from the port side and the
// stern, and its last position. Each paint reads the own ship afresh.
// UI thread only.
class BkOwnShipInfo : public InfoBlock {
 public:
  static constexpr uint32_t kNameId = 11;
  static constexpr uint32_t kDimensionsId = 12;
  static constexpr uint32_t kToPortId = 15;
  static constexpr uint32_t kToSternId = 17;
  static constexpr uint32_t kLatitudeId = 20;
  static constexpr uint32_t kLongitudeId = 22;

  BkOwnShipInfo();

  int32_t Key() const override { return kOwnShipInfoPanel; }
  float Height() const override { return MmToPx(kOwnShipInfoHeightMm); }

  // Creates the twelve views and installs their hooks; called once by the
  // constructor.
  void Build();

 private:
  void AddDistance(uint32_t id, const Velmar::uiAnchor& left, const Velmar::uiAnchor& right,
                   const Velmar::uiAnchor& top, const Velmar::uiAnchor& bottom, int dimension);
  void AddSeparator(uint32_t id, const Velmar::uiAnchor& top);
};

// The dimension line: length, " x ", breadth, " / ", draught, in metres with
// one decimal ("---" for one not known), from the dimension accessor and the draught in
// use (the AIS one while the own ship comes from AIS with the manual option
// off and a draught reported, else the configured one).
std::string OwnShipDimensionText();

}  // namespace UI
