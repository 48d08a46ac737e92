// The settings record: its load from a real settings store in a temporary
// folder, and the apply step against recording stand-ins.
#include "app/app_settings.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/kv_table.h"
#include "core/mercator.h"
#include "tests/app/recording_targets.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using test::RecordingTargets;

// The settings store is one for the whole process, so each test opens it on its own folder and
// closes it again. The palette loader is caught here too, which lets a test read the three style
// texts that a load hands over.
class AppSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp keeps the test body from running, so no test goes on without its folder
    // or with a store that did not open.
    ASSERT_FALSE(home_.path().empty());
    ASSERT_TRUE(OpenSettingsStoreAt(home_.File("settings.db")).opened);
    SetSymbolPaletteLoader([this](const std::string& p, const std::string& l, const std::string& a) {
      palettes_ = {p, l, a};
    });
  }
  void TearDown() override {
    // The loader holds this fixture's address, so it is taken out before the fixture goes; a later
    // load would otherwise write into a dead object.
    SetSymbolPaletteLoader({});
    CloseSettingsStore();
  }
  KvTable& Store() { return SettingsStore(); }

  // A member, so it is made before SetUp and destroyed after TearDown: the folder outlives the
  // open store.
  testdata::TempFolder home_{"app-settings"};
  std::vector<std::string> palettes_;
};

TEST_F(AppSettingsTest, AnEmptyStoreKeepsTheDefaults) {
  AppSettings settings;
  RecordingTargets targets;
  // Both globals are set away from their defaults first; the checks below then show that a load
  // from an empty store puts them back rather than leaving them alone.
  MeetingPoint = true;
  MeetingRad = 3.0;
  settings.Load(targets);
  const AppSettings defaults;
  EXPECT_EQ(settings.chartScale, defaults.chartScale);
  EXPECT_EQ(settings.dcpaM, 800.0f);
  EXPECT_EQ(settings.posDev, 1);
  EXPECT_EQ(settings.other.vecPer, 360);
  EXPECT_EQ(settings.showTrackline, 2);
  EXPECT_EQ(settings.rotSetting, 0);
  EXPECT_FALSE(MeetingPoint.load());
  EXPECT_EQ(MeetingRad.load(), 0.5);
  EXPECT_TRUE(settings.searchHistory.entries().empty());
  // The load's last steps: no meeting, the plan client follows the workspace.
  ASSERT_GE(targets.calls.size(), 2u);
  // Counted from the end, so steps added earlier in the load do not disturb the check; the size is
  // asserted first because the subtraction would wrap on a shorter list.
  EXPECT_EQ(targets.calls[targets.calls.size() - 2], "followWorkspace");
  EXPECT_EQ(targets.calls.back(), "updateBizClient");
  targets.workspaceListener();
  EXPECT_EQ(targets.calls.back(), "updateBizClient");
}

TEST_F(AppSettingsTest, ReadsStoredValuesByTheirType) {
  Store().Set("CheckDeviation", "true");
  Store().Set("ROTSetting", "258");
  Store().Set("ShowTrackline", "0");
  Store().Set("Own.VECPER", "900");
  Store().Set("Other.HeadLine", "0");
  Store().Set("WifiHost", "10.0.0.9");
  Store().Set("MaxXTD", "55.5");
  Store().Set("MeetingPoint", "1");
  Store().Set("MapType", "3");
  Store().Set("SearchHistory", R"([{"mmsi":413000001,"name":"甲"},{"mmsi":-5,"name":"x"}])");
  AppSettings settings;
  settings.ReadFrom(Store());
  // The word "true" does not count as true for this switch, whereas the "1" stored for
  // MeetingPoint does.
  EXPECT_FALSE(settings.checkDeviation);
  // 258 is 0x102 and comes back as 2, its low byte.
  EXPECT_EQ(settings.rotSetting, 2);
  EXPECT_EQ(settings.showTrackline, 0);
  EXPECT_EQ(settings.own.vecPer, 900);
  EXPECT_FALSE(settings.other.headLine);
  EXPECT_EQ(settings.wifiHost, "10.0.0.9");
  EXPECT_EQ(settings.maxXtdM, 55.5f);
  EXPECT_TRUE(MeetingPoint.load());
  EXPECT_EQ(CurrentMapType.load(), 3);
  // Of the two stored entries, the one with the negative mmsi is dropped.
  ASSERT_EQ(settings.searchHistory.entries().size(), 1u);

  // A removed "ShowTrackline" reads as 2 at the next start, not as before.
  Store().Remove("ShowTrackline");
  // Read into the same record, which still holds 0 from before: a missing key must set the field
  // to 2, not skip it.
  settings.ReadFrom(Store());
  EXPECT_EQ(settings.showTrackline, 2);

  // A whole number with anything about it is refused and said, never taken
  // in part; the field keeps its value.
  Store().Set("TCPA", "600.5");
  Store().Set("Length", " 1200");
  Store().Set("Other.VECPER", "");
  testing::internal::CaptureStderr();
  // A new record, so the numbers named in the log are the fields' own starting values: 600, 0 and
  // 360.
  AppSettings refused;
  refused.ReadFrom(Store());
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string self = std::string(program_invocation_short_name) + ": ";
  // The whole of stderr is compared, so one line per refused value, in this order, is all the load
  // may say; the other stored values must pass in silence.
  EXPECT_EQ(log, self +
                     "value \"600.5\" stored in the settings (TCPA) refused: it is not a whole number; 600 is used "
                     "until a form saves one\n" +
                     self +
                     "value \" 1200\" stored in the settings (Length) refused: it is not a whole number; 0 is used "
                     "until a form saves one\n" +
                     self +
                     "value \"\" stored in the settings (Other.VECPER) refused: it is not a whole number; 360 is "
                     "used until a form saves one\n");
  EXPECT_EQ(refused.tcpaS, 600);
  EXPECT_EQ(refused.length, 0);
  EXPECT_EQ(refused.other.vecPer, 360);
  // Still in the store from the first part of the test: refusing Other.VECPER leaves Own.VECPER
  // alone.
  EXPECT_EQ(refused.own.vecPer, 900);
  // The global outlives the store and the fixture, so it is put back for the tests that follow.
  MeetingPoint = false;
}

// A stored position source the position server form or the serial-port
// form would refuse (an edited or damaged store) is not used: one line says
// so without the password a user part may hold, the load connects or opens
// nothing, and the store keeps the value for the form to replace.
TEST_F(AppSettingsTest, AStoredSourceTheFormWouldRefuseIsNotUsed) {
  const std::string self = std::string(program_invocation_short_name) + ": ";
  const std::string tcp = "; no Wi-Fi/TCP position source is connected until the position server form saves one\n";
  const std::string serial = "; no serial position source is opened until the serial-port form saves one\n";
  const std::string tcpSaid = "position source ";
  // Each row gives four stored texts and what must come of them. A host that is itself refused
  // leaves the record empty (keptHost ""), but a good host with a bad port stays, as with 89625.
  // Serial ports are tried on both sides of their limits: 1024 opens, 0 and 99999 do not. A number
  // out of range is quoted bare in the message, while text that is no whole number stands in
  // quotation marks.
  const struct {
    const char* posDev;
    const char* host;
    const char* port;
    const char* comPort;
    const char* keptHost;  // in the record after the load
    std::string said;      // empty: nothing said, the source connected or opened
    const char* source = "";  // "--source" of the run: "tcp", "serial" or none
  } cases[] = {
      {"1", "10.0.0.9", "23999", "1", "10.0.0.9", ""},
      {"1", "[::1]", "23999", "1", "[::1]", ""},
      {"1", "user:S3cret@127.0.0.1", "23999", "1", "",
       tcpSaid +
           "\"***@127.0.0.1\" (port 23999) stored in the settings (WifiHost, WifiPort) refused: a user part "
           "(USER@HOST) is not taken: the host is given alone, its port apart" +
           tcp},
      {"1", "admin:S3cret", "23999", "1", "",
       tcpSaid +
           "\"admin:***\" (port 23999) stored in the settings (WifiHost, WifiPort) refused: a \":\" outside an "
           "IPv6 address: the host is given alone, its port apart" +
           tcp},
      {"1", "127.0.0.1\nS3cret", "23999", "1", "",
       tcpSaid +
           "\"***\" (port 23999) stored in the settings (WifiHost, WifiPort) refused: the host is not a valid "
           "host name or address" +
           tcp},
      {"1", "10.0.0.9", "89625", "1", "10.0.0.9",
       tcpSaid +
           "\"10.0.0.9\" (port 89625) stored in the settings (WifiHost, WifiPort) refused: the port is not a "
           "whole number within 1 to 65535" +
           tcp},
      {"1", "10.0.0.9", "0", "1", "10.0.0.9",
       tcpSaid +
           "\"10.0.0.9\" (port 0) stored in the settings (WifiHost, WifiPort) refused: the port is not a whole "
           "number within 1 to 65535" +
           tcp},
      // A port with anything about it is no port: said with its text, never
      // taken in part.
      {"1", "10.0.0.9", "6801abc", "1", "10.0.0.9",
       tcpSaid +
           "\"10.0.0.9\" (port \"6801abc\") stored in the settings (WifiHost, WifiPort) refused: the port is not "
           "a whole number within 1 to 65535" +
           tcp},
      {"1", "10.0.0.9", "6801.9", "1", "10.0.0.9",
       tcpSaid +
           "\"10.0.0.9\" (port \"6801.9\") stored in the settings (WifiHost, WifiPort) refused: the port is not "
           "a whole number within 1 to 65535" +
           tcp},
      {"1", "10.0.0.9", " 6801", "1", "10.0.0.9",
       tcpSaid +
           "\"10.0.0.9\" (port \" 6801\") stored in the settings (WifiHost, WifiPort) refused: the port is not "
           "a whole number within 1 to 65535" +
           tcp},
      {"1", "10.0.0.9", "", "1", "10.0.0.9",
       tcpSaid +
           "\"10.0.0.9\" (port \"\") stored in the settings (WifiHost, WifiPort) refused: the port is not a "
           "whole number within 1 to 65535" +
           tcp},
      {"2", "", "0", "100", "", ""},
      {"2", "", "0", "1024", "", ""},
      {"2", "", "0", "99999", "",
       "serial port 99999 stored in the settings (ComPort) refused: the port number is not a whole number within 1 "
       "to 1024" +
           serial},
      {"2", "", "0", "0", "",
       "serial port 0 stored in the settings (ComPort) refused: the port number is not a whole number within 1 to "
       "1024" +
           serial},
      {"2", "", "0", "-3", "",
       "serial port -3 stored in the settings (ComPort) refused: the port number is not a whole number within 1 to "
       "1024" +
           serial},
      {"2", "", "0", "7x", "",
       "serial port \"7x\" stored in the settings (ComPort) refused: the port number is not a whole number within "
       "1 to 1024" +
           serial},
      {"2", "", "0", "1.5", "",
       "serial port \"1.5\" stored in the settings (ComPort) refused: the port number is not a whole number within "
       "1 to 1024" +
           serial},
      // A serial port is said only where it would be used: not with another
      // source chosen, nor when the command line names another.
      {"1", "10.0.0.9", "23999", "99999", "10.0.0.9", ""},
      {"0", "", "0", "7x", "", ""},
      {"2", "", "0", "99999", "", "", "tcp"},
      {"2", "", "0", "7x", "", "", "serial"},
  };
  // The store lasts through the whole loop, so each round writes all four keys; one left out would
  // keep the value of the row before.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " port " + c.port + " / ComPort " + c.comPort + " / source " + c.source);
    Store().Set("PosDev", c.posDev);
    Store().Set("WifiHost", c.host);
    Store().Set("WifiPort", c.port);
    Store().Set("ComPort", c.comPort);
    AppSettings settings;
    RecordingTargets targets;
    const std::string_view source = c.source;
    testing::internal::CaptureStderr();
    // As the command line's --source adjusts the record.
    settings.Load(targets, [source](AppSettings& s) {
      // The "tcp" row stores serial port 99999 and yet expects silence. That can hold only if Load
      // runs this adjustment before it complains about the source, so a stored value that the run
      // does not use goes unmentioned.
      if (source == "tcp") {
        s.posDev = 1;
        s.wifiHost = "127.0.0.1";
        s.wifiPort = 23999;
      } else if (source == "serial") {
        // Here the device path stands in for the stored "7x": the port is opened by
        // openSerialDevice, and the unusable number is not reported.
        s.posDev = 2;
        s.comDevice = "/dev/ttyUSB0";
      }
    });
    const std::string log = testing::internal::GetCapturedStderr();
    // The marker sits in the host wherever a password could have been typed, even after a line
    // break, and the whole log is searched for it, not just the expected line.
    EXPECT_EQ(log.find("S3cret"), std::string::npos) << log;
    if (source.empty()) {
      // Skipped when a source is named, because "tcp" puts its own host in the record.
      EXPECT_EQ(settings.wifiHost, c.keptHost);
    }
    // Clearing the host touches the record alone; the refused text must still be in the store
    // afterwards.
    EXPECT_EQ(Store().Get("WifiHost"), c.host) << "the store keeps it";
    EXPECT_EQ(Store().Get("ComPort"), c.comPort) << "the store keeps it";
    // Picks the start of the call that opens the source, the command line's choice going before
    // PosDev. The trailing space matters: "openSerial " does not match "openSerialDevice ", and
    // "add 1 " does not match the target server's "add 0 ". For PosDev 0 the text matches no call.
    const char* opens = source == "serial"                                     ? "openSerialDevice "
                        : source == "tcp" || std::string_view(c.posDev) == "1" ? "add 1 "
                        : std::string_view(c.posDev) == "2"                    ? "openSerial "
                                                                               : "nothing opens";
    const bool opened =
        std::ranges::any_of(targets.calls, [opens](const std::string& call) { return call.rfind(opens, 0) == 0; });
    // Ties the two outcomes together: a source is opened exactly when nothing was said against it,
    // except with PosDev 0, which opens none and says nothing.
    EXPECT_EQ(opened, c.said.empty() && std::string_view(c.posDev) != "0") << testing::PrintToString(targets.calls);
    EXPECT_EQ(log, c.said.empty() ? "" : self + c.said);
  }
}

TEST_F(AppSettingsTest, StoredStylesWinOverTheCompiledInOnes) {
  // The raw string needs its own delimiter: the text contains a parenthesis followed by a
  // quotation mark, which would end a plain R"( string early.
  Store().Set("CompositeStylesP", R"j([{"name":"p","inst":"SY(DEFSYM01)"}])j");
  Store().Set("CompositeStylesL", "[]");
  LoadCompositeStyles(Store());
  ASSERT_EQ(palettes_.size(), 3u);
  EXPECT_EQ(palettes_[0], R"j([{"name":"p","inst":"SY(DEFSYM01)"}])j");
  // An empty list is a stored value too and wins; it is not taken for a missing one.
  EXPECT_EQ(palettes_[1], "[]");
  // No area styles were stored, so this text has to come from the compiled-in resource; it is
  // checked by a key it contains, not word for word.
  EXPECT_NE(palettes_[2].find("\"inst\""), std::string::npos) << "resource 132: " << palettes_[2];
}

TEST(AppSettingsApplyTest, PixelSizeFollowsTheScreen) {
  // The size is a diagonal in inches and 2202.9072 is the diagonal of 1920 x 1080 in pixels: 15 in
  // is 381 mm, and 381 / 2202.9 gives 0.173 mm a pixel. A 200 in screen would give about 2.3 mm;
  // like zero and a negative size, it falls back to 0.2.
  const struct {
    float screenSize;
    float mm;
  } cases[] = {{15.0f, 15.0f * 25.4f / 2202.9072f}, {200.0f, 0.2f}, {0.0f, 0.2f}, {-3.0f, 0.2f}};
  for (const auto& c : cases) {
    AppSettings settings;
    settings.screenSize = c.screenSize;
    settings.UpdatePixelSize(1920, 1080);
    EXPECT_NEAR(settings.pixelSizeMm, c.mm, 1e-6) << c.screenSize;
  }
  AppSettings settings;
  settings.screenSize = 15.0f;
  settings.UpdatePixelSize(1920, 1080);
  EXPECT_NEAR(settings.pixelSizeMm, 0.173, 5e-4);
}

TEST(AppSettingsApplyTest, AppliesInOrder) {
  AppSettings settings;
  // Both lie outside the range the chart accepts. The first Apply passes them on as they are, in
  // degrees; the second, after the first paint, must clamp them.
  settings.chartCenterX = 200;
  settings.chartCenterY = 89;
  settings.manual = true;
  settings.length = 2000;
  // Goes out as "draught 0" below, whereas the 6500 of the hull test goes out as typed.
  settings.draughtMm = 25501;
  settings.posDev = 2;
  settings.wifiHost = "10.0.0.9";
  RecordingTargets targets;
  settings.Apply(targets);
  // Compared whole, so a step added to Apply, dropped or moved needs the same change here.
  // Repeated "invalidate" lines belong to the settings just before them.
  EXPECT_EQ(targets.calls, (std::vector<std::string>{"pixelSize 0.200",
                                                     "startCenter 200.00000000 89.00000000",
                                                     "startScale 30000000",
                                                     "symbolScale 0.60",
                                                     "fontScale 0.70",
                                                     "alarms 1 1 100.0 800.0 600.0",
                                                     "manual 1",
                                                     "dimensions 2000 0 0 0",
                                                     "draught 0",
                                                     "rotSource 0",
                                                     "ownOptions 1 1 600 1 600",
                                                     "invalidate",
                                                     "beamLine 1",
                                                     "invalidate",
                                                     "vecMarks 1",
                                                     "invalidate",
                                                     "rangeRings 0 10",
                                                     "invalidate",
                                                     "preShips 0 30 3",
                                                     "invalidate",
                                                     "ownDock 1",
                                                     "ownDepthAlarm 80.0 200.0 0",
                                                     "tugVecHide 1",
                                                     "otherOptions 1 1 360 1 360",
                                                     "invalidate",
                                                     "dropTime 1200",
                                                     "labelType 1",
                                                     "invalidate",
                                                     "aisDock 1",
                                                     "aisDepthAlarm 80.0 200.0 0",
                                                     "category 2",
                                                     "depths 0 8.0 5.0 8.0 20.0",
                                                     "symbolStyle 1 1",
                                                     "importantText 1",
                                                     "otherText 1",
                                                     "lightDescs 0",
                                                     "noticesHidden 0",
                                                     "borders 1",
                                                     "select  0",
                                                     "clearCursor",
                                                     "downloadMode 1",
                                                     "add 0 targets.example 6801",
                                                     "openSerial 1 38400",
                                                     "historyRecorder"}));

  // After the first paint the centre goes to the chart, clamped.
  targets.calls.clear();
  // With the first paint done, Apply sends "center" and "scale" in place of "startCenter" and
  // "startScale".
  targets.firstPaintPending = false;
  settings.Apply(targets);
  double x = 0;
  double y = 0;
  // The expected centre is projected from the clamped corner, 180 and 85.08405905 degrees, because
  // the chart takes projected coordinates rather than degrees.
  Mercator::Wgs84().Forward(180.0, 85.08405905, x, y);
  char expected[96];
  std::snprintf(expected, sizeof expected, "center %.3f %.3f", x, y);
  EXPECT_EQ(targets.calls[1], expected);
  EXPECT_EQ(targets.calls[2], "scale 30000000");
}

// The own ship takes typed dimensions only while the switch is on, so the
// switch goes first; the typed draught counts whatever the switch.
TEST(AppSettingsApplyTest, TheHullFollowsTheManualSwitch) {
  for (const bool manual : {true, false}) {
    AppSettings settings;
    settings.manual = manual;
    settings.length = 1000;
    settings.width = 200;
    settings.left = 50;
    settings.trail = 400;
    settings.draughtMm = 6500;
    RecordingTargets targets;
    settings.Apply(targets);
    std::vector<std::string> calls;
    // Keeps the three kinds of hull call in the order they were made, so the rest of Apply can
    // change without touching this test.
    for (const std::string& c : targets.calls) {
      if (c.rfind("manual ", 0) == 0 || c.rfind("dimensions ", 0) == 0 || c.rfind("draught ", 0) == 0) {
        calls.push_back(c);
      }
    }
    // With the switch off the dimensions are not sent at all, not even as zeros, while the draught
    // still is.
    const std::vector<std::string> expected =
        manual ? std::vector<std::string>{"manual 1", "dimensions 1000 200 50 400", "draught 6500"}
               : std::vector<std::string>{"manual 0", "draught 6500"};
    EXPECT_EQ(calls, expected);
  }
}

TEST(AppSettingsApplyTest, PositionSourceAndTargetServerSwitches) {
  // Source 1 is the TCP one. PosDev 0 suspends it and PosDev 2 removes it. PosDev 1 lifts the
  // suspension even when the host is empty or refused or the port is 70000; just the "add" is left
  // out then. An IPv6 address is stored in brackets and handed over without them.
  const struct {
    int32_t posDev;
    const char* wifiHost;
    int32_t wifiPort;
    std::vector<std::string> calls;
  } cases[] = {
      {0, "10.0.0.9", 2000, {"suspend 1 1", "stopSerial"}},
      {1, "10.0.0.9", 2000, {"add 1 10.0.0.9 2000", "suspend 1 0", "stopSerial"}},
      {1, "", 2000, {"suspend 1 0", "stopSerial"}},
      {1, "10.0.0.9", 70000, {"suspend 1 0", "stopSerial"}},
      {1, "user:S3cret@10.0.0.9", 2000, {"suspend 1 0", "stopSerial"}},
      {1, "[fe80::1]", 2000, {"add 1 fe80::1 2000", "suspend 1 0", "stopSerial"}},
      {2, "10.0.0.9", 2000, {"remove 1", "openSerial 1 38400"}},
  };
  for (const auto& c : cases) {
    AppSettings settings;
    settings.posDev = c.posDev;
    settings.wifiHost = c.wifiHost;
    settings.wifiPort = c.wifiPort;
    RecordingTargets targets;
    settings.ApplyPositionDevice(targets);
    EXPECT_EQ(targets.calls, c.calls) << c.posDev;
  }
  AppSettings settings;
  RecordingTargets targets;
  settings.ApplyAisEnabled(targets);
  // Without a host there is nothing to add, so the second call only lifts the suspension. The four
  // calls expected below are two from the first round, one from this one and the "remove 0" of the
  // switch turned off.
  targets.targetHost.clear();
  settings.ApplyAisEnabled(targets);
  settings.aisEnabled = false;
  settings.ApplyAisEnabled(targets);
  EXPECT_EQ(targets.calls,
            (std::vector<std::string>{"add 0 targets.example 6801", "suspend 0 0", "suspend 0 0", "remove 0"}));
}

TEST(AppSettingsApplyTest, ActiveRouteComesBackAsStored) {
  AppSettings settings;
  settings.routeName = "北槽";
  settings.routeLocation = true;
  settings.routeReverse = true;
  RecordingTargets targets;
  // Index 1 is the local store, the one routeLocation = true selects; the 1 at the end of "select"
  // says the same.
  targets.routes[1] = {"北槽"};
  settings.ApplyActiveRoute(targets);
  EXPECT_TRUE(targets.reversed[1]);
  EXPECT_TRUE(MonitoredRouteIsLocal.load());
  EXPECT_TRUE(ActiveRouteIsLocal.load()) << "the route monitor texts read the store the settings chose";
  EXPECT_EQ(targets.calls, (std::vector<std::string>{"select 北槽 1", "reverse 1", "prepareRoute"}));

  targets.calls.clear();
  // The route is still reversed from the first round, so "reverse 1" is missing this time. A
  // failed preparation shows the toast, but only after the route has been selected.
  targets.prepareSucceeds = false;
  settings.ApplyActiveRoute(targets);  // already reversed: no second reversal
  EXPECT_EQ(targets.calls, (std::vector<std::string>{"select 北槽 1", "prepareRoute", "toast 设置航线失败"}));

  targets.calls.clear();
  // A name that is not in the store ends after "select": nothing is reversed or prepared, and no
  // toast appears.
  settings.routeName = "gone";
  settings.ApplyActiveRoute(targets);
  EXPECT_EQ(targets.calls, (std::vector<std::string>{"select gone 1"}));
  // A global that the first round set to true; put back so that later tests do not start with a
  // local route.
  MonitoredRouteIsLocal = false;
}

}  // namespace
}  // namespace Velmar
