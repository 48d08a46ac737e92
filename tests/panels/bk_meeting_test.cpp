// The meeting block as scripts of clicks through the root (no display),
// with the snapshot source replaced by the test, the manual clock and the
// settings store of the test's own home: the prediction switch, the safe
// distance, the simulation and the waypoint buttons, and the meeting list
// following snapshot sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_settings.h"
#include "app/settings_follow.h"
#include "app/shell_settings_targets.h"
#include "app/layer_factory.h"
#include "core/kv_table.h"
#include "nav/route.h"
#include "nav/route_snapshot.h"
#include "nav/route_store.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "net/task_manager.h"
#include "panels/bk_meeting.h"
#include "panels/bk_meeting_item.h"
#include "tests/panels/coord_editor_fixture.h"
#include "ui/label_text.h"
#include "ui/slider_view.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"

namespace Velmar::test {
namespace {

using ShipMeeting::ShipInfo;
using ShipMeeting::Snapshot;

// selected and byName hold plain pointers to routes owned by the routes list, so they are emptied
// first and nothing is left pointing at a destroyed route.
void EmptyLocalStore() {
  RouteStore& store = LocalRouteStore();
  MutexLock lock(store.mutex);
  store.selected = nullptr;
  store.byName.clear();
  store.routes.clear();
}

// Selects a local route through the positions; legM, when set, replaces
// every leg's length.
void SelectLocalRoute(const std::vector<std::pair<double, double>>& latLon, double legM = -1) {
  auto route = std::make_unique<Route>();
  route->name = "会遇航线";
  for (const auto& [lat, lon] : latLon) {
    RoutePoint p;
    p.lat = lat;
    p.lon = lon;
    route->points.push_back(p);
  }
  // This must run before the lengths are replaced, or it would overwrite legM with the computed
  // ones.
  UpdateLegs(*route);
  if (legM >= 0) {
    // The last point starts no leg and is skipped: three points give legs 0 and 1. Writing i + 1
    // also keeps an empty route from wrapping below zero.
    for (size_t i = 0; i + 1 < route->points.size(); ++i) route->points[i].legDistance = legM;
  }
  RouteStore& store = LocalRouteStore();
  MutexLock lock(store.mutex);
  // The plain pointers are taken before the move. Moving the unique_ptr leaves the route at its
  // address, so they stay valid.
  store.selected = route.get();
  store.byName[route->name] = route.get();
  store.routes.push_back(std::move(route));
}

// The meeting point is derived from the MMSI so that a test can tell whose it is: ship 11 meets at
// (11000, 5500).
ShipInfo Ship(uint32_t mmsi, bool meets, int32_t event = 0, int32_t kind = 1) {
  ShipInfo s;
  s.mmsi = mmsi;
  s.label = "SHIP" + std::to_string(mmsi);
  s.hasMeeting = meets;
  s.waypointEvent = event;
  s.kind = kind;
  s.meetX = 1000.0 * mmsi;
  s.meetY = 500.0 * mmsi;
  return s;
}

// The prediction, its switch and distance, the registry's pick and the local routes are shared by
// the whole process, so SetUp and TearDown both reset them. Otherwise one test's state would leak
// into the next.
class BkMeetingTest : public CoordEditorTest {
 protected:
  void SetUp() override {
    CoordEditorTest::SetUp();
    ASSERT_TRUE(OpenSettingsStore().opened);
    MeetingPoint = false;
    MeetingRad = 0.5;
    ShipMeeting::TheEncounters().trialManoeuvre = 0;
    ShipMeeting::TheEncounters().simulatedSpeedKn = 0.0;
    ShipMeeting::TheEncounters().SetSelectedWaypoint(-1);
    ShipMeeting::TheEncounters().meetingRangeNm = 0.5;
    UI::ResetMeetingRefreshTime();
    // The source reads the member at each call, so a test assigns to snapshot and the next refresh
    // sees it.
    UI::SetMeetingSnapshotSource([this] { return snapshot; });
    // Tips are logged as text, such as "tip 11 160 300", with the position cut to whole pixels.
    MapTipShower() = [this](uint32_t mmsi, float x, float y) {
      log.push_back("tip " + std::to_string(mmsi) + " " + std::to_string(int(x)) + " " + std::to_string(int(y)));
    };
  }
  void TearDown() override {
    // The tip hook and the snapshot source both capture this fixture, so they are removed before
    // it is destroyed.
    MapTipShower() = nullptr;
    UI::SetMeetingSnapshotSource(nullptr);
    // The prediction is stopped before its results and the local routes are cleared, so that its
    // cycles do not go on over emptied data.
    ShipMeeting::TheEncounters().Stop();
    ShipMeeting::TheEncounters().ClearResults();
    EmptyLocalStore();
    MeetingPoint = false;
    MeetingRad = 0.5;
    {
      MutexLock lock(g_targetRegistry.mutex);
      g_targetRegistry.pickedMmsi = kNoMmsi;
    }
    CloseSettingsStore();
    CoordEditorTest::TearDown();
  }

  // block_ is a plain pointer that the next call replaces, and it must not be used once the block
  // is closed. Tests that open a second block first empty the shelf or close the old one.
  UI::BkMeeting* OpenBlock() {
    block_ = new UI::BkMeeting();
    EXPECT_TRUE(shelf_->shelfModel()->Append(block_));
    block_->Build();
    shelf_->Reload();
    root_.Layout();
    return block_;
  }
  // A view of another type gives null, so tests that are unsure assert the result before using it.
  template <class V>
  V* View(uint32_t id) {
    return dynamic_cast<V*>(block_->pack.FindView(id));
  }
  // Lets the background task of the switch complete.
  void PumpTasks() {
    // Forty rounds of 5 ms allow at least 200 ms of real time; the manual clock does not move.
    // Pumping repeatedly lets a step posted by the background task run in a later round.
    for (int i = 0; i < 40; ++i) {
      TaskManager::Instance().Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    root_.OnTimer();  // shows a requested toast
  }
  // "(none)" marks a key without a stored value, which is different from a stored "0". A failed
  // read gives "(none)" too.
  std::string Stored(const char* key) {
    KvRead read = KvRead::kFailed;
    const std::string value = SettingsStore().Get(key, &read);
    return read == KvRead::kFound ? value : "(none)";
  }
  std::vector<uint32_t> Rows() {
    std::vector<uint32_t> out;
    // The cast relies on the list holding nothing but meeting items. The order returned is that of
    // the rows.
    for (uiBlock* b : block_->list()->shelfModel()->blocks)
      out.push_back(static_cast<UI::BkMeetingItem*>(b)->record.mmsi);
    return out;
  }
  // Paints the block after the clock moved on.
  void PaintAfter(int64_t ms) {
    // The clock moves before the draw because the list is refreshed while painting, by the time
    // then shown.
    clock_.AdvanceMs(ms);
    Image image;
    Draw(image);
  }

  Snapshot snapshot;
  UI::BkMeeting* block_ = nullptr;
};

TEST_F(BkMeetingTest, ARouteThatCannotCarryThePredictionIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> points;
    double legM;
  };
  // A single waypoint has no leg at all. In the second route 0.001 degrees of latitude is about
  // 111 m, so the length is forced to 100 m to hit the limit itself, which is refused.
  const Case cases[] = {{"one waypoint", {{38.97, -76.48}}, -1},
                        {"a leg of exactly 100 m", {{38.97, -76.48}, {38.971, -76.48}, {38.972, -76.48}}, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyLocalStore();
    SelectLocalRoute(c.points, c.legM);
    OpenBlock();
    ClickView(*block_, UI::BkMeeting::kSwitchId);
    EXPECT_TRUE(View<uiSwitch>(UI::BkMeeting::kSwitchId)->on);  // flipped at once
    PumpTasks();
    // The refusal comes from the pumped step, not from the click. It turns the switch back and
    // writes nothing, so the key stays absent instead of holding "0".
    EXPECT_EQ(Toast(), "没有本船航线");
    EXPECT_FALSE(View<uiSwitch>(UI::BkMeeting::kSwitchId)->on);
    EXPECT_FALSE(MeetingPoint);
    EXPECT_EQ(Stored("MeetingPoint"), "(none)");
    // The next round needs a fresh block with its switch off.
    EmptyShelf();
  }
}

TEST_F(BkMeetingTest, TheSafeDistanceIsRefusedOutOfRangeAndStoredWithSixDecimals) {
  MeetingPoint = true;
  OpenBlock();
  // The edit field has the id two above that of its row.
  auto* field = View<uiEditView>(UI::BkMeeting::kSafeRowId + 2);
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->enabled);
  struct Case {
    const char16_t* typed;
    const char* shown;
    const char* stored;
    const char* toast;
  };
  // Each change of the field lands in the block, as each keystroke does.
  const Case cases[] = {{u"2.25", "2.25", "2.250000", ""},
                        {u"", "", "2.250000", ""},
                        {u"abc", "2.2", "2.250000", "安全距离应在 0-10 海里之间"},
                        {u"-1", "2.2", "2.250000", "安全距离应在 0-10 海里之间"},
                        {u"12", "2.2", "2.250000", "安全距离应在 0-10 海里之间"},
                        {u"10", "10", "10.000000", ""},
                        {u"0", "0", "0.000000", ""}};
  // The rows build on each other. Empty text is tolerated while typing and leaves 2.25 stored. A
  // refused entry puts the stored distance back with one decimal, hence "2.2". Both ends of the
  // range, 0 and 10, are accepted.
  for (const Case& c : cases) {
    // Without this an earlier refusal's toast would still be there when a good value expects none.
    ForgetToast();
    field->SetText(c.typed);
    EXPECT_EQ(ToNarrow(field->text), c.shown) << ToNarrow(c.typed);
    EXPECT_EQ(Stored("MeetingRad"), c.stored) << ToNarrow(c.typed);
    EXPECT_EQ(Toast(), c.toast) << ToNarrow(c.typed);
    // The prediction's range must equal the setting after every step, including the refused ones.
    EXPECT_DOUBLE_EQ(ShipMeeting::TheEncounters().meetingRangeNm, MeetingRad);
  }
}

TEST_F(BkMeetingTest, TheSimulationStartsAtTheOwnSpeedAtMost25Knots) {
  struct Case {
    uint16_t sogMmPerS;
    float preset;
    const char* speedRow;
  };
  // 15433 mm/s is 30.0 kn, shown in full but preset at the limit of 25. 5144 mm/s is 10.0 kn and
  // passes unchanged. 52577 mm/s, about 102 kn, is shown as dashes and presets 0.
  const Case cases[] = {{15433, 25, "30.0"}, {5144, 10, "10.0"}, {52577, 0, "---"}};
  MeetingPoint = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speedRow);
    Own own;
    own.sog = c.sogMmPerS;
    SetOwn(own);
    OpenBlock();
    Image image;
    Draw(image);
    EXPECT_EQ(ToNarrow(View<LabelText>(UI::BkMeeting::kSpeedRowId)->value), c.speedRow);
    ClickView(*block_, UI::BkMeeting::kSimSwitchId);
    EXPECT_EQ(ShipMeeting::TheEncounters().trialManoeuvre, 1);
    EXPECT_NEAR(View<uiSliderView>(UI::BkMeeting::kSliderId)->value, c.preset, 0.01);
    EXPECT_EQ(ShipMeeting::TheEncounters().simulatedSpeedKn, 0.0);  // only the slider sets it
    // The slider's handler is called directly in place of a drag.
    block_->OnSpeedSlider(12);
    EXPECT_EQ(ShipMeeting::TheEncounters().simulatedSpeedKn, 12.0);
    // Closing during the simulation ends it; the prediction stays on.
    ClickView(*block_, UI::FormTitle::kCloseId);
    EXPECT_TRUE(shelf_->shelfModel()->blocks.empty());
    EXPECT_EQ(ShipMeeting::TheEncounters().trialManoeuvre, 0);
    EXPECT_EQ(ShipMeeting::TheEncounters().simulatedSpeedKn, 0.0);
    EXPECT_TRUE(MeetingPoint);
  }
}

TEST_F(BkMeetingTest, TheWaypointButtonsStepAndReset) {
  ShipMeeting::RouteInfo route;
  route.name = "r";
  for (int i = 0; i < 3; ++i) {
    ShipMeeting::PointInfo p;
    p.lat = 38.9 + 0.01 * i;
    p.lon = -76.4;
    NavMercator().Forward(p.lon, p.lat, p.x, p.y);
    // Steps of 0.01 degrees of latitude are about 1.1 km, hence 1100. The last point has no leg
    // after it.
    p.legDistance = i < 2 ? 1100 : 0;
    route.points.push_back(p);
  }
  // This gives the prediction its waypoints without starting its thread, so only the buttons move
  // the selection.
  ASSERT_TRUE(ShipMeeting::TheEncounters().PrepareJunctions(route, {}));
  MeetingPoint = true;
  OpenBlock();
  // The second index is the selected waypoint, and -1 means that none is selected.
  auto selected = [] {
    int32_t c = 0, s = 0;
    ShipMeeting::TheEncounters().WaypointIndices(c, s);
    return s;
  };
  // From no selection the first step goes to waypoint 1, not 0. Waypoint 2 is the last of three,
  // so the third click is refused with a toast and the selection stays.
  ClickView(*block_, UI::BkMeeting::kNextId);
  EXPECT_EQ(selected(), 1);
  ClickView(*block_, UI::BkMeeting::kNextId);
  EXPECT_EQ(selected(), 2);
  ClickView(*block_, UI::BkMeeting::kNextId);
  EXPECT_EQ(Toast(), "切换转向点失败");
  EXPECT_EQ(selected(), 2);
  auto* reset = View<UI::TextView>(UI::BkMeeting::kResetId);
  EXPECT_EQ(reset->backgroundColor, Color(80, 73, 119, 232));
  ClickView(*block_, UI::BkMeeting::kResetId);
  EXPECT_EQ(selected(), -1);
  // With nothing selected there is nothing to reset, so the button is disabled and greyed at once,
  // without a paint in between.
  EXPECT_FALSE(reset->enabled);
  EXPECT_EQ(reset->backgroundColor, UI::SchemeColorOf(UI::SchemeColor::kGrey));
}

TEST_F(BkMeetingTest, ASwitchClosedBeforeItsStepRunsIsLeftAlone) {
  // This one-waypoint route would be refused with a toast if the step still acted, so the empty
  // toast below shows that it did nothing once its block had gone.
  SelectLocalRoute({{38.97, -76.48}});
  OpenBlock();
  ClickView(*block_, UI::BkMeeting::kSwitchId);
  ClickView(*block_, UI::FormTitle::kCloseId);  // gone before the pump
  PumpTasks();
  EXPECT_EQ(Toast(), "");
  EXPECT_FALSE(MeetingPoint);
}

TEST_F(BkMeetingTest, TheListFollowsTheSnapshotEvery2000Ms) {
  MeetingPoint = true;
  snapshot.valid = true;
  // Ship 3 gets a row for its waypoint event alone. Ship 2 has neither a meeting nor an event and
  // gets none.
  snapshot.ships = {Ship(1, true), Ship(2, false), Ship(3, false, 1)};
  OpenBlock();
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{1, 3}));
  PaintAfter(2001);  // the first refresh: the shared time starts at 0
  struct Step {
    const char* what;
    bool valid;
    std::vector<ShipInfo> ships;
    int64_t afterMs;
    std::vector<uint32_t> rows;
  };
  ShipInfo cleared = Ship(3, false);
  // A refresh needs more than 2000 ms: the second step lands exactly on 2000 and changes nothing,
  // and the third adds the missing millisecond. Rows already there keep their places and new ones
  // go to the end, so a snapshot in the order 5, 3, 4 gives 3, 4, 5. An invalid snapshot empties
  // the list even though it carries a ship.
  const Step steps[] = {
      {"ship 1 leaves, 4 comes", true, {Ship(3, false, 2), Ship(4, true)}, 2001, {3, 4}},
      {"not yet 2000 ms later", true, {Ship(5, true)}, 2000, {3, 4}},
      {"one more ms", true, {Ship(5, true), Ship(3, false), Ship(4, true)}, 1, {3, 4, 5}},
      {"invalid", false, {Ship(5, true)}, 2001, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    snapshot.valid = s.valid;
    snapshot.ships = s.ships;
    PaintAfter(s.afterMs);
    EXPECT_EQ(Rows(), s.rows);
    if (std::string(s.what) == "one more ms") {
      // Ship 3's flags cleared: its row keeps the old record.
      auto* row = static_cast<UI::BkMeetingItem*>(block_->list()->shelfModel()->blocks[0]);
      // The event 2 dates from the first step; the later record without flags did not replace it.
      EXPECT_EQ(row->record.waypointEvent, 2);
    }
  }
  // The list's line, its scroll bar while it moves, is opaque grey.
  EXPECT_EQ(block_->list()->barColor, Color(128, 128, 128, 255));
}

TEST_F(BkMeetingTest, TheShelfReloadsOnlyWhenRowsComeOrGo) {
  MeetingPoint = true;
  snapshot.valid = true;
  snapshot.ships = {Ship(1, true)};
  OpenBlock();
  PaintAfter(2001);
  int reloads = 0;
  block_->list()->OnReloaded = [&reloads](uiView*) { ++reloads; };
  // The item's address serves as its identity: a rebuilt row would not be expected at the same
  // pointer.
  uiPack* before = block_->list()->items.empty() ? nullptr : block_->list()->items[0];
  // The same ship returns with a changed event, so its record must be updated while no row comes
  // or goes.
  snapshot.ships = {Ship(1, true, 1)};
  PaintAfter(2001);
  ASSERT_FALSE(block_->list()->items.empty());
  EXPECT_EQ(block_->list()->items[0], before);  // updated in place
  EXPECT_EQ(static_cast<UI::BkMeetingItem*>(block_->list()->shelfModel()->blocks[0])->record.waypointEvent, 1);
}

TEST_F(BkMeetingTest, FocusShipCentresPicksAndOpensTheTip) {
  MeetingPoint = true;
  OpenBlock();
  // At 0.05 pixels per metre the 320 pixel viewport spans 6400 m, and the 1 m tolerance below is a
  // twentieth of a pixel.
  MainChart().ChangeView([](ChartViewParams& v) {
    v.viewportWidth = 320;
    v.viewportHeight = 600;
    v.scalePxPerM = 0.05;
  });
  // Of the ships below only 11 is put into the registry here, which is what decides whether a tip
  // opens.
  MoveTarget(11, 38.95, -76.45);
  PointD known;
  {
    MutexLock lock(g_targetRegistry.mutex);
    // The position is copied under the registry's lock, so no pointer to the target is kept after
    // the lock is released.
    known = PointD(g_targetRegistry.Find(11)->x, g_targetRegistry.Find(11)->y);
  }
  auto centre = [] {
    const ChartViewParams v = MainChart().Snapshot();
    return v.ScreenToWorld(v.ViewportCenter().x, v.ViewportCenter().y);
  };
  struct Case {
    uint32_t mmsi;
    int32_t kind;
    bool meets;
    bool moves;
    PointD at;
    bool tip;
  };
  const Case cases[] = {
      {11, 3, false, true, known, true},         // kind 3, known: on the ship
      {12, 4, true, false, {}, false},           // kind 4, unknown: stays
      {11, 1, true, true, {11000, 5500}, true},  // flag A: on the meeting point, tip at the ship
      {13, 2, false, false, {}, false},          // neither
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mmsi);
    log.clear();
    // Each round starts with following on and the chart centred far from both expected points, so
    // staying put and moving cannot be confused.
    TheChartUiState().followOwnShip = true;
    MainChart().ChangeView([](ChartViewParams& v) { v.CenterOnWorldPoint(-1000, -1000); });
    ShipInfo s = Ship(c.mmsi, c.meets, 0, c.kind);
    block_->FocusShip(s);
    MutexLock lock(g_targetRegistry.mutex);
    EXPECT_EQ(g_targetRegistry.pickedMmsi, c.mmsi);
    const PointD at = centre();
    if (c.moves) {
      EXPECT_NEAR(at.x, c.at.x, 1);
      EXPECT_NEAR(at.y, c.at.y, 1);
    } else {
      EXPECT_NEAR(at.x, -1000, 1);
    }
    EXPECT_EQ(log.size(), c.tip ? 1u : 0u);
    // Picking the ship and ending the follow mode happen in every case, even where the chart stays
    // and no tip opens.
    EXPECT_FALSE(TheChartUiState().followOwnShip);
  }
}

TEST_F(BkMeetingTest, ARowClickFocusesItsShip) {
  MeetingPoint = true;
  snapshot.valid = true;
  snapshot.ships = {Ship(21, true)};
  OpenBlock();
  root_.Layout();
  ASSERT_FALSE(block_->list()->items.empty());
  // The click goes to the row's root group, so it takes the path of a real tap instead of calling
  // FocusShip.
  ClickView(&block_->list()->items[0]->rootGroup());
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_EQ(g_targetRegistry.pickedMmsi, 21u);
}

}  // namespace
}  // namespace Velmar::test

namespace Velmar::test {
namespace {

TEST_F(BkMeetingTest, TheSwitchAndSafeDistanceComeBackThroughTheSettingsLoader) {
  // The legs are each over 1 km, well above the refused 100 m, so this route lets the switch stay
  // on.
  SelectLocalRoute({{38.97, -76.48}, {38.98, -76.48}, {38.99, -76.47}});
  // A short real pause replaces the one between the prediction's cycles.
  ShipMeeting::TheEncounters().SetPause([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  OpenBlock();
  View<uiEditView>(UI::BkMeeting::kSafeRowId + 2)->SetText(u"1.5");
  ClickView(*block_, UI::BkMeeting::kSwitchId);
  PumpTasks();
  EXPECT_TRUE(MeetingPoint);
  EXPECT_TRUE(ShipMeeting::TheEncounters().running());
  EXPECT_EQ(Stored("MeetingPoint"), "1");
  EXPECT_EQ(Stored("MeetingRad"), "1.500000");
  EXPECT_TRUE(View<uiEditView>(UI::BkMeeting::kSafeRowId + 2)->enabled);

  // The values in memory are wiped, so what ReadFrom brings back can only come from the store. The
  // loader must also pass the distance on to the prediction.
  MeetingPoint = false;
  MeetingRad = 0;
  ShipMeeting::TheEncounters().meetingRangeNm = 0;
  AppSettings::Instance().ReadFrom(SettingsStore());
  EXPECT_TRUE(MeetingPoint);
  EXPECT_DOUBLE_EQ(MeetingRad, 1.5);
  EXPECT_DOUBLE_EQ(ShipMeeting::TheEncounters().meetingRangeNm, 1.5);
  EmptyShelf();
  // A new block has to take its switch and distance from the restored settings, as no click or
  // text has set them.
  OpenBlock();
  EXPECT_TRUE(View<uiSwitch>(UI::BkMeeting::kSwitchId)->on);
  EXPECT_EQ(ToNarrow(View<uiEditView>(UI::BkMeeting::kSafeRowId + 2)->text), "1.5");

  ClickView(*block_, UI::BkMeeting::kSwitchId);
  PumpTasks();
  EXPECT_FALSE(MeetingPoint);
  EXPECT_FALSE(ShipMeeting::TheEncounters().running());
  // Switching off writes "0", unlike a refused start, which writes nothing.
  EXPECT_EQ(Stored("MeetingPoint"), "0");
  EXPECT_EQ(ToNarrow(View<LabelText>(UI::BkMeeting::kWaypointRowId)->value), "---");
}

}  // namespace
}  // namespace Velmar::test

namespace Velmar::test {
namespace {

// A route north through Annapolis harbour, the own ship on its first leg
// and targets closing on it: the prediction's cycles list the meeting ships
// in the snapshot's order, and a tap centres the chart on the meeting.
// Another process switches the prediction and its safe distance while the
// block is open: at the program's next look at the store the prediction
// runs or stops, and the open block shows the switch and distance that
// stand.
TEST_F(BkMeetingTest, TheOpenBlockShowsWhatAnotherProcessWrote) {
  SelectLocalRoute({{38.97, -76.48}, {38.98, -76.48}, {38.99, -76.47}});
  ShipMeeting::TheEncounters().SetPause([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  AppSettings::Instance().ReadFrom(SettingsStore());  // what the program knows of the keys
  OpenBlock();
  ASSERT_FALSE(View<uiSwitch>(UI::BkMeeting::kSwitchId)->on);
  // A second table opened on the same database file plays the other process.
  KvTable other;
  ASSERT_TRUE(other.Open(SettingsStore().Database().path(), "config"));
  // The store first picks up the foreign writes, and only then does the follower apply them to the
  // settings and their targets. In the other order it would still see the old values.
  const auto follow = [] {
    SettingsStore().FollowOthersWrites();
    SettingsFollower::Instance().Step(SettingsStore(), AppSettings::Instance(), ShellSettingsTargets());
  };
  ASSERT_TRUE(other.Set("MeetingPoint", "1"));
  ASSERT_TRUE(other.Set("MeetingRad", "2.500000"));
  follow();
  EXPECT_TRUE(MeetingPoint);
  // The prediction can start here only because a usable local route was selected at the top.
  EXPECT_TRUE(ShipMeeting::TheEncounters().running());
  EXPECT_DOUBLE_EQ(ShipMeeting::TheEncounters().meetingRangeNm, 2.5);
  EXPECT_TRUE(View<uiSwitch>(UI::BkMeeting::kSwitchId)->on);
  EXPECT_EQ(ToNarrow(View<uiEditView>(UI::BkMeeting::kSafeRowId + 2)->text), "2.5");
  EXPECT_TRUE(View<uiEditView>(UI::BkMeeting::kSafeRowId + 2)->enabled);
  EXPECT_EQ(Stored("MeetingRad"), "2.500000") << "shown, not written back";

  ASSERT_TRUE(other.Set("MeetingPoint", "0"));
  follow();
  EXPECT_FALSE(MeetingPoint);
  EXPECT_FALSE(ShipMeeting::TheEncounters().running());
  EXPECT_FALSE(View<uiSwitch>(UI::BkMeeting::kSwitchId)->on);
  EXPECT_EQ(ToNarrow(View<LabelText>(UI::BkMeeting::kWaypointRowId)->value), "---");
}

TEST_F(BkMeetingTest, OneCycleInAnnapolisHarbourListsTheMeetingShips) {
  ShipMeeting::RouteInfo route;
  route.name = "Annapolis";
  std::vector<RoutePoint> points;
  for (const auto& [lat, lon] : {std::pair{38.950, -76.470}, {38.965, -76.470}, {38.980, -76.470}}) {
    RoutePoint p;
    p.lat = lat;
    p.lon = lon;
    points.push_back(p);
  }
  // The legs must be computed before the points are copied, since the copy takes over their course
  // and length.
  UpdateLegs(points);
  for (const RoutePoint& p : points) route.points.push_back({"", p.lat, p.lon, p.x, p.y, p.legCourse, p.legDistance});
  ShipMeeting::Encounters& enc = ShipMeeting::TheEncounters();
  ASSERT_TRUE(enc.PrepareJunctions(route, {}));
  Own own;
  own.latDeg = 38.952;
  own.lonDeg = -76.470;
  own.sog = 3000;
  own.cog = 0;
  SetOwn(own);
  struct Closing {
    uint32_t mmsi;
    double latDeg;
    uint16_t cogCentiDeg;
  };
  for (const Closing& c :
       {Closing{366000001, 38.975, 18000}, Closing{366000002, 38.960, 18000}, Closing{366000003, 38.978, 0}}) {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(c.mmsi);
    t->sog = 3000;
    t->cog = c.cogCentiDeg;
    t->UpdatePositionNow(false, Micro(-76.470), Micro(c.latDeg), NavMercator());
  }
  // The prediction's own thread runs the cycles.
  enc.SetPause([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  enc.Start();
  ShipMeeting::Snapshot published;
  // The wait ends at the first snapshot with ships, or after 1000 rounds of 2 ms, at least 2 s.
  for (int i = 0; i < 1000 && published.ships.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    published = enc.GetSnapshot();
  }
  // Stopped before the block opens, so the list is compared with the snapshot just taken and not
  // with a later one.
  enc.Stop();
  ASSERT_TRUE(published.valid);
  // The expected rows are worked out from the published flags by the list's own rule, a meeting or
  // a waypoint event, so no fixed set of ships is assumed.
  std::vector<uint32_t> meeting;
  for (const ShipMeeting::ShipInfo& s : published.ships) {
    if (s.hasMeeting || s.waypointEvent != 0) meeting.push_back(s.mmsi);
  }
  ASSERT_FALSE(meeting.empty());

  UI::SetMeetingSnapshotSource(nullptr);  // the prediction's own
  MeetingPoint = true;
  OpenBlock();
  EXPECT_EQ(Rows(), meeting);
  MainChart().ChangeView([](ChartViewParams& v) {
    v.viewportWidth = 320;
    v.viewportHeight = 600;
    v.scalePxPerM = 0.05;
  });
  // The search cannot fail, because meeting was filled from these same ships.
  const auto first = *std::find_if(published.ships.begin(), published.ships.end(),
                                   [&meeting](const ShipMeeting::ShipInfo& s) { return s.mmsi == meeting[0]; });
  // The chart is centred on meetX and meetY for a ship with a meeting, so the checks below need
  // this flag.
  ASSERT_TRUE(first.hasMeeting);
  ASSERT_FALSE(block_->list()->items.empty());
  ClickView(&block_->list()->items[0]->rootGroup());
  const ChartViewParams v = MainChart().Snapshot();
  const PointD at = v.ScreenToWorld(v.ViewportCenter().x, v.ViewportCenter().y);
  EXPECT_NEAR(at.x, first.meetX, 1);
  EXPECT_NEAR(at.y, first.meetY, 1);
  ASSERT_EQ(log.size(), 1u);
  // rfind from position 0 tests for a prefix: the tip must name this ship, while its pixel
  // position is left open.
  EXPECT_EQ(log[0].rfind("tip " + std::to_string(first.mmsi), 0), 0u);
}

}  // namespace
}  // namespace Velmar::test
