#include "nav/target_records.h"

#include <algorithm>

namespace Velmar {

namespace {

int32_t FloorDegrees(int32_t microDeg) {
  int32_t deg = microDeg / 1000000;
  if (microDeg % 1000000 != 0 && microDeg < 0) --deg;
  return deg;
}

}  // namespace

CellKey CellKeyOf(int32_t lonMicroDeg, int32_t latMicroDeg) {
  const int32_t lonDeg = std::clamp(FloorDegrees(lonMicroDeg), -180, 179);
  const int32_t latDeg = std::clamp(FloorDegrees(latMicroDeg), -90, 89);
  return (static_cast<uint32_t>(static_cast<uint16_t>(latDeg)) << 16) |
         static_cast<uint32_t>(static_cast<uint16_t>(lonDeg));
}

}  // namespace Velmar
