#pragma once

#include <cstdint>

namespace Velmar {

class ChartObjectEditing;
class uiRoot;
struct ChartScreens;
struct ChartUiState;
struct WindowEvent;
struct uiPinchData;

// Which step of the chart click dispatcher took a click.
enum class ChartClickStep {
  kNotice,
  kTideStation,
  kEblTool,
  kRangeRingTool,
  kRuler,
  kMarkPick,
  kEditPoint,
};

// What a pointer or finger does on the chart itself, the part of the main
// window that no panel, bar or form covers: the root group's callbacks pan,
// zoom and tip the chart, and its click goes through the chart click
// dispatcher (notice, tide station, EBL and range-ring tools, ruler, ship,
// then the mark pick or the edited object). The window's own pointer steps
// (the object editing) run before the toolkit sees an event. UI thread only.
class ChartGestures {
 public:
  // REQUIRES: every argument outlives the object.
  ChartGestures(uiRoot& root, ChartUiState& state, ChartScreens& screens, ChartObjectEditing& editing);

  // Installs the callbacks on the root group.
  void Install();
  // The window's own pointer handling, before the toolkit: drops everything
  // while the notice box is open (false), else runs the editing steps of
  // left press, move and release (true).
  bool FilterPointerEvent(const WindowEvent& event);

  // The chart click dispatcher; returns the step that took the click.
  ChartClickStep HandleChartClick(float x, float y);
  // Map tips of a ship (nothing for kNoMmsi) or of a chart point at window
  // pixels: the first unpinned tip is reused, else a new one opens.
  void ShowMapTips(float x, float y, uint32_t mmsi);
  void ShowPointTips(float x, float y);

  // The root-group callbacks, public so a window without the toolkit's
  // recognisers can drive them. The wheel zooms by 1.1 (away from the
  // user) or 0.9 about the pointer; while the chart follows the own ship,
  // about the point where it keeps the ship.
  void OnWheel(float x, float y, int16_t delta);
  void OnMove(float x, float y);
  void OnRightPress(float x, float y);
  void OnDoubleClick(float x, float y);
  void OnLongPress(float x, float y);
  void OnTwoFingerTap();

 private:
  void ResetObjectQuery();
  bool OpenNotice(float x, float y);
  bool OpenTideStation(float x, float y);
  void AddRulerPointAndCopy(float x, float y);
  void PickShip(float x, float y);
  void OnDrag(unsigned phase, float dx, float dy);
  void OnPinch(unsigned phase, const uiPinchData& data);
  void ShowTip(float x, float y, uint32_t mmsi, bool ship);

  uiRoot& root_;
  ChartUiState& state_;
  ChartScreens& screens_;
  ChartObjectEditing& editing_;
};

}  // namespace Velmar
