// plan_dump: reads a pilotage-plan document (JSON) on stdin the way the plan
// channel's client does and prints what the program takes from it as one
// JSON line.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "core/arg_parser.h"
#include "nav/plan_document.h"

namespace {

// Reads a whole JSON document from standard input, has it parsed into a plan document and prints
// that document as one line. The line is printed in failure cases too, from a cleared document, so
// a script always gets output to parse.
constexpr const char kHelp[] = R"(usage: plan_dump < document.json

Reads a pilotage-plan document on stdin and prints one JSON line:
  {"ok":true|false,"formatVersion":..,"spaceName":..,"lastTime":..,
   "defaultColor":[r,g,b,a],"items":[..],"mmsis":[ascending]}
"ok" is false when the text is not JSON, is beyond the bounds the program
reads (nested more than 64 levels, too many values for its bytes, more
than 10000 plans) or the document is not an object; the fields then show
the cleared document. Exits 1, saying why, when the text is not JSON or
beyond those bounds.
)";

}  // namespace

int main(int argc, char** argv) {
  Velmar::ArgParser args("plan_dump", kHelp);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  // The stream buffer iterators take the bytes unchanged; formatted reading would skip whitespace.
  const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::string why;
  Velmar::PlanDocument doc;
  const Velmar::PlanRead read = Velmar::ReadPlanDocument(text, doc, why);
  const bool ok = read == Velmar::PlanRead::kRead;
  // Drops whatever a failed read left in the document, so no partial plan is printed.
  if (!ok) doc.Clear();
  std::printf("%s\n", Velmar::PlanDocumentJson(doc, ok).c_str());
  // Other outcomes, such as a document that is not an object, print "ok":false but still exit 0.
  if (read == Velmar::PlanRead::kNotJson || read == Velmar::PlanRead::kRefused) {
    std::fprintf(stderr, "plan_dump: stdin does not hold a plan document the program reads: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
