// The navigation-state developer tool: one program, one mode per file, each
// checking one part of the navigation state on real or hand-made data.

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/log.h"
#include "tools/nav_tool/nav_modes.h"

namespace {

// Dispatches the command line to one of the tool's modes. main compares the first word with the
// names in kModes and hands the rest to the matching function, whose return value becomes the exit
// status. PrintUsage walks the same table, so one new row makes a mode both runnable and listed.
// Command lines that name no mode end with 2.
struct Mode {
  const char* name;
  const char* summary;
  int (*run)(int argc, const char* const* argv);
};

// Names are matched whole, so "route" and "routes" do not clash; the row order is the order in the
// help.
const Mode kModes[] = {
    {"cpa", navtool::kCpaSummary, navtool::RunCpa},          {"feed", navtool::kFeedSummary, navtool::RunFeed},
    {"live", navtool::kLiveSummary, navtool::RunLive},       {"plans", navtool::kPlansSummary, navtool::RunPlans},
    {"route", navtool::kRouteSummary, navtool::RunRoute},    {"routes", navtool::kRoutesSummary, navtool::RunRoutes},
    {"lists", navtool::kListsSummary, navtool::RunLists},    {"meet", navtool::kMeetSummary, navtool::RunMeet},
    {"record", navtool::kRecordSummary, navtool::RunRecord}, {"play", navtool::kPlaySummary, navtool::RunPlay},
    {"ships", navtool::kShipsSummary, navtool::RunShips},
};

void PrintUsage() {
  std::printf(
      "usage: nav_tool <mode> [--help] [arguments]\n\n"
      "Checks parts of the navigation state on data given on standard input.\n"
      "\"nav_tool <mode> --help\" describes a mode.\n\nmodes:\n");
  for (const Mode& m : kModes) std::printf("  %-8s %s\n", m.name, m.summary);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "nav_tool: missing mode (see nav_tool --help)\n");
    return 2;
  }
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    PrintUsage();
    return 0;
  }
  for (const Mode& m : kModes) {
    // The mode name takes the place of the program name: for "nav_tool lists show" the mode gets
    // argc 2 with "lists" as argv[0] and "show" as argv[1].
    if (first == m.name) return m.run(argc - 1, argv + 1);
  }
  // The empty test guards first[0]; an empty word is reported as an unknown mode.
  if (!first.empty() && first[0] == '-') {
    std::fprintf(stderr, "nav_tool: unknown argument \"%s\" (see nav_tool --help)\n",
                 Velmar::QuoteControls(argv[1]).c_str());
  } else {
    std::fprintf(stderr, "nav_tool: unknown mode \"%s\" (see nav_tool --help)\n",
                 Velmar::QuoteControls(argv[1]).c_str());
  }
  return 2;
}
