#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panels/info_block.h"

namespace UI {

class BkXTD;
class TextView;

// The route-monitoring block: the active route's name, the next waypoint's,
// the cross-track row with the bearing to that waypoint, the distance and
// time to go to it, and the distance to the route's end with the arrival
// time. It keeps no values: each paint reads the route monitor, the own ship
// and the route stores afresh. UI thread only.
class BkRoute : public InfoBlock {
 public:
  static constexpr uint32_t kXtdShelfId = 10;
  static constexpr uint32_t kRouteNameId = 12;
  static constexpr uint32_t kWaypointNameId = 40;
  static constexpr uint32_t kDtgId = 14;
  static constexpr uint32_t kTtgId = 16;
  static constexpr uint32_t kToEndId = 18;
  static constexpr uint32_t kEtaId = 20;

  BkRoute();

  int32_t Key() const override { return kRoutePanel; }
  float Height() const override { return MmToPx(kRouteHeightMm); }

  // Creates the views and the cross-track row and installs their hooks;
  // called once by the constructor.
  void Build();

  TextView* routeNameView() const { return routeName_; }
  BkXTD* crossTrack() const { return xtd_; }

 private:
  // What every hook of one paint reads, taken when the background paints.
  struct Snapshot {
    bool fixValid = false;
    std::vector<std::string> texts;  // six, or none without a monitored route
    bool six() const { return texts.size() == 6; }
    double Number(size_t i) const;
  };

  void AddSeparator(uint32_t id, uint32_t below, float gapMm);
  void AddValueWithUnit(uint32_t id, uint32_t labelId, size_t textIndex, bool foreground);
  void FillCrossTrack();

  TextView* routeName_ = nullptr;  // owned by the pack
  BkXTD* xtd_ = nullptr;           // owned by the cross-track shelf's model
  Snapshot now_;
};

// The texts of the block's values, from the monitor's texts (six or none)
// and the own ship's fix.
// Time to go of text [2] in seconds: "1h 5m", "59m 59s", " 59s", "0s"; "---"
// without a fix or monitored route, for an unknown time (negative) and from
// 24 hours on.
std::string TimeToGoText(bool fixValid, const std::vector<std::string>& texts);
// Arrival at the route's end, now (seconds since 1970) plus text [5] in
// local time as "%m-%d %H:%M"; "---" without a fix or monitored route or
// when there is no time to the end (negative or not finite: a stopped ship,
// one past the end); empty when the sum is no calendar time.
std::string ArrivalText(bool fixValid, const std::vector<std::string>& texts, int64_t nowS);
// The rhumb-line course from the own ship to the active route's next
// waypoint, one decimal and "°"; "---" without a next waypoint in the route
// or an own position within the world.
std::string NextWaypointBearingText();

}  // namespace UI
