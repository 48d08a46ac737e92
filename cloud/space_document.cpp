/*
 * Turns a parsed JSON value into a pilotage-plan document and writes such a document back out as
 * one line of JSON text. Reading is forgiving: small readers look up one key each and check its
 * type before touching the field, so a bad value costs only itself. The document's reader resets
 * everything first, then passes the list elements to the plan's reader and records the mmsi of
 * those that succeed. Writing sorts the unordered parts, so equal content gives equal text.
 */
#include "cloud/space_document.h"

#include <exception>
#include <set>

#include <nlohmann/json.hpp>

namespace Velmar {
namespace {

using Json = nlohmann::json;

// The field readers: each leaves the field unchanged when the key is missing
// or its value has another type.

const Json* Member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The parser stores non-negative whole numbers as unsigned and negative ones as signed, so both
// kinds must be read here.
int64_t AsInteger(const Json& v) {
  return v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>()) : v.get<int64_t>();
}

void ReadUint32(const Json& object, const char* key, uint32_t& field) {
  const Json* v = Member(object, key);
  // is_number_integer holds for signed and unsigned values but not for 5.0. The cast keeps the low
  // 32 bits: -1 is stored as 4294967295.
  if (v != nullptr && v->is_number_integer()) field = static_cast<uint32_t>(AsInteger(*v));
}

void ReadInt64(const Json& object, const char* key, int64_t& field) {
  const Json* v = Member(object, key);
  if (v != nullptr && v->is_number_integer()) field = AsInteger(*v);
}

void ReadFloat(const Json& object, const char* key, float& field) {
  const Json* v = Member(object, key);
  if (v != nullptr && v->is_number()) field = v->get<float>();
}

void ReadText(const Json& object, const char* key, std::string& field) {
  const Json* v = Member(object, key);
  if (v != nullptr && v->is_string()) field = v->get<std::string>();
}

void ReadTextList(const Json& object, const char* key, std::vector<std::string>& field) {
  const Json* v = Member(object, key);
  if (v == nullptr || !v->is_array()) return;
  // Appends, so the field must be empty beforehand; ["A", 3, "B"] adds A and B.
  for (const Json& element : *v) {
    if (element.is_string()) field.push_back(element.get<std::string>());
  }
}

// Three or four channel values; alpha, when given, must be unsigned.
void ReadColor(const Json& object, const char* key, Color& field) {
  const Json* v = Member(object, key);
  if (v == nullptr || !v->is_array() || (v->size() != 3 && v->size() != 4)) return;
  // The checks all come before the one assignment, so a bad channel cannot leave a half-changed
  // colour.
  for (size_t i = 0; i < 3; ++i) {
    if (!(*v)[i].is_number_integer()) return;
  }
  if (v->size() == 4 && !(*v)[3].is_number_unsigned()) return;
  const auto channel = [&](size_t i) { return static_cast<uint8_t>(AsInteger((*v)[i])); };
  // [10, 20, 30] gets alpha 255, fully opaque. Each channel is cut to one byte, so 256 would
  // become 0.
  field = Color(channel(0), channel(1), channel(2), v->size() == 4 ? channel(3) : 255);
}

}  // namespace

bool ShipPlan::FromJson(const Json& value) {
  *this = ShipPlan();
  if (!value.is_object()) return false;
  try {
    ReadUint32(value, "mmsi", mmsi);
    ReadText(value, "nameEN", nameEN);
    ReadText(value, "nameZH", nameZH);
    ReadText(value, "callSign", callSign);
    ReadUint32(value, "imo", imo);
    ReadText(value, "country", country);
    ReadFloat(value, "length", length);
    ReadFloat(value, "width", width);
    ReadFloat(value, "draft", draft);
    ReadInt64(value, "planTime", planTime);
    ReadText(value, "dynamic", dynamic);
    ReadText(value, "startPos", startPos);
    ReadText(value, "endPos", endPos);
    ReadTextList(value, "pilots", pilots);
    ReadText(value, "remarks", remarks);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void SpaceDocument::Clear() { *this = SpaceDocument(); }

bool SpaceDocument::FromJson(const Json& value) {
  Clear();
  if (!value.is_object()) return false;
  try {
    ReadText(value, "formatVersion", formatVersion);
    ReadText(value, "spaceName", spaceName);
    ReadInt64(value, "lastTime", lastTime);
    ReadColor(value, "defaultColor", defaultColor);
    const Json* list = Member(value, "items");
    // A document without a list is still valid; it just has no plans.
    if (list == nullptr || !list->is_array()) return true;
    for (const Json& element : *list) {
      ShipPlan plan;
      // An empty object passes as a plan and puts kNoMmsi into the set. Two plans with the same
      // mmsi both stay in items but share one set entry.
      if (!plan.FromJson(element)) continue;
      mmsis.insert(plan.mmsi);
      items.push_back(std::move(plan));
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

namespace {

nlohmann::ordered_json PlanLine(const ShipPlan& p) {
  return {{"mmsi", p.mmsi},     {"nameEN", p.nameEN},     {"nameZH", p.nameZH},   {"callSign", p.callSign},
          {"imo", p.imo},       {"country", p.country},   {"length", p.length},   {"width", p.width},
          {"draft", p.draft},   {"planTime", p.planTime}, {"dynamic", p.dynamic}, {"startPos", p.startPos},
          {"endPos", p.endPos}, {"pilots", p.pilots},     {"remarks", p.remarks}};
}

}  // namespace

std::string SpaceDocumentJson(const SpaceDocument& doc, bool ok) {
  // Made an array explicitly, so that a document without plans prints [] and not null.
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const ShipPlan& p : doc.items) items.push_back(PlanLine(p));
  const std::set<uint32_t> mmsis(doc.mmsis.begin(), doc.mmsis.end());
  const nlohmann::ordered_json line = {
      {"ok", ok},
      {"formatVersion", doc.formatVersion},
      {"spaceName", doc.spaceName},
      {"lastTime", doc.lastTime},
      {"defaultColor", {doc.defaultColor.r, doc.defaultColor.g, doc.defaultColor.b, doc.defaultColor.a}},
      {"items", items},
      {"mmsis", mmsis}};
  // Indent -1 keeps the text on one line; replace puts U+FFFD where a text holds invalid UTF-8,
  // where the default handler would throw.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace Velmar
