#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "s52/color.h"

namespace Velmar {
class Canvas;
class uiForm;
class uiLineChart;
class uiRoot;
class uiView;
}  // namespace Velmar

namespace UI {

// The tide panels shown, by station name; an entry exists exactly while its
// panel is shown. UI thread only.
std::map<std::string, Velmar::uiForm*>& OpenTidePanels();

// The level axis of a day's tide chart, metres: from bottom to bottom + n ×
// step in n steps.
struct TideAxis {
  double bottom = 0;
  double top = 5;
  double step = 1;
  int64_t n = 5;
};
// Returns the axis for the day's lowest and highest level (any: there are
// levels). Worked in doubles; the axis always reaches the highest level.
TideAxis TideLevelAxis(bool any, double minLevelM, double maxLevelM);

// The chart points of the local day that starts at dayStartS from the
// station's month tables (previous, current, next; null or empty ones are
// skipped): x seconds since the day start, y metres. Samples that are not
// finite are left out.
std::vector<Velmar::PointF> TideDayPoints(const std::vector<const std::map<int64_t, float>*>& months,
                                          int64_t dayStartS);

// A level as the labels show it ("1.5", "2", "-0.35") and a local time as
// "%H:%M" without the hour's leading zero ("7:30").
std::u16string TideLevelText(double levelM);
std::u16string TideTimeText(int64_t timeS);

// Returns the line chart of the local day containing timeS for the station
// of the tide data set (an empty 0 to 5 m chart without the station).
Velmar::uiLineChart* MakeTideChart(const std::string& station, int64_t timeS);
// A mark of the overlay: a high (1) or low (-1) water, or the level now
// (0), at its plot point (pixels), with its level and time.
struct TideMark {
  int kind = 0;
  Velmar::PointF at;
  float levelM = 0;
  int64_t timeS = 0;
};
// Returns the marks of a day's chart as its last paint placed it, in
// drawing order: the extremes inside the plot area (equal neighbouring ones
// once, none beside the level now), then the level now when the day holds
// nowS.
std::vector<TideMark> TideMarks(const Velmar::uiLineChart& chart, int64_t dayStartS, int64_t dayEndS, int64_t nowS);
// Draws the high and low waters and the level now over a day's chart.
void PaintTideOverlay(Velmar::uiView* view, Velmar::Canvas* canvas, int64_t dayStartS, int64_t dayEndS);

// Opens the station's tide panel with its top left at (x, y), root pixels;
// returns it, or null when the station's panel is already shown.
Velmar::uiForm* ShowTidePanel(Velmar::uiRoot& root, const std::string& station, float x, float y);

}  // namespace UI
