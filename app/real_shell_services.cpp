// The shell's services over the real subsystems (see shell_services.h).
#include <memory>

#include "app/app_settings.h"
#include "app/settings_follow.h"
#include "app/shell_hooks.h"
#include "app/shell_services.h"
#include "app/shell_settings_targets.h"
#include "app/shell_ui_root.h"
#include "cloud/focused_ships.h"
#include "cloud/shoal_manager.h"
#include "cloud/tide_set.h"
#include "cloud/typed_data_set.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/mutex.h"
#include "nav/ais_client.h"
#include "nav/correction_store.h"
#include "nav/ebl_store.h"
#include "nav/file_callbacks.h"
#include "nav/history_playback.h"
#include "nav/history_recorder.h"
#include "nav/nav_monitor.h"
#include "nav/nav_queries.h"
#include "nav/notice_store.h"
#include "nav/plan_store.h"
#include "nav/range_ring_store.h"
#include "nav/route_store.h"
#include "nav/ship_db_sync.h"
#include "nav/ship_meeting.h"
#include "nav/target_registry.h"
#include "nav/user_mark.h"
#include "net/cloud_config.h"
#include "net/net_manager.h"
#include "net/retired_clients.h"
#include "net/workspace.h"
#include "s52/colour_adjusters.h"
#include "ui/resource_image.h"
#include "ui/root.h"
#include "layers/ship_layer.h"
#include "view/chart.h"
#include "view/engine.h"

namespace Velmar {
namespace {

// Almost each override is a thin step onto a process-wide object or a Velmar function, so the
// state lives there and this object holds only the settings targets. The callbacks it installs
// capture this and lead back into the shell's On... handlers with it as their services, so it has
// to stay alive as long as one of them can still fire.
class RealServices : public ShellServices {
 public:
  explicit RealServices(SettingsTargets& targets) : targets_(targets) {}

  bool StartEngine(std::string* failure) override {
    // Dusk and night colours are brightened for the dimmed display.
    const ColourAdjusterMap adjusters{{1, DarkPaletteAdjuster}, {2, DarkPaletteAdjuster}};
    // The adjusters are keyed by colour scheme. Scheme 0, day, has no entry, so no adjuster is
    // passed for it.
    return EngineStartup(kAppId, "", u"", adjusters, failure);
  }
  // The user's files lie beside the chart data, where the stores look for them.
  std::string DataFolder() override { return EngineAppDir(); }
  // The id returned here is the one DisconnectCloudConfigListener needs later; the caller has to
  // keep it, as this object does not.
  int32_t ConnectCloudConfigListener() override {
    return CloudConfig::Instance().changed.Connect([this] { RefreshTargetServerAddress(*this); });
  }
  // The result is dropped: a folder that cannot be made does not reach the caller as a failure.
  void EnsureFolder(const std::string& path) override { (void)EnsureDirectory(path, true); }
  // The Velmar:: qualifier is needed. Inside the class the plain name finds this member first,
  // which would call itself without end. The same holds for DropBizClient, ReleaseResourceImages,
  // EngineTick and SetTargetServerAddress.
  void StartNavMonitor() override { Velmar::StartNavMonitor(); }
  void InstallTargetServerHooks() override {
    g_aisClient.SetUpdateCallback([this] { OnTargetServerData(*this); });
    g_aisClient.SetSearchCallback([this](int status) { OnTargetServerStatus(*this, status); });
  }
  void StartNetwork() override { NetManager::Instance().Start(); }
  int32_t ConnectFilesChanged() override { return Callbacks::Connect(Workspace::Instance()); }
  int32_t ConnectStorageCheck() override {
    return Workspace::Instance().listRefreshed.Connect([this](bool changed) { OnStorageCheckResult(*this, changed); });
  }
  // One method both installs and removes: with install false the default callback is replaced by
  // null, so progress no longer reaches this object.
  void SetDownloadProgressCallback(bool install) override {
    if (!install) {
      Callbacks::SetDefault(nullptr);
      return;
    }
    Callbacks::SetDefault([this](int done, int total) { OnChartDownloadProgress(*this, done, total); });
  }
  // For the route, notice and correction lists the cleared and arrived callbacks are registered
  // before the load, so an event raised from the load onwards already finds its handlers. Loading
  // first could lose one.
  void OpenListFiles(const std::string& userFolder) override {
    Callbacks::Register(
        kSharedRouteFile, [this] { OnRouteListCleared(*this); }, [this] { OnRouteListArrived(*this); });
    SharedRouteStore().LoadRouteList();
    // The name is appended without a separator, so userFolder must end in a slash: "/a/b/" gives
    // "/a/b/localRoute.lst", while "/a/b" would give "/a/blocalRoute.lst".
    LocalRouteStore().OpenFile(userFolder + "localRoute.lst");
    Callbacks::Register(
        kNoticeFile, [this] { OnNoticeListCleared(*this); }, [this] { OnNoticeListArrived(*this); });
    Notices().LoadNoticeList();
    Callbacks::Register(
        kCorrectionFile, [this] { OnCorrectionListCleared(*this); }, [this] { OnCorrectionListArrived(*this); });
    Corrections().LoadCorrectionList();
    UserMarks().Open(true);
    BearingLines().Open(true);
    RangeRings().Open();
  }
  void StartShipDbSync() override { ShipDbSync::Start(); }
  // The address and number are set and the cache is opened before the connection is tried. With an
  // empty host the cache is still opened, but no connection is started.
  void StartCloudClient(const CloudAccount& account) override {
    Shoal::ShoalManager& m = Shoal::ShoalManager::Instance();
    m.host = account.host;
    m.port = account.port;
    m.SetMobileNumber(account.mobileNumber);
    m.OpenCache();
    if (!account.host.empty()) m.Connect();
  }
  void InstallShoalStatusListener() override {
    // The states cross the shell's interface as plain integers, the new one first and the one it
    // replaced second.
    Shoal::SetStatusListener([this](Shoal::ShoalStatus now, Shoal::ShoalStatus before) {
      OnShoalStatus(*this, static_cast<int32_t>(now), static_cast<int32_t>(before));
    });
  }

  void StopToasts() override {
    WithShellUiRoot([](uiRoot& root) { root.toastHolder().RequestHide(); });
  }
  void DisconnectCloudConfigListener(int32_t id) override { CloudConfig::Instance().changed.Disconnect(id); }
  // An id of 0 stands for a listener that was never connected. Each id is tested by itself, so 0
  // and 7 skip the first and disconnect the second.
  void DisconnectWorkspaceListeners(int32_t filesId, int32_t checkId) override {
    if (filesId != 0) Callbacks::Disconnect(Workspace::Instance(), filesId);
    if (checkId != 0) Workspace::Instance().listRefreshed.Disconnect(checkId);
  }
  void DropBizClient() override { Velmar::DropBizClient(); }
  void StopCloudClient() override { Shoal::ShoalManager::Instance().Stop(); }
  void StopNetwork() override { NetManager::Instance().Stop(); }
  void StopNavMonitor() override { TheNavMonitor().Stop(); }
  void ClearTargets() override { g_targetRegistry.Clear(); }
  void StopEncounters() override { ShipMeeting::TheEncounters().Stop(); }
  void StopHistory() override {
    History::StopPlayback();
    History::StopRecorder();
  }
  void WithRenderPaused(const std::function<void()>& work) override { RunWithRenderPaused(work); }
  void FreeShipDrawingCaches() override {
    // A layer that is not there and one of another type both end as null, and then nothing is
    // freed. The raw pointer owns nothing and is used only within this call.
    auto* ships = dynamic_cast<ShipLayer*>(MainChart().renderLayers.Find(kShipLayerTypeId).get());
    if (ships != nullptr) ships->FreeCaches();
  }
  void DeactivateMainChart() override { MainChart().SetActive(false); }
  void ReleaseResourceImages() override { Velmar::ReleaseResourceImages(); }
  void StopEngine() override { EngineShutdown(); }

  void PumpCloud() override { Shoal::ShoalManager::Instance().Tick(); }
  // Returned by value: the caller's set stays as it was while Subscribe or UnsubscribeAll changes
  // the session.
  std::set<std::string> SubscribedSpaces() override {
    return Shoal::ShoalManager::Instance().session().subscribedNames;
  }
  std::string SpaceName() override { return Workspace::Instance().spaceName(); }
  void UnsubscribeAll() override {
    // The call needs a variable to be passed; its value is not read afterwards.
    bool reconnect = false;
    Shoal::ShoalManager::Instance().UnsubscribeAll(reconnect);
  }
  void Subscribe(const std::string& spaceName) override { Shoal::ShoalManager::Instance().Subscribe(spaceName); }
  int64_t NowMs() override { return GetClock().CalendarMs(); }
  void RefreshDataSets(const std::string& spaceName) override {
    FocusedShips::Instance().Refresh(spaceName, false);
    TideSet::Instance().Refresh(spaceName, false);
    WeatherPortSet().Refresh(spaceName, false);
  }
  void ReapRetiredClients() override { RetiredClients::Instance().Reap(); }
  void EngineTick() override { Velmar::EngineTick(); }
  void FollowStoredSettings() override {
    SettingsFollower::Instance().Step(SettingsStore(), AppSettings::Instance(), targets_);
  }
  bool LoadRouteList() override { return SharedRouteStore().LoadRouteList(); }
  bool LoadNoticeList() override { return Notices().LoadNoticeList(); }
  bool NoticesHidden() override { return Notices().hidden.load(); }
  bool LoadCorrectionList() override { return Corrections().LoadCorrectionList(); }
  void InvalidateMainChart() override { MainChart().Invalidate(false); }

  void Toast(const std::string& utf8) override { ShowShellToast(utf8); }
  // Only raises a flag, under the mutex that guards it. Two results before the flag is cleared
  // leave one mark, not two.
  void SetPositionServiceResults() override {
    MutexLock lock(ShipSearchChanged.mutex);
    ShipSearchChanged.changed = true;
  }
  // Host and port are written only when the entry is found; on false they keep what the caller had
  // in them.
  bool TargetServiceEntry(std::string& host, uint16_t& port) override {
    // Worded before the lookup, which takes it as part of its text: the address in use now, or
    // "unset" while no host is set.
    const std::string inUse = Velmar::TargetServerHost().empty()
                                  ? "unset"
                                  : ServerAddress{Velmar::TargetServerHost(), Velmar::TargetServerPort()}.Text();
    ServerAddress entry;
    if (!CloudConfig::Instance().GetServiceAddress(kTargetServiceName, kTargetServiceKey, "target server",
                                                   "the target server stays " + inUse, entry)) {
      return false;
    }
    host = entry.host;
    port = entry.port;
    return true;
  }
  void RemoveTargetServerClient() override { NetManager::Instance().Remove(&g_aisClient); }
  // This is the same global client that RemoveTargetServerClient takes out, not a new one for each
  // address, and the object on which InstallTargetServerHooks sets its callbacks.
  void AddTargetServerClient(const std::string& host, uint16_t port) override {
    NetManager::Instance().Add(&g_aisClient, host, port);
  }
  void SetTargetServerAddress(const std::string& host, uint16_t port) override {
    Velmar::SetTargetServerAddress(host, port);
  }
  void LoginAgain() override { Shoal::ShoalManager::Instance().Login(kReloginCode); }
  void ClearRouteList() override { SharedRouteStore().Clear(); }
  void ClearNoticeList() override { Notices().Clear(); }
  void ClearCorrectionList() override { Corrections().Clear(); }
  void ApplyActiveRoute() override { AppSettings::Instance().ApplyActiveRoute(targets_); }

 private:
  // Borrowed, not owned: it must outlive this object, as FollowStoredSettings and ApplyActiveRoute
  // pass it on at each call.
  SettingsTargets& targets_;
};

}  // namespace

// Callers get the interface only. RunProgram keeps the result until AppShutdown has returned, as
// the shutdown steps run through it.
std::unique_ptr<ShellServices> RealShellServices(SettingsTargets& targets) {
  return std::make_unique<RealServices>(targets);
}

}  // namespace Velmar
