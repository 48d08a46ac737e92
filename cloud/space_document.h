#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "s52/color.h"

namespace Velmar {

// One ship of the shared pilotage plan: particulars, planned time, berths and
// assigned pilots, carried as the publisher wrote them (times in its unit,
// free texts unchecked). A plain value: copies copy every field.
struct ShipPlan {
  static constexpr uint32_t kNoMmsi = 0x7FFFFFFF;
  static constexpr uint32_t kNoImo = 0x7FFFFFFF;

  uint32_t mmsi = kNoMmsi;
  std::string nameEN;
  std::string nameZH;
  std::string callSign;
  uint32_t imo = kNoImo;
  std::string country;
  float length = 0;
  float width = 0;
  float draft = 0;
  int64_t planTime = 0;
  std::string dynamic;
  std::string startPos;
  std::string endPos;
  std::vector<std::string> pilots;
  std::string remarks;

  // Resets every field to its default, then reads the plan's keys from an
  // object. A key that is missing or of another type leaves its default.
  // Returns false when the value is not an object or a read failed.
  bool FromJson(const nlohmann::json& value);

  bool operator==(const ShipPlan&) const = default;
};

// The pilotage-plan document of one space as the plan channel publishes it.
// Its owner fills it with FromJson (or Clear) and publishes it whole; readers
// copy it. Only read from JSON, never written.
struct SpaceDocument {
  std::string formatVersion = "1.1";
  std::string spaceName;
  int64_t lastTime = 0;
  Color defaultColor;           // all four bytes 0 until the document gives one
  std::vector<ShipPlan> items;  // document order
  // Every item's mmsi (kNoMmsi for items without one), for quick membership
  // tests.
  std::unordered_set<uint32_t> mmsis;

  // Resets every field to its default.
  void Clear();
  // Clears, then reads the document's keys and its "items" (elements that
  // are no plan object are skipped). Returns false when the value is not an
  // object or a read failed; the items read so far stay.
  bool FromJson(const nlohmann::json& value);
};

// What the program takes from a document as one JSON line, the tools' view:
// {"ok","formatVersion","spaceName","lastTime","defaultColor":[r,g,b,a],
// "items":[plans under their JSON keys],"mmsis":[ascending]}; ok tells
// whether the text read as a document.
std::string SpaceDocumentJson(const SpaceDocument& doc, bool ok);

}  // namespace Velmar
