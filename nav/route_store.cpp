/*
 * Keeps the routes of a list file in memory, with one of them selected, and carries changes to
 * both memory and file. routes owns the objects, while byName and selected point into it; mutex
 * guards them together with the monitoring values and the row ids. Creating, saving and deleting
 * each give ListWrites one function that changes memory and one that writes the file. Because the
 * file may give a new route another row than memory chose, movedIds_ leads from the old id to the
 * new one. The free functions at the end work on two stores, shared and local, and clear the
 * selection in one before selecting in the other.
 */
#include "nav/route_store.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/engine_state.h"
#include "core/feature_cursor.h"
#include "core/feature_table.h"
#include "core/file_util.h"
#include "core/geodesy.h"
#include "core/list_writer.h"
#include "core/log.h"
#include "core/server_address.h"
#include "core/mercator.h"
#include "core/planar.h"
#include "core/time_util.h"
#include "nav/cloud_list.h"
#include "nav/list_file.h"
#include "nav/nav_projection.h"
#include "nav/nav_queries.h"
#include "net/workspace.h"
#include "view/chart.h"

namespace Velmar {

namespace {

using Json = nlohmann::json;

// The fill factor of a route shown whole.
constexpr double kShowRouteFill = 0.7;

Json DefaultElement() { return Json{{"maxv", 0}, {"tgname", kUnnamedWaypoint}, {"xte", 0}}; }

// Like the two setters below, returns false when the table has no such field or refuses the value,
// so that a chain of && stops at the first failure.
bool SetTextField(FeatureTable& table, const char* field, std::string_view text) {
  int32_t at = -1;
  return table.FieldIndex(field, at) && table.SetText(at, text);
}

bool SetIntField(FeatureTable& table, const char* field, int32_t value) {
  int32_t at = -1;
  return table.FieldIndex(field, at) && table.SetInt(at, value);
}

bool SetBlobField(FeatureTable& table, const char* field, const std::vector<uint8_t>& bytes) {
  int32_t at = -1;
  return table.FieldIndex(field, at) && table.SetBlob(at, bytes);
}

// Returns the "tgname" text of an attribute element; empty when the element
// is no object or the name no text.
std::string ElementName(const Json& element) {
  if (!element.is_object()) return {};
  const auto it = element.find("tgname");
  return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The names and positions a saved route gets before its legs: element i's
// "tgname" (the default name when it has none) when the attributes are an
// array holding it, else an empty name.
std::vector<RoutePoint> SavedPoints(const std::vector<IntPoint>& waypointsCm, const Json& attributes,
                                    std::vector<uint8_t>& geom) {
  std::vector<RoutePoint> points(waypointsCm.size());
  for (size_t i = 0; i < waypointsCm.size(); ++i) {
    // The blob is filled in the same loop as the points, so both hold the waypoints in the same
    // order.
    AppendListPoint(geom, waypointsCm[i]);
    RoutePoint& p = points[i];
    // The waypoints come in Mercator centimetres: 12345 is 123.45 m.
    NavMercator().Inverse(waypointsCm[i].x / 100.0, waypointsCm[i].y / 100.0, p.lon, p.lat);
    if (!attributes.is_array() || i >= attributes.size()) continue;
    const Json& element = attributes[i];
    const bool named = element.is_object() && element.contains("tgname");
    p.tgname = named ? ElementName(element) : kUnnamedWaypoint;
  }
  return points;
}

// Completes the attributes as the route file keeps them: null becomes one
// default element; an array shorter than the waypoints gets one more.
void CompleteAttributes(Json& attributes, size_t waypointCount) {
  if (attributes.is_null()) {
    attributes = Json::array({DefaultElement()});
  } else if (attributes.is_array() && attributes.size() < waypointCount) {
    // Five waypoints with three elements give four here; ReadRouteRow grows a short array to one
    // element per waypoint when the row is read back.
    attributes.push_back(DefaultElement());
  }
}

// Text that is not valid UTF-8 gets replacement characters; with the library's default handler
// dump would throw.
std::string Compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

RouteStore::RouteStore(Workspace* workspace) : workspace_(workspace) {}

RouteStore::~RouteStore() = default;

// The fallback is looked up at each call and not in the constructor, so building a store does not
// touch the common workspace.
Workspace& RouteStore::workspace() const { return workspace_ != nullptr ? *workspace_ : Workspace::Instance(); }

std::string RouteStore::path() const {
  MutexLock lock(mutex);
  return path_;
}

void RouteStore::Clear() {
  MutexLock lock(mutex);
  loaded_.store(false);
  // selected and byName hold plain pointers into routes, so they are emptied before the routes are
  // freed.
  selected = nullptr;
  byName.clear();
  routes.clear();
  highestId_ = 0;
  movedIds_.clear();
  ResetMonitoringLocked(kNoTimeS);
}

// The caller must hold the mutex; ResetMonitoring is the variant that takes it.
void RouteStore::ResetMonitoringLocked(int32_t timeToNext) {
  monitoring.nextWaypoint = -1;
  monitoring.crossTrack = 0;
  monitoring.distanceToNext = 0;
  monitoring.timeToNext = timeToNext;
  // Times kept from an earlier fix or another route would read as arrivals
  // counted from now.
  monitoring.waypointTimes.clear();
  monitoring.timeToEnd = std::numeric_limits<double>::infinity();
}

void RouteStore::ResetMonitoring(int32_t timeToNext) {
  MutexLock lock(mutex);
  ResetMonitoringLocked(timeToNext);
}

void RouteStore::Load(const std::string& path) {
  Clear();
  // Set before the file is read, so a file that cannot be opened still counts as loaded and leaves
  // an empty store.
  loaded_.store(true);
  {
    MutexLock lock(mutex);
    path_ = path;
  }
  // An empty path stands for the shared route file of the workspace. path_ itself stays empty
  // then, and CreateRoute, SaveRoute and DeleteRoute refuse to work on such a store.
  const std::string file = path.empty() ? workspace().DataPath(kSharedRouteFile) : path;
  ListFile::CheckBeforeLoad(file);
  RunWithRenderPaused([&] { LoadFile(file); });
}

void RouteStore::LoadFile(const std::string& file) {
  ListFile list;
  FeatureCursor cursor;
  if (!list.Open(file) || !list.QueryAll(cursor)) return;
  const int32_t geomAt = list.table()->Fields()->IndexOf("GEOM");
  MutexLock lock(mutex);
  while (cursor.Next()) {
    // New routes take ids above every row's, a skipped one's too.
    highestId_ = std::max(highestId_, cursor.Id());
    std::string name = cursor.GetText("Name");
    // Names are the keys of byName, so the first row with a name wins; later rows of that name and
    // rows without a name are skipped.
    if (name.empty() || byName.count(name) != 0) continue;
    auto route = std::make_unique<Route>();
    route->id = cursor.Id();
    route->name = std::move(name);
    route->props = std::make_unique<Json>();
    route->points = ReadRouteRow(cursor.GetText("Json"), cursor.GetBlobAt(geomAt), *route->props);
    // Moving the unique_ptr into routes does not move the Route itself, so this pointer stays
    // valid until the route is erased.
    byName[route->name] = route.get();
    routes.push_back(std::move(route));
  }
}

bool RouteStore::LoadRouteList() {
  return LoadCloudList(workspace(), kSharedRouteFile, loaded_.load(), [this] { Load(""); });
}

bool RouteStore::OpenFile(const std::string& path) {
  // A loaded store is not replaced; it has to be cleared before another file can be opened.
  if (loaded_.load()) return false;
  if (!ListFile::Ready(path)) return false;
  Load(path);
  return true;
}

bool RouteStore::Select(const std::string& name) {
  MutexLock lock(mutex);
  // Selecting the same route again keeps its monitoring values.
  if (selected != nullptr && selected->name == name) return true;
  // The old selection goes before the lookup, so an unknown name leaves nothing selected.
  selected = nullptr;
  ResetMonitoringLocked(kNoTimeS);
  selected = Find(name);
  return selected != nullptr;
}

// Call with the mutex held, and use the pointer only while it is held: a deletion frees the route.
Route* RouteStore::Find(const std::string& name) const {
  const auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

std::string RouteStore::GetSelectedName() const {
  MutexLock lock(mutex);
  return selected != nullptr ? selected->name : std::string();
}

std::vector<std::string> RouteStore::GetNames() const {
  MutexLock lock(mutex);
  std::vector<std::string> names;
  names.reserve(routes.size());
  for (const auto& r : routes) names.push_back(r->name);
  return names;
}

bool RouteStore::SelectedReversed() const {
  MutexLock lock(mutex);
  return selected != nullptr && selected->reversed;
}

int32_t RouteStore::CreateRoute(const std::string& name) {
  const std::string file = path();
  // A nameless route or a store without a path of its own gives -1, before memory or file is
  // touched.
  if (name.empty() || file.empty()) return -1;
  const int64_t now = NowSeconds();
  // The id is picked here, above every id the store knows of, so that the
  // window has it at once; the file's row takes it, or a free one.
  auto id = std::make_shared<int32_t>(0);
  {
    MutexLock lock(mutex);
    *id = highestId_ + 1;
  }
  // Both functions share id through the pointer, so either order works. If memory changes first,
  // MoveRow renumbers the route later; if the file is written first, the route is created with the
  // final row id.
  const auto inMemory = [this, id, name, now] {
    auto route = std::make_unique<Route>();
    route->name = name;
    route->lastModified = now;
    route->props = std::make_unique<Json>();
    MutexLock lock(mutex);
    route->id = *id;
    highestId_ = std::max(highestId_, *id);
    byName[name] = route.get();
    routes.push_back(std::move(route));
  };
  const auto work = [this, id, name, now](DataSource& list, FeatureTable& table) {
    const int32_t row = FreeRowId(list, table, *id);
    const bool set = row > 0 && table.BeginInsertAs(row) && SetTextField(table, "Name", name) &&
                     SetIntField(table, "PRIM", 2) && table.SetInt64ByName("Last", now);
    // The row must be stored under the very id asked for; any other result of Commit counts as a
    // failure.
    if (!set || table.Commit() != row) return false;
    MutexLock lock(mutex);
    // If memory chose 8 but the file gives 9, the route in memory becomes 9 and the move from 8 to
    // 9 is noted.
    if (row != *id) MoveRow(*id, row);
    *id = row;
    return true;
  };
  if (!ListWrites().Change(file, "the new route " + QuotedNameForLog(name), inMemory,
                           [file, work] { return WriteListTable(file, "", work); }))
    return -1;
  MutexLock lock(mutex);
  // Read again under the lock, as the write may have changed the id since it was picked.
  return *id;
}

// Call with the mutex held.
void RouteStore::MoveRow(int32_t from, int32_t to) {
  highestId_ = std::max(highestId_, to);
  // A save or deletion prepared with the old id finds its row through this entry.
  movedIds_[from] = to;
  for (const auto& route : routes) {
    if (route->id == from) route->id = to;
  }
}

bool RouteStore::SaveRoute(const std::string& name, const std::vector<IntPoint>& waypointsCm, Json& attributes) {
  const std::string file = path();
  int32_t id = 0;
  {
    MutexLock lock(mutex);
    const Route* route = Find(name);
    if (route == nullptr || file.empty()) return false;
    // Only the id is kept past this block; the route may be deleted once the lock is released.
    id = route->id;
  }
  const int64_t now = NowSeconds();
  // The new waypoints are built aside and take the route's place once the
  // change stands: at once behind the window, else once the file holds them.
  std::vector<uint8_t> geom;
  auto points = std::make_shared<std::vector<RoutePoint>>(SavedPoints(waypointsCm, attributes, geom));
  // Changes the caller's attributes too, so the caller ends up with the same array that is stored.
  CompleteAttributes(attributes, waypointsCm.size());
  UpdateLegs(*points);
  const std::string json = Compact(attributes);
  // Captures by reference, so it may run only while SaveRoute has not returned. The file function
  // below holds its own copies and does not depend on this call's variables.
  const auto inMemory = [&] {
    RunWithRenderPaused([&] {
      MutexLock lock(mutex);
      // Looked up anew because the lock was released in between; if the route has gone, memory
      // stays as it is.
      Route* route = Find(name);
      if (route == nullptr) return;
      route->points = *points;
      route->lastModified = now;
      route->props = std::make_unique<Json>(attributes);
    });
  };
  const auto work = [this, id, now, geom = std::move(geom), json](DataSource&, FeatureTable& table) {
    int32_t row = 0;
    {
      MutexLock lock(mutex);
      // The row is resolved when the write runs, not when it is prepared, because the write that
      // created the route may have moved it in the meantime.
      row = MovedRowId(movedIds_, id);
    }
    return table.BeginUpdate(row) && table.SetInt64ByName("Last", now) && SetBlobField(table, "GEOM", geom) &&
           SetTextField(table, "Json", json) && table.Commit() == row;
  };
  return ListWrites().Change(file, "the route " + QuotedNameForLog(name) + " as saved", inMemory,
                             [file, work] { return WriteListTable(file, "", work); });
}

bool RouteStore::DeleteRoute(const std::set<std::string>& names) {
  const std::string file = path();
  std::vector<int32_t> ids;
  {
    MutexLock lock(mutex);
    for (const std::string& name : names) {
      const Route* route = Find(name);
      // All names are checked before anything changes, so one unknown name refuses the whole
      // deletion.
      if (route == nullptr || file.empty()) return false;
      ids.push_back(route->id);
    }
  }
  const auto inMemory = [&] { RunWithRenderPaused([&] { ForgetRoutes(names); }); };
  const auto work = [this, ids](DataSource&, FeatureTable& table) {
    for (const int32_t id : ids) {
      int32_t row = 0;
      {
        MutexLock lock(mutex);
        row = MovedRowId(movedIds_, id);
      }
      if (!table.Delete(row)) return false;
    }
    return true;
  };
  std::string named;
  for (const std::string& name : names) named += (named.empty() ? "" : ", ") + QuotedNameForLog(name);
  return ListWrites().Change(file, "the deletion of the route" + std::string(names.size() > 1 ? "s " : " ") + named,
                             inMemory, [file, work] { return WriteListTable(file, "", work); });
}

void RouteStore::ForgetRoutes(const std::set<std::string>& names) {
  MutexLock lock(mutex);
  for (const std::string& name : names) {
    Route* route = Find(name);
    if (route == nullptr) continue;
    // A selected route that goes takes the selection with it, so nothing
    // points at the freed route.
    if (selected == route) {
      selected = nullptr;
      ResetMonitoringLocked(kNoTimeS);
    }
    // Both the name entry and the owning pointer must go: an entry left in byName would point at a
    // freed route.
    byName.erase(name);
    routes.erase(std::find_if(routes.begin(), routes.end(), [&](const auto& r) { return r.get() == route; }));
  }
}

void RouteStore::ReverseSelected() {
  MutexLock lock(mutex);
  if (selected == nullptr) return;
  // Only the copy in memory is turned round, nothing is written. props keeps the order of the
  // file, and reversed tells that the points now run against it.
  if (!selected->points.empty()) {
    std::reverse(selected->points.begin(), selected->points.end());
    // A leg belongs to the waypoint it starts from, so after the reversal each one has to be
    // derived again: a leg of course 90 from A to B becomes one of 270, now held by B.
    UpdateLegs(*selected);
    selected->reversed = !selected->reversed;
  }
  ResetMonitoringLocked(kNoTimeS);
}

void RouteStore::ShowSelected() {
  RectI boxCm;
  {
    MutexLock lock(mutex);
    if (selected == nullptr || selected->points.empty()) return;
    std::vector<IntPoint> cm(selected->points.size());
    for (size_t i = 0; i < cm.size(); ++i) ToWorldInt(selected->points[i].x, selected->points[i].y, cm[i].x, cm[i].y);
    boxCm = PointsBounds(cm);
  }
  // The box is built under the lock, but the chart is called after its release. The division turns
  // centimetres back into metres.
  FitMainChartTo(RectD(boxCm.left / 100.0, boxCm.top / 100.0, boxCm.right / 100.0, boxCm.bottom / 100.0),
                 kShowRouteFill);
}

std::vector<RoutePoint> RouteStore::SelectedPoints() const {
  MutexLock lock(mutex);
  return selected != nullptr ? selected->points : std::vector<RoutePoint>();
}

void RouteStore::UpdateMonitoring(double lonDeg, double latDeg, double xM, double yM, double speedMmPerS,
                                  double courseDeg) {
  // The calculation runs on a copy, so the mutex is held only for the copying and for storing the
  // result. Without a selection the copy is empty, which gives nextWaypoint -1 and timeToNext 0.
  const std::vector<RoutePoint> points = SelectedPoints();
  RouteMonitoring result = ComputeRouteMonitoring(points, lonDeg, latDeg, xM, yM, speedMmPerS, courseDeg);
  MutexLock lock(mutex);
  monitoring = std::move(result);
}

RouteMonitoring RouteStore::Monitoring() const {
  MutexLock lock(mutex);
  return monitoring;
}

void InstallRouteMonitorSource() {
  SetRouteMonitorSource([](bool local, RouteMonitorValues& out) {
    // Taking one copy under the lock keeps the values consistent, as they all come from the same
    // update.
    const RouteMonitoring m = (local ? LocalRouteStore() : SharedRouteStore()).Monitoring();
    out.nextWaypoint = m.nextWaypoint;
    out.crossTrackM = m.crossTrack;
    out.distanceToNextM = m.distanceToNext;
    out.timeToNextS = m.timeToNext;
    out.nextName = m.nextName;
    out.distanceToGoM = m.distanceToGo;
    out.timeToEndS = m.timeToEnd;
    // True also without a selected route; nextWaypoint is -1 then.
    return true;
  });
}

RouteStore& SharedRouteStore() {
  static RouteStore store;
  return store;
}

RouteStore& LocalRouteStore() {
  static RouteStore store;
  return store;
}

void RouteStore::Deselect() {
  MutexLock lock(mutex);
  selected = nullptr;
  ResetMonitoringLocked(kNoTimeS);
}

bool SelectRoute(const std::string& name) {
  // The other store is deselected first, so selecting through these two functions leaves at most
  // one store with a selection. An unknown name therefore ends with none selected in either.
  LocalRouteStore().Deselect();
  return SharedRouteStore().Select(name);
}

bool SelectLocalRoute(const std::string& name) {
  SharedRouteStore().Deselect();
  return LocalRouteStore().Select(name);
}

void DeselectRoutes() {
  LocalRouteStore().Deselect();
  SharedRouteStore().Deselect();
  // The stores do not redraw by themselves here, so the chart is invalidated once both selections
  // are gone.
  MainChart().Invalidate(false);
}

void ReverseRoute() {
  SharedRouteStore().ReverseSelected();
  MainChart().Invalidate(false);
}

void ReverseLocalRoute() {
  LocalRouteStore().ReverseSelected();
  MainChart().Invalidate(false);
}

bool SaveLocalRoute(const std::string& name, const std::vector<IntPoint>& waypointsCm, nlohmann::json& attributes) {
  return LocalRouteStore().SaveRoute(name, waypointsCm, attributes);
}

bool IsSelectedReversed() { return SharedRouteStore().SelectedReversed(); }

}  // namespace Velmar
