#include "core/view_mapping.h"

#include <cmath>

#include "core/geodesy.h"

namespace Velmar {

void ViewMapping::SetRotationCentiDeg(int32_t centiDeg) {
  rotationCentiDeg = centiDeg;
  const double rad = centiDeg / 100.0 * kDegToRad;
  rotationSin = std::sin(rad);
  rotationCos = std::cos(rad);
}

PointD ViewMapping::WorldToPixel(PointD worldM) const {
  double x = worldM.x;
  double y = worldM.y;
  if (rotationCentiDeg != 0) {
    const double dx = worldM.x - centerXM;
    const double dy = worldM.y - centerYM;
    x = centerXM + rotationCos * dx - rotationSin * dy;
    y = centerYM + rotationSin * dx + rotationCos * dy;
  }
  return PointD(scalePxPerM * x + offsetXPx, offsetYPx - scalePxPerM * y);
}

}  // namespace Velmar
