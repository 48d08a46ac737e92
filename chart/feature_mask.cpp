#include "chart/feature_mask.h"

#include <cstdlib>

namespace Velmar {

namespace {
// A sounding within this many world units (one metre) of a masked position is
// the masked sounding.
constexpr int64_t kSoundingToleranceWorld = 100;
}  // namespace

bool CellFeatureMask::IsMasked(uint8_t primitive, int32_t offset) const {
  switch (primitive) {
    case 1: return points.count(offset) != 0;
    case 2: return lines.count(offset) != 0;
    case 3: return areas.count(offset) != 0;
    default: return false;
  }
}

bool CellFeatureMask::IsSoundingMasked(int32_t offset, int32_t x, int32_t y) const {
  const auto it = soundings.find(offset);
  if (it == soundings.end() || it->second == nullptr) return false;
  for (const IntPoint& p : *it->second) {
    if (std::llabs(int64_t{p.x} - x) <= kSoundingToleranceWorld &&
        std::llabs(int64_t{p.y} - y) <= kSoundingToleranceWorld) {
      return true;
    }
  }
  return false;
}

}  // namespace Velmar
