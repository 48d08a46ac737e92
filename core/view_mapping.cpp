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

}  // namespace Velmar
