#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/geo_types.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "nav/route.h"
#include "nav/route_monitoring.h"

namespace Velmar {

class Workspace;

// The name of the cloud's route file in the workspace and the local one in
// the user folder.
inline constexpr const char* kSharedRouteFile = "route.lst";
inline constexpr const char* kLocalRouteFile = "localRoute.lst";
// The waypoint name of a default attribute element.
inline constexpr const char* kUnnamedWaypoint = "未命名";

// A store of named routes backed by one route file (a list file with one row
// per route), with at most one selected route and the monitoring values of
// the own ship against it. Two process-wide stores exist: the shared store of
// the cloud's "route.lst" (loaded, never written) and the local store of
// "localRoute.lst" (created, saved and deleted here).
//
// Threads: the UI thread makes every change; loads, saves and deletes run with
// the render thread paused. Behind the window (ListWrites) a change stands in
// memory at once and the writer thread takes it to the file afterwards, in
// order; a write that fails there is logged. Elsewhere the file is written
// first and memory follows once it committed. The render thread reads the selected route and
// the navigation monitor copies it and writes the monitoring values, both
// under mutex. loaded is the one field read without it.
class RouteStore {
 public:
  // A store whose shared file comes from that workspace (the process-wide one
  // when null). REQUIRES: the workspace outlives the store.
  explicit RouteStore(Workspace* workspace = nullptr);
  ~RouteStore();
  RouteStore(const RouteStore&) = delete;
  RouteStore& operator=(const RouteStore&) = delete;

  // Clears the store and loads the route file at path (the workspace's
  // "route.lst" for an empty path). A damaged file is set aside first
  // (ListFile::CheckBeforeLoad); a file that does not open leaves the store
  // empty but loaded. Rows with an empty or repeated name are skipped.
  void Load(const std::string& path);
  // As the shared store: loads "route.lst" when the workspace has it on
  // disk and the store is not loaded (true); queues its download when it is
  // listed in a version not on disk yet (LoadCloudList).
  bool LoadRouteList();
  // As the local store: does nothing (false) while loaded; loads the file at
  // path, readied first (ListFile::Ready: made when missing or left
  // unfinished, set aside and made anew when damaged). False when no route
  // file can be used there.
  bool OpenFile(const std::string& path);
  // Frees every route, clears selection, loaded flag and monitoring reset.
  void Clear();

  // Selects the route of that name (true) or none (false, the selection
  // cleared); reselecting the selected route changes nothing.
  bool Select(const std::string& name);
  // Clears the selection and resets the monitoring.
  void Deselect();
  std::string GetSelectedName() const;
  // The route names in load and creation order.
  std::vector<std::string> GetNames() const;
  // The selected route's reversed flag; false without a selection.
  bool SelectedReversed() const;

  // Adds an empty route to the file and the store; returns its id (one above
  // every id the store knows of; should another process take it before the
  // row is written behind the window, the row and the route move to a free
  // one, and the old id keeps naming it in this store's changes) or -1 (an
  // empty name, no file, a failed write not behind the window). The caller
  // keeps names unique.
  int32_t CreateRoute(const std::string& name);
  // Replaces the waypoints (world centimetres) and attribute array (null or an
  // array, completed in place with one default element when short) of the
  // named route in memory and in its file (see Threads for which first).
  // False, the store and the file unchanged, for an unknown name, no file, or
  // a failed write not behind the window.
  bool SaveRoute(const std::string& name, const std::vector<IntPoint>& waypointsCm, nlohmann::json& attributes);
  // Deletes the named routes from memory and from the file in one
  // transaction. False, nothing changed, when a name is unknown, or a write
  // not behind the window fails.
  bool DeleteRoute(const std::set<std::string>& names);
  // Reverses the selected route's waypoints in memory (the file and props keep
  // file order) and resets the monitoring.
  void ReverseSelected();
  // Fits the main chart to the selected route's waypoints.
  void ShowSelected();

  // Recomputes the monitoring values of the own ship against the selected
  // route (degrees, Mercator metres, mm/s, degrees). The computation runs
  // outside the mutex on a copy of the waypoints.
  void UpdateMonitoring(double lonDeg, double latDeg, double xM, double yM, double speedMmPerS, double courseDeg)
      EXCLUDES(mutex);
  // Resets nextWaypoint, crossTrack, distanceToNext and the times to the
  // waypoints and the end; timeToNext to the given value.
  void ResetMonitoring(int32_t timeToNext) EXCLUDES(mutex);
  // Returns a copy of the monitoring values.
  RouteMonitoring Monitoring() const EXCLUDES(mutex);
  // Returns a copy of the selected route's waypoints (empty when none).
  std::vector<RoutePoint> SelectedPoints() const EXCLUDES(mutex);

  bool loaded() const { return loaded_.load(); }
  // The path of the last load; empty for the shared store.
  std::string path() const;

  mutable Mutex mutex;
  Route* selected GUARDED_BY(mutex) = nullptr;
  RouteMonitoring monitoring GUARDED_BY(mutex);
  std::vector<std::unique_ptr<Route>> routes GUARDED_BY(mutex);
  std::map<std::string, Route*> byName GUARDED_BY(mutex);

 private:
  Workspace& workspace() const;
  // The load itself, with the render thread paused.
  void LoadFile(const std::string& file);
  // Returns the route of that name; null when none.
  Route* Find(const std::string& name) const REQUIRES(mutex);
  void ResetMonitoringLocked(int32_t timeToNext) REQUIRES(mutex);
  // Drops the named routes from memory (the selection with its route).
  void ForgetRoutes(const std::set<std::string>& names) EXCLUDES(mutex);
  // The route of id `from` is the row `to` of the file now (FreeRowId).
  void MoveRow(int32_t from, int32_t to) REQUIRES(mutex);

  Workspace* workspace_;
  std::atomic<bool> loaded_{false};
  std::string path_ GUARDED_BY(mutex);
  // The highest row id of the file as loaded and of the routes made since.
  int32_t highestId_ GUARDED_BY(mutex) = 0;
  // The routes whose row another process's took: old id -> row id.
  std::map<int32_t, int32_t> movedIds_ GUARDED_BY(mutex);
};

// The process-wide stores.
RouteStore& SharedRouteStore();
RouteStore& LocalRouteStore();

// The application's route operations. Selecting in one store clears the
// other's selection first; the others redraw the main chart.
bool SelectRoute(const std::string& name);
bool SelectLocalRoute(const std::string& name);
void DeselectRoutes();
void ReverseRoute();
void ReverseLocalRoute();
// SaveRoute on the local store.
bool SaveLocalRoute(const std::string& name, const std::vector<IntPoint>& waypointsCm, nlohmann::json& attributes);
// The shared store's selected route's reversed flag.
bool IsSelectedReversed();

// Makes the navigation queries' route-monitor texts (nav/nav_queries.h)
// read the monitoring values of these stores: the local one when the active
// route is local, else the shared one, each copied under its mutex.
void InstallRouteMonitorSource();

}  // namespace Velmar
