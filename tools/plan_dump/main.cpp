// plan_dump: reads a pilotage-plan document (JSON) on stdin the way the plan
// channel's client does and prints what the program takes from it as one
// JSON line.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/space_document.h"
#include "core/arg_parser.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char kHelp[] = R"(usage: plan_dump < document.json

Reads a pilotage-plan document on stdin and prints one JSON line:
  {"ok":true|false,"formatVersion":..,"spaceName":..,"lastTime":..,
   "defaultColor":[r,g,b,a],"items":[..],"mmsis":[ascending]}
"ok" is false when the text is not JSON or the document is not an object;
the fields then show the cleared document. Exits 1 when the text is not JSON.
)";

Json PlanJson(const Velmar::ShipPlan& p) {
  return {{"mmsi", p.mmsi},         {"nameEN", p.nameEN},     {"nameZH", p.nameZH},   {"callSign", p.callSign},
          {"imo", p.imo},           {"country", p.country},   {"length", p.length},   {"width", p.width},
          {"draft", p.draft},       {"planTime", p.planTime}, {"dynamic", p.dynamic}, {"startPos", p.startPos},
          {"endPos", p.endPos},     {"pilots", p.pilots},     {"remarks", p.remarks}};
}

Json DocumentJson(bool ok, const Velmar::SpaceDocument& d) {
  Json items = Json::array();
  for (const Velmar::ShipPlan& p : d.items) items.push_back(PlanJson(p));
  const std::set<uint32_t> mmsis(d.mmsis.begin(), d.mmsis.end());
  return {{"ok", ok},
          {"formatVersion", d.formatVersion},
          {"spaceName", d.spaceName},
          {"lastTime", d.lastTime},
          {"defaultColor", {d.defaultColor.r, d.defaultColor.g, d.defaultColor.b, d.defaultColor.a}},
          {"items", items},
          {"mmsis", mmsis}};
}

}  // namespace

int main(int argc, char** argv) {
  Velmar::ArgParser args("plan_dump", kHelp);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  Velmar::SpaceDocument doc;
  const bool parsed = !value.is_discarded();
  const bool ok = parsed && doc.FromJson(value);
  if (!ok) doc.Clear();
  std::printf("%s\n", DocumentJson(ok, doc).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  if (!parsed) {
    std::fprintf(stderr, "plan_dump: stdin does not hold a JSON text\n");
    return 1;
  }
  return 0;
}
