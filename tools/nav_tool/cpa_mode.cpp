// nav_tool cpa: ComputeCpa over cases read from standard input.

#include <cstdio>
#include <sstream>
#include <string>

#include "core/arg_parser.h"
#include "core/geodesy.h"
#include "nav/cpa.h"
#include "tools/nav_tool/nav_modes.h"

namespace navtool {

// Turns each usable input line into nine numbers, hands them to ComputeCpa in the order they were
// read, and prints one result line per encounter. ReadCase decides whether a line is a case and
// Value formats the four results. Cases share nothing but the line count and the exit status.
const char kCpaSummary[] = "closest point of approach and bow crossing of encounters";

namespace {

constexpr const char kUsage[] = R"(usage: nav_tool cpa [--help] < cases

Reads one encounter per line on standard input: nine numbers separated by
blanks, the arguments of the CPA computation in its order and units:
  ownLon ownLat (degrees) ownSpeed (mm/s) ownCourse bowDirection (degrees)
  targetLon targetLat (degrees) targetSpeed (mm/s) targetCourse (degrees)
and prints for each the line
  ok cpa tcpa bcr bct
with ok 1 when there is relative motion (0 for none), CPA and the bow-crossing
range in metres, TCPA and the bow-crossing time in seconds (6 decimals); the
bow-crossing range and time read --- when the target never crosses ahead of
the bow, and all four when a latitude lies outside -90 to 90.
Blank lines and lines starting with '#' are skipped. A line that is not nine
numbers is reported on standard error and the exit status is then 1.
)";

// The array reference fixes the loop at nine values. One more read must then fail, so a tenth word
// of any kind refuses the line, while trailing blanks and the newline do not. On false, v may be
// partly filled.
bool ReadCase(const std::string& line, double (&v)[9]) {
  std::istringstream in(line);
  for (double& x : v) {
    if (!(in >> x)) return false;
  }
  std::string rest;
  return !(in >> rest);
}

// A value with 6 decimals, or --- when it has none.
std::string Value(double v) {
  if (Velmar::IsUnsetValue(v)) return "---";
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

}  // namespace

int RunCpa(int argc, const char* const* argv) {
  Velmar::ArgParser args("nav_tool", kUsage);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  int status = 0;
  int lineNumber = 0;
  char buffer[4096];
  std::string line;
  while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    line = buffer;
    // Counted before anything is skipped, so the number in an error message includes blank and
    // comment lines.
    ++lineNumber;
    // With \r in the set, an empty line ending in CRLF counts as blank; a '#' may also be
    // indented.
    const size_t start = line.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || line[start] == '#') continue;
    double v[9];
    if (!ReadCase(line, v)) {
      std::fprintf(stderr, "nav_tool: line %d: expected nine numbers\n", lineNumber);
      // A bad line only marks the exit status; later cases are still computed.
      status = 1;
      continue;
    }
    double cpa = 0, tcpa = 0, bcr = 0, bct = 0;
    const bool ok = Velmar::ComputeCpa(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], cpa, tcpa, bcr, bct);
    std::printf("%d %s %s %s %s\n", ok ? 1 : 0, Value(cpa).c_str(), Value(tcpa).c_str(), Value(bcr).c_str(),
                Value(bct).c_str());
  }
  return status;
}

}  // namespace navtool
