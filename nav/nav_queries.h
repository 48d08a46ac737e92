#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

// The flat set of calls through which the UI reads and sets the navigation
// state: each takes the one lock it names, copies what is asked and returns
// plain values. All run on the UI thread and never hold two locks at once.

// ---- Targets (registry mutex; the main chart for picks) ----

// The target under a window point becomes the picked one (the chart redraws
// when the pick changed); returns it, kNoMmsi for none.
uint32_t PickTargetAt(double sx, double sy);
// As PickTargetAt, then forgets the pick.
uint32_t TakeTargetAt(double sx, double sy);
// The hit test without a redraw; returns the MMSI and forgets the pick.
uint32_t HoverTargetAt(double sx, double sy);
// Picks the MMSI and centres the main chart on it when it is known with a
// valid position (true); the chart redraws either way.
bool SelectTarget(uint32_t mmsi);
// The target's position in millionths of a degree; true only when it is
// known and both coordinates are valid.
bool GetTargetPosition(uint32_t mmsi, int32_t& latMicroDeg, int32_t& lonMicroDeg);
// The target's name; empty when unknown.
std::string GetTargetName(uint32_t mmsi);
// Empties the registry and redraws the chart whole.
void ClearTargets();

// ---- Own ship (own-ship mutex) ----

void ResetOwnShip();
// Longitude and latitude in degrees, without a validity test.
void GetOwnShipPosition(double& lonDeg, double& latDeg);
// Eight values: fix age in seconds (-1 without a valid position or fix time,
// 0 for a fix dated ahead), longitude, latitude, SOG, COG, heading, ROT and
// the kind of the data (1 AIS, 2 GPS).
std::vector<int32_t> GetOwnShipStatus();
// True when a GetOwnShipStatus result holds a valid fix that is current
// (IsFreshFixAge): only then do its speed, course, heading and rate of turn
// describe the ship now.
bool HasFreshFix(const std::vector<int32_t>& status);
// Satellites in use when the sentence that gave them is at most 10 s old
// (else -1), and -1.
std::vector<int32_t> GetOwnShipSourceStatus();
// Lateral speed of the bow and of the stern and the longitudinal speed of
// midships, metres per second, from the hull-motion filter; none while the
// filter took no fix in the last 30 s (no fix, a stale one, or fixes without
// a heading), rather than speeds of 0 that read as a ship at rest, and none
// while it settles after starting or after a jump of the fix, or while one of
// them is beyond what a ship makes (MotionFilter::GetEstimate).
std::vector<double> GetBerthingSpeeds();
// Length, beam, distances from port and stern (decimetres) and 0: the AIS
// values while the own ship comes from AIS with both set and the manual
// option off, else the configured ones.
std::vector<int32_t> GetOwnShipDimensions();
// Stores configured dimensions while the manual option is on; a value out of
// its range (length 0..10219, beam 0..1259, port 0..629, stern 0..5109) is
// stored as 0. Nothing while the option is off.
void SetOwnShipDimensions(int32_t lengthDm, int32_t beamDm, int32_t toPortDm, int32_t toSternDm);
// Places the cursor at a window point of the main chart.
void SetCursorPoint(double sx, double sy);
void ClearCursorPoint();

// ---- Route monitoring ----

// Which route store holds the active route (true: the local one); set with
// the route selection. Read by GetRouteMonitorTexts.
extern std::atomic<bool> ActiveRouteIsLocal;

// The monitor values of one route store, copied under its mutex.
struct RouteMonitorValues {
  int32_t nextWaypoint = -1;
  double crossTrackM = 0;
  double distanceToNextM = 0;
  int32_t timeToNextS = 2147483647;
  std::string nextName;
  double distanceToGoM = 0;
  double timeToEndS = std::numeric_limits<double>::infinity();  // infinite: none
};
// The route stores hand their values through this (installed by the route
// subsystem at start-up); false when the store has none.
using RouteMonitorSource = std::function<bool(bool localStore, RouteMonitorValues& out)>;
void SetRouteMonitorSource(RouteMonitorSource source);

// Six texts (cross track, distance to next, time to next or "-1", next name,
// distance to go, time to the route's end or "-1"), or none without a next
// waypoint.
std::vector<std::string> GetRouteMonitorTexts();
// The texts of given values (the formatting alone).
std::vector<std::string> RouteMonitorTexts(const RouteMonitorValues& v);

// ---- Connections ----

// 0: the Wi-Fi source, otherwise the target-server client. The connection
// state (-1 when not registered) and the seconds since its last activity (-1
// when none or not registered, 0 when dated ahead).
std::vector<int32_t> GetClientLinkStatus(int32_t which);

// ---- Display modes ----

// The docking modes ("AisDockMode", "OwnDockMode") the ship layers read; a
// change makes the main chart render again.
extern std::atomic<uint8_t> AisDockMode;
extern std::atomic<uint8_t> OwnDockMode;
void SetAisDockMode(bool on);
void SetOwnDockMode(bool on);

// ---- Ship search ----

// Starts a name search: the registry's names beginning with the upper-cased
// query (at most 50) at once, and the target server's answer later. Returns
// the local results as "MMSI;name". The empty query clears the results.
std::vector<std::string> SearchShipsByName(const std::string& query);
// The local results and the server's for the same query, each MMSI and name
// once, in name order, as "MMSI;name".
std::vector<std::string> GetShipSearchResults();
// The upper-cased text of the last name search; empty after the empty query.
std::string LastShipSearchQuery();

// A flag raised when the online search has new results; its reader clears
// it.
struct ShipSearchFlag {
  Mutex mutex;
  bool changed GUARDED_BY(mutex) = false;
};
extern ShipSearchFlag ShipSearchChanged;

}  // namespace Velmar
