// plan_dump: reads a pilotage-plan document (JSON) on stdin the way the plan
// channel's client does and prints what the program takes from it as one
// JSON line.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/space_document.h"
#include "core/arg_parser.h"

namespace {

constexpr const char kHelp[] = R"(usage: plan_dump < document.json

Reads a pilotage-plan document on stdin and prints one JSON line:
  {"ok":true|false,"formatVersion":..,"spaceName":..,"lastTime":..,
   "defaultColor":[r,g,b,a],"items":[..],"mmsis":[ascending]}
"ok" is false when the text is not JSON or the document is not an object;
the fields then show the cleared document. Exits 1 when the text is not JSON.
)";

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
  std::printf("%s\n", Velmar::SpaceDocumentJson(doc, ok).c_str());
  if (!parsed) {
    std::fprintf(stderr, "plan_dump: stdin does not hold a JSON text\n");
    return 1;
  }
  return 0;
}
