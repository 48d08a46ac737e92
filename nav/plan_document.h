#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Velmar {

// The pilotage-plan document as the plan store keeps it. The full document
// and plan records (every plan field with its reading rules) belong with the
// cloud data sets; until they are in, this small stand-in keeps the document's
// own fields and each plan as its MMSI and JSON text, read by the same rules
// for what makes a document malformed. Swap it by changing the alias below
// and ReadPlanDocument.
struct PlanItemStandIn {
  uint32_t mmsi = 0;
  std::string json;  // the plan object as received
};

struct PlanDocumentStandIn {
  std::string formatVersion = "1.1";
  std::string spaceName;
  int64_t lastTime = 0;
  uint32_t defaultColor = 0;
  std::vector<PlanItemStandIn> items;
  std::unordered_map<uint32_t, size_t> mmsis;  // MMSI -> position in items

  // Back to the empty document.
  void Clear() { *this = PlanDocumentStandIn(); }
};

using PlanDocument = PlanDocumentStandIn;

// How a message text read.
enum class PlanRead { kNotJson, kMalformed, kRead };

// Reads a plan message: kNotJson leaves out as it was; kMalformed (a JSON
// value that is not a document object) leaves it cleared.
PlanRead ReadPlanDocument(std::string_view text, PlanDocument& out);

// The document as one JSON line (tools).
std::string PlanDocumentJson(const PlanDocument& doc);

}  // namespace Velmar
