// The layer-visibility setting over arbitrary text: reading never fails loudly,
// and whatever ids it finds are written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "view/layer_visibility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unordered_set<int32_t> ids;
  Velmar::ReadShownLayerIds(text, ids);
  std::unordered_set<int32_t> again;
  Velmar::ReadShownLayerIds(Velmar::ShownLayerIdsText(ids), again);
  if (again != ids) std::abort();
  return 0;
}
