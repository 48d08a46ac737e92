// Every setting the settings pages change, stored in the home's settings
// store with a value other than its default, then the program started on
// that home as main() starts it: the composition, the load of the settings
// and the main window with its first paint. Each value is looked for where
// it is used (the own ship, the layers' display record, the depth checks,
// the monitor, the S-52 display settings, the chart, the serial port and
// the network clients, the information column), not in the record the load
// filled. The position source is a pseudo-terminal behind COM3, through
// which the own vessel reports another hull over AIS.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app_lifecycle.h"
#include "app/app_settings.h"
#include "app/panel_setting.h"
#include "app/shell_services.h"
#include "app/shell_settings_targets.h"
#include "chart/cell_downloads.h"
#include "core/engine_state.h"
#include "layers/own_ship_view.h"
#include "layers/ship_display_settings.h"
#include "layers/sounding_settings.h"
#include "nav/ais_client.h"
#include "nav/com_thread.h"
#include "nav/history_recorder.h"
#include "nav/nav_monitor.h"
#include "nav/nav_queries.h"
#include "nav/notice_store.h"
#include "nav/serial_port.h"
#include "nav/ship_meeting.h"
#include "nav/wifi_client.h"
#include "net/net_manager.h"
#include "panels/info_block.h"
#include "platform/desktop.h"
#include "s52/display_settings.h"
#include "tests/app/chart_window_fixture.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/pseudo_terminal.h"
#include "view/layer_visibility.h"
#include "view/web_map.h"

namespace Velmar::test {
namespace {

constexpr uint32_t kOwnMmsi = 413000777;

std::string Text(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

bool Registered(NetCli* client) {
  int32_t state = 0;
  return NetManager::Instance().GetState(client, state);
}

bool TextGroup(int group) { return GlobalDisplaySettings().textGroups[group]; }

// One stored setting, and where it shows once the program runs: the value
// its user holds, as text, the text it must be, and the text it is on a new
// home that stores nothing (the default; null where nothing uses it then).
struct Setting {
  const char* key;
  const char* stored;
  std::function<std::string()> inEffect;
  const char* expected;
  const char* fresh;
};

std::vector<Setting> Settings() NO_THREAD_SAFETY_ANALYSIS {
  ShipDisplaySettings& d = g_shipDisplaySettings;
  const auto own = [](auto field) {
    return [field] {
      MutexLock lock(g_ownShip.mutex);
      return Text(double(g_ownShip.*field));
    };
  };
  return {
      // The display page.
      {"SymbolScale", "1.5", [] { return Text(GlobalDisplaySettings().symbolScale); }, "1.5", "0.6"},
      {"FontScale", "1.25", [] { return Text(GlobalDisplaySettings().fontScale); }, "1.25", "0.7"},
      // "ScreenSize" below: its pixel size depends on the screen.
      // The root page and the device forms; "AisEnabled" and "PosDev" below.
      {"ROTSetting", "2", own(&OwnShip::rotSource), "2", "0"},
      {"DownMode", "2", [] { return Text(CellDownloads::Instance().downloadMode()); }, "2", "1"},
      {"MapType", "2", [] { return Text(WebMapType()); }, "2", "0"},
      {"ComPort", "3", [] { return Text(g_comPort.portNumber()); }, "3", nullptr},
      // The ship display page.
      {"Own.VecLine", "0", [&d] { return Text(d.ownVecLine.load()); }, "0", "1"},
      {"Other.VecLine", "0", [&d] { return Text(d.otherVecLine.load()); }, "0", "1"},
      {"TugVecLineHide", "0", [&d] { return Text(d.hideTugVectors.load()); }, "0", "1"},
      {"Own.VECPER", "900", [&d] { return Text(d.ownVectorPeriodS.load()); }, "900", "600"},
      {"Other.VECPER", "180", [&d] { return Text(d.otherVectorPeriodS.load()); }, "180", "360"},
      {"VECMRK", "2", [&d] { return Text(d.vectorMarks.load()); }, "2", "1"},
      {"ShowTrackline", "3", [] { return Text(AppSettings::Instance().showTrackline); }, "3", "2"},
      {"Own.PastTrack", "0", [&d] { return Text(d.ownPastTrack.load()); }, "0", "1"},
      {"Other.PastTrack", "0", [&d] { return Text(d.otherPastTrack.load()); }, "0", "1"},
      {"Own.TrackRecordTime", "900", [] { return Text(TheNavMonitor().ownTrackS.load()); }, "900", "600"},
      {"Other.TrackRecordTime", "1200", [&d] { return Text(d.otherTrackTimeS.load()); }, "1200", "360"},
      // The own-ship page; the hull below.
      {"Own.HeadLine", "0", [&d] { return Text(d.ownHeadLine.load()); }, "0", "1"},
      {"BeamLine", "0", [&d] { return Text(d.beamLine.load()); }, "0", "1"},
      {"OwnDockMode", "0", [] { return Text(OwnDockMode.load()); }, "0", "1"},
      {"OwnSoundingAlert", "1", [] { return Text(g_soundingSettings.Own().alert); }, "1", "0"},
      {"OwnSoundingDepth", "-150.5", [] { return Text(g_soundingSettings.Own().depthMarginCm); }, "-150.5", "80"},
      {"OwnSoundingRange", "500", [] { return Text(g_soundingSettings.Own().rangeM); }, "500", "200"},
      {"ShowPreShip", "1", [&d] { return Text(d.showPredictedShips.load()); }, "1", "0"},
      {"PreShipTime", "60", [&d] { return Text(d.predictionStepS.load()); }, "60", "30"},
      {"PreShipCount", "5", [&d] { return Text(d.predictionCount.load()); }, "5", "3"},
      {"CurveVector", "1", [] { return Text(g_curveVector.load()); }, "1", "0"},
      // The other-ships page.
      {"Other.HeadLine", "0", [&d] { return Text(d.otherHeadLine.load()); }, "0", "1"},
      {"LabelType", "0", [&d] { return Text(d.labelType.load()); }, "0", "1"},
      {"DeleteTime", "600", [] { return Text(TheNavMonitor().deleteTimeS.load()); }, "600", "1200"},
      {"AisDockMode", "0", [] { return Text(AisDockMode.load()); }, "0", "1"},
      {"AisSoundingAlert", "1", [] { return Text(g_soundingSettings.Ais().alert); }, "1", "0"},
      {"AisSoundingDepth", "120", [] { return Text(g_soundingSettings.Ais().depthMarginCm); }, "120", "80"},
      {"AisSoundingRange", "50", [] { return Text(g_soundingSettings.Ais().rangeM); }, "50", "200"},
      // The safety page.
      {"CheckDeviation", "0", own(&OwnShip::checkDeviation), "0", "1"},
      {"MaxXTD", "250", own(&OwnShip::maxCrossTrackM), "250", "100"},
      {"CheckCollision", "0", own(&OwnShip::checkCollision), "0", "1"},
      {"DCPA", "1852", own(&OwnShip::cpaLimitM), "1852", "800"},
      {"TCPA", "900", own(&OwnShip::tcpaLimitS), "900", "600"},
      // The chart page.
      {"TwoShades", "1", [] { return Text(GlobalDisplaySettings().twoShades); }, "1", "0"},
      {"ShallowContour", "3", [] { return Text(GlobalDisplaySettings().shallowContour); }, "3", "5"},
      {"SafetyContour", "12", [] { return Text(GlobalDisplaySettings().safetyContour); }, "12", "8"},
      {"DeepContour", "30", [] { return Text(GlobalDisplaySettings().deepContour); }, "30", "20"},
      {"Simplified", "0", [] { return Text(GlobalDisplaySettings().simplifiedPoints); }, "0", "1"},
      {"Symbolized", "0", [] { return Text(GlobalDisplaySettings().symbolizedBoundaries); }, "0", "1"},
      {"ImportantText", "0", [] { return Text(TextGroup(11)); }, "0", "1"},
      {"OtherText", "0", [] { return Text(TextGroup(21)); }, "0", "1"},
      {"LightDescs", "1", [] { return Text(TextGroup(23)); }, "1", "0"},
      {"ShowBorder", "0", [] { return Text(MainChart().showCoverage); }, "0", "1"},
      {"ShowNotice", "0", [] { return Text(Notices().hidden.load()); }, "1", "0"},
  };
}

// The own ship's hull as the pilot typed it: 100 m by 20 m, the antenna 5 m
// from the port side and 40 m from the stern, 6.5 m deep.
const std::pair<const char*, const char*> kHull[] = {
    {"Manual", "1"}, {"Length", "1000"}, {"Width", "200"}, {"Left", "50"}, {"Trail", "400"}, {"Draught", "6500"},
};

class SettingsRoundTripTest : public ChartWindowTest {
 protected:
  // The program's own screens.
  void InstallScreens() override {}
  void SetUp() override {
    ChartWindowTest::SetUp();
    CloseWindow();
    ASSERT_FALSE(pty_.slaveName.empty());
    COMBase::SetDeviceRoot(dev_.path());
    ASSERT_EQ(0, ::symlink(pty_.slaveName.c_str(), dev_.File("ttyS2").c_str()));
    // The network thread runs, as the program's start leaves it.
    networkWasRunning_ = NetManager::Instance().IsRunning();
    NetManager::Instance().Start();
  }
  void TearDown() override {
    KvTable& store = SettingsStore();
    for (const std::string& key : stored_) store.Remove(key);
    CloseSerialPort();
    NetManager::Instance().Remove(&g_wifiClient);
    NetManager::Instance().Remove(&g_aisClient);
    WaitFor([] { return !NetManager::Instance().InUse(&g_wifiClient) && !NetManager::Instance().InUse(&g_aisClient); });
    if (!networkWasRunning_) NetManager::Instance().Stop();
    SetTargetServerAddress("", kDefaultTargetServerPort);
    WebMapManager& maps = WebMapManager::Instance();
    while (!maps.baseMaps.empty()) maps.RemoveMap(true, 0, false);
    ApplyWebBaseMapDisplay(false, {});
    ChartWindowTest::TearDown();
    // The next test starts from the defaults, as a new home would.
    AppSettings::Instance() = AppSettings{};
    AppSettings::Instance().Load(ShellSettingsTargets());
    History::StopRecorder();
    {
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.Reset();
      g_ownShip.lengthDm = g_ownShip.beamDm = g_ownShip.toPortDm = g_ownShip.toSternDm = 0;
    }
    g_ownShip.state = OwnShip::kNoData;
    COMBase::SetDeviceRoot("");
  }

  void Store(const char* key, const std::string& value) {
    SettingsStore().Set(key, value);
    stored_.push_back(key);
  }
  // The program's start on the stored settings: the composition, the load
  // (before the window, as main() runs it) and the window's first paint.
  void Start() {
    AppSettings::Instance() = AppSettings{};
    ComposeProgram();
    AppSettings::Instance().Load(ShellSettingsTargets());
    OpenWindow();
  }
  // The texts the information column drew last.
  std::vector<UI::PanelText> ColumnTexts() {
    Image frame;
    DrawWindow(frame);
    std::vector<UI::PanelText> texts;
    auto* column = dynamic_cast<uiShelf*>(root().FindView(kInfoShelfId));
    if (column) {
      for (uiBlock* block : column->shelfModel()->blocks) UI::CollectPanelTexts(*block, texts);
    }
    return texts;
  }

  std::vector<std::string> stored_;
  bool networkWasRunning_ = false;
  testdata::TempFolder dev_{"round-trip-dev"};
  Pty pty_;
};

TEST_F(SettingsRoundTripTest, EverySettingThePagesChangeIsInEffectAfterAStart) {
  testdata::ScopedEnv targets("PELORIN_TARGET_HOST", "127.0.0.1:1");
  const std::vector<Setting> settings = Settings();
  for (const Setting& s : settings) Store(s.key, s.stored);
  for (const auto& [key, value] : kHull) Store(key, value);
  Store("ScreenSize", "15");
  Store("AisEnabled", "0");
  Store("PosDev", "2");
  Store("ComBaudRate", "9600");
  // The own-ship block first, the cursor block left out.
  Store(kPanelSettingKey.data(),
        R"({"panels":[{"panel":4,"visible":true},{"panel":0,"visible":true},{"panel":1,"visible":true},)"
        R"({"panel":2,"visible":true},{"panel":3,"visible":true},{"panel":7,"visible":false}],"version":"1.4"})");
  Start();

  for (const Setting& s : settings) EXPECT_EQ(s.inEffect(), s.expected) << s.key << " stored as " << s.stored;

  // 15 inches over the screen's diagonal, for the chart and the window's tree.
  int x = 0, y = 0, w = 1920, h = 1080;
  if (!PrimaryDisplayBounds(x, y, w, h) || w <= 0 || h <= 0) w = 1920, h = 1080;
  const double mmPerPixel = 15 * 25.4 / std::hypot(w, h);
  EXPECT_NEAR(DisplayScale(), mmPerPixel, 1e-5);
  Run(20);
  EXPECT_NEAR(root().scale, mmPerPixel, 1e-5);
  // The stored base map is the one the first paint chose.
  ASSERT_EQ(WebMapManager::Instance().baseMaps.size(), 1u);
  WebMapDef satellite;
  ASSERT_TRUE(BaseWebMapDef(2, GlobalDisplaySettings().palette, satellite));
  EXPECT_EQ(WebMapManager::Instance().baseMaps[0]->def.name, satellite.name);
  // The target server is named, but the position service is off.
  EXPECT_FALSE(Registered(&g_aisClient));
  // The serial source at its stored speed, the Wi-Fi one not connected.
  EXPECT_TRUE(g_comPort.IsOpen()) << g_comPort.lastError();
  termios line{};
  ASSERT_EQ(::tcgetattr(pty_.slave, &line), 0);
  EXPECT_EQ(::cfgetospeed(&line), speed_t(B9600));
  EXPECT_FALSE(Registered(&g_wifiClient));
  // The column in the stored order.
  EXPECT_EQ(window->panelColumn().BlockTypes(), (std::vector<int32_t>{4, 0, 1, 2, 3}));

  // The typed hull, also after the own vessel reported its own over AIS:
  // 180 m by 24 m, 9.5 m deep.
  const std::vector<int32_t> typed = {1000, 200, 50, 400, 0};
  EXPECT_EQ(GetOwnShipDimensions(), typed);
  AisHull reported;
  reported.toBowM = 150;
  reported.toSternM = 30;
  reported.toPortM = reported.toStarboardM = 12;
  reported.draughtDm = 95;
  std::string staticReport = StaticVoyageSentences(kOwnMmsi, "PILOT", reported, "VDO");
  staticReport.insert(staticReport.find('\n'), "\r");
  ASSERT_TRUE(pty_.Write(AisSentence(PositionPayload(kOwnMmsi, 0, 0, -45882000, 23340000, 0, 45), "VDO") + "\r\n" +
                         staticReport + "\r\n"));
  ASSERT_TRUE(WaitFor([] {
    MutexLock lock(g_ownShip.mutex);
    return g_ownShip.state.load() == OwnShip::kFromAis && g_ownShip.record.length == 1800;
  })) << "the own vessel's reports never arrived";
  EXPECT_EQ(GetOwnShipDimensions(), typed);
  OwnShipView view;
  ASSERT_TRUE(ReadOwnShipView(view));
  EXPECT_EQ((std::vector<int32_t>{view.lengthDm, view.beamDm, view.toPortDm, view.toSternDm, 0}), typed)
      << "the hull drawn on the chart";
  EXPECT_TRUE(view.HullDimensionsUsable());
  std::set<std::string> ownBlock;
  for (const UI::PanelText& t : ColumnTexts()) {
    if (t.key == UI::kOwnShipInfoPanel) ownBlock.insert(std::to_string(t.viewId) + " " + t.text);
  }
  for (const char* shown : {"11 PILOT", "12 100.0 x 20.0 / 6.5", "15 5.0", "17 40.0"}) {
    EXPECT_EQ(ownBlock.count(shown), 1u) << "the own-ship block shows " << shown;
  }
}

// The same settings written by another process while the program runs
// and the store is free: at the program's next tick (the engine's
// housekeeping, then the settings it found) each is in effect where it is
// used, the serial source is switched to, and the column takes the written
// order; the window says nothing, no change of the pilot's having given
// way, and the log names each setting once.
TEST_F(SettingsRoundTripTest, EverySettingAnotherProcessWritesIsInEffectAtTheNextTick) {
  testdata::ScopedEnv targets("PELORIN_TARGET_HOST", "127.0.0.1:1");
  const std::vector<Setting> settings = Settings();
  // A home that stores none of them; the test's end removes what the other wrote.
  for (const Setting& s : settings) SettingsStore().Remove(s.key);
  for (const Setting& s : settings) stored_.push_back(s.key);
  Store("PosDev", "0");
  for (std::string_view key : {kPanelSettingKey, std::string_view("MeetingRad")}) stored_.emplace_back(key);
  Start();
  std::unique_ptr<ShellServices> services = RealShellServices(ShellSettingsTargets());
  const auto tick = [&] {
    clock.AdvanceMs(1100);
    AppTick(*services);
  };
  tick();
  KvTable other;
  ASSERT_TRUE(other.Open(SettingsStore().Database().path(), "config"));
  for (const Setting& s : settings) ASSERT_TRUE(other.Set(s.key, s.stored));
  ASSERT_TRUE(other.Set("PosDev", "2"));
  ASSERT_TRUE(other.Set(kPanelSettingKey,
                        R"({"panels":[{"panel":4,"visible":true},{"panel":0,"visible":true}],"version":"1.4"})"));
  ASSERT_TRUE(other.Set(kLayersConfigKey, "{\"shows\":[" + std::to_string(kTideLayerTypeId) + "]}"));
  ASSERT_TRUE(other.Set("MeetingRad", "1.500000"));
  testing::internal::CaptureStderr();
  tick();
  const std::string log = testing::internal::GetCapturedStderr();
  for (const Setting& s : settings) {
    EXPECT_EQ(s.inEffect(), s.expected) << s.key << " written as " << s.stored;
    const std::string said = "\"" + std::string(s.key) + "\" was changed by another process while this program runs";
    EXPECT_NE(log.find(said), std::string::npos) << s.key << "\n" << log;
  }
  EXPECT_TRUE(g_comPort.IsOpen()) << g_comPort.lastError();
  EXPECT_EQ(window->panelColumn().BlockTypes(), (std::vector<int32_t>{4, 0}));
  EXPECT_TRUE(IsTideLayerVisible());
  EXPECT_DOUBLE_EQ(MeetingRad.load(), 1.5);
  EXPECT_DOUBLE_EQ(ShipMeeting::TheEncounters().meetingRangeNm, 1.5);
  // Once: the next tick, nothing new written, says nothing.
  testing::internal::CaptureStderr();
  tick();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("was changed by another process"), std::string::npos);
  SettingsStore().WaitOnEveryThread();
}

// A new home stores none of the keys: each user holds the default the pages
// show.
TEST_F(SettingsRoundTripTest, ANewHomeHasTheDefaultsWhereTheyAreUsed) {
  for (const Setting& s : Settings()) SettingsStore().Remove(s.key);
  Start();
  for (const Setting& s : Settings()) {
    if (s.fresh) {
      EXPECT_EQ(s.inEffect(), s.fresh) << s.key;
    }
  }
}

// The Wi-Fi source the server form stored: the program connects to it.
TEST_F(SettingsRoundTripTest, TheStoredWifiSourceIsConnectedAtStart) {
  LoopbackListener gateway;
  ASSERT_TRUE(gateway.ok());
  Store("PosDev", "1");
  Store("WifiHost", "127.0.0.1");
  Store("WifiPort", std::to_string(gateway.port()));
  Start();
  const int peer = gateway.Accept(10000);
  EXPECT_GE(peer, 0) << "nothing connected to the stored host and port";
  if (peer >= 0) ::close(peer);
  EXPECT_FALSE(g_comPort.IsOpen());
}

}  // namespace
}  // namespace Velmar::test
