#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/form.h"

namespace Velmar {

class SettingsTargets;

// What the playback screens keep of playback mode besides the history
// subsystem's own flag (History::PlaybackMode): the day files listed when
// the mode was entered, the day that play opens and the time of day it
// starts from (always 00:00). UI thread only.
struct PlaybackSessionState {
  std::vector<std::string> files;
  std::string selectedFile;
  int32_t startHour = 0;
  int32_t startMinute = 0;
};
PlaybackSessionState& PlaybackSession();

// Switches from live data to playback mode: the cursor point cleared, the
// live sources said suspended in the log (SayLiveSourcesSuspended),
// the target-server and Wi-Fi clients suspended and the serial port stopped, the
// recorder and the player stopped, targets, own ship and encounter results
// cleared, the playback clock started and the day files listed, the newest
// selected. Nothing when the mode is on.
void EnterPlaybackMode(SettingsTargets& targets);
// Back to live data: the player and clock stopped, targets and own ship
// cleared, the recorder running again, the live sources said resumed and
// the feeds as the settings say.
// Nothing when the mode is off.
void LeavePlaybackModeForLive(SettingsTargets& targets);

}  // namespace Velmar

namespace UI {

class TextView;

// The playback bar along the bottom of the chart (view 1019, modeless): open
// a recorded day, play, pause, stop, choose the speed, follow and move the
// position. Showing it enters playback mode, destroying it leaves it. Its
// controls live in its inner pack. UI thread only.
class Playback : public Velmar::uiForm {
 public:
  static constexpr uint32_t kBarId = 1019;
  static constexpr uint32_t kSliderId = 100;
  static constexpr uint32_t kOpenId = 101;
  static constexpr uint32_t kPlayId = 102;
  static constexpr uint32_t kStopId = 103;
  static constexpr uint32_t kTimeId = 104;
  static constexpr uint32_t kSpeedLabelId = 105;
  static constexpr uint32_t kSpeedId = 106;
  static constexpr uint32_t kCloseId = 108;

  Playback();
  // Leaves playback mode.
  ~Playback() override;

  // Opens the bar in the root of the clicked view: refused with a toast
  // while virtually boarded; nothing while a bar is shown or without a root.
  static void Open(Velmar::uiView* clicked);
  // The settings users the bar suspends and re-applies (the shell's unless
  // a test set others); null restores the shell's.
  static void SetTargets(Velmar::SettingsTargets* targets);
  static Velmar::SettingsTargets& Targets();

  // Makes the controls that are missing and (re)sets every control's anchors
  // and callbacks for the current arrangement.
  void BuildControls();
  // Starts, pauses or resumes; true when the player's state changed.
  bool TogglePlay();
  void PlayClicked();
  void StopClicked();
  void OpenClicked();
  void SpeedClicked();
  void Seek(float percent);
  // Brings the time text (and the open button and slider) up to date.
  void UpdateTimeText();

  TextView* Control(uint32_t controlId);
  // Enables or disables a control; the slider also takes value 0.
  void Enable(uint32_t controlId, bool on);

  bool twoRows = false;
  float speed = 1;
  bool wide = true;
  bool narrow = false;
  bool seeking = false;

 private:
  void ClearLiveState();
  void FollowWidth();
};

}  // namespace UI
