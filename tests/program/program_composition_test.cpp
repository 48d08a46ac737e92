// The program as its composition assembles it: the main window opened in a
// temporary home after ComposeProgram, as main() does, each behaviour checked
// through the program's own objects (no screen or store installed by the
// test): the ruler, the notices, the shallow-water marks, the monitor's
// time-outs, the base map, the meeting labels' ship search, the About box,
// the range rings' colours, the target server's address, route monitoring
// of a local route, and the deployment's plan server, ships data server and
// cell key, each against a real peer (redis-server, a loopback ships server,
// an enciphered cell).
#include "program/program_composition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/about_box.h"
#include "app/app_settings.h"
#include "app/main_dialog.h"
#include "app/program_version.h"
#include "app/shell_settings_targets.h"
#include "chart/cell_cipher_key.h"
#include "chart/cell_writer.h"
#include "chart/chart_catalog.h"
#include "chart/chart_file_source.h"
#include "chart/chart_index_writer.h"
#include "layers/chart_ui_services.h"
#include "layers/meeting_layer.h"
#include "app/layer_factory.h"
#include "layers/ruler_layer.h"
#include "layers/ship_display_settings.h"
#include "layers/ship_layer.h"
#include "layers/sounding_settings.h"
#include "nav/history_recorder.h"
#include "nav/nav_monitor.h"
#include "nav/notice_store.h"
#include "nav/route_store.h"
#include "nav/cache_db.h"
#include "nav/nav_queries.h"
#include "nav/plan_store.h"
#include "nav/ship_db_sync.h"
#include "nav/ship_meeting.h"
#include "net/net_manager.h"
#include "net/retired_clients.h"
#include "net/workspace.h"
#include "net/task_manager.h"
#include "platform/pixel_bitmap.h"
#include "s52/inst.h"
#include "s52/pres_lib_loader.h"
#include "screens/info/map_tips.h"
#include "screens/info/pilot_view.h"
#include "tests/app/chart_window_fixture.h"
#include "tests/app/recording_services.h"
#include "tests/chart/chart_files_support.h"
#include "tests/support/image_compare.h"
#include "tests/support/fake_ships_server.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/redis_server.h"
#include "tests/support/ship_data_samples.h"
#include "tests/support/temp_folder.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/toast.h"
#include "view/chart.h"
#include "view/chart_renderer.h"
#include "view/render_thread.h"
#include "view/tile_cache.h"
#include "view/tile_cover.h"
#include "view/web_map.h"

namespace Velmar::test {
namespace {

// The other-tools panel's buttons at 0.2 mm a pixel in the 1280 x 800 window.
constexpr float kToolsX = 985;
constexpr float kRulerY = 45;
constexpr float kNoticesY = 85;

class ProgramTest : public ChartWindowTest {
 protected:
  // The program's own screens: no doubles.
  void InstallScreens() override {}
  void TearDown() override {
    SetKeyStateForTesting(nullptr);
    History::StopRecorder();
    ShipMeeting::TheEncounters().Stop();
    ShipMeeting::TheEncounters().ClearResults();
    MeetingPoint = false;
    for (const std::string& key : storedKeys_) SettingsStore().Remove(key);
    CurrentMapType.store(0);
    LocalRouteStore().Clear();
    {
      MutexLock lock(Notices().mutex);
      Notices().notices.clear();
      Notices().current = -1;
    }
    ChartWindowTest::TearDown();
    AppSettings::Instance() = AppSettings{};
  }

  // Stores the values and loads the settings as the program's start does,
  // with no position source and no target server, on the test's view.
  void LoadSettings(std::initializer_list<std::pair<const char*, const char*>> values) {
    KvTable& store = SettingsStore();
    store.Set("PosDev", "0");
    store.Set("AisEnabled", "0");
    store.Set("ChartCenterX", "0");
    store.Set("ChartCenterY", "0");
    store.Set("ChartScale", "20000");
    for (const auto& [key, value] : values) {
      store.Set(key, value);
      storedKeys_.push_back(key);
    }
    AppSettings::Instance().Load(ShellSettingsTargets());
  }
  // A route due north along 122 E through the latitudes, in the local route
  // file of the home, as the route screens make them.
  void MakeLocalRoute(const std::string& name, std::initializer_list<double> latitudes) {
    ASSERT_TRUE(LocalRouteStore().OpenFile(routes_.File("localRoute.lst")));
    std::vector<IntPoint> waypointsCm;
    for (const double lat : latitudes) {
      PointD p;
      Mercator::Wgs84().Forward(122.0, lat, p.x, p.y);
      waypointsCm.push_back(IntPoint{int32_t(std::lround(p.x * 100)), int32_t(std::lround(p.y * 100))});
    }
    nlohmann::json attributes;
    ASSERT_GE(LocalRouteStore().CreateRoute(name), 0);
    ASSERT_TRUE(LocalRouteStore().SaveRoute(name, waypointsCm, attributes));
  }
  // The own ship with a fresh fix at the position, 5 m/s due north.
  void PlaceOwnShip(double latDeg, double lonDeg) {
    clock.AdvanceMs(1000);
    PointD p;
    Mercator::Wgs84().Forward(lonDeg, latDeg, p.x, p.y);
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.lat = int32_t(std::lround(latDeg * 1e6));
    g_ownShip.record.lon = int32_t(std::lround(lonDeg * 1e6));
    g_ownShip.record.x = p.x;
    g_ownShip.record.y = p.y;
    g_ownShip.record.sog = 5000;
    g_ownShip.record.cog = 0;
    g_ownShip.record.time = GetClock().CalendarSeconds();
  }
  UI::MapTips* ClickTip(float x, float y);
  std::u16string Toast() {
    auto* toast = dynamic_cast<uiToast*>(root().FindView(kUiToastId));
    return toast && toast->visibility == 0 ? toast->text : u"";
  }
  static PointD ViewCentre() {
    const ChartViewParams v = MainChart().Snapshot();
    return v.ScreenToWorld(v.viewportX + v.viewportWidth / 2.0, v.viewportY + v.viewportHeight / 2.0);
  }
  // True when the pictures differ anywhere on the row between x0 and x1.
  static bool RowDiffers(Image& a, Image& b, int y, int x0, int x1) {
    ImageLock la, lb;
    if (!la.Lock(&a) || !lb.Lock(&b)) return false;
    for (int x = x0; x < x1; ++x) {
      const uint8_t* pa = la.data + size_t(y) * la.stride + size_t(x) * 4;
      const uint8_t* pb = lb.data + size_t(y) * lb.stride + size_t(x) * 4;
      if (std::memcmp(pa, pb, 4) != 0) return true;
    }
    return false;
  }

  // True when the pictures are the same pixel for pixel.
  static bool SamePicture(Image& a, Image& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y) {
      if (RowDiffers(a, b, y, 0, a.width)) return false;
    }
    return true;
  }

  std::vector<std::string> storedKeys_;
  testdata::TempFolder routes_{"pelorin-local-routes"};
};

TEST_F(ProgramTest, RulerTapsAddPointsAndDraw) {
  Click(kToolsX, kRulerY);
  ASSERT_TRUE(state().rulerMode) << "the other-tools panel's ruler button";
  Image before, after;
  DrawWindow(before);
  Click(600, 400);
  Click(700, 400);
  {
    MutexLock lock(g_ruler.mutex);
    ASSERT_EQ(g_ruler.points.size(), 2u);
    EXPECT_NEAR(g_ruler.totalM, 100 / kPxPerM, 1.0) << "100 pixels at 4 m a pixel";
  }
  DrawWindow(after);
  EXPECT_TRUE(RowDiffers(before, after, 400, 610, 690)) << "the ruler's leg is drawn";
}

TEST_F(ProgramTest, NextNoticeWalksTheNoticesOfTheStore) {
  {
    MutexLock lock(Notices().mutex);
    for (const PointD p : {PointD(1000, 2000), PointD(-3000, 500)}) {
      auto notice = std::make_unique<Notice>();
      notice->anchorX = p.x;
      notice->anchorY = p.y;
      Notices().notices.push_back(std::move(notice));
    }
  }
  Click(kToolsX, kNoticesY);
  EXPECT_EQ(Toast(), u"");
  EXPECT_NEAR(ViewCentre().x, 1000, 1);
  EXPECT_NEAR(ViewCentre().y, 2000, 1);
  Click(kToolsX, kNoticesY);
  EXPECT_NEAR(ViewCentre().x, -3000, 1);
  EXPECT_NEAR(ViewCentre().y, 500, 1);
}

// A cell of soundings around the world's origin, where the window's centre
// lies: 5 m of water 10 m off the picked target's bow, 10 m abeam.
class ShoalTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_FALSE(cells_.path().empty());
    SetChartFileSource(&files_);
    ASSERT_NO_FATAL_FAILURE(InstallShoalCell(nullptr));
  }
  // The cell "SHOAL" (enciphered with the key when given) as the only cell
  // of the catalogue.
  void InstallShoalCell(const CellCipherKey* key) {
    ChartCatalog::Instance().Clear();
    ChartCatalog::Instance().SetDataFolder(cells_.path());
    const RectD box(-20000, -20000, 20000, 20000);
    CellWriter::Options o;
    o.cellBoxM = box;
    o.soundingDivisor = 10;
    o.key = key;
    CellWriter w(o);
    // An anchorage filled in CHYLW west of the soundings, away from the
    // target, so that the cell shows in the window.
    auto fill = std::make_unique<InstAC>();
    fill->colour = LookupColourIndex(LoadedPresLib(), "CHYLW");
    const int32_t lookup = w.AddLookup(5, 1, 1, 26220, MakeInstList(std::move(fill)), LoadedPresLib());
    const int32_t west = w.AddEdge(std::vector<IntPoint>{{-40000, -10000}, {-20000, -10000}, {-20000, 10000}});
    const int32_t back = w.AddEdge(std::vector<IntPoint>{{-20000, 10000}, {-40000, 10000}, {-40000, -10000}});
    CellWriter::Feature anchorage;
    anchorage.edges = {{west, 0}, {back, 0}};
    w.AddFeature(w.AddGroup(4, 3, lookup), std::move(anchorage));
    const int32_t group = w.AddGroup(129, 1);
    for (const auto& [east, north, depthDm] : {std::tuple{0.0, 40.0, 50}, std::tuple{0.0, -300.0, 300}}) {
      CellWriter::Feature f;
      f.position = IntPoint{int32_t(east * 100), int32_t(north * 100)};
      f.storedDepth = depthDm;
      w.AddFeature(group, std::move(f));
    }
    std::vector<uint8_t> bytes, catalogue;
    std::string why;
    ASSERT_TRUE(w.Build(bytes, why)) << why;
    ASSERT_TRUE(ChartIndexWriter::WriteFile(cells_.File("SHOAL.vec"), bytes, why)) << why;
    files_.List("SHOAL.vec", true);
    ASSERT_TRUE(ChartIndexWriter::BuildCatalog(0, {testdata::Entry("SHOAL", box)}, catalogue, why)) << why;
    ASSERT_TRUE(ChartIndexWriter::WriteFile(cells_.File("cells.cat"), catalogue, why)) << why;
    files_.List("cells.cat", true);
    ASSERT_TRUE(ChartCatalog::Instance().LoadCatalog(&why)) << why;
  }
  void TearDown() override {
    ChartCatalog::Instance().Clear();
    SetChartFileSource(nullptr);
    ProgramTest::TearDown();
  }
  // The picked target at the origin heading north: 100 m x 20 m, its
  // antenna amidships, 7.5 m deep.
  static void PickTarget(uint32_t mmsi) {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(mmsi);
    t->length = 1000;
    t->width = 200;
    t->left = 100;
    t->trail = 500;
    t->draught = 7500;
    t->heading = 0;
    t->UpdatePosition(false, GetClock().CalendarSeconds(), 0, 0, Mercator::Wgs84());
    g_targetRegistry.pickedMmsi = mmsi;
  }
  std::vector<IntPoint> TargetHazards() {
    auto* ships = dynamic_cast<ShipLayer*>(MainChart().renderLayers.Find(kShipLayerTypeId).get());
    if (ships == nullptr) return {};
    Image picture;
    picture.Create(kWidth, kHeight);
    Canvas canvas;
    canvas.BeginImage(picture);
    canvas.BeginDraw();
    // The render thread is stopped: the test thread draws the layer.
    ships->Draw(&canvas, &MainChart(), &MainChart());
    canvas.EndDraw();
    return ships->state().targetHazards;
  }

  void RenderWindow(Image& picture);

  testdata::TempFolder cells_{"pelorin-shoal"};
  testdata::FakeChartFiles files_;
};

TEST_F(ShoalTest, WithAisSoundingOnATargetOverAShoalGetsItsMark) {
  PickTarget(413000009);
  LoadSettings({{"AisSoundingAlert", "0"}, {"AisSoundingDepth", "80"}, {"AisSoundingRange", "10"}});
  EXPECT_TRUE(TargetHazards().empty()) << "the check is off";
  LoadSettings({{"AisSoundingAlert", "1"}, {"OwnSoundingAlert", "0"}});
  EXPECT_FALSE(g_soundingSettings.Own().alert) << "the own side keeps its own switch";
  const std::vector<IntPoint> hazards = TargetHazards();
  ASSERT_EQ(hazards.size(), 1u);
  EXPECT_EQ(hazards[0], (IntPoint{0, 4000}));
}

// The window's picture with the chart rendered afresh (on this thread: the
// render thread is stopped), no tile kept from before.
void ShoalTest::RenderWindow(Image& picture) {
  g_tileCache->Clear();
  MainChart().Invalidate(true);
  std::vector<TilePosition> missing;
  ImageCanvas tileSurface;
  TileCover cover;
  while (MainChart().renderer->NeedsRender()) MainChart().renderer->Render(missing, tileSurface, cover);
  DrawWindow(picture);
}

// A cell enciphered with the deployment's key draws as the same cell in the
// clear; without the key it is refused, the log naming the cell, and the
// chart stays empty.
TEST_F(ShoalTest, AnEncipheredCellDrawsWithTheKeyFileAndIsRefusedWithoutIt) {
  Image plain, withKey, withoutKey, empty;
  ASSERT_NO_FATAL_FAILURE(RenderWindow(plain));
  std::array<uint8_t, CellCipherKey::kKeySize> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0xa5 ^ (i * 7));
  std::string hex;
  char digits[3];
  for (const uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  std::ofstream(cells_.File("cell.key")) << hex << "\n";
  const CellCipherKey key(bytes);
  ASSERT_NO_FATAL_FAILURE(InstallShoalCell(&key));
  {
    testdata::ScopedEnv keyFile("PELORIN_CELL_KEY_FILE", cells_.File("cell.key"));
    ComposeProgram();
    ASSERT_NO_FATAL_FAILURE(RenderWindow(withKey));
  }
  EXPECT_TRUE(SamePicture(plain, withKey)) << "the enciphered cell draws as the plain one";

  ComposeProgram();
  testing::internal::CaptureStderr();
  ASSERT_NO_FATAL_FAILURE(RenderWindow(withoutKey));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("chart cell skipped: " + cells_.File("SHOAL.vec") + ": enciphered cell without a key"),
            std::string::npos)
      << log;
  ChartCatalog::Instance().Clear();
  ASSERT_NO_FATAL_FAILURE(RenderWindow(empty));
  EXPECT_FALSE(SamePicture(plain, empty)) << "the cell's anchorage shows";
  EXPECT_TRUE(SamePicture(withoutKey, empty)) << "nothing of the refused cell is drawn";
}

TEST_F(ProgramTest, DeleteTimeDropsASilentTargetInTheMonitorAndOnTheChart) {
  LoadSettings({{"DeleteTime", "300"}, {"Own.TrackRecordTime", "900"}, {"Other.TrackRecordTime", "240"}});
  EXPECT_EQ(TheNavMonitor().deleteTimeS.load(), 300);
  EXPECT_EQ(TheNavMonitor().ownTrackS.load(), 900);
  EXPECT_EQ(TheNavMonitor().otherTrackS.load(), 240);
  const int64_t now = GetClock().CalendarSeconds();
  // The chart fades the target out by the same time-out.
  EXPECT_EQ(TargetFillAlpha(now - 400, now, g_shipDisplaySettings.targetTimeoutS.load()), 0);
  {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.GetOrCreate(413000011)->UpdatePosition(false, now - 400, 0, 0, Mercator::Wgs84());
    g_targetRegistry.GetOrCreate(413000012)->UpdatePosition(false, now - 200, 0, 0, Mercator::Wgs84());
  }
  TheNavMonitor().RunCycle();
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_EQ(g_targetRegistry.Find(413000011), nullptr);
  EXPECT_NE(g_targetRegistry.Find(413000012), nullptr);
}

TEST_F(ProgramTest, AStoredStreetMapAsksTheTileServerForTiles) {
  std::atomic<int> tileRequests{0};
  http_test::ScriptedServer tiles([&tileRequests](int fd, int) {
    http_test::ReceivedRequest request;
    while (http_test::ReadRequest(fd, request, 500)) {
      if (request.head.rfind("GET /", 0) == 0) ++tileRequests;
      if (!test::WriteAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")) return;
    }
  });
  testdata::ScopedEnv host("PELORIN_TILE_HOST", "127.0.0.1:" + std::to_string(tiles.port()));
  ComposeProgram();
  LoadSettings({{"MapType", "1"}});
  CloseWindow();
  OpenWindow();
  WebMapManager& maps = WebMapManager::Instance();
  ASSERT_EQ(maps.baseMaps.size(), 1u) << "the street map is chosen at the first paint";
  EXPECT_EQ(maps.baseMaps[0]->def.host, "127.0.0.1");
  StartRenderThread();
  MainChart().Invalidate(true);
  const bool asked = WaitFor([&] { return tileRequests.load() > 0; }, 30000);
  StopRenderThread();
  while (!maps.baseMaps.empty()) maps.RemoveMap(true, 0, false);
  ApplyWebBaseMapDisplay(false, {});
  TaskManager::Instance().Shutdown();
  EXPECT_TRUE(asked) << "no tile was asked for";
}

TEST_F(ProgramTest, AMeetingLabelKnownByItsMmsiStartsTheShipSearch) {
  constexpr uint32_t kStranger = 412000001;
  FakeShipsServer ships;
  ships.SetQuery(kStranger, R"([[5,412000001,1000,200,100,500,"EAST WIND","BEWD",0,70,1]])");
  testdata::ScopedEnv host("PELORIN_SHIPS_HOST", "127.0.0.1:" + std::to_string(ships.port()));
  ComposeProgram();
  MakeLocalRoute("N", {30.0, 30.05, 30.1, 30.15});
  PlaceOwnShip(30.01, 122.0);
  PointD other;
  Mercator::Wgs84().Forward(122.0, 30.12, other.x, other.y);
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(kStranger);
    t->lat = 30120000;
    t->lon = 122000000;
    t->x = other.x;
    t->y = other.y;
    t->sog = 5000;
    t->cog = 18000;
  }
  // The active local route prepared for the prediction, the meetings on:
  // the prediction's thread runs its cycles from here, as in the program. No
  // cycle is run beside it: two at once would count the target twice.
  LoadSettings({{"RouteName", "N"}, {"RouteLocation", "1"}, {"MeetingPoint", "1"}});
  ShipMeeting::Encounters& encounters = ShipMeeting::TheEncounters();
  ASSERT_TRUE(encounters.running());
  ASSERT_TRUE(WaitFor(
      [&] {
        const ShipMeeting::Snapshot snap = encounters.GetSnapshot();
        return snap.ships.size() == 1 && snap.ships[0].label == "MMSI:412000001";
      },
      30000))
      << "the prediction's thread published no meeting with the target";
  // The own ship and the meeting point in the window: 1 pixel for 40 m.
  MainChart().ChangeView([](ChartViewParams& v) { v.scalePxPerM = 0.025; });
  MainChart().CenterOnWorld(other.x, other.y);
  root().redraw = true;
  Run(1100);  // the overlays draw at the next paint
  auto* meeting = dynamic_cast<MeetingLayer*>(GlobalMeetingLayer().get());
  ASSERT_NE(meeting, nullptr);
  ASSERT_EQ(meeting->LabelBoxes().size(), 1u) << "the label is drawn";
  const bool asked = WaitFor(
      [&] {
        for (const std::string& path : ships.Paths()) {
          if (path == FakeShipsServer::QueryPath(kStranger)) return true;
        }
        return false;
      },
      30000);
  const bool named = asked && WaitFor([] { return GetTargetName(kStranger) == "EAST WIND"; }, 30000);
  TaskManager::Instance().Shutdown();
  EXPECT_TRUE(asked) << "the label's MMSI was not searched for";
  EXPECT_TRUE(named) << "the server's answer named no target";
}

// The opened tip of the ship under the window point, null when the click
// opened none.
UI::MapTips* ProgramTest::ClickTip(float x, float y) {
  Click(x, y);
  UI::MapTips* tip = nullptr;
  for (uiView* child : root().rootGroup().children()) {
    if (auto* t = dynamic_cast<UI::MapTips*>(child)) tip = t;
  }
  return tip;
}

// The plan server of the deployment: once the storage space is ready the
// plan client fetches the space's document from a real redis-server, and
// the tip of a planned ship shows its plan row.
TEST_F(ProgramTest, ThePlanServerVariableBringsTheSpacesPlansToTheirShip) {
  constexpr uint32_t kPlanned = 413000123;
  const uint16_t port = UnusedLoopbackPort();
  RedisServer redis(port, "qormvt8457");  // the password the plan client sends
  ASSERT_TRUE(redis.Start()) << "redis-server did not start";
  const std::string document = R"({"spaceName":"harbour","items":[{"mmsi":413000123,"nameZH":"远洋之星",)"
                               R"("planTime":1700003600,"dynamic":"进港","startPos":"A1","endPos":"B2",)"
                               R"("pilots":["张三","李四"]}]})";
  ASSERT_EQ(redis.Call({"SET", "harbour", document}), "+OK");
  testdata::ScopedEnv host("PELORIN_PLAN_HOST", "127.0.0.1:" + std::to_string(port));
  ComposeProgram();
  NetManager::Instance().Start();
  // The storage space ready, as the cloud service leaves it: its name stored.
  SettingsStore().Set(kWorkspaceNameKey, "harbour");
  storedKeys_.emplace_back(kWorkspaceNameKey);
  Workspace::Instance().Load();
  LoadSettings({});
  const bool fetched = WaitFor([] { return GetSpaceDocument().items.size() == 1; }, 30000);
  AddTarget(kPlanned, 640, 400);
  Run(100);
  UI::MapTips* tip = fetched ? ClickTip(640, 400) : nullptr;
  const size_t rows = tip ? tip->pilotRows.size() : 0;
  auto* row = dynamic_cast<UI::PilotView*>(root().FindView(kPlanned + 1700003600u));
  const std::u16string pilots = row ? UI::PilotView::PilotsText(row->plan) : u"";
  DropBizClient();
  NetManager::Instance().Stop();
  RetiredClients::Instance().Reap();
  Workspace::Instance().Reset();
  TaskManager::Instance().Shutdown();
  ASSERT_TRUE(fetched) << "the plan document never came";
  ASSERT_NE(tip, nullptr) << "the click opened no tip";
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(pilots, u"张三,李四");
}

// The ships data server of the deployment: the start-up's synchronisation
// fills the ships database, which then names a target known only by its
// MMSI, whose tip shows, without asking the server.
TEST_F(ProgramTest, TheShipsServerVariableFillsTheShipsDatabaseThatNamesATarget) {
  constexpr uint32_t kKnown = 413000201;
  FakeShipsServer ships;
  ships.SetBlockList(R"({"blockVersions":[7]})");
  ships.SetBlock(0, Zlib(PackBlock(7, {ShipRecord(1, kKnown, "HARBOUR STAR", "BHST")})));
  testdata::ScopedEnv host("PELORIN_SHIPS_HOST", "127.0.0.1:" + std::to_string(ships.port()));
  ComposeProgram();
  ShipDbSync::Start();  // as the start-up does
  const bool filled = WaitFor(
      [] {
        CacheDb db;
        std::string name, callSign;
        return db.Open(ShipsDbPath(false), false) && db.FindShip(kKnown, name, callSign) && name == "HARBOUR STAR";
      },
      30000);
  AddTarget(kKnown, 640, 400);
  Run(100);
  UI::MapTips* tip = filled ? ClickTip(640, 400) : nullptr;
  const bool named = tip != nullptr && WaitFor(
                                           [this] {
                                             Run(10);
                                             return GetTargetName(kKnown) == "HARBOUR STAR";
                                           },
                                           30000);
  TaskManager::Instance().Shutdown();
  const std::vector<std::string> paths = ships.Paths();
  ASSERT_TRUE(filled) << "the ships database was not filled";
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0], "/getblocklist");
  EXPECT_EQ(paths[1], "/getblock?b=0&v=-1");
  ASSERT_NE(tip, nullptr) << "the click opened no tip";
  EXPECT_TRUE(named) << "the tip's target got no name";
  EXPECT_EQ(std::count(paths.begin(), paths.end(), FakeShipsServer::QueryPath(kKnown)), 0)
      << "the database answered, not the server";
}

TEST_F(ProgramTest, TheAboutBoxOpensOnAltSpaceAndPausesTheTick) {
  RecordingServices services;
  ASSERT_TRUE(DialogTimerStep(services));
  const auto open = [this] {
    SetKeyStateForTesting([](uint32_t key) { return key == VirtualKey::kMenu; });
    SyntheticInput::Key(host(), VirtualKey::kSpace);
    Pump();
    SetKeyStateForTesting(nullptr);
    uiView* wrapper = root().FindView(root().nextFormId() - 1);
    return wrapper ? dynamic_cast<AboutBox*>(wrapper->ChildAt(0)) : nullptr;
  };
  AboutBox* box = open();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(state().aboutOpen);
  auto* line = dynamic_cast<UI::TextView*>(box->innerPack().FindView(AboutBox::kLineId));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text, AboutBox::LineText(GetProgramVersion())) << "the build's version";
  services.Forget();
  EXPECT_FALSE(DialogTimerStep(services)) << "no main tick while the box is open";
  EXPECT_TRUE(services.Calls().empty());
  Run(100);
  Image shot, part;
  DrawWindow(shot);
  const RectF f = box->frame;
  ASSERT_TRUE(part.Create(int32_t(f.right - f.left), int32_t(f.bottom - f.top)));
  {
    Canvas canvas;
    ASSERT_TRUE(canvas.BeginImage(part));
    canvas.BeginDraw();
    canvas.DrawImageAt(shot, -f.left, -f.top, 1);
    canvas.EndDraw();
  }
  testdata::ExpectMatchesReferenceIn(part, "tests/program/data", "about_box_day");
  // "确定" closes it, through the pump; Escape closes it as well.
  uiView* ok = box->innerPack().FindView(AboutBox::kOkId);
  ASSERT_NE(ok, nullptr);
  const RectF k = ok->frame;
  ASSERT_GT(k.right - k.left, 10);
  Click(f.left + (k.left + k.right) / 2, f.top + (k.top + k.bottom) / 2);
  EXPECT_FALSE(state().aboutOpen);
  EXPECT_TRUE(DialogTimerStep(services));
  ASSERT_NE(open(), nullptr);
  SyntheticInput::Key(host(), VirtualKey::kEscape);
  Pump();
  EXPECT_FALSE(state().aboutOpen);
}

TEST_F(ProgramTest, TheRangeRingsTakeTheSchemesColours) {
  for (const int32_t scheme : {2, 1, 0}) {
    UI::SetColorScheme(scheme);
    EXPECT_EQ(LayerColourScheme(), scheme);
  }
  UI::SetColorScheme(2);
  EXPECT_EQ(RangeRingColour(LayerColourScheme()).a, 80) << "the night's alpha";
  UI::SetColorScheme(0);
}

TEST_F(ProgramTest, TheTargetServerHasTheServicesPortByDefault) {
  EXPECT_EQ(TargetServerPort(), 6801);
  EXPECT_EQ(TargetServerHost(), "");
  testdata::ScopedEnv host("PELORIN_TARGET_HOST", "127.0.0.1");
  ComposeProgram();
  EXPECT_EQ(TargetServerHost(), "127.0.0.1");
  EXPECT_EQ(TargetServerPort(), 6801);
  SetTargetServerAddress("", kDefaultTargetServerPort);
}

// A route of the local store (as the route screens make them) is monitored
// once selected: the monitor fills its values and raises the cross-track
// alarm off the leg.
TEST_F(ProgramTest, ALocalRouteIsMonitoredOnceSelected) {
  MakeLocalRoute("L", {30.0, 30.1});
  LoadSettings({{"RouteName", "L"}, {"RouteLocation", "1"}, {"MaxXTD", "100"}, {"CheckDeviation", "1"}});
  PlaceOwnShip(30.05, 122.0);
  TheNavMonitor().RunCycle();
  RouteMonitoring m = LocalRouteStore().Monitoring();
  EXPECT_EQ(m.nextWaypoint, 1);
  EXPECT_GT(m.distanceToGo, 5000);
  EXPECT_LT(m.timeToNext, 2147483647);
  ASSERT_EQ(m.waypointTimes.size(), 2u);
  EXPECT_GT(m.waypointTimes[1], 0) << "the time to a waypoint ahead is not the clock's";
  EXPECT_EQ(TheNavMonitor().deviationAlarm.load(), 0);
  PlaceOwnShip(30.05, 122.002);  // about 190 m east of the leg
  TheNavMonitor().RunCycle();
  m = LocalRouteStore().Monitoring();
  EXPECT_GT(m.crossTrack, 100);
  EXPECT_EQ(TheNavMonitor().deviationAlarm.load(), 1);
  LocalRouteStore().Deselect();
  TheNavMonitor().RunCycle();
  EXPECT_EQ(TheNavMonitor().deviationAlarm.load(), 0);
}

}  // namespace
}  // namespace Velmar::test
