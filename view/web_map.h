#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/async_kv_db.h"
#include "core/chart_view_params.h"
#include "core/mutex.h"
#include "core/time_util.h"
#include "net/retry_delay.h"
#include "view/tile_record.h"

namespace Velmar {

class Canvas;
class Chart;

// The wait of a tile server that fails (WebMap::TileAskable): 5 s, doubling
// to at most 20 s, so that a failing server is asked for each tile it failed
// at most every 20 s, and a server back from a bad moment has its tiles asked
// again within about 20 s.
inline constexpr int64_t kFirstTileWaitMs = 5000;
inline constexpr int64_t kLongestTileWaitMs = 20000;
// The most failed tiles a map remembers; more forget the first ones.
inline constexpr size_t kMostFailedTiles = 4096;
// The most tiles a map holds in memory for its writer (a disk that stalls);
// more are refused and fetched again later.
inline constexpr size_t kMostPendingTiles = 256;
// A write of the tile cache that has waited this long for the disk is said.
inline constexpr int64_t kSlowTileSaveSaidMs = 3000;

// What describes one online raster map: its tile server, request path
// (place-holders %z, %x, %y and %%), zoom range, look and tile-database
// limits. A value type.
struct WebMapDef {
  std::string name;  // unique; names the tile database; empty takes the host
  std::string host;
  std::vector<std::string> subdomains;  // each request goes to one of them + "." + host
  std::string pathTemplate;
  uint16_t port = 80;
  bool useTls = false;
  std::unordered_map<std::string, std::string> headers;  // sent with every request
  uint8_t minZoom = 0;
  uint8_t maxZoom = 18;              // never above 23 when drawn
  uint8_t opacity = 255;             // 255 opaque
  std::set<std::string> blankEtags;  // tiles the server sends where it has no data
  bool gcjShift = false;             // tiles are in the shifted Chinese datum
  int64_t cacheLimitA = 500;         // the tile database's two limits; B <= 0: no file
  int64_t cacheLimitB = 10000;
  bool tiles512 = false;  // 512-pixel (double-resolution) tiles
  float minTileMm = 30.0f;
  float zoomRatio = 0.38f;

  void Reset() { *this = WebMapDef{}; }
};

// One registered map, shared by the manager's lists and each drawing pass
// and download task. `mutex` guards the tiles waiting to be written and the
// charts waiting for tiles against the render thread, the task workers and
// the UI thread; it is never held over disk work. The tile database is
// written by the map's own thread ("pelorin-tilsave") under a lock of its
// own, so a disk that stalls holds that thread (and a reader that misses
// the memory), never the window.
class WebMap : public std::enable_shared_from_this<WebMap> {
 public:
  WebMap() = default;
  WebMap(const WebMap&) = delete;
  WebMap& operator=(const WebMap&) = delete;
  // Closes the tile database (the file stays).
  ~WebMap();

  // Reads and decodes the tile's record, the one waiting to be written
  // first, else the stored one; false when missing or malformed. Any thread.
  bool GetTile(const TileKey& key, TileRecord& record) EXCLUDES(mutex, tilesMutex_);
  // Takes the record into memory for the writer, never waiting for the
  // disk; with notify and the record taken, marks the charts waiting for the
  // tile for drawing (a base map a full render, an overlay the layers).
  // False (the tile is fetched again later) when the database is closed or
  // kMostPendingTiles wait already (said once). A record the database then
  // refuses is forgotten, so it is fetched again. REQUIRES: the UI thread.
  bool PutTile(const TileKey& key, const TileRecord& record, bool notify) EXCLUDES(mutex);
  // Removes a record (a broken one), behind as PutTile stores. Any thread.
  void RemoveTile(const TileKey& key) EXCLUDES(mutex);
  // Forgets the tile in every chart's waiting set (its download ended).
  void ForgetWaiting(const TileKey& key) EXCLUDES(mutex);

  // Draws the map into a chart picture being drawn on: picks the zoom level
  // for the view's scale, composes the stored tiles nearest first into one
  // image and puts it on the canvas (turned with the view); with fetch,
  // requests missing and expired tiles and withdraws those the chart no
  // longer needs. A render abort ends it without drawing. Render thread.
  void Draw(Canvas& canvas, Chart* chart, const ChartViewParams& view, bool fetch) EXCLUDES(mutex);

  // Opens the tile database at path (empty: no file) and starts its writer.
  // A damaged file is set aside for a new one; one that cannot be used (a
  // folder in its place, no permission) is named in the log and the tiles
  // are kept for this run in memory. Before registration.
  bool OpenTiles(const std::string& path) EXCLUDES(mutex, tilesMutex_);
  // Ends the writer (what waits is dropped), closes the tile database and
  // deletes its file.
  bool DeleteTiles() EXCLUDES(mutex, tilesMutex_);
  // Has the writer store and commit the tiles taken so far; returns at once.
  void CommitTiles() EXCLUDES(mutex);
  // Writes and commits what waits, however long the disk takes (said once as
  // the end's wait), and closes the tile database (the file stays); later
  // stores fail.
  void CloseTiles() EXCLUDES(mutex, tilesMutex_);
  // Says once, while the writer has waited kSlowTileSaveSaidMs or more for
  // the disk, that it waits; the window's housekeeping asks.
  void SayLongSave() EXCLUDES(mutex);
  // The tiles not yet in the database (waiting or being written).
  size_t PendingTiles() EXCLUDES(mutex);

  // Test access: the waiting set of a chart (empty when none).
  std::set<TileKey> WaitingTiles(Chart* chart) EXCLUDES(mutex);

  // Every failed tile (no server, an error status or redirect, a reply that
  // is no picture, beyond its bound or stalled) waits for its server: the
  // map's server is left alone kFirstTileWaitMs after its first failure, twice
  // as long after each further one, at most kLongestTileWaitMs, counted from
  // when the failed request was made; a good answer (a picture, a blank tile
  // or 304) ends the wait. Tiles that have not failed are asked as usual.
  //
  // TileAskable: false while the tile failed and its server waits, unless its
  // download is under way. Any thread.
  bool TileAskable(const TileKey& key) EXCLUDES(mutex);
  // The request made at askedAtMs (steady clock) for the tile failed; one
  // made before the server's last good answer does not lengthen the wait.
  // REQUIRES: the UI thread.
  void TileFailed(const TileKey& key, int64_t askedAtMs) EXCLUDES(mutex);
  // True when the server answered well after the request made at askedAtMs
  // (steady clock): that request's failure tells nothing of the server now.
  bool AnsweredSince(int64_t askedAtMs) EXCLUDES(mutex);
  // The server answered the tile well; with askAgain the tile is still
  // missing (a 304 for a record gone meanwhile) and is asked again at once.
  // REQUIRES: the UI thread.
  void TileAnswered(const TileKey& key, bool askAgain) EXCLUDES(mutex);
  // True, once, when failed tiles wait and their server's wait has ended:
  // the charts are to be drawn again so that they ask for them.
  bool TakeRetryDue() EXCLUDES(mutex);

  int32_t id = 0;
  bool isBase = false;
  WebMapDef def;
  Mutex mutex;
  std::map<Chart*, std::set<TileKey>> watchers GUARDED_BY(mutex);

 private:
  // Records to store (an empty pointer removes), newest first in pending_,
  // then those the writer is storing now.
  using TileWrites = std::map<TileKey, std::shared_ptr<FixedBuffer>>;
  Mutex tilesMutex_;  // held over disk work, never together with mutex
  AsyncKvDb tiles_ GUARDED_BY(tilesMutex_);
  TileWrites pending_ GUARDED_BY(mutex);
  TileWrites writing_ GUARDED_BY(mutex);
  bool tilesOpen_ GUARDED_BY(mutex) = false;
  bool commitDue_ GUARDED_BY(mutex) = false;
  bool stopWriter_ GUARDED_BY(mutex) = false;
  bool writerDone_ GUARDED_BY(mutex) = false;  // its last round is over
  bool fullSaid_ GUARDED_BY(mutex) = false;
  // When the writer's round began (MsSinceStart), 0 between rounds; whether
  // its wait was said.
  int64_t writingSinceMs_ GUARDED_BY(mutex) = 0;
  bool slowSaid_ GUARDED_BY(mutex) = false;
  CondVar writerWake_;
  // Started and joined by the owner only.
  std::thread writer_;

  void RunWriter() EXCLUDES(mutex, tilesMutex_);
  // One round: stores the writes (those refused are forgotten: fetched
  // again) and commits when asked.
  void WriteRound(TileWrites& writes, bool commit) EXCLUDES(mutex, tilesMutex_);
  // Ends the writer once it has written what waits; atTheEnd says a long
  // wait as the end's.
  void StopWriter(bool atTheEnd) EXCLUDES(mutex, tilesMutex_);
  RetryDelay serverWait_ GUARDED_BY(mutex) = RetryDelay(kFirstTileWaitMs, kLongestTileWaitMs);
  std::set<TileKey> failedTiles_ GUARDED_BY(mutex);     // at most kMostFailedTiles
  int64_t answeredAtMs_ GUARDED_BY(mutex) = INT64_MIN;  // the server's last good answer
  bool retryDue_ GUARDED_BY(mutex) = false;             // failed tiles wait for the wait's end

  void MarkWaitingCharts(const TileKey& key) EXCLUDES(mutex);
  bool AnsweredSinceLocked(int64_t askedAtMs) const REQUIRES(mutex) { return askedAtMs < answeredAtMs_; }
  // The request step of Draw (see the definition).
  void RequestTiles(Chart* chart, const std::vector<TileKey>& fetchList) EXCLUDES(mutex);
};

// The process-wide registry of the maps in use: base maps drawn under the
// chart cells and overlay maps over them, in drawing order. AddMap and
// RemoveMap run on the UI thread with the render thread paused, so the render
// thread walks the lists without a lock. The flush clock is the UI thread's.
class WebMapManager {
 public:
  static WebMapManager& Instance();

  // Registers a map (an empty name takes the host) at index in the base or
  // overlay list (<= 0 front, past the end appended). False when the name is
  // taken, the tile folder cannot be made or the database not opened.
  bool AddMap(WebMapDef& def, bool base, int32_t index);
  // Unregisters the map at index and withdraws its downloads; with
  // deleteFile its tile database file goes too. False for no map there.
  bool RemoveMap(bool base, int32_t index, bool deleteFile);
  // Draws every map of one list in order; stops before the next map once a
  // render abort is raised. Render thread.
  void Draw(Canvas& canvas, Chart* chart, const ChartViewParams& view, bool fetch, bool base);
  // The engine tick's step: when the wait of a map's server has ended with
  // failed tiles waiting, marks the charts showing web maps for a full
  // render, so they ask again; says a tile write the disk keeps waiting; at
  // most every 3 s, has each map's writer commit the tiles taken since the
  // last flush (returns at once). REQUIRES: the UI thread.
  void Flush();
  // Unregisters every map, withdraws its downloads and writes what waits,
  // commits and closes its tile database, waiting for the disk as long as it
  // takes (said once); the tile folder is forgotten. The engine's shutdown step,
  // with the render thread stopped. REQUIRES: the UI thread.
  void CloseAll();

  std::shared_ptr<WebMap> FindByName(const std::string& name) const;
  std::shared_ptr<WebMap> FindById(int32_t id) const;
  bool HasMaps() const { return !baseMaps.empty() || !overlayMaps.empty(); }
  // True when a download of a base map is queued or running.
  bool BaseDownloadsRunning() const;

  // The folder holding the tile databases (the engine's start-up sets
  // "tiles/" in its application folder; tests set their own). Empty: maps
  // that keep a file cannot be added.
  void SetTileFolder(std::string folder) { tileFolder_ = std::move(folder); }
  const std::string& TileFolder() const { return tileFolder_; }

  std::vector<std::shared_ptr<WebMap>> baseMaps;
  std::vector<std::shared_ptr<WebMap>> overlayMaps;
  std::unordered_map<std::string, std::shared_ptr<WebMap>> byName;
  std::unordered_map<int32_t, std::shared_ptr<WebMap>> byId;
  int32_t nextId = 1;
  Stopwatch lastFlush;
  int32_t maxDownloads = 8;

 private:
  WebMapManager();
  std::string tileFolder_;
};

// The chart catalogue's ellipsoid kind as the drawing reads it (0 ellipsoidal
// WGS-84, any other spherical); a source may stand in for the catalogue
// (tools and tests). An empty source reads the catalogue.
void SetChartEllipsoidKindSource(std::function<uint8_t()> source);
uint8_t ChartEllipsoidKind();

// The kind number of the tile download tasks.
inline constexpr int32_t kWebMapTaskKind = 5;

// The stored map type (setting "MapType": 0 none, 1 street, 2 satellite).
// The application settings take the reader over at start-up; until then the
// value set here is read.
int32_t WebMapType();
void SetWebMapType(int32_t type);
void SetWebMapTypeReader(std::function<int32_t()> reader);

// The system's own tile server for the base maps: its host and, when not 0,
// the one port every base map asks (else each map's own). An empty host (the
// default) registers the maps but fetches nothing, and says so in the log.
void SetWebMapTileServer(std::string host, uint16_t port);
const std::string& WebMapTileHost();

// The base-map definition of a map type (1 street, 2 satellite) and palette;
// false for any other type.
bool BaseWebMapDef(int32_t mapType, uint8_t palette, WebMapDef& def);

// At start-up: map types 1 and 2 register their base map at the end of the
// base list and show it (the world cell hidden, built-up and land areas
// never drawn); other types do nothing. REQUIRES: the UI thread.
void SelectWebMapBase();
// After the map type or palette changed: removes every base map (keeping the
// files), then as SelectWebMapBase for 1 and 2; other types hide web maps.
void ReselectWebMapBase();
// Hides the "world" cell and gives the area groups of the classes the SCAMIN
// -1 when shown (the empty set removes them), and sets showWebMaps on every
// registered chart.
void ApplyWebBaseMapDisplay(bool shown, const std::set<int32_t>& classes);
// True when the chart is in the chart registry. The UI thread, or the render
// thread (the registry changes only while it is paused).
bool ChartIsRegistered(const Chart* chart);
// Marks an active chart that shows web maps for a full render and wakes the
// render thread.
void MarkWebMapChartsDirty(Chart* chart);

}  // namespace Velmar
