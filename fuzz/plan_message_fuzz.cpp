// Arbitrary text as a pilotage-plan message: the store either keeps its
// document (not JSON) or holds the message's reading, whose index names only
// items it has.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nav/plan_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Velmar::OnPlanMessage(std::string_view(reinterpret_cast<const char*>(data), size));
  const Velmar::PlanDocument doc = Velmar::GetSpaceDocument();
  for (const auto& [mmsi, position] : doc.mmsis) {
    if (position >= doc.items.size()) std::abort();
  }
  Velmar::PlanDocumentJson(doc);
  return 0;
}
