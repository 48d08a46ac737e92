#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/layer_factory.h"
#include "core/geo_types.h"

namespace Velmar {

class Canvas;
class uiRoot;
struct ChartUiState;
struct ChartViewParams;

// The main chart's part of every paint of the main window: on the first
// paint with a canvas and a non-empty client area it creates the layers and
// hands the root to the map-tips layer (type id 20001); later paints keep
// the viewport equal to the client area around the same centre. Then it
// sets the render tile size to 1024, paints the chart image and overlay
// layers, sets the chart's distance step, tells the target-server client
// the view and runs the follow step of the own
// ship's orientation mode. Returns the view the frame was painted in, which a
// follow step may since have moved: what the window draws over the chart in
// the same frame goes through it. UI thread only.
//
// The setters of the display settings (symbol and text scale, depth
// contours, symbol style, light descriptions) and of the download mode are
// the presentation's and the cell store's own (s52/display_settings.h,
// chart/cell_downloads.h), which already ignore out-of-range and unchanged
// values.
ChartViewParams DriveMainChart(Canvas* canvas, int32_t width, int32_t height, uiRoot* root,
                               const LayerCreationOptions& options);

// Receives the UI root for the map-tips layer at the first paint; by
// default the layer gets the root group's map-tip cards.
void SetMapTipsRootReceiver(std::function<void(TrackingLayer& layer, uiRoot* root)> receiver);

// The distance step for a view in which 1000 millimetres of screen span
// spanM metres: 5000 from 500 000 m, 2000 from 100 000 m, else 1000.
int32_t DistanceStepMs(double spanM);

// The own ship's screen point under the view (rotation included), doubles.
PointD ProjectToScreen(const ChartViewParams& view, double xM, double yM);

// The follow steps for orientation modes 1, 2 and 3, each at most once a
// second of the program clock. Without a valid own position north up only
// clears a rotation, head up and course up change nothing; with neither a
// valid heading nor a valid course head up leaves the rotation alone.
void FollowNorthUp(ChartUiState& state);
void FollowHeadUp(ChartUiState& state);
void FollowCourseUp(ChartUiState& state);
// Lets every follow step run at its next call (tests, a new session).
void ResetFollowTimes();
// The course of the active route's current leg for course up, in hundredths
// of a degree; false without an active route. By default the route stores'
// selected route (the local one first) and its waypoint ahead; empty
// restores that.
void SetActiveLegCourseSource(std::function<bool(int32_t& centiDeg)> source);
// The course of a route's current leg: with i the waypoint ahead and n the
// route's waypoints, false when i lies outside 0 .. n - 1; else the course
// stored with waypoint i - 1 (waypoint 0 when i is 0: the first leg),
// reduced into [0, 360) degrees, in hundredths rounded half away from zero.
bool ActiveLegCourse(const std::vector<double>& legCoursesDeg, int32_t waypointAhead, int32_t& centiDeg);

// Map operations of the main window and the tool panels.
bool CentreChartOnOwnShip();
// Zoom by 2 (0.5) about the own ship, else about the picked target, when
// that lies in the viewport; otherwise about the viewport's centre.
void ZoomInStep();
void ZoomOutStep();
// Ignored below 0.01 and above 0.8 mm; keeps the ground shown per
// millimetre of screen.
void SetPixelSize(float mm);
// The scale denominator and centre (degrees) of the main chart, or of the
// pending view before the first paint.
double GetChartScale();
void GetChartCenter(double& lonDeg, double& latDeg);

}  // namespace Velmar
