#pragma once

#include <vector>

namespace Velmar {

struct ChartViewParams;

// The small locked operations the screens and the main window call on the
// ruler (the layers' process-wide `g_ruler`) and the notices (the notice
// store, `Notices()`). Each takes only the mutex of the store it changes and
// asks for the main chart's redraw after letting go. The route operations
// (selecting, deselecting and reversing the active route) are the route
// stores' own: nav/route_store.h.
// REQUIRES: UI thread for every operation.

// Adds the point under a window pixel to the ruler (nothing past its point
// limit or off the world).
void AddRulerPoint(float x, float y);
// Drops the last point; the total loses the last leg and the new last leg
// is the rhumb line between the two points now last (all zero with fewer
// than two points).
void RemoveLastRulerPoint();
void ClearRuler();

// Steps to the next notice (wrapping) and centres the chart on it; false
// when there is none.
bool GotoNextNotice();
// Replaces out by the screen x, y of every notice's icon point, in the main
// chart's view or in the given one.
void GetNoticeScreenPoints(std::vector<double>& out);
void GetNoticeScreenPoints(const ChartViewParams& view, std::vector<double>& out);

}  // namespace Velmar
