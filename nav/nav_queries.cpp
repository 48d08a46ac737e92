/*
 * Answers the UI's calls on targets, own ship, route monitoring, links and ship search from
 * process-wide objects. A query holds the owner's mutex while it copies values out, and calls to
 * the chart come after its release, so a redraw request is never made under one of these locks.
 * Picks pass through the registry: a hit test runs first, then TakePicked reads the picked MMSI
 * back. A name search has two steps: SearchShipsByName stores the query and the local hits in
 * g_search, and GetShipSearchResults later merges them with the server's answer to the same text.
 */
#include "nav/nav_queries.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <utility>

#include "core/geodesy.h"
#include "nav/ais_client.h"
#include "nav/history_hooks.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "nav/wifi_client.h"
#include "net/net_manager.h"
#include "view/chart.h"

namespace Velmar {

std::atomic<bool> ActiveRouteIsLocal{false};
std::atomic<uint8_t> AisDockMode{0};
std::atomic<uint8_t> OwnDockMode{0};
ShipSearchFlag ShipSearchChanged;

namespace {

constexpr size_t kMaxLocalResults = 50;
constexpr int64_t kSatellitesFreshS = 10;

Mutex g_routeSourceMutex;
RouteMonitorSource g_routeSource GUARDED_BY(g_routeSourceMutex);

// The last name search: its query and what the registry gave for it.
struct SearchState {
  Mutex mutex;
  std::string query GUARDED_BY(mutex);
  std::vector<std::pair<uint32_t, std::string>> local GUARDED_BY(mutex);
};
SearchState g_search;

// Reads and, on request, clears the pick under one lock, so a pick made by another caller cannot
// slip in between and be lost unseen.
uint32_t TakePicked(bool forget) {
  MutexLock lock(g_targetRegistry.mutex);
  const uint32_t picked = g_targetRegistry.pickedMmsi;
  if (forget) g_targetRegistry.pickedMmsi = kNoMmsi;
  return picked;
}

// The hit test on the main chart's current view.
uint32_t HitMainChart(double sx, double sy, bool& changed) {
  const ChartViewParams view = MainChart().Snapshot();
  changed = false;
  return g_targetRegistry.HitTest(view, sx, sy, changed);
}

// Uses the stream's default of six significant digits: 1234.567 gives "1234.57", and 1234567 gives
// "1.23457e+06".
std::string NumberText(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// An out-of-range value becomes 0, not the nearest limit: with max 1259, both 1260 and -5 give 0.
int32_t ClampDimension(int32_t v, int32_t max) { return v < 0 || v > max ? 0 : v; }

}  // namespace

uint32_t PickTargetAt(double sx, double sy) {
  bool changed = false;
  HitMainChart(sx, sy, changed);
  if (changed) MainChart().Invalidate(false);
  return TakePicked(false);
}

uint32_t TakeTargetAt(double sx, double sy) {
  PickTargetAt(sx, sy);
  return TakePicked(true);
}

uint32_t HoverTargetAt(double sx, double sy) {
  // The change flag is dropped on purpose: the pick is forgotten at once, so there is no new
  // selection to draw.
  bool changed = false;
  HitMainChart(sx, sy, changed);
  return TakePicked(true);
}

bool SelectTarget(uint32_t mmsi) {
  bool valid = false;
  double xM = 0;
  double yM = 0;
  {
    MutexLock lock(g_targetRegistry.mutex);
    // The pick is set before the lookup, so an MMSI the registry does not hold still becomes the
    // picked one.
    g_targetRegistry.pickedMmsi = mmsi;
    if (const Target* t = g_targetRegistry.Find(mmsi)) {
      valid = IsValidPosition(t->lat, t->lon);
      xM = t->x;
      yM = t->y;
    }
  }
  // Uses the world coordinates copied under the lock; the Target pointer must not be used once the
  // lock is released.
  if (valid) MainChart().CenterOnWorld(xM, yM);
  MainChart().Invalidate(false);
  return valid;
}

bool GetTargetPosition(uint32_t mmsi, int32_t& latMicroDeg, int32_t& lonMicroDeg) {
  MutexLock lock(g_targetRegistry.mutex);
  const Target* t = g_targetRegistry.Find(mmsi);
  if (t == nullptr) return false;
  // Both outputs are written even when the position is invalid, and left untouched when the target
  // is unknown; callers must test the result.
  latMicroDeg = t->lat;
  lonMicroDeg = t->lon;
  return IsValidPosition(t->lat, t->lon);
}

std::string GetTargetName(uint32_t mmsi) {
  MutexLock lock(g_targetRegistry.mutex);
  const Target* t = g_targetRegistry.Find(mmsi);
  return t == nullptr ? std::string() : std::string(t->name);
}

void ClearTargets() {
  g_targetRegistry.Clear();
  MainChart().Invalidate(true);
}

void ResetOwnShip() {
  MutexLock lock(g_ownShip.mutex);
  g_ownShip.Reset();
}

void GetOwnShipPosition(double& lonDeg, double& latDeg) {
  MutexLock lock(g_ownShip.mutex);
  lonDeg = g_ownShip.record.lon / 1000000.0;
  latDeg = g_ownShip.record.lat / 1000000.0;
}

std::vector<int32_t> GetOwnShipStatus() {
  const int64_t now = History::Now();
  Target r;
  {
    MutexLock lock(g_ownShip.mutex);
    r.lat = g_ownShip.record.lat;
    r.lon = g_ownShip.record.lon;
    r.time = g_ownShip.record.time;
    r.sog = g_ownShip.record.sog;
    r.cog = g_ownShip.record.cog;
    r.heading = g_ownShip.record.heading;
    r.rot = g_ownShip.record.rot;
    r.origin = g_ownShip.record.origin;
  }
  int32_t age = -1;
  if (IsValidPosition(r.lat, r.lon) && r.time > 0) {
    // A fix at 1000 read at 1007 gives 7, one dated 1010 gives 0; the upper bound keeps the cast
    // within int32_t.
    age = static_cast<int32_t>(std::clamp<int64_t>(now - r.time, 0, 2147483647));
  }
  // The kind of the data sits above the low four bits of origin: 33 >> 4 gives 2.
  return {age, r.lon, r.lat, r.sog, r.cog, r.heading, r.rot, r.origin >> 4};
}

bool HasFreshFix(const std::vector<int32_t>& status) {
  // The size test comes first because it guards status[0]; an age of -1 is refused before the
  // freshness test.
  return status.size() == 8 && status[0] >= 0 && IsFreshFixAge(status[0]);
}

std::vector<int32_t> GetOwnShipSourceStatus() {
  const int64_t now = History::Now();
  MutexLock lock(g_ownShip.mutex);
  const bool fresh = now - g_ownShip.satellitesTime <= kSatellitesFreshS;
  return {fresh ? g_ownShip.satellitesInUse : -1, -1};
}

std::vector<double> GetBerthingSpeeds() {
  Velocity bow;
  Velocity stern;
  Velocity mid;
  double heading = 0;
  double sogMps = 0;
  {
    MutexLock lock(g_ownShip.mutex);
    // All three estimates are needed: if one fails, the result is empty instead of partly filled.
    if (!g_ownShip.filter.GetEstimate(MotionFilter::kMidships, mid) ||
        !g_ownShip.filter.GetEstimate(MotionFilter::kBowCentre, bow) ||
        !g_ownShip.filter.GetEstimate(MotionFilter::kSternCentre, stern)) {
      return {};
    }
    heading = g_ownShip.filter.headingDeg();
    // A speed not sent bounds nothing: the hull's own along speed stands.
    sogMps = SpeedSent(g_ownShip.record.sog) ? g_ownShip.record.sog / 1000.0 : HUGE_VAL;
  }
  // The part of the speed across the hull, positive to starboard: with heading 0, 0.5 m/s on
  // course 90 gives 0.5, on course 270 gives -0.5. The angle needs no wrapping, as sine and cosine
  // are periodic.
  auto lateral = [heading](const Velocity& v) { return v.speedMps * std::sin((v.courseDeg - heading) * kDegToRad); };
  const double along = mid.speedMps * std::cos((mid.courseDeg - heading) * kDegToRad);
  // Only the upper side is bounded: an along speed of 0.5 with a SOG of 0.2 gives 0.2, while -0.3
  // (moving astern) passes unchanged.
  return {lateral(bow), lateral(stern), std::min(sogMps, along)};
}

std::vector<int32_t> GetOwnShipDimensions() {
  const bool fromAis = g_ownShip.state.load() == OwnShip::kFromAis && g_ownShip.manualDimensions.load() == 0;
  MutexLock lock(g_ownShip.mutex);
  // A zero length or beam means AIS gave no usable size, so the whole set falls back to the
  // configured values; the two sources are never mixed.
  if (fromAis && g_ownShip.record.length != 0 && g_ownShip.record.width != 0) {
    return {g_ownShip.record.length, g_ownShip.record.width, g_ownShip.record.left, g_ownShip.record.trail, 0};
  }
  return {g_ownShip.lengthDm, g_ownShip.beamDm, g_ownShip.toPortDm, g_ownShip.toSternDm, 0};
}

void SetOwnShipDimensions(int32_t lengthDm, int32_t beamDm, int32_t toPortDm, int32_t toSternDm) {
  if (g_ownShip.manualDimensions.load() == 0) return;
  {
    MutexLock lock(g_ownShip.mutex);
    // The clamp must precede the cast: a negative number would otherwise wrap to a large uint16_t.
    g_ownShip.lengthDm = static_cast<uint16_t>(ClampDimension(lengthDm, 10219));
    g_ownShip.beamDm = static_cast<uint16_t>(ClampDimension(beamDm, 1259));
    g_ownShip.toPortDm = static_cast<uint16_t>(ClampDimension(toPortDm, 629));
    g_ownShip.toSternDm = static_cast<uint16_t>(ClampDimension(toSternDm, 5109));
  }
  MainChart().Invalidate(false);
}

void SetCursorPoint(double sx, double sy) {
  const ChartViewParams view = MainChart().Snapshot();
  // The cursor is kept in world coordinates, so later panning or zooming does not change the place
  // it marks.
  const PointD world = view.ScreenToWorld(sx, sy);
  g_ownShip.cursor.Set(world.x, world.y);
}

void ClearCursorPoint() {
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.cursor.ClearLocked();
  }
  MainChart().Invalidate(false);
}

void SetRouteMonitorSource(RouteMonitorSource source) {
  MutexLock lock(g_routeSourceMutex);
  g_routeSource = std::move(source);
}

std::vector<std::string> RouteMonitorTexts(const RouteMonitorValues& v) {
  if (v.nextWaypoint == -1) return {};
  return {NumberText(v.crossTrackM),
          NumberText(v.distanceToNextM),
          v.timeToNextS == 2147483647 ? "-1" : std::to_string(v.timeToNextS),
          v.nextName,
          NumberText(v.distanceToGoM),
          std::isfinite(v.timeToEndS) ? NumberText(v.timeToEndS) : "-1"};
}

std::vector<std::string> GetRouteMonitorTexts() {
  RouteMonitorSource source;
  {
    MutexLock lock(g_routeSourceMutex);
    // Copied so that the callback runs without this mutex and can take a route store's own lock
    // without nesting.
    source = g_routeSource;
  }
  RouteMonitorValues v;
  // The empty test must come first, since calling an empty std::function throws.
  if (!source || !source(ActiveRouteIsLocal.load(), v)) return {};
  return RouteMonitorTexts(v);
}

std::vector<int32_t> GetClientLinkStatus(int32_t which) {
  // The casts give both branches the common base type, which the conditional operator needs.
  NetCli* client = which == 0 ? static_cast<NetCli*>(&g_wifiClient) : static_cast<NetCli*>(&g_aisClient);
  NetManager& manager = NetManager::Instance();
  int32_t state = -1;
  if (!manager.GetState(client, state)) state = -1;
  int64_t last = 0;
  int32_t idle = -1;
  if (manager.GetLastActivity(client, last) && last > 0) {
    idle = static_cast<int32_t>(std::clamp<int64_t>(History::Now() - last, 0, 2147483647));
  }
  return {state, idle};
}

void SetAisDockMode(bool on) {
  AisDockMode = on ? 1 : 0;
  MainChart().Invalidate(false);
}

void SetOwnDockMode(bool on) {
  OwnDockMode = on ? 1 : 0;
  MainChart().Invalidate(false);
}

std::vector<std::string> SearchShipsByName(const std::string& query) {
  std::string upper = query;
  for (char& c : upper) {
    // Only ASCII letters change; other bytes, such as those of UTF-8 sequences, stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::vector<std::pair<uint32_t, std::string>> local;
  if (!upper.empty()) {
    g_aisClient.RequestSearch(upper);
    TargetRegistry& reg = g_targetRegistry;
    MutexLock lock(reg.mutex);
    // The index is ordered by name, so names sharing the prefix lie together from lower_bound on,
    // and the first mismatch ends the scan: for "AN", "ANNA" and "ANTON" are taken and "BELLA"
    // stops it.
    for (auto it = reg.nameIndex.lower_bound(upper);
         it != reg.nameIndex.end() && local.size() < kMaxLocalResults && it->first.compare(0, upper.size(), upper) == 0;
         ++it) {
      local.emplace_back(it->second, it->first);
    }
  }
  std::vector<std::string> lines;
  // The lines must be built before local is moved into g_search below.
  for (const auto& [mmsi, name] : local) lines.push_back(std::to_string(mmsi) + ";" + name);
  MutexLock lock(g_search.mutex);
  g_search.query = upper;
  g_search.local = std::move(local);
  return lines;
}

std::string LastShipSearchQuery() {
  MutexLock lock(g_search.mutex);
  return g_search.query;
}

std::vector<std::string> GetShipSearchResults() {
  std::multimap<std::string, uint32_t> byName;
  std::string query;
  {
    MutexLock lock(g_search.mutex);
    query = g_search.query;
    for (const auto& [mmsi, name] : g_search.local) byName.emplace(name, mmsi);
  }
  const AISClient::SearchResults online = g_aisClient.GetSearchResults();
  // The server answers later, so its results may belong to an earlier query; they count only if
  // their text equals the stored one.
  if (!query.empty() && online.kind == 1 && online.text == query) {
    for (size_t i = 0; i < online.ids.size(); ++i) {
      // The name list may be shorter than the id list; an id without a name gets an empty one and
      // sorts first.
      const std::string name = i < online.names.size() ? online.names[i] : std::string();
      const auto [first, last] = byName.equal_range(name);
      // Duplicates are sought among equal names only, so one MMSI under two different names yields
      // two lines.
      const bool known = std::any_of(first, last, [&](const auto& e) { return e.second == online.ids[i]; });
      if (!known) byName.emplace(name, online.ids[i]);
    }
  }
  std::vector<std::string> lines;
  for (const auto& [name, mmsi] : byName) lines.push_back(std::to_string(mmsi) + ";" + name);
  return lines;
}

}  // namespace Velmar
