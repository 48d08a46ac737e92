#include "nav/plan_document.h"

#include <nlohmann/json.hpp>

namespace Velmar {

namespace {

using Json = nlohmann::json;

// Each field keeps its value when the key is missing or of another type.
void ReadText(const Json& o, const char* key, std::string& field) {
  const auto it = o.find(key);
  if (it != o.end() && it->is_string()) field = it->get<std::string>();
}

void ReadInt64(const Json& o, const char* key, int64_t& field) {
  const auto it = o.find(key);
  if (it != o.end() && it->is_number_integer()) field = it->get<int64_t>();
}

// Red, green, blue and an optional unsigned alpha (255 when absent), packed
// as four bytes R, G, B, A from the low byte up.
void ReadColour(const Json& o, const char* key, uint32_t& field) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_array() || (it->size() != 3 && it->size() != 4)) return;
  uint32_t rgba = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (!(*it)[i].is_number_integer()) return;
    rgba |= (static_cast<uint32_t>((*it)[i].get<int64_t>()) & 0xFF) << (8 * i);
  }
  uint32_t alpha = 255;
  if (it->size() == 4) {
    if (!(*it)[3].is_number_unsigned()) return;
    alpha = static_cast<uint32_t>((*it)[3].get<uint64_t>()) & 0xFF;
  }
  field = rgba | alpha << 24;
}

void ReadItems(const Json& o, PlanDocument& doc) {
  const auto it = o.find("items");
  if (it == o.end() || !it->is_array()) return;
  for (const Json& element : *it) {
    if (!element.is_object()) continue;
    PlanItemStandIn item;
    const auto m = element.find("mmsi");
    if (m != element.end() && m->is_number_integer()) item.mmsi = static_cast<uint32_t>(m->get<int64_t>());
    item.json = element.dump();
    doc.mmsis[item.mmsi] = doc.items.size();
    doc.items.push_back(std::move(item));
  }
}

}  // namespace

PlanRead ReadPlanDocument(std::string_view text, PlanDocument& out) {
  const Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return PlanRead::kNotJson;
  out.Clear();
  if (!value.is_object()) return PlanRead::kMalformed;
  ReadText(value, "formatVersion", out.formatVersion);
  ReadText(value, "spaceName", out.spaceName);
  ReadInt64(value, "lastTime", out.lastTime);
  ReadColour(value, "defaultColor", out.defaultColor);
  ReadItems(value, out);
  return PlanRead::kRead;
}

std::string PlanDocumentJson(const PlanDocument& doc) {
  Json j = Json::object();
  j["formatVersion"] = doc.formatVersion;
  j["spaceName"] = doc.spaceName;
  j["lastTime"] = doc.lastTime;
  j["defaultColor"] = doc.defaultColor;
  Json items = Json::array();
  for (const PlanItemStandIn& item : doc.items) items.push_back(Json::parse(item.json, nullptr, false));
  j["items"] = std::move(items);
  return j.dump();
}

}  // namespace Velmar
