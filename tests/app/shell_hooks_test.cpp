// The shell's hooks on the services below it, against the recording stand-in.
#include "app/shell_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/app/recording_services.h"

namespace Velmar {
namespace {

using test::RecordingServices;
using Lines = std::vector<std::string>;

// Calls each hook with a recording set of services and compares the recorded lines with the
// expected list, so a missing, extra or reordered call fails the test. Fields such as targetPort
// and routeListLoads set what the services report to the hook. Forget empties the record between
// steps that share one recorder.
TEST(ShellHooksTest, TargetServerStatusesFromTheNetworkThread) {
  const struct {
    int32_t status;
    const char* effect;
  } cases[] = {{0, "results flag"},
               {1, "toast 船位服务出现未知错误"},
               {2, "toast 船位服务出现网络错误"},
               {7, "toast 船位服务出现网络错误"}};
  for (const auto& c : cases) {
    RecordingServices s;
    std::thread network([&s, &c] { OnTargetServerStatus(s, c.status); });
    // Joining first means the hook has finished before its calls are read on this thread.
    network.join();
    EXPECT_EQ(s.Calls(), Lines{c.effect}) << c.status;
  }
  RecordingServices s;
  std::thread network([&s] { OnTargetServerData(s); });
  network.join();
  EXPECT_EQ(s.Calls(), Lines{"invalidate"});
}

TEST(ShellHooksTest, TheTargetServerFollowsTheConfiguration) {
  RecordingServices s;
  RefreshTargetServerAddress(s);
  // Removal comes before the new address is set and the client added, so a changed address
  // replaces the old client.
  EXPECT_EQ(s.Calls(), (Lines{"remove target server", "target server address lbs.example:6801",
                              "add target server lbs.example:6801"}));
  // Port 0 removes the client and leaves it out.
  s.Forget();
  s.targetPort = 0;
  RefreshTargetServerAddress(s);
  EXPECT_EQ(s.Calls(), (Lines{"remove target server", "target server address lbs.example:0"}));
  s.Forget();
  s.targetPort = 6801;
  // An empty host acts like port 0: the old client goes and the address is still passed on, but no
  // client is added.
  s.targetHost.clear();
  RefreshTargetServerAddress(s);
  EXPECT_EQ(s.Calls(), (Lines{"remove target server", "target server address :6801"}));
  // Without the entry nothing changes.
  s.Forget();
  s.hasTargetService = false;
  RefreshTargetServerAddress(s);
  EXPECT_TRUE(s.Calls().empty());
}

TEST(ShellHooksTest, LogsInAgainOnlyWhenLoginIsNeeded) {
  RecordingServices s;
  // (new, previous): the client announces state 3 only on entering it.
  const int32_t changes[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {3, 4}, {5, 4}, {0, 5}};
  for (const auto& change : changes) OnShoalStatus(s, change[0], change[1]);
  // The sequence enters state 3 twice, from 2 and from 4, hence two logins; the other five changes
  // record nothing.
  EXPECT_EQ(s.Calls(), (Lines{"login again", "login again"}));
}

TEST(ShellHooksTest, DownloadProgressAndStorageChecksAreToasted) {
  RecordingServices s;
  // Steps 3, 6 and 9 of 12 show progress, and 12 of 12 shows completion. The 0 of 0 call below
  // also counts as complete.
  for (int done = 3; done <= 12; done += 3) OnChartDownloadProgress(s, done, 12);
  OnChartDownloadProgress(s, 0, 0);
  OnStorageCheckResult(s, true);
  OnStorageCheckResult(s, false);
  EXPECT_EQ(s.Calls(), (Lines{"toast 正在下载海图：3/12", "toast 正在下载海图：6/12", "toast 正在下载海图：9/12",
                              "toast 海图下载完成", "toast 海图下载完成", "toast 数据有变动，会根据需要自动下载",
                              "toast 已经是最新数据"}));
}

TEST(ShellHooksTest, ListFilesReloadAndRedraw) {
  RecordingServices s;
  s.routeListLoads = true;
  OnRouteListArrived(s);
  EXPECT_EQ(s.Calls(), (Lines{"clear routes", "apply active route", "invalidate"}))
      << "an arrived route list selects the stored route again";
  s.Forget();
  // When the list does not load, the old routes are still cleared and the chart redrawn, but no
  // active route is applied.
  s.routeListLoads = false;
  OnRouteListArrived(s);
  EXPECT_EQ(s.Calls(), (Lines{"clear routes", "invalidate"}));
  s.Forget();
  OnRouteListCleared(s);
  OnNoticeListCleared(s);
  OnNoticeListArrived(s);
  OnCorrectionListCleared(s);
  OnCorrectionListArrived(s);
  EXPECT_EQ(s.Calls(), (Lines{"clear routes", "invalidate", "clear notices", "invalidate", "clear notices",
                              "invalidate", "clear corrections", "invalidate", "clear corrections", "invalidate"}));
}

}  // namespace
}  // namespace Velmar
