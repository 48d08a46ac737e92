#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "nav/ship_meeting.h"
#include "panels/info_block.h"

namespace Velmar {
class uiSliderView;
class uiSwitch;
}  // namespace Velmar

namespace UI {

class TransShelf;

// The meeting panel: switches the encounter prediction for the active route
// on and off, shows the own speed and the waypoint of interest, edits the
// safe distance, simulates an own speed and steps the waypoint of interest,
// and lists the ships the prediction expects to meet (refreshed every 2 s
// while it paints). A row's card centres the chart on its ship and opens its
// map tip. Its pack owns its views; a shelf owns the block. UI thread only.
class BkMeeting : public InfoBlock {
 public:
  static constexpr uint32_t kSwitchId = 1606, kSwitchLabelId = 1707, kSpeedRowId = 1909, kWaypointRowId = 1100,
                            kSafeRowId = 1202, kSimSwitchId = 2914, kSimLabelId = 2913, kSliderId = 2912,
                            kNextId = 3001, kResetId = 1404, kHeaderId = 1808, kListId = 1505;

  BkMeeting();
  // Ends the simulation (flag and speed) but leaves the prediction running.
  ~BkMeeting() override;

  int32_t Key() const override { return kMeetingPanel; }
  // The whole height of its shelf.
  float Height() const override;

  // Creates the views with their values and handlers and fills the list.
  void Build();

  void EnableSimulationControls(bool on);
  // The prediction switch: flips at once, applies at the task manager's
  // next completion pump (nothing when the block is gone by then).
  void OnPredictionClick();
  void ApplyPrediction();
  // A typed safe distance (each change of its field): taken within its
  // range; any other number is refused with a toast and the field shows the
  // distance in force again.
  void SetSafeDistance(const std::u16string& text);
  void ToggleSimulation();
  void OnSpeedSlider(float knots);
  void NextWaypoint();
  void ResetWaypoint();
  void Close();

  // Shows the prediction switch and the safe distance as the settings
  // hold them now (another process wrote them: SettingsFollower).
  void ShowStoredSettings();

  void ClearList();
  void ReloadList();
  // At most once per 2000 ms (one time for all meeting blocks): follows the
  // snapshot, reloading the shelf only when rows come or go.
  void RefreshList();
  void AddRow(const Velmar::ShipMeeting::ShipInfo& record);
  void FocusShip(const Velmar::ShipMeeting::ShipInfo& record);

  TransShelf* list() const { return list_; }

 private:
  void BuildSwitches();
  void BuildRows();
  void BuildButtons();
  void SetWaypointRow(const std::u16string& text);
  void SetSafeFieldEnabled(bool on);
  void ShowResetSelected(bool selected);

  int32_t settingsListener_ = 0;            // on SettingsFollower::taken
  Velmar::uiSwitch* switch_ = nullptr;      // owned by the pack
  Velmar::uiSwitch* simSwitch_ = nullptr;   // owned by the pack
  Velmar::uiSliderView* slider_ = nullptr;  // owned by the pack
  TransShelf* list_ = nullptr;              // owned by the pack
  // Cleared by the destructor: a deferred step finds the block gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Set while a refusal puts the distance in force back into its field, whose
  // one-decimal text is no new entry.
  bool restoringSafeText_ = false;
};

// Where the list takes the prediction's results; empty: the process-wide
// prediction's snapshot. Tests put their own sequence in its place.
void SetMeetingSnapshotSource(std::function<Velmar::ShipMeeting::Snapshot()> source);
// Resets the shared time of the last list refresh (tests).
void ResetMeetingRefreshTime();

// True when the route can carry the prediction: two waypoints or more and
// every leg longer than 100 m.
bool MeetingRouteQualifies(const Velmar::ShipMeeting::RouteInfo& route);

}  // namespace UI
