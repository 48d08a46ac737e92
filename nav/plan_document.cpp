#include "nav/plan_document.h"

#include <nlohmann/json.hpp>

namespace Velmar {

PlanRead ReadPlanDocument(std::string_view text, PlanDocument& out) {
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return PlanRead::kNotJson;
  if (!out.FromJson(value)) {
    out.Clear();
    return PlanRead::kMalformed;
  }
  return PlanRead::kRead;
}

std::string PlanDocumentJson(const PlanDocument& doc, bool ok) { return SpaceDocumentJson(doc, ok); }

}  // namespace Velmar
