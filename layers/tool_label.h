#pragma once

#include <string>
#include <string_view>

#include "core/geo_types.h"
#include "s52/color.h"

namespace Velmar {

class OverlaySink;
struct LayerMetrics;

// The length-and-bearing label of the measuring tools (EBLs, range-ring
// hover aids, a circle being sized): two lines on an orange box beside a
// point.

// The box behind the label, the same in every palette.
inline constexpr Color kToolLabelBox{255, 128, 0, 255};

// Returns "距离 " + FormatDistance(distanceM) + "\r\n方位角 " + the course
// with one decimal + "°".
std::u16string ToolLabelText(double distanceM, double courseDeg);

// Returns the rhumb-line course (degrees) and distance (metres) from one
// world point to another on the catalogue's ellipsoid; false (outputs 0)
// when either point lies off the world.
bool WorldRhumb(PointD fromM, PointD toM, double& courseDeg, double& distanceM);

// Draws the label starting half a text height right of (x, y), vertically
// centred on it: default family, max(1, 12 x text scale) points, no halo, on
// a kToolLabelBox box.
void DrawToolLabel(OverlaySink& sink, const LayerMetrics& metrics, float x, float y, std::u16string_view text,
                   const Color& textColour);

}  // namespace Velmar
