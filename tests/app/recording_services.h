/*
 * Gives shell code a full set of services with no engine, network or chart behind them. Overrides
 * that stand for an action append a line to one log through Add, while plain queries such as NowMs
 * or LoadRouteList answer from the script fields and leave no line. A test sets the fields, runs
 * the code, then compares Calls() with the lines and order it expects. The log is under a mutex
 * but the script fields are not, so set them before another thread can read them.
 */
#pragma once

// A stand-in for everything the shell's start-up, shutdown, main tick and
// hooks reach: each call is recorded as one line of text, in order (from any
// thread); the answers are scripted.

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/shell_services.h"

namespace Velmar::test {

class RecordingServices : public ShellServices {
 public:
  // --- the script
  bool engineStarts = true;
  // Live state as well as script: Subscribe and UnsubscribeAll change it, so a later
  // SubscribedSpaces gives the new set.
  std::set<std::string> subscribed;
  std::string spaceName;
  // Time stands still until a test changes this field.
  int64_t nowMs = 100000;
  bool routeListLoads = false;
  bool noticeListLoads = false;
  bool noticesHidden = false;
  bool correctionListLoads = false;
  bool hasTargetService = true;
  std::string targetHost = "lbs.example";
  uint16_t targetPort = 6801;

  // The recorded lines, in order.
  std::vector<std::string> Calls() {
    // The copy is made under the lock, so the caller can walk it while other threads go on adding.
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Lets a test look at the lines of its next step alone; the script fields and subscribed stay as
  // they are.
  void Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  // The recorded lines that start with prefix.
  std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> out;
    // Takes the copy from the other overload and holds no lock here: std::mutex is not recursive,
    // so locking around this call would hang.
    for (const std::string& c : Calls()) {
      // compare clips to the length of the line, so a line shorter than prefix is a mismatch and
      // not an error; an empty prefix matches every line.
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
  }

  bool StartEngine(std::string* failure) override {
    Add("start engine");
    // The reason is written only on failure and only if the caller gave a pointer; the call is
    // logged either way.
    if (!engineStarts && failure) *failure = "no device id";
    return engineStarts;
  }
  std::string DataFolder() override { return "/data"; }
  // The comma operator logs first and then yields the id. The ids 7, 3 and 4 differ, so the
  // disconnect lines show which one was handed back.
  int32_t ConnectCloudConfigListener() override { return Add("connect cloud config"), 7; }
  void EnsureFolder(const std::string& path) override { Add("folder " + path); }
  void StartNavMonitor() override { Add("start nav monitor"); }
  void InstallTargetServerHooks() override { Add("install target-server hooks"); }
  void StartNetwork() override { Add("start network"); }
  int32_t ConnectFilesChanged() override { return Add("connect files changed"), 3; }
  int32_t ConnectStorageCheck() override { return Add("connect storage check"), 4; }
  void SetDownloadProgressCallback(bool install) override {
    Add(install ? "install download progress" : "remove download progress");
  }
  void OpenListFiles(const std::string& userFolder) override { Add("open list files " + userFolder); }
  void StartShipDbSync() override { Add("start ships db sync"); }
  void StartCloudClient(const CloudAccount& a) override {
    Add("start cloud client " + a.host + ":" + std::to_string(a.port) + " " + a.mobileNumber);
  }
  void InstallShoalStatusListener() override { Add("install shoal status listener"); }

  void StopToasts() override { Add("stop toasts"); }
  void DisconnectCloudConfigListener(int32_t id) override { Add("disconnect cloud config " + std::to_string(id)); }
  void DisconnectWorkspaceListeners(int32_t f, int32_t c) override {
    Add("disconnect workspace " + std::to_string(f) + " " + std::to_string(c));
  }
  // The logged text says "plan", not the method's name; expectations and prefixes go by the text.
  void DropBizClient() override { Add("drop plan client"); }
  void StopCloudClient() override { Add("stop cloud client"); }
  void StopNetwork() override { Add("stop network"); }
  void StopNavMonitor() override { Add("stop nav monitor"); }
  void ClearTargets() override { Add("clear targets"); }
  void StopEncounters() override { Add("stop encounters"); }
  void StopHistory() override { Add("stop history"); }
  // Runs work at once, so what it records lands between the two brace lines. Add has released the
  // mutex by then, which lets work call back into this object.
  void WithRenderPaused(const std::function<void()>& work) override {
    Add("pause render {");
    work();
    Add("} resume render");
  }
  void FreeShipDrawingCaches() override { Add("free ship drawing caches"); }
  void DeactivateMainChart() override { Add("deactivate main chart"); }
  void ReleaseResourceImages() override { Add("release resource images"); }
  void StopEngine() override { Add("stop engine"); }

  void PumpCloud() override { Add("pump cloud"); }
  std::set<std::string> SubscribedSpaces() override { return subscribed; }
  std::string SpaceName() override { return spaceName; }
  void UnsubscribeAll() override {
    Add("unsubscribe all");
    subscribed.clear();
  }
  void Subscribe(const std::string& name) override {
    Add("subscribe " + name);
    subscribed.insert(name);
  }
  int64_t NowMs() override { return nowMs; }
  // The quotes keep an empty name visible, as in "refresh data sets ''".
  void RefreshDataSets(const std::string& name) override { Add("refresh data sets '" + name + "'"); }
  void ReapRetiredClients() override { Add("reap"); }
  void EngineTick() override { Add("engine tick"); }
  void FollowStoredSettings() override { Add("follow settings"); }
  bool LoadRouteList() override { return routeListLoads; }
  bool LoadNoticeList() override { return noticeListLoads; }
  bool NoticesHidden() override { return noticesHidden; }
  bool LoadCorrectionList() override { return correctionListLoads; }
  void InvalidateMainChart() override { Add("invalidate"); }

  void Toast(const std::string& utf8) override { Add("toast " + utf8); }
  void SetPositionServiceResults() override { Add("results flag"); }
  // When there is no service, host and port keep the caller's values.
  bool TargetServiceEntry(std::string& host, uint16_t& port) override {
    if (!hasTargetService) return false;
    host = targetHost;
    port = targetPort;
    return true;
  }
  void RemoveTargetServerClient() override { Add("remove target server"); }
  void AddTargetServerClient(const std::string& host, uint16_t port) override {
    Add("add target server " + host + ":" + std::to_string(port));
  }
  void SetTargetServerAddress(const std::string& host, uint16_t port) override {
    Add("target server address " + host + ":" + std::to_string(port));
  }
  void LoginAgain() override { Add("login again"); }
  void ClearRouteList() override { Add("clear routes"); }
  void ClearNoticeList() override { Add("clear notices"); }
  void ClearCorrectionList() override { Add("clear corrections"); }
  void ApplyActiveRoute() override { Add("apply active route"); }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(line);
  }

  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace Velmar::test
