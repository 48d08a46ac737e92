#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "layers/ruler_layer.h"

namespace Velmar {

// The small locked operations the screens and the main window call on the
// ruler and the notices. Each takes only the mutex of the store it changes
// and asks for the main chart's redraw after letting go. The stores
// themselves belong to the navigation state; until they are installed here
// (SetShellStores) the operations find nothing. The route operations
// (selecting, deselecting and reversing the active route) are the route
// stores' own: nav/route_store.h.
// REQUIRES: UI thread for every operation.

// The notices' world positions and the current notice, under its mutex.
struct NoticePoints {
  Mutex mutex;
  std::vector<std::pair<double, double>> worldM GUARDED_BY(mutex);  // x, y
  int32_t current GUARDED_BY(mutex) = -1;
};

// The main chart's view transform as the notice icons need it.
struct ChartViewTransform {
  double scalePxPerM = 1;
  double offsetX = 0;
  double offsetY = 0;
  double angleRad = 0;  // 0: not rotated
  double centreX = 0;   // rotation centre, world metres
  double centreY = 0;
};

// What the operations reach; every member may be left empty.
struct ShellStores {
  Ruler* ruler = nullptr;  // the measured path the ruler layer draws
  NoticePoints* notices = nullptr;
  std::function<void()> invalidateMainChart;
  std::function<void()> clearRulerLabels;  // the ruler layer's label maps
  // Adds a ruler point at a window pixel (the ruler's own step).
  std::function<void(float x, float y)> addRulerPoint;
  std::function<void(double xM, double yM)> centerMainChart;
  // Read under the chart view lock.
  std::function<ChartViewTransform()> viewTransform;
};
void SetShellStores(ShellStores stores);

void AddRulerPoint(float x, float y);
// Drops the last point; the total loses the last leg and the new last leg
// is the rhumb line between the two points now last (all zero with fewer
// than two points).
void RemoveLastRulerPoint();
void ClearRuler();

// Steps to the next notice (wrapping) and centres the chart on it; false
// when there is none.
bool GotoNextNotice();
// Replaces out by the screen x, y of every notice.
void GetNoticeScreenPoints(std::vector<double>& out);

}  // namespace Velmar
