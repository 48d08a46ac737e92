/*
 * Runs the start, the periodic tick and the end of the program's services, all through the
 * ShellServices interface. Two function-local records carry the state between calls: the started
 * flag with the listener handles, and the tick's last data set refresh. AppShutdown acts only
 * after a successful AppStartup, while AppTick does not look at the flag, so calling it in between
 * is up to its caller.
 */
#include "app/app_lifecycle.h"

#include "core/end_wait.h"

namespace Velmar {
namespace {

constexpr int64_t kDataSetRefreshMs = 1000;

struct CoreState {
  bool started = false;
  // -1 marks no listener here, so 0 counts as a real handle and is disconnected at the end; the
  // two below use 0 as their unset value.
  int32_t cloudConfigListener = -1;
  int32_t filesListener = 0;
  int32_t checkListener = 0;
};

CoreState& Core() {
  static CoreState state;
  return state;
}

struct TickState {
  int64_t lastRefreshMs = 0;
  std::string refreshedSpace;
};

TickState& Tick() {
  static TickState state;
  return state;
}

// "data" becomes "data/" and "data\" stays as it is. An empty path stays empty, so that it does
// not turn into the root folder.
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path;
}

void StartListeners(ShellServices& s) {
  CoreState& core = Core();
  core.filesListener = s.ConnectFilesChanged();
  core.checkListener = s.ConnectStorageCheck();
  s.SetDownloadProgressCallback(true);
}

// Runs on each tick but calls the service only on a change: a space already subscribed is left
// alone, and a new one first drops the old subscriptions.
void FollowSpace(ShellServices& s, const std::string& space) {
  const std::set<std::string> subscribed = s.SubscribedSpaces();
  if (!space.empty() && subscribed.count(space) == 0) {
    s.UnsubscribeAll();
    s.Subscribe(space);
  } else if (space.empty() && !subscribed.empty()) {
    s.UnsubscribeAll();
  }
}

void RefreshDataSetsWhenDue(ShellServices& s, const std::string& space) {
  TickState& tick = Tick();
  const int64_t now = s.NowMs();
  // After a refresh at 5000 the same space waits at 6000 and refreshes at 6001; another space name
  // passes at once.
  if (now - tick.lastRefreshMs <= kDataSetRefreshMs && space == tick.refreshedSpace) return;
  tick.lastRefreshMs = now;
  if (space != tick.refreshedSpace) tick.refreshedSpace = space;
  s.RefreshDataSets(space);
}

void PickUpLists(ShellServices& s) {
  bool changed = s.LoadRouteList();
  if (s.LoadNoticeList() && !s.NoticesHidden()) changed = true;
  // The correction list stands left of the ||, so it is loaded even when another list has already
  // changed. The notice list is likewise loaded before asking whether notices are hidden.
  if (s.LoadCorrectionList() || changed) s.InvalidateMainChart();
}

}  // namespace

bool AppStartup(ShellServices& s, const CloudAccount& account, std::string* failure,
                const std::function<void()>& report) {
  CoreState& core = Core();
  if (core.started) return true;
  if (!s.StartEngine(failure)) return false;
  core.cloudConfigListener = s.ConnectCloudConfigListener();
  const std::string data = WithSlash(s.DataFolder());
  // The history's own code finds "hisdb/" below the data folder.
  s.EnsureFolder(data + "hisdb/");
  const std::string user = data + "userdb/";
  s.EnsureFolder(user);
  s.StartNavMonitor();
  s.InstallTargetServerHooks();
  s.StartNetwork();
  StartListeners(s);
  s.OpenListFiles(user);
  // Set before the report, so CoreStarted() is already true inside it.
  core.started = true;
  if (report) report();
  s.StartShipDbSync();
  s.StartCloudClient(account);
  s.InstallShoalStatusListener();
  return true;
}

void AppShutdown(ShellServices& s) {
  CoreState& core = Core();
  if (!core.started) return;
  // Whichever step meets a disk that does not answer, the end says it waits.
  const EndDiskWatch diskWatch;
  s.StopToasts();
  if (core.cloudConfigListener != -1) s.DisconnectCloudConfigListener(core.cloudConfigListener);
  // The handles return to their unset values, so a later start begins from a clean record.
  core.cloudConfigListener = -1;
  s.DisconnectWorkspaceListeners(core.filesListener, core.checkListener);
  core.filesListener = 0;
  core.checkListener = 0;
  s.SetDownloadProgressCallback(false);
  s.DropBizClient();
  s.StopCloudClient();
  s.StopNetwork();
  s.StopNavMonitor();
  s.ClearTargets();
  s.StopEncounters();
  s.StopHistory();
  // The render thread draws the ship layer from these caches: free them
  // only while it is held.
  s.WithRenderPaused([&s] { s.FreeShipDrawingCaches(); });
  s.DeactivateMainChart();
  s.ReleaseResourceImages();
  s.StopEngine();
  // Cleared last: CoreStarted() stays true while the steps above run.
  core.started = false;
}

bool CoreStarted() { return Core().started; }

void AppTick(ShellServices& s) {
  s.PumpCloud();
  // Read once after the cloud pump, so the subscription and the refresh work with the same space.
  const std::string space = s.SpaceName();
  FollowSpace(s, space);
  RefreshDataSetsWhenDue(s, space);
  s.ReapRetiredClients();
  s.EngineTick();
  // After the housekeeping: it finds what another process wrote.
  s.FollowStoredSettings();
  PickUpLists(s);
}

// With the time at 0 and no space name, the next tick refreshes once the clock is past 1000 or the
// workspace has a name.
void ResetAppTick() { Tick() = TickState{}; }

}  // namespace Velmar
