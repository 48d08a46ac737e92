// Any bytes read as the feature mask "global.ftb": the parse must refuse or
// accept cleanly, never taking more memory than the input can describe, and
// leave the mask empty when it refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chart/feature_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Velmar::FeatureMask mask;
  if (!mask.Parse(data, size) && !mask.empty()) std::abort();
  size_t positions = 0;
  for (const auto& [key, list] : mask.soundings) positions += list.size();
  if (positions * 8 > size) std::abort();
  return 0;
}
