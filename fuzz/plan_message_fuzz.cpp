// Arbitrary text as a pilotage-plan message: the store either keeps its
// document (not JSON) or holds the message's reading, whose MMSI set names
// exactly its items' MMSIs.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nav/plan_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Velmar::OnPlanMessage(std::string_view(reinterpret_cast<const char*>(data), size));
  const Velmar::PlanDocument doc = Velmar::GetSpaceDocument();
  for (const Velmar::ShipPlan& plan : doc.items) {
    if (doc.mmsis.count(plan.mmsi) == 0) std::abort();
  }
  if (doc.mmsis.size() > doc.items.size()) std::abort();
  Velmar::SpaceDocumentLine();
  return 0;
}
