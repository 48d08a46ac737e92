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

PointD ViewMapping::ToRotatedFrame(PointD p) const {
  if (rotationCentiDeg == 0) return p;
  const double dx = p.x - centerXM;
  const double dy = p.y - centerYM;
  return PointD(centerXM + rotationCos * dx - rotationSin * dy, centerYM + rotationSin * dx + rotationCos * dy);
}

PointD ViewMapping::FromRotatedFrame(PointD p) const {
  if (rotationCentiDeg == 0) return p;
  const double dx = p.x - centerXM;
  const double dy = p.y - centerYM;
  return PointD(centerXM + rotationCos * dx + rotationSin * dy, centerYM - rotationSin * dx + rotationCos * dy);
}

PointD ViewMapping::WorldToPixel(PointD worldM) const {
  const PointD r = ToRotatedFrame(worldM);
  return PointD(scalePxPerM * r.x + offsetXPx, offsetYPx - scalePxPerM * r.y);
}

}  // namespace Velmar
