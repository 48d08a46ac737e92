#include "view/engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/engine_state.h"
#include "chart/active_charts.h"
#include "core/kv_table.h"
#include "core/list_writer.h"
#include "net/cloud_config.h"
#include "net/cloud_config_task.h"
#include "net/source_watch.h"
#include "net/storage_list_task.h"
#include "net/task_manager.h"
#include "net/workspace.h"
#include "tests/support/list_writes_behind.h"
#include "tests/support/storage_fake_service.h"
#include "tests/support/temp_folder.h"
#include "view/chart.h"
#include "view/render_thread.h"
#include "view/tile_cache.h"
#include "view/web_map.h"
#include "view/tile_record.h"

namespace Velmar {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kApp = "Velmar.Pilot";

// The engine in a fresh $PELORIN_HOME, asking a closed loopback port for the
// cloud configuration; shut down after each case.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home.path().empty());
    SetCloudConfigServer("127.0.0.1", 9);
  }
  void TearDown() override {
    EngineShutdown();
    SetEngineHousekeepingHooks({});
  }

  bool Start(std::string_view base = "", std::string* failure = nullptr) {
    return EngineStartup(kApp, base, u"", {}, failure);
  }

  testdata::TempFolder home{"pelorin-engine"};
  testdata::ScopedEnv env{"PELORIN_HOME", home.path()};
};

TEST_F(EngineTest, StartsInTheAppFolderAndASecondStartupChangesNothing) {
  ASSERT_TRUE(Start());
  const std::string appDir = home.path() + "/Velmar.Pilot/";
  EXPECT_EQ(EngineAppDir(), appDir);
  EXPECT_EQ(EngineBaseFolder(), appDir);
  EXPECT_EQ(EngineDeviceId().size(), 16u);
  EXPECT_TRUE(fs::is_regular_file(appDir + ".velmar.cfg"));
  EXPECT_TRUE(fs::is_directory(appDir + "data"));
  EXPECT_TRUE(SettingsStore().IsOpen());
  EXPECT_NE(g_tileCache, nullptr);
  TileCache* cache = g_tileCache;

  EXPECT_TRUE(EngineStartup("Other", "", u"", {}));
  EXPECT_EQ(EngineAppDir(), appDir);
  EXPECT_EQ(g_tileCache, cache);
  EXPECT_FALSE(fs::exists(home.path() + "/Other"));
}

// The user's file in the place of the application or data folder is kept
// under a name that says why and named in the start-up note; a file in the
// place of the base folder the user chose stops the start.
TEST_F(EngineTest, AFileInPlaceOfTheAppFolderIsSetAsideButOneInPlaceOfTheBaseFails) {
  std::ofstream(home.File("Velmar.Pilot")) << "in the way";
  ASSERT_TRUE(Start());
  EXPECT_TRUE(fs::is_directory(home.File("Velmar.Pilot")));
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(home.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Velmar.Pilot.not-a-folder-", 0) == 0) kept.push_back(entry.path().string());
  }
  ASSERT_EQ(kept.size(), 1u);
  std::string text;
  std::getline(std::ifstream(kept[0]), text);
  EXPECT_EQ(text, "in the way");
  EXPECT_EQ(EngineStartupNote(), home.File("Velmar.Pilot") + " was not a folder; it was kept as " + kept[0] +
                                     ": the settings start from their defaults.");
  EngineShutdown();

  fs::remove_all(home.File("Velmar.Pilot/data"));
  std::ofstream(home.File("Velmar.Pilot/data")) << "data";
  ASSERT_TRUE(Start());
  EXPECT_TRUE(fs::is_directory(home.File("Velmar.Pilot/data")));
  EXPECT_NE(EngineStartupNote().find(home.File("Velmar.Pilot/data") + " was not a folder; it was kept as " +
                                     home.File("Velmar.Pilot/data.not-a-folder-")),
            std::string::npos)
      << EngineStartupNote();
  EngineShutdown();

  std::ofstream(home.File("base")) << "in the way";
  std::string failure;
  EXPECT_FALSE(Start(home.File("base"), &failure));
  EXPECT_EQ(failure, "cannot create " + home.File("base") + "/: Not a directory");
  EXPECT_FALSE(EngineInitialised());
  EXPECT_TRUE(fs::is_regular_file(home.File("base")));

  EXPECT_FALSE(EngineStartup("", "", u"", {}, &failure));
  EXPECT_EQ(failure, "no application id");
}

// Whether the user nobody, who is not in the owner's group, can print the
// file: what any other user of a shared bridge PC could do.
bool NobodyReads(const std::string& path) {
  const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups cat '" + path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The program's folder and its settings store (which hold the cloud
// session) are the owner's alone after a start, whatever the umask: in a
// home the start makes (the home too), and in one an earlier version left
// readable, said once per thing made private. The user's own home keeps
// its mode; a folder of another user is left as it is, and said. Another
// user is real (nobody, through setpriv), so root only.
TEST_F(EngineTest, TheProgramsFolderAndItsSettingsAreTheOwnersAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "reading as another user (setpriv) needs root";
  ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);  // the user's own, open to all
  const std::string newHome = home.File("new/home");
  // An earlier version's home: its folders 0755, its store 0644.
  const auto readableHome = [&](const std::string& base) {
    const mode_t before = ::umask(022);
    fs::create_directories(base + "/Velmar.Pilot/data");
    ASSERT_TRUE(OpenSettingsStoreAt(base + "/Velmar.Pilot/.velmar.cfg").opened);
    SettingsStore().Set("Token", "secret");
    CloseSettingsStore();
    ::umask(before);
    // This version makes its stores private: an earlier one did not.
    ASSERT_EQ(::chmod((base + "/Velmar.Pilot/.velmar.cfg").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((base + "/Velmar.Pilot").c_str(), 0755), 0);
    ASSERT_TRUE(NobodyReads(base + "/Velmar.Pilot/.velmar.cfg")) << "the earlier home is readable";
  };
  struct Case {
    const char* name;
    std::string base;  // the home, $PELORIN_HOME
    std::function<void()> before;
    mode_t baseMode;                // after the start
    std::vector<std::string> said;  // log lines, each once; for a refused start, its failure
    bool privateAfter = true;
    bool refused = false;  // another user could change the home: nothing is changed there
    std::string userHome = {};  // HOME, where the home is not named (base empty)
  };
  const std::string app = home.path() + "/Velmar.Pilot";
  const Case cases[] = {
      {"a first start on a new home, under umask 0", newHome, [] {}, 0700, {}},
      {"a home an earlier version left readable",
       home.path(),
       [&] { readableHome(home.path()); },
       0755,
       {app + " was readable by other users; made private",
        app + "/.velmar.cfg was readable by other users; made private"}},
      {"a program folder of another user",
       home.File("theirs"),
       [&] {
         readableHome(home.File("theirs"));
         for (const char* name : {"theirs/Velmar.Pilot", "theirs/Velmar.Pilot/.velmar.cfg"}) {
           ASSERT_EQ(::chown(home.File(name).c_str(), 65534, 65534), 0);
         }
       },
       0755,
       {"the program's folder " + home.File("theirs/Velmar.Pilot") + " belongs to another user, "},
       false,
       true},
      // A tool of root's run on the user's settings left them root's.
      {"a store of another user's in the user's own folder",
       home.File("leftover"),
       [&] {
         readableHome(home.File("leftover"));
         ASSERT_EQ(::chmod(home.File("leftover/Velmar.Pilot").c_str(), 0700), 0);
         ASSERT_EQ(::chown(home.File("leftover/Velmar.Pilot/.velmar.cfg").c_str(), 65534, 65534), 0);
       },
       0755,
       {home.File("leftover/Velmar.Pilot/.velmar.cfg") + " belonged to another user, "}},
      {"a new home below a folder every user may write, without the sticky bit",
       home.File("open/new"),
       [&] {
         ASSERT_EQ(::mkdir(home.File("open").c_str(), 0777), 0);
         ASSERT_EQ(::chmod(home.File("open").c_str(), 0777), 0);
       },
       0,
       {home.File("open") + ", a folder above the home, may be changed by other users"},
       false,
       true},
      // Root's start with the user's HOME (sudo -E): the user's folders
      // stay the user's.
      {"a start with another user's HOME",
       "",
       [&] {
         ASSERT_EQ(::mkdir(home.File("user").c_str(), 0700), 0);
         ASSERT_EQ(::chown(home.File("user").c_str(), 65534, 65534), 0);
       },
       0,
       {home.File("user") + ", a folder above the home, belongs to another user, "},
       false,
       true,
       home.File("user")},
      {"a home of another user",
       home.File("nobodys"),
       [&] {
         readableHome(home.File("nobodys"));
         ASSERT_EQ(::chown(home.File("nobodys").c_str(), 65534, 65534), 0);
       },
       0755,
       {"the home folder " + home.File("nobodys") + " belongs to another user, "},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    const testdata::ScopedEnv base("PELORIN_HOME", c.base);
    const testdata::ScopedEnv user("HOME", c.userHome.empty() ? std::getenv("HOME") : c.userHome.c_str());
    const testdata::ScopedEnv data("XDG_DATA_HOME", nullptr);
    const std::string top = c.base.empty() ? c.userHome : c.base;
    const bool existed = fs::exists(top);
    const mode_t umaskBefore = ::umask(0);
    testing::internal::CaptureStderr();
    std::string failure;
    const bool started = Start("", &failure);
    ::umask(umaskBefore);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.refused) {
      EXPECT_FALSE(started);
      for (const std::string& line : c.said) EXPECT_NE(failure.find(line), std::string::npos) << failure;
      EXPECT_EQ(log.find("made private"), std::string::npos) << log;
      // Nothing made: not the home, nor a folder in the user's.
      if (!existed) {
        EXPECT_FALSE(fs::exists(top)) << top;
      }
      if (!c.userHome.empty()) {
        EXPECT_TRUE(fs::is_empty(c.userHome)) << c.userHome;
      }
      if (!existed || !c.userHome.empty()) continue;
      const std::string store = c.base + "/Velmar.Pilot/.velmar.cfg";
      EXPECT_EQ(ModeOf(c.base + "/Velmar.Pilot"), 0755u);
      EXPECT_EQ(ModeOf(store), 0644u);
      continue;
    }
    ASSERT_TRUE(started) << failure << "\n" << log;
    const std::string store = c.base + "/Velmar.Pilot/.velmar.cfg";
    // The settings stand, in the store that is now the user's own.
    if (c.base != newHome) {
      EXPECT_EQ(SettingsStore().Get("Token"), "secret") << log;
    }
    EngineShutdown();
    struct stat st {};
    EXPECT_TRUE(::stat(store.c_str(), &st) == 0 && st.st_uid == geteuid()) << log;
    EXPECT_EQ(ModeOf(c.base), c.baseMode) << log;
    if (c.privateAfter) {
      EXPECT_FALSE(NobodyReads(store)) << log;
      EXPECT_EQ(ModeOf(c.base + "/Velmar.Pilot"), 0700u) << log;
      EXPECT_EQ(ModeOf(store), 0600u) << log;
    } else {
      EXPECT_EQ(ModeOf(c.base + "/Velmar.Pilot"), 0755u) << log;
      EXPECT_EQ(ModeOf(store), 0644u) << log;
    }
    for (const std::string& line : c.said) {
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
      EXPECT_EQ(log.find(line), log.rfind(line)) << line << "\n" << log;
    }
    if (c.said.empty()) {
      EXPECT_EQ(log.find("made private"), std::string::npos) << log;
    }
    // A second start finds nothing more to make private.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Start());
    EngineShutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("made private"), std::string::npos);
  }
  // What a new start made in the home is private too, not only the store.
  EXPECT_EQ(ModeOf(newHome + "/Velmar.Pilot/data"), 0700u);
  EXPECT_EQ(ModeOf(home.File("new")), 0700u);
}

TEST_F(EngineTest, AConfigurationRecordCutShortIsIgnored) {
  ASSERT_TRUE(Start());
  std::vector<uint8_t> record = CloudConfig::BuildRecord("\"etag\"", "Sat, 12 Dec 2026 09:00:00 GMT", "{}");
  record.resize(2 + 6 + 1);  // the ETag and one byte of the date's length
  ASSERT_TRUE(SettingsStore().SetBinary(kCloudConfigKey, record.data(), record.size()));
  EngineShutdown();
  ASSERT_TRUE(Start());
  EXPECT_TRUE(EngineInitialised());
  EXPECT_TRUE(CloudConfig::Instance().etag().empty());
}

TEST_F(EngineTest, ShutdownWithoutStartupLeavesNothingRunning) {
  EngineShutdown();
  EngineShutdown();
  EngineTick();
  EXPECT_FALSE(EngineInitialised());
  EXPECT_EQ(g_tileCache, nullptr);
  EXPECT_FALSE(RenderThreadRunning());
  EXPECT_FALSE(SettingsStore().IsOpen());
}

TEST_F(EngineTest, ShutdownStopsTheRenderThreadAndFreesTheCache) {
  ASSERT_TRUE(Start());
  StartRenderThread();
  EXPECT_TRUE(RenderThreadRunning());
  EngineShutdown();
  EXPECT_FALSE(RenderThreadRunning());
  EXPECT_FALSE(RenderThread::Threaded());
  EXPECT_EQ(g_tileCache, nullptr);
  EXPECT_TRUE(EngineAppDir().empty());
}

// The window's first tick makes its list changes go behind it; the end
// writes what is still queued (here held, as by a stalled disk) before it
// goes on, and the window's changes are made at once afterwards.
TEST_F(EngineTest, TheFirstTickWritesTheListsBehindTheWindowAndTheEndWaitsForThem) {
  ASSERT_TRUE(Start());
  EXPECT_FALSE(ListWrites().WritesBehindHere());
  EngineTick();
  ASSERT_TRUE(ListWrites().WritesBehindHere());
  std::atomic<bool> written{false};
  auto gate = std::make_unique<testdata::WriterGate>(home.File("localRoute.lst"));
  EXPECT_TRUE(ListWrites().Change(home.File("localRoute.lst"), "the route \"A\" as saved", {}, [&written] {
    written.store(true);
    return std::string();
  }));
  std::thread opener([&gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gate->Open();
  });
  EngineShutdown();
  opener.join();
  EXPECT_TRUE(written.load()) << "the end went on before the list writer had written";
  EXPECT_FALSE(ListWrites().WritesBehindHere());
  EXPECT_EQ(ListWrites().Pending(), 0u);
}

// What another connection reads from a map's tile database file.
bool TileInFile(const std::string& path, const TileKey& key) {
  KvTable table;
  return table.Open(path, "config") && table.GetBuffer(TileKeyText(key)) != nullptr;
}

TEST_F(EngineTest, WebMapTilesAreCommittedEveryFewSecondsAndAtShutdown) {
  ScopedManualClock clock;
  ASSERT_TRUE(Start());
  WebMapManager& maps = WebMapManager::Instance();
  EXPECT_EQ(maps.TileFolder(), EngineAppDir() + "tiles/");
  WebMapDef def;
  def.name = "kept";
  def.host = "127.0.0.1";
  def.pathTemplate = "/%z/%x/%y";
  ASSERT_TRUE(maps.AddMap(def, true, 0));
  const std::string path = EngineAppDir() + "tiles/kept.db";
  const std::shared_ptr<WebMap> map = maps.FindByName("kept");
  TileRecord record;
  record.data = {1, 2, 3};
  maps.lastFlush.Restart();
  ASSERT_TRUE(map->PutTile(TileKey{3, 1, 2}, record, false));
  maps.Flush();
  EXPECT_FALSE(TileInFile(path, TileKey{3, 1, 2}));  // still in the open batch
  clock.AdvanceMs(3001);
  maps.Flush();
  // The map's writer commits behind the flush.
  bool committed = false;
  for (int i = 0; i < 500 && !(committed = TileInFile(path, TileKey{3, 1, 2})); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(committed);

  ASSERT_TRUE(map->PutTile(TileKey{3, 2, 2}, record, false));
  EngineShutdown();
  EXPECT_TRUE(TileInFile(path, TileKey{3, 2, 2}));
  EXPECT_FALSE(maps.HasMaps());
  EXPECT_TRUE(maps.TileFolder().empty());
  EXPECT_FALSE(map->PutTile(TileKey{3, 3, 2}, record, false));  // closed with the engine
}

TEST_F(EngineTest, HousekeepingRunsOnceASecondOfTheReplaceableClock) {
  ScopedManualClock clock;
  int passes = 0;
  SetEngineHousekeepingHooks({[&passes] { ++passes; }, {}});
  ASSERT_TRUE(Start());
  struct Step {
    int64_t advanceMs;
    int passesAfter;
  };
  // The first tick starts the count; a pass needs more than 1000 ms.
  for (const Step step : {Step{0, 0}, Step{1000, 0}, Step{1, 1}, Step{500, 1}, Step{501, 2}, Step{10, 2}}) {
    clock.AdvanceMs(step.advanceMs);
    EngineTick();
    EXPECT_EQ(passes, step.passesAfter) << "after " << step.advanceMs << " ms";
  }

  // A burst of marks becomes one settings change once the marks stop.
  MarkDisplaySettingsChanged();
  clock.AdvanceMs(1001);
  MarkDisplaySettingsChanged();
  EngineTick();
  EXPECT_TRUE(DisplaySettingsChangePending());
  clock.AdvanceMs(1001);
  EngineTick();
  EXPECT_FALSE(DisplaySettingsChangePending());
}

// A service whose changes the watch held for a summary is said when its
// minute ends, by the housekeeping, though the service has no further event.
TEST_F(EngineTest, TheHousekeepingWritesAHeldSummaryWhenItsMinuteEnds) {
  ScopedManualClock clock;
  ASSERT_TRUE(Start());
  std::vector<std::string> lines;
  SourceWatch watch("tile server", false, SourceWatch::Kind::kRequests);
  watch.SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
  watch.Start("http://127.0.0.1:8082");
  EngineTick();  // starts the housekeeping's count
  for (const char* status : {"500", "502", "503", "504"}) watch.Refused(std::string("tile: HTTP status ") + status);
  watch.Connected();  // beyond the budget: held
  ASSERT_EQ(lines.size(), 4u);
  clock.AdvanceMs(SourceWatch::kWindowMs + 1);
  EngineTick();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], "tile server http://127.0.0.1:8082: 1 more change in 60 s: answered again 1 time; answering now");
}

// A storage service that keeps failing is asked again by the tick after 5 s,
// then 10, 20, 40 ...: five lists in two minutes, not one a second. Each
// second waits for the requests it started, the configuration's too (a
// list waits while it is asked).
TEST_F(EngineTest, AFailingStorageServiceIsAskedAgainAfterAGrowingDelay) {
  ScopedManualClock clock;
  storage_test::FakeStorageService service;
  service.SetScript([](const storage_test::StorageRequest&) {
    return std::string("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  ASSERT_TRUE(Start());
  SetStorageEndpoint("127.0.0.1", service.port());
  ASSERT_TRUE(SettingsStore().Set(kWorkspaceNameKey, "harbour"));
  Workspace::Instance().Load();
  for (int second = 0; second < 120; ++second) {
    clock.AdvanceMs(1001);
    ASSERT_TRUE(http_test::WaitUntil([] {
      EngineTick();
      return !TaskManager::Instance().HasTask(StorageListTask::kKind) &&
             !TaskManager::Instance().HasTask(CloudConfigTask::kKind);
    }));
  }
  EXPECT_EQ(service.Requests().size(), 5u);
  EXPECT_EQ(Workspace::Instance().retryDelayMs(), 16 * RetryDelay::kFirstMs);
  EngineShutdown();
  SetStorageEndpoint("", kDefaultStoragePort);
}

// The chart cells see the active charts of the registry (their downloads are
// tagged with the registry id) from start-up to shutdown.
TEST_F(EngineTest, TheChartCellsSeeTheActiveChartsWhileTheEngineRuns) {
  ASSERT_TRUE(Start());
  ASSERT_NE(InstalledActiveCharts(), nullptr);
  SetMainChartSize(640, 480);
  ASSERT_FALSE(MainChart().SetActive(true));  // returns the state before
  const std::vector<ActiveChartView> charts = InstalledActiveCharts()->Snapshot();
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0].registryId, MainChart().registryId);
  EXPECT_EQ(charts[0].view.viewportWidth, 640);
  MainChart().repaint.store(false);
  InstalledActiveCharts()->RequestRepaint();
  EXPECT_TRUE(MainChart().repaint.load());
  ASSERT_TRUE(MainChart().SetActive(false));
  EXPECT_TRUE(InstalledActiveCharts()->Snapshot().empty());
  EngineShutdown();
  EXPECT_EQ(InstalledActiveCharts(), nullptr);
}

}  // namespace
}  // namespace Velmar
