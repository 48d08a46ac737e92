/*
 * Computes the course and distance between two world points, formats such a pair as two lines of
 * text, and paints text on a filled box; the three functions do not call one another, so the
 * caller carries the values between them.
 */
#include "layers/tool_label.h"

#include <cmath>
#include <cstdio>

#include "core/ellipsoid.h"
#include "core/text_util.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_sink.h"
#include "nav/quantity_format.h"
#include "nav/range_ring_store.h"

namespace Velmar {

std::u16string ToolLabelText(double distanceM, double courseDeg) {
  char course[48];
  std::snprintf(course, sizeof course, "%.1f", courseDeg);
  return u"距离 " + FormatDistance(distanceM) + u"\r\n方位角 " + ToWide(course) + u"°";
}

bool WorldRhumb(PointD fromM, PointD toM, double& courseDeg, double& distanceM) {
  courseDeg = distanceM = 0;
  // The world's edge counts as inside, and a NaN coordinate fails the comparison and is refused.
  const auto onWorld = [](PointD p) { return std::fabs(p.x) <= kWorldHalfSideM && std::fabs(p.y) <= kWorldHalfSideM; };
  if (!onWorld(fromM) || !onWorld(toM)) return false;
  const PointD a = WorldToGeo(fromM), b = WorldToGeo(toM);
  // WorldToGeo puts longitude in x, while RhumbInverse takes latitude first.
  if (!LayerEllipsoid().RhumbInverse(a.y, a.x, b.y, b.x, courseDeg, distanceM)) {
    courseDeg = distanceM = 0;
    return false;
  }
  return true;
}

void DrawToolLabel(OverlaySink& sink, const LayerMetrics& metrics, float x, float y, std::u16string_view text,
                   const Color& textColour) {
  OverlayLabelStyle style;
  style.text = textColour;
  style.points = metrics.LabelPoints(12);
  // Set before MeasureLabel, so that the box is measured in the style the text is drawn in.
  sink.SetLabelStyle(style);
  constexpr int kStart = 3, kMiddle = 2;
  // Filled first, so the text lies on top.
  sink.FillRect(sink.MeasureLabel(x, y, text, kStart, kMiddle, 1, 0), kToolLabelBox);
  sink.Text(x, y, text, kStart, kMiddle, 1, 0);
}

}  // namespace Velmar
