/*
 * Turns events from the network and cloud services into calls on ShellServices and keeps no state
 * of its own, so each handler is a choice or an order of steps. The list handlers empty a store
 * before anything is read into it and ask for the redraw last, so that the chart is drawn from the
 * new content.
 */
#include "app/shell_hooks.h"

#include "app/shell_services.h"

namespace Velmar {
namespace {

constexpr int32_t kLoginNeeded = 3;

}  // namespace

void OnTargetServerData(ShellServices& s) { s.InvalidateMainChart(); }

void OnTargetServerStatus(ShellServices& s, int32_t status) {
  if (status == 0) {
    s.SetPositionServiceResults();
  } else if (status == 1) {
    s.Toast("船位服务出现未知错误");
  } else {
    s.Toast("船位服务出现网络错误");
  }
}

void RefreshTargetServerAddress(ShellServices& s) {
  std::string host;
  uint16_t port = 0;
  // Without an entry this returns before anything is removed, so a client registered earlier stays
  // as it is.
  if (!s.TargetServiceEntry(host, port)) return;
  s.RemoveTargetServerClient();
  s.SetTargetServerAddress(host, port);
  if (port != 0 && !host.empty()) s.AddTargetServerClient(host, port);
}

void OnShoalStatus(ShellServices& s, int32_t newState, int32_t) {
  if (newState == kLoginNeeded) s.LoginAgain();
}

void OnChartDownloadProgress(ShellServices& s, int32_t done, int32_t total) {
  if (done == total) {
    s.Toast("海图下载完成");
    return;
  }
  // 3 of 10 reads "3/10"; 0 of 0 has already taken the finished branch above.
  s.Toast("正在下载海图：" + std::to_string(done) + "/" + std::to_string(total));
}

void OnStorageCheckResult(ShellServices& s, bool changed) {
  s.Toast(changed ? "数据有变动，会根据需要自动下载" : "已经是最新数据");
}

void OnRouteListCleared(ShellServices& s) {
  s.ClearRouteList();
  s.InvalidateMainChart();
}

void OnRouteListArrived(ShellServices& s) {
  s.ClearRouteList();
  // A load that reports failure skips the active route, but the redraw still follows because the
  // list has been cleared.
  if (s.LoadRouteList()) s.ApplyActiveRoute();
  s.InvalidateMainChart();
}

void OnNoticeListCleared(ShellServices& s) {
  s.ClearNoticeList();
  s.InvalidateMainChart();
}

void OnNoticeListArrived(ShellServices& s) {
  s.ClearNoticeList();
  s.LoadNoticeList();
  s.InvalidateMainChart();
}

void OnCorrectionListCleared(ShellServices& s) {
  s.ClearCorrectionList();
  s.InvalidateMainChart();
}

void OnCorrectionListArrived(ShellServices& s) {
  s.ClearCorrectionList();
  s.LoadCorrectionList();
  s.InvalidateMainChart();
}

}  // namespace Velmar
