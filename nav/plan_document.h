#pragma once

#include <string>
#include <string_view>

#include "cloud/space_document.h"

namespace Velmar {

// The pilotage-plan document as the plan store keeps it: the cloud data
// service's document, read by its rules.
using PlanDocument = SpaceDocument;

// How a message text read.
enum class PlanRead { kNotJson, kMalformed, kRead };

// Reads a plan message: kNotJson leaves out as it was; kMalformed (a JSON
// value that is not a document) leaves it cleared.
PlanRead ReadPlanDocument(std::string_view text, PlanDocument& out);

// The document as one JSON line, as plan_dump prints it (tools); ok tells
// whether the message it came from read as a document.
std::string PlanDocumentJson(const PlanDocument& doc, bool ok = true);

}  // namespace Velmar
