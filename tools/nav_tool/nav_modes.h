#pragma once

// The modes of nav_tool, one per file. Each takes the words after its name,
// reads standard input and writes standard output; it returns the exit status.

#include <string>

namespace Velmar {
struct Target;
}  // namespace Velmar

namespace navtool {

// One line per case: the nine arguments of ComputeCpa; prints
// "ok cpa tcpa bcr bct".
int RunCpa(int argc, const char* const* argv);
extern const char kCpaSummary[];

// Raw receiver bytes through a sentence buffer and the input dispatcher;
// prints the own ship and every registry record as JSON lines.
int RunFeed(int argc, const char* const* argv);
extern const char kFeedSummary[];
// Receiver bytes as they arrive, dispatched and recorded into the history day
// files; prints each commit, then what feed prints.
int RunRecord(int argc, const char* const* argv);
extern const char kRecordSummary[];

// Plays a history day into the navigation state; prints each applied row.
int RunPlay(int argc, const char* const* argv);
extern const char kPlaySummary[];

// Opens a live source as the settings would (serial port, TCP source or the
// target server), runs for some seconds and prints what feed prints.
int RunLive(int argc, const char* const* argv);
extern const char kLiveSummary[];

// Prints the own ship and every registry record as JSON lines (feed's output).
void PrintNavState();
// Splits "HOST:PORT" or "[IPv6]:PORT" as ServerAddress::Parse reads it (no
// user part, scheme or path; port 1..65535); false for anything else.
bool SplitHostPort(const std::string& text, std::string& host, int& port);
// Prints one registry target as feed does.
void PrintTargetLine(const Velmar::Target& t);

// The ships database kept in step with a ships data server, or one vessel
// looked up by MMSI.
int RunShips(int argc, const char* const* argv);
extern const char kShipsSummary[];

// The pilotage-plan document of a space, printed at each change.
int RunPlans(int argc, const char* const* argv);
extern const char kPlansSummary[];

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
