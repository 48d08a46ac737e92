/*
 * Stores the angle's sine and cosine, so mapping points needs no trigonometry.
 */
#include "core/view_mapping.h"

#include "core/geodesy.h"

namespace Velmar {

void ViewMapping::SetRotationCentiDeg(int32_t centiDeg) {
  rotationCentiDeg = centiDeg;
  SinCosDeg(centiDeg / 100.0, rotationSin, rotationCos);
}

}  // namespace Velmar
