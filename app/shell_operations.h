#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

// The small locked operations the screens and the main window call on the
// route stores, the ruler and the notices. Each takes only the mutex of the
// store it changes and asks for the main chart's redraw after letting go.
// The stores themselves belong to the navigation state; until they are
// installed here (SetShellStores) the operations find nothing.
// REQUIRES: UI thread for every operation.

// One route store as the shell uses it; each operation takes the store's
// own mutex.
class RouteStoreAccess {
 public:
  virtual ~RouteStoreAccess() = default;
  // No route, waypoint -1, both progress values 0, distance unknown.
  virtual void ClearSelection() = 0;
  // Selects the route of that name; false when the store has none.
  virtual bool Select(const std::string& name) = 0;
  virtual void ReverseSelected() = 0;
};

// One measuring point of the ruler: its map position and its position on
// the globe.
struct RulerPoint {
  double xM = 0;
  double yM = 0;
  double latDeg = 0;
  double lonDeg = 0;
};

// The ruler's points and legs, under its mutex.
struct RulerState {
  Mutex mutex;
  std::vector<RulerPoint> points GUARDED_BY(mutex);
  double totalM GUARDED_BY(mutex) = 0;
  double lastLegM GUARDED_BY(mutex) = 0;
  double lastLegCourseDeg GUARDED_BY(mutex) = 0;
};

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
  RouteStoreAccess* sharedRoutes = nullptr;  // "route.lst"
  RouteStoreAccess* localRoutes = nullptr;   // "localRoute.lst"
  RulerState* ruler = nullptr;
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

bool SelectRoute(const std::string& name);
bool SelectLocalRoute(const std::string& name);
void DeselectRoutes();
void ReverseRoute();
void ReverseLocalRoute();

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
