#pragma once

// The modes of nav_tool, one per file. Each takes the words after its name,
// reads standard input and writes standard output; it returns the exit status.

namespace navtool {

// One line per case: the nine arguments of ComputeCpa; prints
// "ok cpa tcpa bcr bct".
int RunCpa(int argc, const char* const* argv);
extern const char kCpaSummary[];

// Raw receiver bytes through a sentence buffer and the input dispatcher;
// prints the own ship and every registry record as JSON lines.
int RunFeed(int argc, const char* const* argv);
extern const char kFeedSummary[];

// Opens a live source as the settings would (serial port, TCP source or the
// target server), runs for some seconds and prints what feed prints.
int RunLive(int argc, const char* const* argv);
extern const char kLiveSummary[];

// Prints the own ship and every registry record as JSON lines (feed's output).
void PrintNavState();

// One case per line: waypoints and the own ship; prints the route-monitoring
// values as a JSON line.
int RunRoute(int argc, const char* const* argv);
extern const char kRouteSummary[];

// Loads a route file as the shared store does; prints a JSON line per route.
int RunRoutes(int argc, const char* const* argv);
extern const char kRoutesSummary[];

// The user's and the cloud's list files as JSON lines; an EBL between two
// positions.
int RunLists(int argc, const char* const* argv);
extern const char kListsSummary[];

// One case per line: a route and two ships; prints where each lies on the
// route and where they meet.
int RunMeet(int argc, const char* const* argv);
extern const char kMeetSummary[];

}  // namespace navtool
