// Feeds arbitrary UTF-8 text to the coordinate parser, as the coordinate
// editors would hand it over, and the list splitter.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/coordinate_text.h"
#include "core/text_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  double degrees = 0;
  if (!Velmar::ParseCoordinate(Velmar::ToWide(text), degrees) && degrees != 0) __builtin_trap();
  std::vector<std::string> pieces;
  const int count = Velmar::SplitString(text, pieces, ";");
  if (count != static_cast<int>(pieces.size())) __builtin_trap();
  if (std::isfinite(degrees) && std::fabs(degrees) < 1e6) Velmar::FormatDegMinSec(degrees);
  return 0;
}
