/*
 * Measures a finger pair's direction with atan2: samples at (0, 0) and (10, 10) give 4500,
 * coinciding ones 0.
 */
#include "ui/gesture_data.h"

#include <cmath>

#include "core/geodesy.h"

namespace Velmar {

int32_t uiPinchData::PairAngle(const uiPoint* pair) {
  const double dx = double(pair[1].x) - double(pair[0].x);
  const double dy = double(pair[1].y) - double(pair[0].y);
  return int32_t(std::lround(RadToDeg(std::atan2(dy, dx)) * 100.0));
}

}  // namespace Velmar
