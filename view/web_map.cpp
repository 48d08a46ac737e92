/*
 * Keeps the online raster maps drawn with the chart, with a tile cache for each map that never
 * makes the UI thread wait for the disk. A fetched tile enters pending_ through PutTile, moves to
 * writing_ when RunWriter takes the batch, and ends in tiles_ after WriteRound; GetTile looks in
 * the same three places in that order. The manager's lists change only inside
 * RenderThread::RunPaused, so drawing walks them unlocked. Its Flush, called on every tick, turns
 * ended server waits into redraws and asks the writers to commit. The tile folder must be set
 * before a map with a cache file is added, and CloseAll must run last so that waiting tiles reach
 * the disk.
 */
#include "view/web_map.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/clock.h"
#include "core/end_wait.h"
#include "core/file_util.h"
#include "core/fixed_buffer.h"
#include "core/log.h"
#include "core/store_health.h"
#include "net/task_manager.h"
#include "s52/display_settings.h"
#include "view/chart.h"
#include "view/chart_registry.h"
#include "view/chart_renderer.h"
#include "view/render_thread.h"
#include "view/web_map_task.h"

namespace Velmar {
namespace {

constexpr int64_t kFlushIntervalMs = 3000;
constexpr int64_t kAreaPrimitive = 3;
const std::set<int32_t> kBaseMapHiddenClasses = {13, 71};  // built-up areas, land areas

// The process-wide choice of map type and tile server. When reader is set it wins over stored.
// Nothing here is locked.
struct MapTypeSource {
  int32_t stored = 0;
  std::function<int32_t()> reader;
  std::string tileHost;
  uint16_t tilePort = 0;  // 0: each map's own
};

// A function-local static is built on first use, so start-up code may call the setters in any
// order.
MapTypeSource& Source() {
  static MapTypeSource s;
  return s;
}

// Marks one waiting chart: a base map's tile needs a full render, an
// overlay's only the layers.
void SetTileFlags(Chart* chart, bool base) {
  if (!chart->active.load()) return;
  if (base && chart->renderer) chart->renderer->baseComplete.store(false);
  chart->repaint.store(true);
  chart->dirty.store(true);
}

// Without a render thread the flags are set directly, with no lock and nobody to wake. With one
// they are set under ChartLock, and the wake comes after the lock is released so the woken thread
// does not run straight into it.
void MarkChartForTile(Chart* chart, bool base) {
  if (!RenderThread::Threaded()) {
    SetTileFlags(chart, base);
    return;
  }
  {
    MutexLock lock(ChartLock());
    SetTileFlags(chart, base);
  }
  RenderThread::Wake();
}

void InsertAt(std::vector<std::shared_ptr<WebMap>>& list, std::shared_ptr<WebMap> map, int32_t index) {
  // Testing for zero and below first keeps a negative index away from the size_t cast, where it
  // would become huge and append instead. In a list of two, -1 goes to the front, 1 between the
  // two and 5 to the end.
  if (index <= 0) {
    list.insert(list.begin(), std::move(map));
  } else if (size_t(index) >= list.size()) {
    list.push_back(std::move(map));
  } else {
    list.insert(list.begin() + index, std::move(map));
  }
}

}  // namespace

// --- WebMap ------------------------------------------------------------------

WebMap::~WebMap() {
  // The writer thread uses this object and must be joined first: destroying a joinable std::thread
  // ends the process. After CloseTiles or DeleteTiles there is no writer left and this returns at
  // once.
  StopWriter(false);
  {
    MutexLock lock(tilesMutex_);
    tiles_.Close();
  }
  MutexLock lock(mutex);
  watchers.clear();
}

bool WebMap::OpenTiles(const std::string& path) {
  AsyncKvDb::Options options;
  options.memoryLimit = def.cacheLimitA;
  options.tableLimit = std::max<int64_t>(def.cacheLimitB, 0);
  constexpr const char* kThisRunOnly = ":memory:";
  bool opened = false;
  {
    MutexLock lock(tilesMutex_);
    if (path.empty()) {
      // Without a file the tiles live in a database of this run only.
      opened = tiles_.Open(options, "config", kThisRunOnly);
    } else {
      // A cache is only a cache: a damaged one is set aside (and named) for
      // a new one, and one that cannot be used (a folder, a pipe or a link
      // that loops in its place, no permission) is left as it is and gives
      // way to a database of this run, so the map still shows.
      const std::string what = "the tile cache of web map " + def.name;
      std::string why = WhyNotAStore(path);
      if (why.empty()) {
        SetAsideIfDamaged(path, what);
        opened = tiles_.Open(options, "config", path, &why);
      }
      if (!opened) {
        LogLine(what + " " + path + " cannot be used (" + why + "); its tiles are kept for this run only");
        opened = tiles_.Open(options, "config", kThisRunOnly);
      }
    }
  }
  // A second call while the writer runs must not reach the assignment below, since assigning to a
  // joinable std::thread ends the process.
  if (!opened || writer_.joinable()) return opened;
  {
    // The flags are reset before the thread starts. A stopWriter_ left over from an earlier
    // StopWriter would make the new writer quit after its first round.
    MutexLock lock(mutex);
    tilesOpen_ = true;
    stopWriter_ = false;
    writerDone_ = false;
  }
  writer_ = std::thread([this] { RunWriter(); });
  return true;
}

void WebMap::RunWriter() {
  pthread_setname_np(pthread_self(), "pelorin-tilsave");
  for (;;) {
    TileWrites writes;
    bool commit = false;
    bool stop = false;
    {
      MutexLock lock(mutex);
      // The three reasons to wake are separate: a commit can be due with no tile waiting, and a
      // stop must get through with neither.
      writerWake_.Wait(lock, [this]() REQUIRES(mutex) { return !pending_.empty() || commitDue_ || stopWriter_; });
      // Nothing is taken once the writer is stopped: this round is its last.
      stop = stopWriter_;
      writes = std::move(pending_);
      // A moved-from map is valid but not guaranteed to be empty, so it is cleared before new
      // tiles are added.
      pending_.clear();
      // The copy shares the buffers and keeps these tiles visible to GetTile while the disk works
      // on them.
      writing_ = writes;
      // The last round commits whether or not one was asked for, so a stopped writer leaves
      // nothing uncommitted.
      commit = std::exchange(commitDue_, false) || stopWriter_;
      writingSinceMs_ = MsSinceStart();
    }
    WriteRound(writes, commit);
    if (stop) break;
  }
  {
    MutexLock lock(mutex);
    writerDone_ = true;
  }
  writerWake_.NotifyAll();
}

// Runs on the writer thread in two steps under two different locks: first the disk work under
// tilesMutex_, then the bookkeeping under mutex. PutTile needs only mutex, so it goes on taking
// tiles during the first step.
void WebMap::WriteRound(TileWrites& writes, bool commit) {
  size_t refused = 0;
  {
    MutexLock lock(tilesMutex_);
    tiles_.Flush();
    for (auto& [key, value] : writes) {
      bool ok = false;
      // ok is read as soon as Set returns, so a tile counts as stored only if the callback has
      // reported true by then. A null value passes through here as a removal.
      tiles_.Set(TileKeyText(key), std::move(value), [&ok](bool stored) { ok = stored; });
      if (!ok) ++refused;
    }
    if (commit) tiles_.Commit();
  }
  int64_t waitedMs = 0;
  bool slowSaid = false;
  bool more = false;
  {
    // writing_ is emptied only after the store above. Emptied earlier, a tile would for a moment
    // be neither in memory nor in the database, and GetTile would report it missing.
    MutexLock lock(mutex);
    // What was refused is missing now, so the drawing fetches it again.
    writing_.clear();
    waitedMs = MsSinceStart() - writingSinceMs_;
    writingSinceMs_ = 0;
    slowSaid = std::exchange(slowSaid_, false);
    more = !pending_.empty();
    // Once there is room again the "full" message is re-armed, so a later stall is logged anew.
    if (pending_.size() < kMostPendingTiles) fullSaid_ = false;
  }
  writerWake_.NotifyAll();
  const std::string what = "the tile cache of web map " + def.name;
  if (slowSaid) {
    // The added 500 rounds to the nearest second: 3499 ms is logged as 3 s and 3500 ms as 4 s.
    LogLine(
        what + ": the disk answers again after " + std::to_string((waitedMs + 500) / 1000) + " s; " +
        (refused == 0 ? "the tiles fetched are on the disk" : "some tiles could not be stored and are fetched again") +
        (more ? "; those fetched since follow" : ""));
  } else if (refused != 0) {
    LogLine(what + ": " + std::to_string(refused) + " tiles could not be stored; they are fetched again");
  }
}

void WebMap::SayLongSave() {
  int64_t waitedMs = 0;
  size_t waiting = 0;
  {
    MutexLock lock(mutex);
    // A start time of 0 means no round is running. slowSaid_ limits the message to one for each
    // round, and WriteRound takes it back when it reports that the disk answers again.
    if (writingSinceMs_ == 0 || slowSaid_) return;
    waitedMs = MsSinceStart() - writingSinceMs_;
    if (waitedMs < kSlowTileSaveSaidMs) return;
    slowSaid_ = true;
    waiting = pending_.size() + writing_.size();
  }
  LogLine("the tile cache of web map " + def.name + ": saving has waited " + std::to_string((waitedMs + 500) / 1000) +
          " s for the disk; the " + std::to_string(waiting) +
          " tiles fetched meanwhile are kept in memory and shown, and written once the disk answers");
}

size_t WebMap::PendingTiles() {
  MutexLock lock(mutex);
  return pending_.size() + writing_.size();
}

void WebMap::StopWriter(bool atTheEnd) {
  if (!writer_.joinable()) return;
  {
    // Both flags change under one lock. Once the writer sees the stop, PutTile and RemoveTile
    // already refuse, so nothing can be queued behind the last batch.
    MutexLock lock(mutex);
    stopWriter_ = true;
    tilesOpen_ = false;
  }
  writerWake_.NotifyAll();
  // The end waits for the disk however long it takes, and says so once.
  for (;;) {
    int64_t waitedMs = 0;
    {
      MutexLock lock(mutex);
      // The wait releases mutex, which the writer needs to finish its round. It wakes every 50 ms
      // only to measure how long the disk has taken, and the message is given outside the lock.
      if (writerWake_.WaitFor(lock, std::chrono::milliseconds(50), [this]() REQUIRES(mutex) { return writerDone_; }))
        break;
      if (writingSinceMs_ != 0) waitedMs = MsSinceStart() - writingSinceMs_;
    }
    if (atTheEnd && waitedMs >= kEndWaitSaidMs) SayTheEndWaitsForTheDisk("saving the web map tiles", waitedMs);
  }
  writer_.join();
}

bool WebMap::DeleteTiles() {
  {
    // The file goes: what waits for it is of no use.
    MutexLock lock(mutex);
    pending_.clear();
  }
  // A round already under way still finishes, and the file is deleted only after the writer is
  // joined, so nothing writes to it afterwards.
  StopWriter(false);
  MutexLock lock(tilesMutex_);
  return tiles_.DeleteFile();
}

void WebMap::CommitTiles() {
  {
    MutexLock lock(mutex);
    if (!tilesOpen_) return;
    // Only a flag is set, so several calls during one slow round lead to a single commit.
    commitDue_ = true;
  }
  writerWake_.NotifyAll();
}

void WebMap::CloseTiles() {
  // The writer's last round stores into tiles_, so the database may be closed only after it has
  // ended.
  StopWriter(true);
  MutexLock lock(tilesMutex_);
  tiles_.Close();
}

bool WebMap::GetTile(const TileKey& key, TileRecord& record) {
  std::shared_ptr<FixedBuffer> value;
  bool inMemory = false;
  {
    MutexLock lock(mutex);
    // pending_ is searched first because it holds the newer record when a tile is fetched again
    // during its own write.
    for (const TileWrites* writes : {&pending_, &writing_}) {
      const auto it = writes->find(key);
      if (it == writes->end()) continue;
      value = it->second;
      // A null entry is a removal that is still waiting. It counts as found, so the result is
      // "missing" and the old record still in the database is not read.
      inMemory = true;
      break;
    }
  }
  // Missed in memory: the writer has stored it (or it never came).
  if (!inMemory) {
    MutexLock lock(tilesMutex_);
    tiles_.Get(TileKeyText(key), [&value](std::shared_ptr<FixedBuffer> got) { value = std::move(got); });
  }
  if (!value) return false;
  return record.Decode(value->data(), size_t(value->size()));
}

bool WebMap::PutTile(const TileKey& key, const TileRecord& record, bool notify) {
  std::shared_ptr<FixedBuffer> value = record.Encode();
  // A null value in pending_ means "remove", so a record that could not be encoded must not get
  // that far.
  if (!value) return false;
  bool taken = false;
  bool sayFull = false;
  {
    MutexLock lock(mutex);
    if (!tilesOpen_) return false;
    // The limit counts both batches but applies to new keys only. With 200 waiting and 56 being
    // written, a new tile is refused at 256, while one already in pending_ is still replaced by
    // its newer record.
    if (pending_.count(key) == 0 && pending_.size() + writing_.size() >= kMostPendingTiles) {
      sayFull = !std::exchange(fullSaid_, true);
    } else {
      pending_[key] = std::move(value);
      taken = true;
    }
  }
  if (sayFull) {
    LogLine("the tile cache of web map " + def.name + ": " + std::to_string(kMostPendingTiles) +
            " tiles wait for the disk; further tiles are not kept and are fetched again later");
  }
  if (!taken) return false;
  writerWake_.NotifyAll();
  // The charts are found through their waiting sets, so ForgetWaiting for this tile must come
  // after this call, or no chart is redrawn.
  if (notify) MarkWaitingCharts(key);
  return true;
}

void WebMap::RemoveTile(const TileKey& key) {
  {
    MutexLock lock(mutex);
    if (!tilesOpen_) return;
    // Replaces a record of the same tile that is still waiting, so that one is never stored.
    // Removals are not held to kMostPendingTiles.
    pending_[key] = nullptr;
  }
  writerWake_.NotifyAll();
}

void WebMap::ForgetWaiting(const TileKey& key) {
  MutexLock lock(mutex);
  for (auto& [chart, keys] : watchers) keys.erase(key);
}

bool WebMap::TileAskable(const TileKey& key) {
  const int64_t now = GetClock().SteadyMs();
  MutexLock lock(mutex);
  if (failedTiles_.count(key) == 0 || !serverWait_.Waiting(now)) return true;
  // A download under way stays wanted, so the drawing does not withdraw it.
  for (const auto& [chart, keys] : watchers) {
    if (keys.count(key) != 0) return true;
  }
  return false;
}

void WebMap::TileFailed(const TileKey& key, int64_t askedAtMs) {
  MutexLock lock(mutex);
  // The set is ordered by key, so at the limit the lowest key goes, not the oldest failure. A
  // forgotten tile is simply asked for again without waiting. A key already in the set pushes
  // nothing out.
  if (failedTiles_.count(key) == 0 && failedTiles_.size() >= kMostFailedTiles) failedTiles_.erase(failedTiles_.begin());
  failedTiles_.insert(key);
  // A request made before the server answered well tells nothing of it now.
  if (!AnsweredSinceLocked(askedAtMs)) serverWait_.Failed(askedAtMs);
  retryDue_ = true;
}

bool WebMap::AnsweredSince(int64_t askedAtMs) {
  MutexLock lock(mutex);
  return AnsweredSinceLocked(askedAtMs);
}

void WebMap::TileAnswered(const TileKey& key, bool askAgain) {
  const int64_t now = GetClock().SteadyMs();
  MutexLock lock(mutex);
  serverWait_.Answered();
  // Failures of requests made before this moment are ignored for the wait: with an answer at 1500,
  // a request made at 1000 that fails later does not lengthen it. The starting value INT64_MIN
  // means no answer yet.
  answeredAtMs_ = now;
  if (askAgain) {
    // Listing the tile as failed is what makes retryDue_ true below, so the next tick has the
    // charts drawn and the tile asked for again.
    failedTiles_.insert(key);
  } else {
    failedTiles_.erase(key);
  }
  // The server is back: the tiles that failed are asked again now.
  retryDue_ = !failedTiles_.empty();
}

bool WebMap::TakeRetryDue() {
  const int64_t now = GetClock().SteadyMs();
  MutexLock lock(mutex);
  // While the server still waits, retryDue_ stays set, so a later tick picks the retry up.
  if (!retryDue_ || serverWait_.Waiting(now)) return false;
  retryDue_ = false;
  return !failedTiles_.empty();
}

std::set<TileKey> WebMap::WaitingTiles(Chart* chart) {
  MutexLock lock(mutex);
  const auto it = watchers.find(chart);
  return it == watchers.end() ? std::set<TileKey>{} : it->second;
}

void WebMap::MarkWaitingCharts(const TileKey& key) {
  // The charts are collected under mutex and marked after it is released, so mutex and ChartLock
  // are never held together here. Charts no longer registered are dropped without being touched.
  std::vector<Chart*> waiting;
  {
    MutexLock lock(mutex);
    for (const auto& [chart, keys] : watchers) {
      if (keys.count(key) != 0 && ChartIsRegistered(chart)) waiting.push_back(chart);
    }
  }
  for (Chart* chart : waiting) MarkChartForTile(chart, isBase);
}

// --- WebMapManager -----------------------------------------------------------

WebMapManager::WebMapManager() {
  byName.max_load_factor(1.0f);
  byName.rehash(8);
  byId.max_load_factor(1.0f);
  byId.rehash(8);
}

WebMapManager& WebMapManager::Instance() {
  static WebMapManager* manager = new WebMapManager();  // lives until exit
  return *manager;
}

bool WebMapManager::AddMap(WebMapDef& def, bool base, int32_t index) {
  // The name is written back into the caller's definition. It is the key in byName and the cache
  // file's name.
  if (def.name.empty()) def.name = def.host;
  const auto known = byName.find(def.name);
  if (known != byName.end() && known->second) return false;
  auto map = std::make_shared<WebMap>();
  map->def = def;
  std::string path;
  // With a limit of 0 or less, path stays empty and OpenTiles keeps the tiles in memory. Otherwise
  // the folder must end in a separator: "tiles/" and "webmap2-m" give "tiles/webmap2-m.db".
  if (def.cacheLimitB > 0) {
    const std::string folder = TileFolder();
    if (folder.empty() || !EnsureDirectory(folder, true)) return false;
    path = folder + def.name + ".db";
  }
  if (!map->OpenTiles(path)) return false;
  std::string probe;
  // A trial expansion with a default key, made only to check the template. A bad one is logged,
  // and the map is registered all the same.
  if (!def.host.empty() && !def.pathTemplate.empty() && !ExpandTilePath(def.pathTemplate, TileKey{}, probe)) {
    LogLine("web map " + def.name + ": path template \"" + def.pathTemplate +
            "\" has a place-holder other than %z, %x, %y and %%: its tiles are not fetched");
  }
  // The database is already open here, so the render thread is not paused for disk work, and a
  // failure above leaves the lists unchanged.
  RenderThread::RunPaused([&] {
    map->id = nextId++;
    map->isBase = base;
    byName[map->def.name] = map;
    byId[map->id] = map;
    InsertAt(base ? baseMaps : overlayMaps, map, index);
  });
  return true;
}

bool WebMapManager::RemoveMap(bool base, int32_t index, bool deleteFile) {
  std::vector<std::shared_ptr<WebMap>>& list = base ? baseMaps : overlayMaps;
  if (index < 0 || size_t(index) >= list.size() || !list[size_t(index)]) return false;
  std::shared_ptr<WebMap> map;
  RenderThread::RunPaused([&] {
    // This copy keeps the map alive after the three erases. The name and id must be unchanged
    // since AddMap, or the entries in byName and byId would stay behind.
    map = list[size_t(index)];
    list.erase(list.begin() + index);
    byName.erase(map->def.name);
    byId.erase(map->id);
  });
  // The tasks hold the map; withdraw them so it goes with its last drawing.
  TaskManager::Instance().Cancel(kWebMapTaskKind, false, map->id);
  if (deleteFile) map->DeleteTiles();
  return true;
}

void WebMapManager::Draw(Canvas& canvas, Chart* chart, const ChartViewParams& view, bool fetch, bool base) {
  const std::vector<std::shared_ptr<WebMap>>& list = base ? baseMaps : overlayMaps;
  for (size_t i = 0; i < list.size(); ++i) {
    if (IsRenderAborted()) return;
    const std::shared_ptr<WebMap> map = list[i];
    if (map) map->Draw(canvas, chart, view, fetch);
  }
}

bool WebMapManager::BaseDownloadsRunning() const {
  for (const std::shared_ptr<WebMap>& map : baseMaps) {
    if (map && TaskManager::Instance().HasTask(kWebMapTaskKind, map->id)) return true;
  }
  return false;
}

void WebMapManager::Flush() {
  bool retry = false;
  for (const auto* list : {&baseMaps, &overlayMaps}) {
    for (const std::shared_ptr<WebMap>& map : *list) {
      if (!map) continue;
      // Called for every map, since the call also clears that map's flag. However many maps are
      // due, the charts are marked once, after the loop.
      if (map->TakeRetryDue()) retry = true;
      // A write of the tiles the disk keeps waiting is said here, as the
      // window never waits for it.
      map->SayLongSave();
    }
  }
  if (retry) ChartRegistry::Instance().ForEach(MarkWebMapChartsDirty);
  // What comes before this line runs on every tick; the commits below follow only once more than
  // 3000 ms have passed.
  if (lastFlush.ElapsedMs() <= kFlushIntervalMs) return;
  // A run that ends without the shutdown (a crash, a kill) keeps what was
  // fetched up to the last flush the disk answered; the map's writer commits.
  for (const auto* list : {&baseMaps, &overlayMaps}) {
    for (const std::shared_ptr<WebMap>& map : *list) {
      if (map) map->CommitTiles();
    }
  }
  lastFlush.Restart();
}

void WebMapManager::CloseAll() {
  std::vector<std::shared_ptr<WebMap>> maps;
  // The maps are only moved out during the pause. The wait for the disk comes afterwards, when the
  // render thread can no longer find them.
  RenderThread::RunPaused([&] {
    for (auto* list : {&baseMaps, &overlayMaps}) {
      for (std::shared_ptr<WebMap>& map : *list) {
        if (map) maps.push_back(std::move(map));
      }
      list->clear();
    }
    byName.clear();
    byId.clear();
  });
  for (const std::shared_ptr<WebMap>& map : maps) {
    TaskManager::Instance().Cancel(kWebMapTaskKind, false, map->id);
    // A task still holding the map must not keep its tiles uncommitted:
    // what waits is written before the end goes on.
    map->CloseTiles();
  }
  tileFolder_.clear();
}

std::shared_ptr<WebMap> WebMapManager::FindByName(const std::string& name) const {
  const auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

std::shared_ptr<WebMap> WebMapManager::FindById(int32_t id) const {
  const auto it = byId.find(id);
  return it == byId.end() ? nullptr : it->second;
}

// --- Map type and base maps --------------------------------------------------

int32_t WebMapType() {
  const MapTypeSource& s = Source();
  // While a reader is set, values given to SetWebMapType are kept but not seen; an empty reader
  // brings them back into use.
  return s.reader ? s.reader() : s.stored;
}

void SetWebMapType(int32_t type) { Source().stored = type; }

void SetWebMapTypeReader(std::function<int32_t()> reader) { Source().reader = std::move(reader); }

void SetWebMapTileServer(std::string host, uint16_t port) {
  Source().tileHost = std::move(host);
  Source().tilePort = port;
}

const std::string& WebMapTileHost() { return Source().tileHost; }

bool BaseWebMapDef(int32_t mapType, uint8_t palette, WebMapDef& def) {
  struct Variant {
    const char* name;
    uint16_t port;
  };
  static const Variant kStreet[3] = {{"webmap2-m", 8082}, {"webmap2-m-0.5", 9081}, {"webmap2-m-0.3", 9082}};
  static const Variant kSatellite[3] = {{"webmap2-s", 8085}, {"webmap2-s-0.75", 9085}, {"webmap2-s-0.5", 9083}};
  if (mapType != 1 && mapType != 2) return false;
  // Palettes above 2 share the last variant. Type 1 with palette 1 gives "webmap2-m-0.5" on port
  // 9081, and palette 7 is treated as 2.
  const Variant& v = (mapType == 1 ? kStreet : kSatellite)[palette > 2 ? 2 : palette];
  def.Reset();
  def.name = v.name;
  def.port = Source().tilePort != 0 ? Source().tilePort : v.port;
  def.host = WebMapTileHost();
  def.pathTemplate = "/%z/%x/%y";
  def.maxZoom = 21;
  def.tiles512 = true;
  def.gcjShift = mapType == 1;
  return true;
}

void SelectWebMapBase() {
  WebMapManager& manager = WebMapManager::Instance();
  WebMapDef def;
  if (!BaseWebMapDef(WebMapType(), GlobalDisplaySettings().palette, def)) return;
  if (def.host.empty()) {
    LogLine("base map " + def.name +
            " chosen but no tile server is set ($PELORIN_TILE_HOST): its tiles are not fetched");
  }
  // The current list size as index appends the map, so it is drawn after the base maps already
  // there.
  manager.AddMap(def, true, int32_t(manager.baseMaps.size()));
  ApplyWebBaseMapDisplay(true, kBaseMapHiddenClasses);
}

void ReselectWebMapBase() {
  WebMapManager& manager = WebMapManager::Instance();
  while (!manager.baseMaps.empty()) {
    // RemoveMap refuses an empty entry; erasing it here keeps the loop from running forever.
    if (!manager.RemoveMap(true, 0, false)) manager.baseMaps.erase(manager.baseMaps.begin());
  }
  const int32_t type = WebMapType();
  if (type == 1 || type == 2) {
    SelectWebMapBase();
  } else {
    ApplyWebBaseMapDisplay(false, {});
  }
}

void ApplyWebBaseMapDisplay(bool shown, const std::set<int32_t>& classes) {
  SetHiddenCells(shown ? std::set<std::string>{"world"} : std::set<std::string>{});
  std::map<int64_t, int32_t> overrides;
  // The key holds the primitive in its upper 32 bits and the class in the lower: class 71 gives 3
  // * 4294967296 + 71 = 12884901959. The cast through uint32_t keeps a negative class from
  // spilling its sign into the upper half.
  for (int32_t c : classes) overrides[(kAreaPrimitive << 32) | int64_t(uint32_t(c))] = -1;
  SetCellIndexOverrides(overrides);
  ChartRegistry::Instance().ForEach([shown](Chart* chart) { chart->showWebMaps.store(shown); });
}

bool ChartIsRegistered(const Chart* chart) {
  // Only addresses are compared and chart itself is never read, so a pointer to a chart that is
  // already gone may be passed.
  for (Chart* c = ChartRegistry::Instance().Head(); c != nullptr; c = c->next) {
    if (c == chart) return true;
  }
  return false;
}

void MarkWebMapChartsDirty(Chart* chart) {
  // Charts that do not show web maps are passed over, so a server's recovery costs them no render.
  if (chart == nullptr || !chart->active.load() || !chart->showWebMaps.load()) return;
  {
    MutexLock lock(ChartLock());
    if (chart->renderer) chart->renderer->baseComplete.store(false);
    chart->repaint.store(true);
    chart->dirty.store(true);
  }
  RenderThread::Wake();
}

}  // namespace Velmar
