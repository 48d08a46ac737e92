// Any bytes read as "cells.src": the parse must refuse or accept cleanly,
// and what it accepts must write back to the very bytes it read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chart/coverage_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Velmar::CoverageSources sources;
  std::string why;
  if (!Velmar::ParseCoverageSources(data, size, sources, why)) return 0;
  std::vector<uint8_t> again;
  Velmar::SerializeCoverageSources(sources, again);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  return 0;
}
