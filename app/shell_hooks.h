#pragma once

#include <cstdint>
#include <string>

namespace Velmar {

class ShellServices;

// The shell's callbacks on the services below it: the target-server
// client's two hooks (network thread), the cloud configuration's and the
// cloud client's listeners, the list files' clear and reload callbacks, and
// the toasts of chart downloads and storage checks (UI thread, inside the
// main tick). Each acts through the services.

// Asks for a redraw of the main chart. Any thread.
void OnTargetServerData(ShellServices& s);
// 0: the position service answered (the results flag is set); 1: toast
// "船位服务出现未知错误"; other: toast "船位服务出现网络错误". Any thread.
void OnTargetServerStatus(ShellServices& s, int32_t status);
// Re-registers the target-server client at the configuration's "lbs" entry
// (removed and left out when its port is 0 or its host empty); nothing when
// the configuration has no such entry.
void RefreshTargetServerAddress(ShellServices& s);
// Logs in again when the cloud client enters state 3 (login needed).
void OnShoalStatus(ShellServices& s, int32_t newState, int32_t previousState);
// "海图下载完成" when done equals total, else "正在下载海图：done/total".
void OnChartDownloadProgress(ShellServices& s, int32_t done, int32_t total);
// "数据有变动，会根据需要自动下载" or "已经是最新数据".
void OnStorageCheckResult(ShellServices& s, bool changed);

// The list files' callbacks; each ends with a redraw request.
void OnRouteListCleared(ShellServices& s);
void OnRouteListArrived(ShellServices& s);
void OnNoticeListCleared(ShellServices& s);
void OnNoticeListArrived(ShellServices& s);
void OnCorrectionListCleared(ShellServices& s);
void OnCorrectionListArrived(ShellServices& s);

// The verification code the automatic re-login sends.
inline constexpr const char* kReloginCode = "731864";
// The key under which the cloud configuration keeps the target server.
inline constexpr const char* kTargetServiceName = "lbs";
inline constexpr const char* kTargetServiceKey = "584wvq";

}  // namespace Velmar
