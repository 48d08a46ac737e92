#pragma once

#include <cstdint>

namespace Velmar {

// The main window's chart-interaction state: plain values shared by the
// chart window, its gestures, the render driver, the object editing and the
// tool screens. UI thread only.
struct ChartUiState {
  bool followOwnShip = false;
  bool panning = false;
  double ownShipScreenX = 0;  // pixels, where following keeps the own ship
  double ownShipScreenY = 0;
  bool eblTool = false;
  bool rangeRingTool = false;
  bool rangeRingDrag = false;
  bool leftButtonDown = false;
  bool rangeRingHover = false;
  bool snapped = false;
  bool rulerMode = false;
  int32_t lastClickX = 0;
  int32_t lastClickY = 0;
  bool objectsDraggable = true;
  // Kept with them by the shell: the about dialog is open (the window then
  // neither redraws nor ticks) and the notice icons are hidden.
  bool aboutOpen = false;
  bool noticesHidden = false;
};

ChartUiState& TheChartUiState();

}  // namespace Velmar
