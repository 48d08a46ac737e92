#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace Velmar {

class SettingsTargets;

// Where the shell's cloud data service lives and whose account it uses. Both
// are the deployment's (see the README); an empty host registers nothing.
// The cloud data service's port, where the deployment names none.
inline constexpr uint16_t kCloudServicePort = 9917;

struct CloudAccount {
  std::string host;
  uint16_t port = kCloudServicePort;
  std::string mobileNumber;
};

// Everything the shell's start-up, shutdown, main tick and service hooks
// reach in the other subsystems, one operation per step, so that their
// order is visible in one place. The program uses RealShellServices(); tests
// record the calls. REQUIRES: UI thread unless an operation says otherwise.
class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // --- start-up, in the order it calls them
  // Starts the chart engine; false, with the reason, when it did not start.
  virtual bool StartEngine(std::string* failure) = 0;
  // The engine's data folder, ending in '/'.
  virtual std::string DataFolder() = 0;
  // Connects the target-server address refresh to the cloud configuration's
  // change signal; returns the listener id.
  virtual int32_t ConnectCloudConfigListener() = 0;
  // Makes the folder when missing (a file in its place is set aside and
  // named in the log, EnsureDirectory); a failure is ignored.
  virtual void EnsureFolder(const std::string& path) = 0;
  virtual void StartNavMonitor() = 0;
  virtual void InstallTargetServerHooks() = 0;
  virtual void StartNetwork() = 0;
  // The workspace's files-changed and storage-check listeners; ids.
  virtual int32_t ConnectFilesChanged() = 0;
  virtual int32_t ConnectStorageCheck() = 0;
  virtual void SetDownloadProgressCallback(bool install) = 0;
  // The route, local route, notice, correction, mark and tool lists with
  // their reload callbacks, in that order.
  virtual void OpenListFiles(const std::string& userFolder) = 0;
  virtual void StartShipDbSync() = 0;
  virtual void StartCloudClient(const CloudAccount& account) = 0;
  virtual void InstallShoalStatusListener() = 0;

  // --- shutdown, in the order it calls them
  virtual void StopToasts() = 0;
  virtual void DisconnectCloudConfigListener(int32_t id) = 0;
  virtual void DisconnectWorkspaceListeners(int32_t filesId, int32_t checkId) = 0;
  virtual void DropBizClient() = 0;
  virtual void StopCloudClient() = 0;
  virtual void StopNetwork() = 0;
  virtual void StopNavMonitor() = 0;
  virtual void ClearTargets() = 0;
  virtual void StopEncounters() = 0;
  virtual void StopHistory() = 0;
  // Runs work while the render thread draws nothing.
  virtual void WithRenderPaused(const std::function<void()>& work) = 0;
  // Frees what the ship layer keeps between paints (its feature sets and
  // buffers).
  virtual void FreeShipDrawingCaches() = 0;
  virtual void DeactivateMainChart() = 0;
  virtual void ReleaseResourceImages() = 0;
  virtual void StopEngine() = 0;

  // --- the main tick
  virtual void PumpCloud() = 0;
  virtual std::set<std::string> SubscribedSpaces() = 0;
  virtual std::string SpaceName() = 0;
  virtual void UnsubscribeAll() = 0;
  virtual void Subscribe(const std::string& spaceName) = 0;
  virtual int64_t NowMs() = 0;
  // The focused ships, the tide stations and the weather ports, unforced.
  virtual void RefreshDataSets(const std::string& spaceName) = 0;
  virtual void ReapRetiredClients() = 0;
  virtual void EngineTick() = 0;
  // Takes up the settings another process wrote (SettingsFollower).
  virtual void FollowStoredSettings() = 0;
  virtual bool LoadRouteList() = 0;
  virtual bool LoadNoticeList() = 0;
  virtual bool NoticesHidden() = 0;
  virtual bool LoadCorrectionList() = 0;
  // Any thread: takes the chart lock.
  virtual void InvalidateMainChart() = 0;

  // --- what the hooks do
  // Any thread.
  virtual void Toast(const std::string& utf8) = 0;
  // Any thread: sets the position-service results flag under its mutex.
  virtual void SetPositionServiceResults() = 0;
  // The "lbs" entry of the cloud configuration; false when it has none or
  // its host is refused (CloudConfig::GetServiceAddress says so in the log).
  virtual bool TargetServiceEntry(std::string& host, uint16_t& port) = 0;
  virtual void RemoveTargetServerClient() = 0;
  virtual void AddTargetServerClient(const std::string& host, uint16_t port) = 0;
  virtual void SetTargetServerAddress(const std::string& host, uint16_t port) = 0;
  virtual void LoginAgain() = 0;
  // The list stores emptied (their reload is the Load* above).
  virtual void ClearRouteList() = 0;
  virtual void ClearNoticeList() = 0;
  virtual void ClearCorrectionList() = 0;
  virtual void ApplyActiveRoute() = 0;
};

// The program's services over the real subsystems; settings reach their
// users through targets. REQUIRES: targets outlive the services.
std::unique_ptr<ShellServices> RealShellServices(SettingsTargets& targets);

}  // namespace Velmar
