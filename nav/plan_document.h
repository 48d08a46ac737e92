#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cloud/space_document.h"

namespace Velmar {

// The pilotage-plan document as the plan store keeps it: the cloud data
// service's document, read by its rules.
using PlanDocument = SpaceDocument;

// The most ship plans a document may hold: each takes some 300 bytes and is
// copied by every reader, and a space plans far fewer ships than this.
inline constexpr size_t kMaxPlanItems = 10000;

// How a message text read.
enum class PlanRead { kNotJson, kRefused, kMalformed, kRead };

// Reads a plan message within the bounds of every document from outside
// (core/bounded_document.h): kNotJson and kRefused (JSON beyond those
// bounds, or a document of more than kMaxPlanItems plans, with why in
// words) leave out as it was; kMalformed (a JSON value that is not a
// document) leaves it cleared. The memory a large text took while it was
// read is given back (GiveBackDocumentMemory).
PlanRead ReadPlanDocument(std::string_view text, PlanDocument& out, std::string& why);

// The document as one JSON line, as plan_dump prints it (tools); ok tells
// whether the message it came from read as a document.
std::string PlanDocumentJson(const PlanDocument& doc, bool ok = true);

}  // namespace Velmar
