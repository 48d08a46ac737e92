#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/geo_types.h"
#include "s52/color.h"
#include "view/tracking_layer.h"

namespace Velmar {

class OverlaySink;
class S52Painter;
struct ChartViewParams;
struct Route;
struct RoutePoint;

// Set by the route-waypoint editor while it is open (UI thread); the route
// layer then labels every leg with its course and distance.
extern std::atomic<bool> RouteEditorOpen;

// Labels are drawn only at scale denominators below this.
inline constexpr double kRouteLabelScaleLimit = 50000;

// Returns a leg label's course: a whole number when the course rounded half
// away from zero to tenths is a whole degree ("123"), else two decimals
// ("123.44").
std::u16string LegCourseText(double courseDeg);

// Returns the local time of now plus the whole seconds of a waypoint time
// (truncated towards zero) as "%m-%d %H:%M:%S"; empty when the time is not
// finite or the sum is no calendar time.
std::u16string ArrivalTimeText(int64_t nowSeconds, double waypointSeconds);

// Returns a waypoint's label: "n#(name)", then for every waypoint but the last
// a line with the leg course (two decimals), "°," and the leg distance, then a
// line with the time of arrival (may be empty).
std::u16string WaypointLabelText(int32_t index, const RoutePoint& point, bool last, std::u16string_view timeLine);

// One route drawing, with everything it reads made explicit.
struct RoutePass {
  const ChartViewParams* view = nullptr;  // not owned
  float pixelSizeMm = 0.2f;
  float textScale = 1.0f;
  OverlaySink* sink = nullptr;    // not owned
  int32_t waypointSymbol = -1;    // "WAYPNT01"; -1 missing
  int32_t nextSymbol = -1;        // "WAYPNT11"
  int32_t lineStyle = -1;         // "PLNRTE03"
  double scaleDenominator = 0;    // of the view at the world origin
  Color labelText{0, 0, 0, 0};    // "CHRED"
  Color labelHalo{0, 0, 0, 0};    // "DEPMS"
  bool editorOpen = false;        // leg labels as well
  int64_t nowSeconds = 0;         // the navigation clock
  std::function<bool()> aborted;  // polled before each waypoint; empty: never
};

// Draws one route: the waypoint symbols inside the viewport (nextWaypoint's in
// its own symbol), their labels at scales larger than 1:50000, and the route
// line through every waypoint after them unless the pass was aborted.
// waypointTimes holds seconds to each waypoint; a missing or infinite one
// leaves the waypoint's time line empty.
void DrawRoutePoints(const std::vector<RoutePoint>& points, int32_t nextWaypoint,
                     const std::vector<double>& waypointTimes, const RoutePass& pass);

// Returns the pass of the route layer now (without a sink): the painter's
// symbols, line style and colours, the display's pixel size and text scale,
// the view's scale, the editor flag and the navigation clock.
RoutePass CurrentRoutePass(const ChartViewParams& view, const S52Painter& painter);

// The same with the loaded library, the default label style and the navigation
// clock onto a canvas. Render thread.
void DrawRoute(const Route& route, Canvas* canvas, const ChartViewParams& view, int32_t nextWaypoint,
               const std::vector<double>& waypointTimes);

// The selected route of the shared and of the local route store, each drawn
// under its store's mutex with the store's monitoring values.
class RouteLayer : public TrackingLayer {
 public:
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;
};

}  // namespace Velmar
