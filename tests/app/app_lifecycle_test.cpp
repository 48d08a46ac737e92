// The shell's start-up, shutdown, main tick and dialog timer against a
// recording stand-in of the services they drive.
#include "app/app_lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/chart_ui_state.h"
#include "app/main_dialog.h"
#include "app/pelorin_app.h"
#include "core/kv_table.h"
#include "tests/app/recording_services.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using test::RecordingServices;
using Lines = std::vector<std::string>;

// The full log of a good start, compared line by line. The cloud client's line is spelled from
// kAccount, so the two change together.
const Lines kStartupOrder = {
    "start engine",
    "connect cloud config",
    "folder /data/hisdb/",
    "folder /data/userdb/",
    "start nav monitor",
    "install target-server hooks",
    "start network",
    "connect files changed",
    "connect storage check",
    "install download progress",
    "open list files /data/userdb/",
    "start ships db sync",
    "start cloud client cloud.example:9917 13800000000",
    "install shoal status listener",
};

// The order is part of what is tested: the drawing caches are freed between the two render lines,
// while rendering is paused, and the engine stops last, after all that was started on it.
const Lines kShutdownOrder = {
    "stop toasts",
    "disconnect cloud config 7",
    "disconnect workspace 3 4",
    "remove download progress",
    "drop plan client",
    "stop cloud client",
    "stop network",
    "stop nav monitor",
    "clear targets",
    "stop encounters",
    "stop history",
    "pause render {",
    "free ship drawing caches",
    "} resume render",
    "deactivate main chart",
    "release resource images",
    "stop engine",
};

const CloudAccount kAccount{"cloud.example", 9917, "13800000000"};

class AppLifecycleTest : public ::testing::Test {
 protected:
  // The started state, the tick's memory and aboutOpen live outside the fixture, so they would
  // carry over into the next test. The shutdown may come after one the test made itself; that
  // second one does nothing.
  void TearDown() override {
    AppShutdown(services_);
    ResetAppTick();
    TheChartUiState().aboutOpen = false;
  }
  RecordingServices services_;
};

// Forget empties the log between the steps, so an empty log afterwards shows that the repeated
// call did no work. The repeated start-up still returns true: being started already counts as
// success.
TEST_F(AppLifecycleTest, StartupAndShutdownRunInOrderOnce) {
  ASSERT_TRUE(AppStartup(services_, kAccount));
  EXPECT_TRUE(CoreStarted());
  EXPECT_EQ(services_.Calls(), kStartupOrder);
  services_.Forget();
  EXPECT_TRUE(AppStartup(services_, kAccount));
  EXPECT_TRUE(services_.Calls().empty()) << "a second start-up starts nothing";

  AppShutdown(services_);
  EXPECT_FALSE(CoreStarted());
  EXPECT_EQ(services_.Calls(), kShutdownOrder);
  services_.Forget();
  AppShutdown(services_);
  EXPECT_TRUE(services_.Calls().empty()) << "a second shutdown does nothing";
}

// The start-up report goes out before the background work whose failures
// the log names, so that those lines follow it.
TEST_F(AppLifecycleTest, TheReportComesBeforeTheBackgroundWork) {
  size_t callsBefore = 0;
  int reports = 0;
  ASSERT_TRUE(AppStartup(services_, kAccount, nullptr, [&] {
    // Counts the calls logged when the report goes out. "start ships db sync" has index 11 in
    // kStartupOrder, so exactly 11 calls must have come before the report.
    callsBefore = services_.Calls().size();
    ++reports;
  }));
  EXPECT_EQ(services_.Calls(), kStartupOrder);
  EXPECT_EQ(reports, 1);
  const auto sync = std::find(kStartupOrder.begin(), kStartupOrder.end(), "start ships db sync");
  EXPECT_EQ(callsBefore, static_cast<size_t>(sync - kStartupOrder.begin())) << "after the list files, before the sync";
}

TEST_F(AppLifecycleTest, AFailingEngineStartsNothing) {
  // The engine is the first step, so its failure leaves one line in the log and nothing to undo:
  // the shutdown that follows logs nothing.
  services_.engineStarts = false;
  std::string why;
  EXPECT_FALSE(AppStartup(services_, kAccount, &why));
  EXPECT_EQ(why, "no device id");
  EXPECT_EQ(services_.Calls(), Lines{"start engine"});
  EXPECT_FALSE(CoreStarted());
  services_.Forget();
  AppShutdown(services_);
  EXPECT_TRUE(services_.Calls().empty());
  // A later start-up that succeeds runs every step.
  services_.engineStarts = true;
  EXPECT_TRUE(AppStartup(services_, kAccount));
  EXPECT_EQ(services_.Calls(), kStartupOrder);
}

TEST_F(AppLifecycleTest, ANewSpaceResubscribesAndRefreshesAtOnce) {
  services_.subscribed = {"old"};
  services_.spaceName = "old";
  AppTick(services_);
  EXPECT_EQ(services_.Calls(),
            (Lines{"pump cloud", "refresh data sets 'old'", "reap", "engine tick", "follow settings"}));
  services_.Forget();
  // Ten milliseconds is well inside the one-second limit on refreshes, so the refresh expected
  // next can come only from the change of space.
  services_.nowMs += 10;
  services_.spaceName = "new";
  AppTick(services_);
  EXPECT_EQ(services_.Calls(), (Lines{"pump cloud", "unsubscribe all", "subscribe new", "refresh data sets 'new'",
                                      "reap", "engine tick", "follow settings"}));
}

TEST_F(AppLifecycleTest, DataSetsRefreshAtMostOncePerSecond) {
  services_.spaceName = "s";
  services_.subscribed = {"s"};
  // Advances add up from one step to the next. After the refresh at 0 the ticks fall at 10 and
  // 1000, which is not yet more than a second, then at 1001, which refreshes. From there 1000 ms
  // is again too short, and the next tick, 2001 ms after the last refresh, is due.
  const struct {
    int64_t advanceMs;
    bool refreshes;
  } steps[] = {{0, true}, {10, false}, {990, false}, {1, true}, {1000, false}, {1001, true}};
  for (const auto& step : steps) {
    services_.nowMs += step.advanceMs;
    services_.Forget();
    AppTick(services_);
    EXPECT_EQ(services_.Calls("refresh").size(), step.refreshes ? 1u : 0u) << "after " << step.advanceMs << " ms";
  }
}

TEST_F(AppLifecycleTest, AnEmptySpaceDropsEverySubscription) {
  services_.subscribed = {"a", "b"};
  AppTick(services_);
  EXPECT_EQ(services_.Calls("unsubscribe"), Lines{"unsubscribe all"});
  // "unsubscribe all" is in the log at this point, so the check holds only because Calls does not
  // match its argument in the middle of a line.
  EXPECT_TRUE(services_.Calls("subscribe").empty());
  services_.Forget();
  AppTick(services_);
  EXPECT_TRUE(services_.Calls("unsubscribe").empty()) << "nothing left to drop";
}

TEST_F(AppLifecycleTest, LoadedListsAskForARedraw) {
  // A redraw is due when the route or the correction list loads, or when the notice list loads
  // while notices are not hidden. Hiding notices silences their own list only: the last two rows
  // still redraw.
  const struct {
    bool route, notice, hidden, correction, redraw;
  } cases[] = {
      {false, false, false, false, false}, {true, false, false, false, true}, {false, true, false, false, true},
      {false, true, true, false, false},   {false, false, true, true, true},  {true, true, true, true, true},
  };
  for (const auto& c : cases) {
    services_.routeListLoads = c.route;
    services_.noticeListLoads = c.notice;
    services_.noticesHidden = c.hidden;
    services_.correctionListLoads = c.correction;
    services_.Forget();
    AppTick(services_);
    EXPECT_EQ(services_.Calls("invalidate").size(), c.redraw ? 1u : 0u)
        << c.route << c.notice << c.hidden << c.correction;
  }
}

TEST_F(AppLifecycleTest, NoTickWhileTheAboutBoxIsOpen) {
  TheChartUiState().aboutOpen = true;
  EXPECT_FALSE(DialogTimerStep(services_));
  EXPECT_TRUE(services_.Calls().empty());
  TheChartUiState().aboutOpen = false;
  // The return value tells whether the step ticked; the single "pump cloud" shows that the ticks
  // held back were not made up for.
  EXPECT_TRUE(DialogTimerStep(services_));
  EXPECT_EQ(services_.Calls("pump cloud").size(), 1u);
}

TEST(ScreenSizeTest, AskedOnlyWhileTheStoredSizeIsZero) {
  testdata::TempFolder home("screen-size");
  ASSERT_TRUE(OpenSettingsStoreAt(home.File("settings.db")).opened);
  KvTable& store = SettingsStore();
  int asked = 0;
  // The comma counts the call and then answers true, as OK would. No size is stored, so
  // EnsureScreenSize returning true below rests on the dialog's answer, not on a size having been
  // entered.
  SetScreenSizeDialog([&asked](KvTable&) { return ++asked, true; });
  EXPECT_TRUE(ScreenSizeUnknown(store)) << "a missing size reads as 0";
  const struct {
    float size;
    bool asks;
  } cases[] = {{0.0f, true}, {0.0000005f, true}, {-0.0000005f, true}, {0.01f, false}, {15.0f, false}};
  // Zero is met with a tolerance on both sides: half a millionth either way still asks, 0.01 does
  // not.
  for (const auto& c : cases) {
    store.SetFloat("ScreenSize", c.size);
    asked = 0;
    EXPECT_TRUE(EnsureScreenSize(store));
    EXPECT_EQ(asked, c.asks ? 1 : 0) << c.size;
  }
  // Cancel ends the program; without a dialog it goes on as after OK.
  store.SetFloat("ScreenSize", 0);
  SetScreenSizeDialog([](KvTable&) { return false; });
  EXPECT_FALSE(EnsureScreenSize(store));
  SetScreenSizeDialog(nullptr);
  EXPECT_TRUE(EnsureScreenSize(store));
  CloseSettingsStore();
  EXPECT_FALSE(ScreenSizeUnknown(store)) << "a closed store asks nothing";
}

TEST(WindowPlacementTest, FullScreenCoversEveryDisplayAndAWindowTakesHalf) {
  // Two 1920 x 1080 displays side by side.
  const WindowPlacement full = ComputeWindowPlacement(false, 1920, 1080, 0, 0, 3840, 1080);
  // The full-screen window takes the whole 3840-wide desktop, not the 1920 of one display.
  EXPECT_EQ((std::vector<int>{full.x, full.y, full.width, full.height}), (std::vector<int>{0, 0, 3840, 1080}));
  EXPECT_FALSE(full.bordered);
  const WindowPlacement half = ComputeWindowPlacement(true, 1920, 1080, 0, 0, 3840, 1080);
  // Half of 3840 x 1080 is 1920 x 540, centred on the first display: 1920 / 2 - 1920 / 2 = 0
  // across and 1080 / 2 - 540 / 2 = 270 down.
  EXPECT_EQ((std::vector<int>{half.x, half.y, half.width, half.height}), (std::vector<int>{0, 270, 1920, 540}));
  EXPECT_TRUE(half.bordered);
  // Odd sizes divide as integers.
  const WindowPlacement odd = ComputeWindowPlacement(true, 1366, 769, 0, 0, 1366, 769);
  // Each half is cut on its own: 1366 / 2 = 683 and 683 / 2 = 341, which leaves x = 342. Halving
  // the difference once, (1366 - 683) / 2, would give 341. Down the screen, 769 / 2 = 384 and 384
  // / 2 = 192.
  EXPECT_EQ((std::vector<int>{odd.x, odd.y, odd.width, odd.height}), (std::vector<int>{342, 192, 683, 384}));
}

}  // namespace
}  // namespace Velmar
