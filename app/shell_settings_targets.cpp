/*
 * Hands each settings value to the subsystem that uses it, through one process-wide object whose
 * only own state is a listener id. Some values are written under the owner's mutex, some by
 * separate atomic stores and the rest through the subsystem's own functions, which decides whether
 * a reader can see a group of values half changed. The target server's address is kept here as
 * well, behind its own mutex, where the settings step reads it and the cloud configuration can
 * replace it.
 */
#include "app/shell_settings_targets.h"

#include <utility>

#include "app/app_settings.h"
#include "app/chart_settings.h"
#include "app/chart_ui_state.h"
#include "app/layer_factory.h"
#include "app/render_driver.h"
#include "app/shell_ui_root.h"
#include "core/mutex.h"
#include "layers/ship_display_settings.h"
#include "layers/sounding_settings.h"
#include "nav/ais_client.h"
#include "nav/history_recorder.h"
#include "nav/nav_monitor.h"
#include "nav/nav_queries.h"
#include "nav/notice_store.h"
#include "nav/own_ship.h"
#include "nav/plan_store.h"
#include "nav/route_snapshot.h"
#include "nav/route_store.h"
#include "nav/serial_port.h"
#include "nav/ship_meeting.h"
#include "nav/wifi_client.h"
#include "net/net_manager.h"
#include "net/workspace.h"
#include "platform/desktop.h"
#include "s52/display_settings.h"
#include "view/chart.h"

namespace Velmar {
namespace {

// Used when the display gives no usable size, so that ScreenPixels still fills both of its
// results.
constexpr int32_t kFallbackScreenWidthPx = 1920;
constexpr int32_t kFallbackScreenHeightPx = 1080;
// A network cycle lasts at most 100 ms.
constexpr int64_t kSuspendWaitMs = 1000;

// The target server's address until the cloud configuration names one: the
// deployment's host (none by default) on the service's port.
Mutex gAddressMutex;
// Host and port share one mutex because SetTargetServerAddress replaces them as a pair.
std::string gTargetHost GUARDED_BY(gAddressMutex);
uint16_t gTargetPort GUARDED_BY(gAddressMutex) = kDefaultTargetServerPort;

// Any value other than kTargetServer yields the Wi-Fi client, so a new enumerator needs its own
// branch here. The casts give both branches the common base pointer type that the conditional
// expression requires.
NetCli* ClientOf(SettingsClient client) {
  return client == SettingsClient::kTargetServer ? static_cast<NetCli*>(&g_aisClient)
                                                 : static_cast<NetCli*>(&g_wifiClient);
}

// Returns a reference, so selecting or reversing through it acts on the process-wide store itself.
RouteStore& StoreOf(bool local) { return local ? LocalRouteStore() : SharedRouteStore(); }

// One mapping serves both sides: `own` picks the own ship's field or the other ships' field on
// each line, and a new option needs both. The fields are stored one after another, not as a single
// unit.
void StoreShipOptions(const ShipOptions& o, bool own) {
  ShipDisplaySettings& d = g_shipDisplaySettings;
  (own ? d.ownHeadLine : d.otherHeadLine).exchange(o.headLine ? 1 : 0);
  (own ? d.ownVecLine : d.otherVecLine).exchange(o.vecLine ? 1 : 0);
  (own ? d.ownVectorPeriodS : d.otherVectorPeriodS).exchange(o.vecPer);
  (own ? d.ownPastTrack : d.otherPastTrack).exchange(o.pastTrack ? 1 : 0);
  (own ? d.ownTrackTimeS : d.otherTrackTimeS).exchange(o.trackRecordTime);
  // The monitor trims the tracks to the same length the layers draw.
  (own ? TheNavMonitor().ownTrackS : TheNavMonitor().otherTrackS).store(o.trackRecordTime);
}

class ShellTargets : public SettingsTargets {
 public:
  void ScreenPixels(int32_t& w, int32_t& h) override {
    int x = 0, y = 0, width = 0, height = 0;
    // The answer counts only when the call succeeds and both sides are positive. A display
    // reported as 0 x 0 therefore gets the fallback size, and the caller does not receive a zero
    // width or height.
    if (PrimaryDisplayBounds(x, y, width, height) && width > 0 && height > 0) {
      w = width;
      h = height;
      return;
    }
    w = kFallbackScreenWidthPx;
    h = kFallbackScreenHeightPx;
  }
  // The Velmar:: prefix reaches the free function of the same name. Without it the name would
  // resolve to this method, which would call itself without end; the same holds for the other
  // forwarding methods that carry the prefix.
  void SetPixelSize(float mm) override { Velmar::SetPixelSize(mm); }
  bool FirstPaintPending() override { return Velmar::FirstPaintPending(); }
  void SetStartCenter(double lon, double lat) override {
    PendingView().centerLonDeg = lon;
    PendingView().centerLatDeg = lat;
  }
  void SetStartScale(double scale) override { PendingView().scaleDenominator = scale; }
  Mercator ChartProjection() override { return CatalogueProjection(); }
  void CenterMainChart(double xM, double yM) override { MainChart().CenterOnWorld(xM, yM); }
  void SetMainChartScale(double scale) override { Velmar::SetMainChartScale(scale); }
  void InvalidateMainChart() override { MainChart().Invalidate(false); }

  void SetSymbolScale(float s) override { Velmar::SetSymbolScale(s); }
  void SetFontScale(float s) override { Velmar::SetFontScale(s); }
  // The cast keeps the low eight bits, so the category has to lie within 0 to 255: 256 would
  // arrive as 0.
  void SetDisplayCategory(int32_t c) override { DisplaySettings::SetCategory(static_cast<uint8_t>(c)); }
  void SetDepthSettings(bool two, float safetyDepth, float shallow, float safety, float deep) override {
    Velmar::SetDepthSettings(two, safetyDepth, shallow, safety, deep);
  }
  void SetSymbolStyle(bool simplified, bool symbolized) override { Velmar::SetSymbolStyle(simplified, symbolized); }
  void SetImportantText(bool on) override { DisplaySettings::SetImportantText(on); }
  void SetOtherText(bool on) override { DisplaySettings::SetOtherText(on); }
  void SetShowLightDescriptions(bool on) override { Velmar::SetShowLightDescriptions(on); }
  void SetCellBorders(bool show) override { SetMainChartBorders(show); }
  void SetDownloadMode(uint8_t mode) override { SetCellDownloadMode(mode); }

  void SetAlarmLimits(bool deviation, bool collision, double maxXtdM, double dcpaM, double tcpaS) override {
    // All five limits change under one lock, so a reader that holds the same mutex sees either the
    // old set or the new one, not a new distance limit beside an old time limit.
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.checkDeviation = deviation ? 1 : 0;
    g_ownShip.checkCollision = collision ? 1 : 0;
    g_ownShip.maxCrossTrackM = maxXtdM;
    g_ownShip.cpaLimitM = dcpaM;
    g_ownShip.tcpaLimitS = tcpaS;
  }
  void SetOwnShipDimensions(int32_t length, int32_t width, int32_t left, int32_t trail) override {
    Velmar::SetOwnShipDimensions(length, width, left, trail);
  }
  void SetOwnDraught(uint16_t draughtMm) override {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.draughtMm = draughtMm;
  }
  // This flag is an atomic of its own and is stored without the own ship's mutex, unlike the
  // draught above.
  void SetManualDimensions(bool manual) override { g_ownShip.manualDimensions.store(manual ? 1 : 0); }
  void SetRotSource(uint8_t setting) override {
    MutexLock lock(g_ownShip.mutex);
    // What the interface calls the track is the filter source here. A setting of 0 or 9 falls
    // through to AIS, so an unexpected stored value still selects a source.
    g_ownShip.rotSource = setting == 1   ? OwnShip::kRotFromSentence
                          : setting == 2 ? OwnShip::kRotFromFilter
                                         : OwnShip::kRotFromAis;
  }
  void ClearCursorPoint() override { Velmar::ClearCursorPoint(); }
  void SetOwnDockMode(bool on) override { Velmar::SetOwnDockMode(on); }
  void SetAisDockMode(bool on) override { Velmar::SetAisDockMode(on); }
  // Each side's three values go together; the ship layer reads them as one.
  void SetOwnDepthAlarm(float depthCm, float rangeM, bool on) override {
    g_soundingSettings.SetOwn(SoundingCheckSettings{on, depthCm, rangeM});
  }
  void SetAisDepthAlarm(float depthCm, float rangeM, bool on) override {
    g_soundingSettings.SetAis(SoundingCheckSettings{on, depthCm, rangeM});
  }

  void SetOwnShipOptions(const ShipOptions& o) override { StoreShipOptions(o, true); }
  void SetBeamLine(bool on) override { g_shipDisplaySettings.beamLine.exchange(on ? 1 : 0); }
  void SetVectorMarks(uint8_t marks) override { g_shipDisplaySettings.SetVectorMarks(marks); }
  void SetRangeRings(bool show, int32_t radius) override {
    g_shipDisplaySettings.showRangeRing.exchange(show ? 1 : 0);
    g_shipDisplaySettings.rangeRingTenthsNm.exchange(radius);
  }
  void SetPredictedShips(bool show, int32_t step, int32_t count) override {
    g_shipDisplaySettings.showPredictedShips.exchange(show ? 1 : 0);
    g_shipDisplaySettings.predictionStepS.exchange(step);
    g_shipDisplaySettings.predictionCount.exchange(count);
  }
  void SetTugVecLineHide(bool hide) override { g_shipDisplaySettings.hideTugVectors.exchange(hide ? 1 : 0); }
  void SetOtherShipOptions(const ShipOptions& o) override { StoreShipOptions(o, false); }
  // The monitor drops a silent target when the layers stop drawing it.
  void SetTargetDropTime(int32_t seconds) override {
    g_shipDisplaySettings.targetTimeoutS.exchange(seconds);
    TheNavMonitor().deleteTimeS.store(seconds);
  }
  void SetLabelType(uint8_t kind) override { g_shipDisplaySettings.labelType.exchange(kind); }
  void SetNoticesHidden(bool hidden) override {
    // The hidden state is held twice, in the notice store and in the chart's interface state. Both
    // have to change here, or the two would disagree about whether notices are shown.
    Notices().hidden.store(hidden);
    TheChartUiState().noticesHidden = hidden;
  }

  bool SelectRoute(const std::string& name, bool local) override {
    // The other store is deselected first, so that the two do not both keep a selection. This
    // happens whether or not the name is found: for a missing local name the shared selection is
    // gone, the active route counts as local and the result is false.
    StoreOf(!local).Deselect();
    const bool found = StoreOf(local).Select(name);
    ActiveRouteIsLocal.store(local);
    return found;
  }
  bool IsSelectedReversed(bool local) override { return StoreOf(local).SelectedReversed(); }
  void ReverseRoute(bool local) override { StoreOf(local).ReverseSelected(); }
  bool PrepareMeetingRoute() override { return ShipMeeting::PrepareRoute(); }
  void Toast(const std::string& text) override { ShowShellToast(text); }

  void AddClient(SettingsClient client, const std::string& host, uint16_t port) override {
    NetManager::Instance().Add(ClientOf(client), host, port);
  }
  void RemoveClient(SettingsClient client) override { NetManager::Instance().Remove(ClientOf(client)); }
  void SetClientSuspended(SettingsClient client, bool suspended) override {
    // Resuming passes no wait limit, while suspending may block the caller for up to 1000 ms, the
    // length of ten full network cycles.
    if (!suspended) {
      NetManager::Instance().SetSuspended(ClientOf(client), false);
      return;
    }
    // Returns once the client is closed, so that the own ship or the targets
    // reset next are not filled again by what was still arriving.
    NetManager::Instance().SuspendAndWait(ClientOf(client), kSuspendWaitMs);
  }
  void OpenSerialPort(int32_t port, int32_t baudRate) override { Velmar::OpenSerialPort(port, baudRate); }
  void OpenSerialDevice(const std::string& path, int32_t baudRate) override {
    Velmar::OpenSerialDevice(path, baudRate);
  }
  void StopSerialPort() override { CloseSerialPort(); }
  std::string TargetServerHost() override { return Velmar::TargetServerHost(); }
  uint16_t TargetServerPort() override { return Velmar::TargetServerPort(); }

  void StartHistoryRecorder() override { History::StartRecorder(); }
  void StartMeeting() override { ShipMeeting::TheEncounters().Start(); }
  void UpdateBizClient() override { Velmar::UpdateBizClient(); }
  // One listener at a time: a later load replaces the earlier one.
  void FollowWorkspaceState(std::function<void()> onChange) override {
    // An id of 0 means that nothing is connected yet. The old listener is disconnected before the
    // new one is connected, since otherwise a single state change would run both callbacks after a
    // second load.
    if (workspaceListener_ != 0) Workspace::Instance().stateChanged.Disconnect(workspaceListener_);
    workspaceListener_ = Workspace::Instance().stateChanged.Connect(std::move(onChange));
  }

 private:
  // The id that Connect returned, kept so that the next load can disconnect that listener.
  int32_t workspaceListener_ = 0;
};

}  // namespace

// The object is built at the first call. The language makes that initialisation happen once even
// if two threads arrive together, and later calls return the same object with its listener id
// intact.
SettingsTargets& ShellSettingsTargets() {
  // Never destroyed: the workspace's listener may call it until exit.
  static auto* targets = new ShellTargets();
  return *targets;
}

// Only records the address. It neither adds nor removes a client, so a caller that wants the
// connection to follow has to do that separately, as RefreshTargetServerAddress does around its
// own address step.
void SetTargetServerAddress(const std::string& host, uint16_t port) {
  MutexLock lock(gAddressMutex);
  gTargetHost = host;
  gTargetPort = port;
}

// Returns a copy, made before the lock is released. A reference would let the caller read the
// string while another thread replaces it.
std::string TargetServerHost() {
  MutexLock lock(gAddressMutex);
  return gTargetHost;
}

// Can return 0 once an address with that port has been recorded, so a caller has to test the value
// before connecting.
uint16_t TargetServerPort() {
  MutexLock lock(gAddressMutex);
  return gTargetPort;
}

}  // namespace Velmar
