#include "view/engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <utility>

#include "chart/active_charts.h"
#include "chart/cell_downloads.h"
#include "chart/portrayal_rules.h"
#include "chart/small_object_pool.h"
#include "core/clock.h"
#include "core/device_id.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/home_guard.h"
#include "core/kv_table.h"
#include "core/list_writer.h"
#include "core/log.h"
#include "core/store_write_watch.h"
#include "core/text_util.h"
#include "net/cloud_config.h"
#include "net/conn_pool.h"
#include "net/dns_cache.h"
#include "net/source_watch.h"
#include "net/storage_request_body.h"
#include "net/task_manager.h"
#include "net/workspace.h"
#include "s52/pres_lib_loader.h"
#include "view/cell_chart_passes.h"
#include "view/display_change.h"
#include "view/registered_charts.h"
#include "view/render_thread.h"
#include "view/tile_cache.h"
#include "view/web_map.h"

namespace Velmar {

namespace {

constexpr const char* kSettingsFile = ".velmar.cfg";
constexpr int64_t kHousekeepingPeriodMs = 1000;

// The chart catalogue's download scheduler hears the workspace's signals.
WorkspaceListeners CellDownloadListeners() {
  WorkspaceListeners l;
  l.stateChanged = [] { CellDownloads::Instance().OnStateChanged(); };
  l.listLoaded = [] { CellDownloads::Instance().OnFileListLoaded(); };
  l.listCleared = [] { CellDownloads::Instance().OnFileListCleared(); };
  l.filesChanged = [](const std::set<std::string>& names, bool present) {
    CellDownloads::Instance().OnFilesChanged(names, present);
  };
  l.listRefreshed = [](bool changed) { CellDownloads::Instance().OnListRefreshed(changed); };
  return l;
}

// Engine globals; the UI thread only.
struct Engine {
  bool initialised = false;
  std::string appDir;
  std::string storeNote;  // what making the folders and opening the settings store had to say
  std::string cloudHost;  // none until the deployment names one
  uint16_t cloudPort = kDefaultCloudConfigPort;
  bool housekeepingStarted = false;
  int64_t lastHousekeepingNs = 0;
  EngineHousekeepingHooks hooks{nullptr, [] { ScheduleCellDownloads(); }};
  WorkspaceListeners listeners = CellDownloadListeners();
  std::vector<int32_t> workspaceConnections;  // ids in the five signals' order
};

Engine& State() {
  static Engine engine;
  return engine;
}

bool Fail(std::string* failure, std::string why) {
  if (failure != nullptr) *failure = std::move(why);
  return false;
}

// Makes a folder; returns why it cannot, naming the folder, or an empty text.
// With setAside a file in its place is kept under another name, which `note`
// then tells with `consequence`.
std::string MakeFolder(const std::string& path, bool setAside, std::string_view consequence, std::string& note) {
  // Without the trailing separator, so that a file of that name is seen as one.
  std::string_view bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.remove_suffix(1);
  errno = 0;
  std::string kept;
  const bool made = EnsureDirectory(bare, setAside, &kept);
  if (!kept.empty()) {
    if (!note.empty()) note += ' ';
    note += std::string(bare) + " was not a folder; it was kept as " + kept + std::string(consequence) + ".";
  }
  if (made) return std::string();
  // A file in the way leaves errno unset, or makes it "exists".
  const int error = errno != 0 && errno != EEXIST ? errno : ENOTDIR;
  return "cannot create " + Excerpt(path, kLoggedPathBytes) + ": " + SystemWhy(path, error);
}

// The settings store (it holds the cloud session) and SQLite's journal
// beside it are the owner's alone. SQLite makes a new store with the
// umask's mode, in the private folder, and gives a journal the mode of its
// store: a store just made is made private without a word.
void MakeStorePrivate(const std::string& path, bool justMade) {
  MakePrivate(path, justMade);
  MakePrivate(path + "-journal");
}

// True when the file, or the journal beside it, is another user's or others
// may use it.
bool NotPrivate(const std::string& path) {
  for (const std::string& file : {path, path + "-journal"}) {
    struct stat st {};
    if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)) {
      return true;
    }
  }
  return false;
}

// Makes the store and its journal, where another user's, anew as this
// user's own (MakePrivate copies what it can read). Empty when neither is
// another user's any more; else why, naming the owner and what this user
// can do: the program's folder is the user's, so the file can be moved.
std::string TakeOverForeignStore(const std::string& path) {
  for (const std::string& file : {path, path + "-journal"}) {
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid == geteuid()) continue;
    if (access(file.c_str(), R_OK) == 0 && MakePrivate(file)) continue;
    return Excerpt(file, kLoggedPathBytes) + " belongs to another user, " + UserName(st.st_uid) +
           ", and this user cannot read it to make it its own: move it away (the settings then start from their "
           "defaults) or have it given to you (chown)";
  }
  return std::string();
}

void SetLocale() {
  // Numbers in stored values and files use '.' whatever the user's locale.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  std::setlocale(LC_TIME, "C");
}

void StartNetwork() {
  // A peer closing a socket must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
}

// Creates the base (a file in its place fails: the user named it), the app
// dir and the data dir (a file in their place is set aside and told in
// `note`). Returns the failure, or empty.
std::string MakeFolders(const std::string& base, const std::string& appDir, std::string& note) {
  // A new home may lie several folders deep: those above it are made once
  // it is judged, the home itself as the program's folder is.
  std::string above = base;
  while (above.size() > 1 && above.back() == '/') above.pop_back();
  above.erase(above.rfind('/') == std::string::npos ? 0 : above.rfind('/'));
  if (!above.empty() && !EnsureDirectoryWithParents(above, false)) {
    const int error = errno != 0 && errno != EEXIST ? errno : ENOTDIR;
    return "cannot create " + Excerpt(above, kLoggedPathBytes) + ": " + SystemWhy(above, error);
  }
  if (std::string failure = MakeFolder(base, false, "", note); !failure.empty()) return failure;
  if (std::string failure = MakeFolder(appDir, true, ": the settings start from their defaults", note);
      !failure.empty()) {
    return failure;
  }
  return MakeFolder(appDir + "data/", true, "", note);
}

void CreateTileCache() {
  g_tileCache = new TileCache();
  g_tileCache->ResetStoredSinceTrim();
  RenderThread::ResetRenderedTileCount();
  SetRenderedTileCacheClear([] {
    if (g_tileCache != nullptr) g_tileCache->Clear();
  });
  InstallDisplaySettingsChange();
}

void DestroyTileCache() {
  UninstallDisplaySettingsChange();
  SetRenderedTileCacheClear(nullptr);
  if (g_tileCache != nullptr) {
    g_tileCache->Clear();
    delete g_tileCache;
    g_tileCache = nullptr;
  }
  RenderThread::ResetRenderedTileCount();
}

void ConnectWorkspace() {
  Workspace& space = Workspace::Instance();
  Engine& e = State();
  e.workspaceConnections = {
      space.stateChanged.Connect([] {
        if (State().listeners.stateChanged) State().listeners.stateChanged();
      }),
      space.listLoaded.Connect([] {
        if (State().listeners.listLoaded) State().listeners.listLoaded();
      }),
      space.listCleared.Connect([] {
        if (State().listeners.listCleared) State().listeners.listCleared();
      }),
      space.filesChanged.Connect([](const std::set<std::string>& names, bool present) {
        if (State().listeners.filesChanged) State().listeners.filesChanged(names, present);
      }),
      space.listRefreshed.Connect([](bool waiting) {
        if (State().listeners.listRefreshed) State().listeners.listRefreshed(waiting);
      }),
  };
}

void DisconnectWorkspace() {
  Engine& e = State();
  if (e.workspaceConnections.size() != 5) return;
  Workspace& space = Workspace::Instance();
  space.stateChanged.Disconnect(e.workspaceConnections[0]);
  space.listLoaded.Disconnect(e.workspaceConnections[1]);
  space.listCleared.Disconnect(e.workspaceConnections[2]);
  space.filesChanged.Disconnect(e.workspaceConnections[3]);
  space.listRefreshed.Disconnect(e.workspaceConnections[4]);
  e.workspaceConnections.clear();
}

void Housekeeping() {
  Engine& e = State();
  DnsCache::Instance().Sweep();
  ConnPool::Instance().Expire();
  CloudConfig::Instance().RefreshIfDue(TaskManager::Instance(), e.cloudHost, e.cloudPort);
  // The web maps' own flush unless a hook replaces it.
  if (e.hooks.flushWebMaps) {
    e.hooks.flushWebMaps();
  } else {
    WebMapManager::Instance().Flush();
  }
  if (e.hooks.scheduleCellDownloads) e.hooks.scheduleCellDownloads();
  // What the window saved is written by the store's own writer, which
  // tries again while another process holds the store; a save the disk
  // keeps waiting is said here, as the window never waits for it.
  SettingsStore().TendKeptWrites();
  // So are the list files' (routes, marks, bearing lines, range rings).
  ListWrites().SayLongSave();
  // What another process wrote while the store was free is what this one
  // measures its next writes against.
  SettingsStore().FollowOthersWrites();
  Workspace& space = Workspace::Instance();
  // A document just taken may have named another storage service.
  space.FollowStorageService();
  // What another program (the converter) stored in the list is taken up,
  // and the copies the space no longer lists that could not be deleted are
  // tried again.
  space.FollowStoredList();
  // A list the service sent, and downloads that arrived, while another
  // process held the store.
  space.ApplyHeldList();
  space.ApplyHeldDownloads();
  space.RetryDeletions();
  // A failing storage service is asked again only once its delay has passed.
  if (space.refreshWanted() && !space.HoldingOff()) space.RefreshFileList();
  RunPendingDisplaySettingsChange();
  // A service whose changes were held for a summary, or that fell silent,
  // is said on time even when nothing more happens to it.
  SourceWatch::CheckAll();
}

}  // namespace

bool EngineStartup(std::string_view appId, std::string_view basePath, std::u16string_view appName,
                   const ColourAdjusterMap& adjusters, std::string* failure) {
  Engine& e = State();
  if (e.initialised) return true;
  if (appId.empty()) return Fail(failure, "no application id");
  SetLocale();
  if (&adjusters != &ColourAdjusters()) SetColourAdjusters(adjusters);
  StartNetwork();
  g_programFolder = ModuleDirUtf8("");
  SetEngineResourceModule(std::u16string(appName));
  const std::string deviceId = MakeDeviceId();
  if (deviceId.empty()) return Fail(failure, "no device identifier");

  const std::string base = basePath.empty() ? DataFolder() : WithTrailingBackslash(basePath);
  if (base.empty()) {
    const std::string why = DataFolderRefusal();
    return Fail(failure, why.empty() ? "no data folder" : why);
  }
  const std::string appDir = base + std::string(appId) + "/";
  // Nothing is made or written in a home another user could change; looked
  // at again once made, as another user may have made a missing folder first.
  if (std::string why = HomeControlRefusal(base, appDir); !why.empty()) return Fail(failure, why);
  std::string folderNote;
  if (std::string why = MakeFolders(base, appDir, folderNote); !why.empty()) return Fail(failure, why);
  if (std::string why = HomeControlRefusal(base, appDir); !why.empty()) return Fail(failure, why);
  // The folder an earlier version left readable to every user is made the
  // owner's alone; the home above it is the user's and keeps its mode.
  MakePrivate(appDir);
  // Held for the run: should the home be moved or deleted, nothing is made
  // anew at its old place.
  HoldAppFolder(appDir);
  SetEngineBaseFolder(appDir);
  SetEngineDeviceId(deviceId);

  const std::string settingsPath = appDir + kSettingsFile;
  const bool storeExisted = FileExists(settingsPath);
  // A store another user's run left (root's tool) is made anew as this
  // user's own, its settings kept, before it is opened: opened first, it
  // could not be written.
  if (std::string why = TakeOverForeignStore(settingsPath); !why.empty()) {
    ReleaseAppFolder();
    return Fail(failure, "cannot open the settings store: " + why);
  }
  SettingsOpenResult store = OpenSettingsStoreAt(settingsPath);
  // What stands in the store's place and is none is the user's: left as it
  // is. A store found readable is made anew while no connection is open on
  // it, so the session written next goes only to the private file.
  if (store.opened && storeExisted && NotPrivate(settingsPath)) {
    CloseSettingsStore();
    MakeStorePrivate(settingsPath, false);
    store = OpenSettingsStoreAt(settingsPath);
  } else if (store.opened) {
    MakeStorePrivate(settingsPath, !storeExisted);
  }
  // What an earlier version left readable below the folder is made private
  // too, the day files anew: the recorder writes on them.
  if (store.opened) MakeTreePrivate(appDir, appDir + "hisdb");
  e.storeNote = folderNote.empty() || store.note.empty() ? folderNote + store.note : folderNote + " " + store.note;
  if (!store.opened) {
    ReleaseAppFolder();
    // The note names the file when the file is what is wrong.
    if (store.note.find(settingsPath) != std::string::npos) {
      return Fail(failure, "cannot open the settings store: " + store.note);
    }
    return Fail(failure, "cannot open the settings store " + settingsPath +
                             (store.note.empty() ? std::string() : ": " + store.note));
  }
  // A stored record cut short is ignored; the configuration is fetched anew.
  CloudConfig::Instance().LoadStored(SettingsStore());
  StartSmallObjectPool();
  InitPresentationLibrary();
  CreateTileCache();
  // Charts draw real cells unless a caller installed other passes first.
  InstallPortrayalRules();
  if (CurrentChartPasses() == nullptr) InstallCellChartPasses();
  e.appDir = appDir;
  WebMapManager::Instance().SetTileFolder(appDir + "tiles/");
  InitStorageRequestEncoding();
  SetActiveCharts(&RegisteredCharts::Instance());
  ConnectWorkspace();
  // The housekeeping asks for the list: what the storage service answers is
  // said after the start-up report, which names the service.
  Workspace::Instance().Load(false);
  e.housekeepingStarted = false;
  e.initialised = true;
  return true;
}

void EngineTick() {
  Engine& e = State();
  if (!e.initialised) return;
  TaskManager::Instance().Pump();
  const int64_t nowNs = GetClock().SteadyNs();
  if (!e.housekeepingStarted) {
    e.housekeepingStarted = true;
    e.lastHousekeepingNs = nowNs;
    // The window runs: from now on it never waits on the settings store
    // (a read another process holds off is made at a later tick).
    SettingsStore().NeverWaitOnThisThread();
    // Nor for the disk: what it saves is written by another thread.
    SettingsStore().WriteBehindOnThisThread();
    ListWrites().WriteBehindOnThisThread();
    return;
  }
  if ((nowNs - e.lastHousekeepingNs) / 1000000 <= kHousekeepingPeriodMs) return;
  Housekeeping();
  e.lastHousekeepingNs = nowNs;
}

void EngineShutdown() {
  Engine& e = State();
  e.initialised = false;
  StopRenderThread();
  // What the window changed in the list files is written before the end
  // goes on, the disk waited for as long as it takes (said once).
  ListWrites().StopWritingBehind();
  TaskManager::Instance().Shutdown();
  // The tile databases hold the session's downloads in an open batch.
  WebMapManager::Instance().CloseAll();
  DestroyTileCache();
  ShutdownPresentationLibrary();
  StopSmallObjectPool();
  DisconnectWorkspace();
  SetActiveCharts(nullptr);
  // The window has closed: downloads that wait for the store are put in
  // place, waiting for it as the kept settings do.
  SettingsStore().WaitOnEveryThread();
  Workspace::Instance().ApplyHeldDownloads(true);
  Workspace::Instance().Reset();
  // Only now: what waited is put in place, or left beside it, under the
  // home's data folder, never one named from the working folder.
  e.appDir.clear();
  SetEngineDeviceId(std::string());
  SetEngineBaseFolder(std::string());
  CloseSettingsStore();
  ReleaseAppFolder();
  SetColourAdjusters({});
  SetEngineResourceModule(std::u16string());
  // Every store has written what it will: one still failing lost its writes.
  StoreWriteWatch::Instance().SayStillFailing();
}

bool EngineInitialised() { return State().initialised; }

const std::string& EngineAppDir() { return State().appDir; }

const std::string& EngineStartupNote() { return State().storeNote; }

void SetEngineHousekeepingHooks(EngineHousekeepingHooks hooks) { State().hooks = std::move(hooks); }

void SetWorkspaceListeners(WorkspaceListeners listeners) { State().listeners = std::move(listeners); }

void SetCloudConfigServer(std::string host, uint16_t port) {
  Engine& e = State();
  e.cloudHost = std::move(host);
  e.cloudPort = port;
}

}  // namespace Velmar
