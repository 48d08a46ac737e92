/*
 * Turns message text into a plan document in steps, bounded parse, item count, then conversion,
 * and gives each failure its own PlanRead value.
 */
#include "nav/plan_document.h"

#include <nlohmann/json.hpp>

#include "core/bounded_document.h"

namespace Velmar {
namespace {

// ReadPlanDocument but for giving the parsed text's memory back.
PlanRead ReadPlanValue(std::string_view text, PlanDocument& out, std::string& why) {
  nlohmann::json value;
  const DocumentRead read = ReadBoundedJson(text, value, why);
  if (read == DocumentRead::kMalformed) return PlanRead::kNotJson;
  if (read == DocumentRead::kRefused) return PlanRead::kRefused;
  // find runs only on an object; any other kind, like a missing or non-array "items", skips the
  // limit and goes on to FromJson.
  if (const auto items = value.is_object() ? value.find("items") : value.end();
      items != value.end() && items->is_array() && items->size() > kMaxPlanItems) {
    why = "a plan document of more than " + std::to_string(kMaxPlanItems) + " ship plans";
    return PlanRead::kRefused;
  }
  if (!out.FromJson(value)) {
    out.Clear();
    return PlanRead::kMalformed;
  }
  return PlanRead::kRead;
}

}  // namespace

PlanRead ReadPlanDocument(std::string_view text, PlanDocument& out, std::string& why) {
  const PlanRead read = ReadPlanValue(text, out, why);
  // Runs once ReadPlanValue has returned, when its local JSON value is already destroyed.
  GiveBackDocumentMemory(text.size());
  return read;
}

std::string PlanDocumentJson(const PlanDocument& doc, bool ok) { return SpaceDocumentJson(doc, ok); }

}  // namespace Velmar
