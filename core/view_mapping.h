#pragma once

#include <cstdint>

#include "core/geo_types.h"

namespace Velmar {

// The mapping values of one chart view, world metres to screen pixels: the
// view holds and fills them, and DrawTransform::Setup reads them. A world
// point (x, y) is turned about the rotation centre when the angle is not 0
// (x' = cx + cos(x - cx) - sin(y - cy), y' = cy + sin(x - cx) + cos(y - cy)),
// then px = scale x' + ox and py = oy - scale y'.
struct ViewMapping {
  double scalePxPerM = 1;        // screen pixels per world metre
  double offsetXPx = 0;          // ox
  double offsetYPx = 0;          // oy
  int32_t rotationCentiDeg = 0;  // [0, 36000), 0 meaning not rotated
  double rotationSin = 0;        // set together with the angle
  double rotationCos = 1;
  double centerXM = 0;  // rotation centre, world metres
  double centerYM = 0;

  // Sets the angle with its sine and cosine.
  void SetRotationCentiDeg(int32_t centiDeg);

  // Returns the world point turned into the rotated frame (a copy when not
  // rotated), and back.
  PointD ToRotatedFrame(PointD worldM) const {
    if (rotationCentiDeg == 0) return worldM;
    const double dx = worldM.x - centerXM;
    const double dy = worldM.y - centerYM;
    return PointD(centerXM + rotationCos * dx - rotationSin * dy, centerYM + rotationSin * dx + rotationCos * dy);
  }
  PointD FromRotatedFrame(PointD rotatedM) const {
    if (rotationCentiDeg == 0) return rotatedM;
    const double dx = rotatedM.x - centerXM;
    const double dy = rotatedM.y - centerYM;
    return PointD(centerXM + rotationCos * dx + rotationSin * dy, centerYM - rotationSin * dx + rotationCos * dy);
  }

  // Returns the screen pixels of a world point in metres, unrounded.
  PointD WorldToPixel(PointD worldM) const {
    const PointD r = ToRotatedFrame(worldM);
    return PointD(scalePxPerM * r.x + offsetXPx, offsetYPx - scalePxPerM * r.y);
  }
};

}  // namespace Velmar
