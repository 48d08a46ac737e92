/*
 * Defines the chart window's shared flags and a reset that stores their start values one by one; a
 * flag added here needs the same value in both places.
 */
#include "layers/chart_window_flags.h"

namespace PPU {

std::atomic<bool> RangeRingsSelected{false};
std::atomic<bool> EblSelected{false};
std::atomic<bool> PointerOverRing{false};
std::atomic<bool> PointerDown{false};
std::atomic<bool> RingGrabbed{false};
std::atomic<bool> CoordinatePanelClosed{true};
std::atomic<bool> CursorSnapped{false};
std::atomic<int32_t> DragPointIndex{-1};

void ResetChartWindowFlags() {
  RangeRingsSelected = false;
  EblSelected = false;
  PointerOverRing = false;
  PointerDown = false;
  RingGrabbed = false;
  CoordinatePanelClosed = true;
  CursorSnapped = false;
  DragPointIndex = -1;
}

}  // namespace PPU
